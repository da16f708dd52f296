#!/usr/bin/env bash
# The Windows programs' figures, against one Linux simulator process: the
# whole update by fwupdate.exe under Wine and by the Linux fwupdate (both
# bound by the mandated pauses), connect and read (--info) both ways (Windows
# program to the Linux simulator, Linux program to solvane-sim.exe under
# Wine, beside Linux to Linux), and the sizes of the programs and the zip.
# Prints a small table. Then the window program's own table
# (winwindow_bench of the Linux build, bench/winwindow): its start against a
# bare dialog, the longest time it
# does not answer during an update, and the whole update through it against
# the Linux window.
#   bench/windows.sh [rounds]    (needs build/windows and a Linux build:
#                                 build/default, or SOLVANE_LINUX_BUILD;
#                                 figures and screenshots of the window go
#                                 to SOLVANE_BENCH_OUT, by default
#                                 build/windows/bench-results)
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
rounds="${1:-1}"
boot_ms="${SOLVANE_BENCH_BOOT_MS:-3000}"  # the simulator's restart
linux_build="${SOLVANE_LINUX_BUILD:-$here/build/default}"
linux_fw="$linux_build/wizard/fwupdate"
[ -x "$linux_fw" ] || linux_fw="$linux_build/cli/fwupdate"
sim="$linux_build/sim/solvane-sim"
win="$here/build/windows"
exe="$win/cli/fwupdate.exe"
sim_exe="$win/sim/solvane-sim.exe"
keeper="$win/bench/windows/desktop_keeper.exe"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
address="127.$((150 + $$ % 30)).88.$((1 + $$ % 250))"
wine_address="127.$((150 + $$ % 30)).89.$((1 + $$ % 250))"

run_bench() {
  # Wine's first start in a new prefix sets the prefix up (seconds); the
  # figures are those of a Windows program started on a running system.
  /usr/lib/wine/wine64 "$exe" --version >/dev/null 2>&1 || true
  # Wine ends its desktop process a few seconds after the last program that
  # used it, and the update's worker (which makes a window) would wait for a
  # new one: on Windows the desktop is always there. A program holding it
  # runs through every run, until its input closes.
  exec 7> >(exec /usr/lib/wine/wine64 "$keeper" >/dev/null 2>&1)
  "$sim" --address "$address" --boot-delay-ms "$boot_ms" >/dev/null &
  local simpid=$!
  sleep 1
  local t0 t1
  time_of() { t0=$(date +%s.%N); "$@" >/dev/null 2>&1 || true; t1=$(date +%s.%N); echo "$t1 - $t0" | bc; }
  for r in $(seq "$rounds"); do
    kill "$simpid"; wait "$simpid" 2>/dev/null || true
    "$sim" --address "$address" --boot-delay-ms "$boot_ms" >/dev/null & simpid=$!; sleep 1
    echo "linux_update $(XDG_DATA_HOME=$data time_of "$linux_fw" --address "$address" --yes)"
    kill "$simpid"; wait "$simpid" 2>/dev/null || true
    "$sim" --address "$address" --boot-delay-ms "$boot_ms" >/dev/null & simpid=$!; sleep 1
    echo "wine_update $(time_of /usr/lib/wine/wine64 "$exe" --address "$address" --yes)"
    echo "linux_info $(XDG_DATA_HOME=$data time_of "$linux_fw" --info --address "$address")"
    echo "wine_info $(time_of /usr/lib/wine/wine64 "$exe" --info --address "$address")"
    echo "wine_start $(time_of /usr/lib/wine/wine64 "$exe" --version)"
  done
  kill "$simpid"; wait "$simpid" 2>/dev/null || true

  # The other way: the Linux program against the Windows simulator.
  /usr/lib/wine/wine64 "$sim_exe" --address "$wine_address" >/dev/null 2>&1 &
  simpid=$!
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/$wine_address/48898") 2>/dev/null && break
    sleep 0.1
  done
  for r in $(seq "$rounds"); do
    echo "linux_info_to_wine_sim $(XDG_DATA_HOME=$data time_of "$linux_fw" --info --address "$wine_address")"
  done
  kill "$simpid"; wait "$simpid" 2>/dev/null || true
  exec 7>&-
}
export -f run_bench
export rounds boot_ms sim sim_exe address wine_address linux_fw exe data keeper
cmake --build "$win" -j2 --target desktop_keeper >/dev/null
results="$("$here/scripts/wine-session.sh" bash -c run_bench)"
echo "$results" | awk '{s[$1]+=$2; n[$1]++} END {for (k in s) printf "%-24s %8.2f s (mean of %d)\n", k, s[k]/n[k], n[k]}' | sort
lu=$(echo "$results" | awk '$1=="linux_update"{s+=$2;n++} END{print s/n}')
wu=$(echo "$results" | awk '$1=="wine_update"{s+=$2;n++} END{print s/n}')
echo "update ratio wine/linux: $(echo "scale=3; $wu / $lu" | bc)"
for f in "$win/packaging/windows/stage/fwupdate.exe" "$win/packaging/windows/stage/fwupdate-wizard.exe" \
  "$win/packaging/windows/stage/solvane-sim.exe" "$win"/solvane-fwupdate-*-windows-x64.zip \
  "$win"/solvane-fwupdate-*-windows-x64.msi; do
  [ -f "$f" ] && printf "%-40s %8d bytes\n" "$(basename "$f")" "$(stat -c %s "$f")"
done

# The window program, on an X server of its own, against the Linux window.
if [ -x "$linux_build/wizard/fwupdate" ] && [ -x "$linux_build/bench/winwindow/winwindow_bench" ] &&
  command -v Xvfb openbox xdotool >/dev/null; then
  cmake --build "$win" -j2 --target bench_bare_dialog window_probe >/dev/null
  echo
  "$linux_build/bench/winwindow/winwindow_bench" "$rounds" "$win" "$linux_build" \
    "${SOLVANE_BENCH_OUT:-$win/bench-results}/winwindow"
else
  echo "(the window's figures need the Qt window and winwindow_bench in $linux_build, Xvfb, openbox and xdotool)"
fi
