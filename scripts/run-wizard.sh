#!/usr/bin/env bash
# Builds the program, starts the simulated instrument on 127.0.0.1 and opens
# the update wizard against it (enter 127.0.0.1 on the address page). The
# simulator stops when the wizard closes.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target solvane-sim fwupdate

sim="build/default/sim/solvane-sim"
wizard="build/default/wizard/fwupdate"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: the wizard needs a graphical session (X11 or Wayland)." >&2
  echo "Run this command from a desktop session, or under xvfb-run to try it headless." >&2
  exit 1
fi
"$sim" --address 127.0.0.1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
sleep 0.3
"$wizard"
