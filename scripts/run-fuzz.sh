#!/usr/bin/env bash
# Builds the libFuzzer targets and runs each for a bounded time.
#
#   scripts/run-fuzz.sh [seconds] [target ...]
#
# seconds: time per target (default 60, or SOLVANE_FUZZ_SECONDS); targets:
# names such as sim_stream_fuzzer (default: every target with a seed corpus
# under fuzz/<folder>/corpus/<target>/).
#
# Each target works on a copy of its seed corpus under build/fuzz/fuzz-corpus/,
# so the committed seeds stay as they are, and what a run finds is kept for the
# next run. A crash, a leak, a hang or running out of memory fails the script;
# the input that did it is left in build/fuzz/fuzz-artifacts/<target>/.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"

seconds="${SOLVANE_FUZZ_SECONDS:-60}"
if [ $# -gt 0 ] && [[ "$1" =~ ^[0-9]+$ ]]; then
  seconds="$1"
  shift
fi
if ! [[ "$seconds" =~ ^[0-9]+$ ]] || [ "$seconds" -eq 0 ]; then
  echo "run-fuzz.sh: the time per target must be a whole number of seconds, not '$seconds'" >&2
  exit 2
fi

# clang and its libFuzzer runtime come with the setup script's fuzz option.
if ! command -v clang++ >/dev/null; then
  SOLVANE_WITH_FUZZ=1 scripts/setup-deps.sh
fi
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j2

build="build/fuzz"
declare -A seeds=()
for dir in fuzz/*/corpus/*/; do
  name="$(basename "$dir")"
  seeds[$name]="${dir%/}"
done
if [ $# -gt 0 ]; then
  targets=("$@")
else
  mapfile -t targets < <(printf '%s\n' "${!seeds[@]}" | sort)
fi

failed=()
for name in "${targets[@]}"; do
  seed="${seeds[$name]:-}"
  if [ -z "$seed" ]; then
    echo "run-fuzz.sh: no seed corpus for '$name' (expected fuzz/<folder>/corpus/$name/)" >&2
    exit 2
  fi
  folder="$(basename "$(dirname "$(dirname "$seed")")")"
  binary="$build/fuzz/$folder/$name"
  if [ ! -x "$binary" ]; then
    echo "run-fuzz.sh: $binary was not built" >&2
    exit 2
  fi
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name"
  mkdir -p "$corpus" "$artifacts"
  cp -R "$seed/." "$corpus/"

  echo "== $name: $seconds s"
  log="$artifacts/fuzz.log"
  # -timeout: one input taking this long is a hang.
  if "$binary" -max_total_time="$seconds" -timeout=25 -print_final_stats=1 \
       -artifact_prefix="$artifacts/" "$corpus" >"$log" 2>&1; then
    grep -E '^stat::(number_of_executed_units|peak_rss_mb|new_units_added)' "$log" | sed 's/^/   /' || true
  else
    echo "   FAILED: see $log" >&2
    grep -E '^(==[0-9]+==ERROR|SUMMARY|.*Test unit written to)' "$log" | sed 's/^/   /' >&2 || true
    failed+=("$name")
  fi
done

if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzzing found faults in: ${failed[*]}" >&2
  exit 1
fi
echo "Fuzzing: ${#targets[@]} targets, $seconds s each, nothing found."
