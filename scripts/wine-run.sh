#!/usr/bin/env bash
# Runs a Windows program under Wine as the tests want it: no display, no Wine
# chatter, and a Wine prefix of this run's own in a temporary folder, whose
# server is ended and folder removed afterwards. The program's exit status is
# this script's.
#   scripts/wine-run.sh program.exe [arguments...]
# With SOLVANE_WINE_PREFIX set, that prefix is used and left running: the
# caller made it for several programs and ends it (scripts/wine-session.sh).
set -uo pipefail
wine="${SOLVANE_WINE:-/usr/lib/wine/wine64}"
server="${SOLVANE_WINESERVER:-/usr/lib/wine/wineserver64}"
unset DISPLAY WAYLAND_DISPLAY
# With SOLVANE_WINE_DISPLAY set, the program's windows go to that X display,
# in a prefix of this run's own (one made without a display makes none).
if [ -n "${SOLVANE_WINE_DISPLAY:-}" ]; then
  export DISPLAY="$SOLVANE_WINE_DISPLAY"
  unset SOLVANE_WINE_PREFIX
fi
export WINEDEBUG=-all
# No Mono or Gecko offer while a fresh prefix is made.
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"

if [ -n "${SOLVANE_WINE_PREFIX:-}" ]; then
  export WINEPREFIX="$SOLVANE_WINE_PREFIX"
  exec "$wine" "$@"
fi

prefix="$(mktemp -d "${TMPDIR:-/tmp}/solvane-wine.XXXXXX")"
export WINEPREFIX="$prefix"
finish() {
  WINEPREFIX="$prefix" "$server" -k 2>/dev/null
  WINEPREFIX="$prefix" "$server" -w 2>/dev/null
  rm -rf "$prefix"
}
trap finish EXIT
trap 'exit 130' INT TERM
# The prefix is made first, with what Wine says while making it kept out of
# the program's own output.
"$wine" wineboot --init >/dev/null 2>&1
"$wine" "$@"
