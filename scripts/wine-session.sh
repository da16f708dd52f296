#!/usr/bin/env bash
# Runs a command with one fresh Wine prefix for everything it starts through
# scripts/wine-run.sh, so the prefix is made once for many programs (making
# one takes several seconds). No display, no Wine chatter; afterwards the
# prefix's server is ended and its folder removed (tests/support/wine-prefix.sh).
# The command's exit status is this script's.
#   scripts/wine-session.sh ctest --test-dir build/windows
set -uo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
. "$here/tests/support/wine-prefix.sh"
unset DISPLAY WAYLAND_DISPLAY
trap wine_prefix_end EXIT
trap 'exit 130' INT TERM
# The prefix is made here, before the first program is timed or waited for,
# with its server kept alive between programs: each would otherwise start
# its own and set the session up again (a second, seen as a slower connect).
wine_prefix_make || exit 1
export SOLVANE_WINE_PREFIX="$WINEPREFIX"
"$@"
