#!/usr/bin/env bash
# Runs a command with one fresh Wine prefix for everything it starts through
# scripts/wine-run.sh, so the prefix is made once for many programs (making
# one takes several seconds). No display, no Wine chatter; afterwards the
# prefix's server is ended and its folder removed. The command's exit status
# is this script's.
#   scripts/wine-session.sh ctest --test-dir build/windows
set -uo pipefail
server="${SOLVANE_WINESERVER:-/usr/lib/wine/wineserver64}"
unset DISPLAY WAYLAND_DISPLAY
export WINEDEBUG=-all
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
prefix="$(mktemp -d "${TMPDIR:-/tmp}/solvane-wine.XXXXXX")"
export WINEPREFIX="$prefix" SOLVANE_WINE_PREFIX="$prefix"
finish() {
  "$server" -k 2>/dev/null
  "$server" -w 2>/dev/null
  rm -rf "$prefix"
}
trap finish EXIT
trap 'exit 130' INT TERM
# The server first, kept alive between programs: each would otherwise start
# its own and set the session up again (a second, seen as a slower connect).
# Started after the prefix's first program, it would find that one's server
# running and leave it to end three seconds after its last program.
"$server" -p >/dev/null 2>&1
# The prefix is made here, before the first program is timed or waited for.
"${SOLVANE_WINE:-/usr/lib/wine/wine64}" wineboot --init >/dev/null 2>&1
"$@"
