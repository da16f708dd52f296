#!/usr/bin/env bash
# Builds everything and runs the whole test suite. Ends with CTest's summary.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
cd "$here"
scripts/setup-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default
