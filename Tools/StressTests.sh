#!/usr/bin/env bash
# Runs the normal test suite over and over while a CPU hog keeps every core
# busy, to bring out what only shows under load: threads preempted inside
# critical sections, collections that meet a thread at the wrong moment.
# Not part of CI. A flaky test is a fault to find: every failed run's output
# is kept.
#
# Usage: Tools/StressTests.sh [runs] [build folder] [ctest arguments...]
#   runs           whole-suite runs (default 30)
#   build folder   a configured and built folder (default build)
#   ctest args     passed on, e.g. -R 'Scripting|Player' to narrow the suite
# Each run is `ctest -j <twice the cores> --timeout 300`; a failed run's output
# goes to <build folder>/stress/run-<n>.txt. The last line reads
# "stress: N passed, N failed"; the exit status is 0 only when none failed.
set -euo pipefail
cd "$(dirname "$0")/.."
runs="${1:-30}"
build="${2:-build}"
shift $(($# < 2 ? $# : 2))

if ! command -v stress-ng > /dev/null; then
  echo "stress-ng is missing: ./setup.sh installs it" >&2
  exit 2
fi
if [ ! -f "$build/CTestTestfile.cmake" ]; then
  echo "no built test folder at $build" >&2
  exit 2
fi
export EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1
cores="$(nproc)"
mkdir -p "$build/stress"

# The hog ends with this script, and by itself after a bound in any case.
stress-ng --cpu "$cores" --timeout "$((runs * 900))s" --quiet &
hog=$!
trap 'kill "$hog" 2> /dev/null || true; wait "$hog" 2> /dev/null || true' EXIT

passed=0
failed=0
for ((run = 1; run <= runs; ++run)); do
  output="$build/stress/run-$run.txt"
  if ctest --test-dir "$build" -j "$((2 * cores))" --timeout 300 "$@" > "$output" 2>&1; then
    passed=$((passed + 1))
    rm -f "$output"
    echo "run $run: passed"
  else
    failed=$((failed + 1))
    echo "run $run: FAILED (output in $output)"
    sed -n '/The following tests FAILED/,$p' "$output"
  fi
done
echo "stress: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
