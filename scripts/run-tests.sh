#!/usr/bin/env bash
# Builds everything and runs the whole test suite: the fuzz targets for a
# bounded time, the suite under AddressSanitizer + UndefinedBehaviorSanitizer,
# the threaded subsystems under ThreadSanitizer, the Debian package's checks,
# the Windows build's tests under Wine, the configuration and link suites
# under a decimal-comma locale, and last the suite in the default build (with
# the Windows programs against the Linux ones), so the output ends with
# CTest's summary.
#   scripts/run-tests.sh           everything (what CI runs)
#   scripts/run-tests.sh --quick   the Windows build and the default build only
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
quick=0
[ "${1:-}" = "--quick" ] && quick=1

SOLVANE_WITH_FUZZ=$((1 - quick)) scripts/setup-deps.sh
jobs="$(nproc)"

if [ "$quick" = 0 ]; then
  echo "== fuzz targets"
  scripts/run-fuzz.sh "${SOLVANE_FUZZ_SECONDS:-30}"

  echo "== AddressSanitizer + UndefinedBehaviorSanitizer"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 LSAN_OPTIONS="suppressions=$here/tests/lsan.supp" \
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --preset asan

  echo "== ThreadSanitizer (ADS client, simulator, link, firmware, platform)"
  cmake --preset tsan >/dev/null
  cmake --build --preset tsan -j "$jobs"
  TSAN_OPTIONS="halt_on_error=1 suppressions=$here/tests/tsan.supp" \
    ctest --preset tsan -L "ads|sim|link|firmware|platform|reliability"

  echo "== Debian package"
  scripts/check-package.sh
fi

echo "== Windows build under Wine"
windows_start=$(date +%s)
cmake --preset windows >/dev/null
cmake --build --preset windows-tests -j "$jobs"
# One Wine prefix for the whole suite, ended afterwards.
scripts/wine-session.sh ctest --preset windows
echo "Windows stage: $(( $(date +%s) - windows_start )) s"

echo "== default build"
cmake --preset default >/dev/null
cmake --build --preset default -j "$jobs"

# A program runs under its user's locale: the configuration and the link
# must read and write numbers the same where the decimal mark is a comma.
echo "== configuration and link under de_DE.UTF-8"
LC_ALL=de_DE.UTF-8 ctest --preset default -L "config|link"

echo "== the suite"
# The Wine end-to-end tests fail rather than skip: the Windows build is there.
SOLVANE_REQUIRE_WINDOWS_BUILD=1 ctest --preset default
