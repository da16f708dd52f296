#!/usr/bin/env bash
# Builds the program, starts the simulated instrument on 127.0.0.1 and opens
# the update wizard against it (enter 127.0.0.1 on the address page). On a
# machine without a display it says so and runs the same update through the
# command line instead. The simulator stops when the program ends.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target solvane-sim fwupdate

sim="build/default/sim/solvane-sim"
fwupdate="build/default/wizard/fwupdate"

"$sim" --address 127.0.0.1 &
sim_pid=$!
trap 'kill $sim_pid 2>/dev/null; wait $sim_pid 2>/dev/null || true' EXIT
# The simulator is ready once it answers an ADS look at the instrument.
for _ in $(seq 50); do
  "$fwupdate" --info --address 127.0.0.1 >/dev/null 2>&1 && break
  sleep 0.1
done

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display here, so no window: the same update of the simulated instrument at 127.0.0.1" >&2
  echo "runs through fwupdate's command line (from a desktop session this opens the wizard)." >&2
  status=0
  "$fwupdate" --address 127.0.0.1 --yes || status=$?
  "$fwupdate" --info --address 127.0.0.1 || true
  exit "$status"
fi
"$fwupdate"
