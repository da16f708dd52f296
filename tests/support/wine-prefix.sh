# A Wine prefix of a run's own, for the scripts (sourced); the C++ tests have
# the same in tests/support/WinePrefix.h. The rules, once:
# - The prefix lives in a fresh temporary folder, with the server's socket
#   folder beside it (Wine keeps that under TMPDIR, and finds it again only
#   with the same TMPDIR: every program of the prefix runs with this one).
# - The server is started first and kept for every program of the run.
# - A boot that fails leaves the folder half made (Wine marks the prefix as
#   up to date before it fills it), and every later boot there fails in a
#   moment with "could not load kernel32.dll": it is said with Wine's own
#   errors, its server ended, its folder removed, and tried once more in a
#   new folder.
# - At the end the server is ended (wineserver -k for this prefix) and
#   waited for (wineserver -w) before the folder goes.
#
#   wine_prefix_make   sets and exports WINEPREFIX and TMPDIR, and
#                      wine_prefix_folder (the caller's DISPLAY, if any, is
#                      the prefix's). Returns 1, having said why, without one.
#   wine_prefix_end    ends the server and removes the folder.

wine_prefix_wine="${SOLVANE_WINE:-/usr/lib/wine/wine64}"
wine_prefix_server="${SOLVANE_WINESERVER:-/usr/lib/wine/wineserver64}"
wine_prefix_folder=""

wine_prefix_make() {
  local base="${TMPDIR:-/tmp}" attempt folder
  export WINEDEBUG="${WINEDEBUG:--all}"
  # No Mono or Gecko offer while the prefix is made, and no menu entries or
  # icons of an installed package's shortcuts in the user's own desktop.
  export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=;winemenubuilder.exe=d}"
  for attempt in 1 2; do
    folder="$(mktemp -d "$base/solvane-wine.XXXXXX")" || { echo "no temporary folder in $base" >&2; return 1; }
    mkdir -m 700 "$folder/prefix" "$folder/tmp" || { rm -rf "$folder"; echo "no prefix folder in $folder" >&2; return 1; }
    wine_prefix_folder="$folder"
    export WINEPREFIX="$folder/prefix" TMPDIR="$folder/tmp"
    # What Wine says while making the prefix is kept (its errors only).
    if "$wine_prefix_server" -p >/dev/null 2>&1 &&
      WINEDEBUG=fixme-all timeout 240 "$wine_prefix_wine" wineboot --init >"$folder/boot.txt" 2>&1; then
      return 0
    fi
    echo "Wine prefix, try $attempt: wineboot --init failed:" >&2
    tail -n 20 "$folder/boot.txt" >&2
    wine_prefix_end
    export TMPDIR="$base"
  done
  return 1
}

wine_prefix_end() {
  [ -n "$wine_prefix_folder" ] || return 0
  "$wine_prefix_server" -k 2>/dev/null
  if "$wine_prefix_server" -w 2>/dev/null; then
    rm -rf "$wine_prefix_folder"
  else
    # A server that may still run keeps its folder: it and its programs use it.
    echo "Wine prefix $WINEPREFIX: its server did not end; the folder stays" >&2
  fi
  wine_prefix_folder=""
}
