#!/usr/bin/env bash
# The Windows programs' figures, against one Linux simulator process: the
# whole update by fwupdate.exe under Wine and by the Linux fwupdate (both
# bound by the mandated pauses), connect and read (--info) both ways, and the
# sizes of the programs and the zip. Prints a small table.
#   bench/windows.sh [rounds]    (needs build/default and build/windows)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-1}"
linux_fw="$here/build/default/wizard/fwupdate"
[ -x "$linux_fw" ] || linux_fw="$here/build/default/cli/fwupdate"
sim="$here/build/default/sim/solvane-sim"
win="$here/build/windows"
exe="$win/cli/fwupdate.exe"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
address="127.$((150 + $$ % 30)).88.$((1 + $$ % 250))"

run_bench() {
  # Wine's first start in a new prefix sets the prefix up (seconds); the
  # figures are those of a Windows program started on a running system.
  /usr/lib/wine/wine64 "$exe" --version >/dev/null 2>&1 || true
  "$sim" --address "$address" --boot-delay-ms 3000 >/dev/null &
  local simpid=$!
  sleep 1
  local t0 t1
  time_of() { t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
  for r in $(seq "$rounds"); do
    kill "$simpid"; wait "$simpid" 2>/dev/null || true
    "$sim" --address "$address" --boot-delay-ms 3000 >/dev/null & simpid=$!; sleep 1
    echo "linux_update $(XDG_DATA_HOME=$data time_of "$linux_fw" --address "$address" --yes)"
    kill "$simpid"; wait "$simpid" 2>/dev/null || true
    "$sim" --address "$address" --boot-delay-ms 3000 >/dev/null & simpid=$!; sleep 1
    echo "wine_update $(time_of /usr/lib/wine/wine64 "$exe" --address "$address" --yes)"
    echo "linux_info $(XDG_DATA_HOME=$data time_of "$linux_fw" --info --address "$address")"
    echo "wine_info $(time_of /usr/lib/wine/wine64 "$exe" --info --address "$address")"
    echo "wine_start $(time_of /usr/lib/wine/wine64 "$exe" --version)"
  done
  kill "$simpid"; wait "$simpid" 2>/dev/null || true
}
export -f run_bench
export rounds sim address linux_fw exe data
results="$("$here/scripts/wine-session.sh" bash -c run_bench)"
echo "$results" | awk '{s[$1]+=$2; n[$1]++} END {for (k in s) printf "%-14s %8.2f s (mean of %d)\n", k, s[k]/n[k], n[k]}' | sort
lu=$(echo "$results" | awk '$1=="linux_update"{s+=$2;n++} END{print s/n}')
wu=$(echo "$results" | awk '$1=="wine_update"{s+=$2;n++} END{print s/n}')
echo "update ratio wine/linux: $(echo "scale=3; $wu / $lu" | bc)"
for f in "$win/packaging/windows/zip/fwupdate.exe" "$win/packaging/windows/zip/solvane-sim.exe" "$win"/solvane-fwupdate-*-windows-x64.zip; do
  [ -f "$f" ] && printf "%-40s %8d bytes\n" "$(basename "$f")" "$(stat -c %s "$f")"
done
