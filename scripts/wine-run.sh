#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests want it: no display, no Wine
# chatter, and a Wine prefix of this run's own in a temporary folder, whose
# server is ended and folder removed afterwards (tests/support/wine-prefix.sh).
# The program's exit status is this script's.
#   scripts/wine-run.sh program.exe [arguments...]
# With SOLVANE_WINE_PREFIX set, that prefix is used and left running: the
# caller made it for several programs and ends it (scripts/wine-session.sh;
# TMPDIR is the one it was made with, where Wine finds its server).
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/tests/support/wine-prefix.sh"
unset DISPLAY WAYLAND_DISPLAY
# With SOLVANE_WINE_DISPLAY set, the program's windows go to that X display,
# in a prefix of this run's own (one made without a display makes none).
if [ -n "${SOLVANE_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$SOLVANE_WINE_DISPLAY"
  unset SOLVANE_WINE_PREFIX
fi
export WINEDEBUG=-all
# No Mono or Gecko offer while a fresh prefix is made, and no menu entries
# or icons of its shortcuts in the user's own desktop.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"

if [ -n "${SOLVANE_WINE_PREFIX:-}" ]; then
  export WINEPREFIX="$SOLVANE_WINE_PREFIX"
  exec "$wine_prefix_wine" "$@"
fi

trap wine_prefix_end EXIT
trap 'exit 130' INT TERM
wine_prefix_make || exit 1
"$wine_prefix_wine" "$@"
