#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests: the check of the
# player's start-up code and every benchmark, run once, on a plain build; the
# suite and the player under ThreadSanitizer (gcc, on the engine's own heap);
# then one clang build that runs the suite, each test program whole in one
# process, and the player under AddressSanitizer and UndefinedBehaviorSanitizer
# and then every fuzz target.
# Every other test runs in both sanitized builds; a full unsanitized run would
# find nothing they do not, at the cost of building the tests a third time. No
# test is ever retried: a flaky test is a fault. With CI set, a test that needs
# a part of the machine that is missing (a working EGL driver, xvfb-run,
# xdotool, the navigation peer library) fails, naming it, instead of skipping.
set -euo pipefail
cd "$(dirname "$0")"
root="$PWD"
./setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/brimo-ccache}"
# OpenGL runs on Mesa's software rasterizer, headless on the surfaceless platform.
export EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1
jobs="$(nproc)"

# In CI a pass's build folder goes as soon as the pass has passed, so the disk
# holds one build folder at a time. Each pass says how long it took and how
# large its folder grew and how much CPU time its children took, the figures
# the CI budget is kept with. read_cpu puts the CPU seconds (user and system)
# of every child waited for so far into cpu_now; `times` must run in this
# shell, not in a command substitution.
times_file="$(mktemp)"
trap 'rm -f "$times_file"' EXIT
read_cpu() {
  times > "$times_file"
  cpu_now="$(awk 'NR == 2 { t = 0
    for (i = 1; i <= 2; ++i) { split($i, p, /[ms]/); t += p[1] * 60 + p[2] }
    printf "%d", t }' "$times_file")"
}
pass_started=$SECONDS
read_cpu
pass_cpu_started=$cpu_now
pass_done() {
  read_cpu
  echo "pass $1: $((SECONDS - pass_started)) s, $(((cpu_now - pass_cpu_started) / 60)) CPU-minutes," \
    "build folder $(du -sh "$root/$1" | cut -f1)"
  if [ -n "${CI:-}" ]; then
    rm -rf "${root:?}/$1"
  fi
  pass_started=$SECONDS
  read_cpu
  pass_cpu_started=$cpu_now
}

# The sample game in batch mode for a few seconds, stopped like a closed
# window, from the current build folder. A crash, an exit status other than 0,
# a sanitizer report, an error in the log, or a game that never ran or never
# closed fails the run.
run_player() {
  local name="$1" log="$PWD/player_log.txt" err="$PWD/player_stderr.txt" status=0 faults=()
  rm -f "$log" "$err"
  timeout --preserve-status --signal=INT --kill-after=60 "${BRIMO_PLAYER_SECONDS:-10}" \
    ./BrimoPlayer -batchmode -logfile "$log" 2> "$err" || status=$?
  [ "$status" -eq 0 ] || faults+=("exit status $status")
  if grep -qE 'Sanitizer|runtime error:' "$err" || ! sanitizer_reports_none; then
    faults+=("a sanitizer report")
  fi
  grep -qiE 'error|exception|assert|fatal|crash' "$log" && faults+=("error lines in the log")
  grep -q '^SampleGame Update ' "$log" || faults+=("the sample game never updated")
  grep -q '^Close requested by a signal' "$log" || faults+=("the player never closed on the signal")
  if [ "${#faults[@]}" -gt 0 ]; then
    echo "--- player log"; cat "$log" || true
    echo "--- player standard error"; cat "$err" || true
    local IFS=';'
    echo "the player under $name failed: ${faults[*]}"
    return 1
  fi
  echo "the player under $name ran the sample game and closed cleanly"
}

# Sanitizer reports go to files of their own (tests that capture standard
# error would swallow them): any report there fails the pass, and is shown.
# The sanitizers' warnings (an allocation refused as asked, a context switch
# they only partly follow) land there too, and are not reports.
sanitizer_reports_start() {
  reports="$PWD/sanitizer-reports"
  rm -rf "$reports"
  mkdir -p "$reports"
}
# What each failed test printed, again at the end of the log (the run's
# tail is what a CI summary keeps), and every sanitizer file, warnings too:
# a sanitizer that dies of its own fatal error says so in words that are no
# report. Then the pass fails.
tests_failed() {
  awk '/^[0-9]+\/[0-9]+ Testing: /{ if (failed) printf "%s", block; block=""; failed=0 }
       { block = block $0 "\n" } /^Test Failed/{ failed=1 }
       END { if (failed) printf "%s", block }' Testing/Temporary/LastTest.log || true
  if [ -n "${reports:-}" ]; then
    for f in "$reports"/*; do
      [ -e "$f" ] && { echo "--- $f"; head -c 20000 "$f"; }
    done
  fi
  exit 1
}
sanitizer_reports_none() {
  local found
  found="$(grep -lE 'ERROR: |WARNING: ThreadSanitizer|runtime error:|ThreadSanitizer: |Sanitizer has encountered|CHECK failed' "$reports" -r || true)"
  if [ -n "$found" ]; then
    # shellcheck disable=SC2086
    cat $found
    return 1
  fi
}

# CTest runs each GoogleTest suite in one process (BRIMO_TEST_PER_SUITE): a
# process per test costs more than most tests, above all under a sanitizer.
suite_options=(-DBRIMO_TEST_PER_SUITE=ON -DBRIMO_BUILD_BENCHMARKS=OFF)

# --- The start-up code check and the benchmarks, on a plain build -------------
# Sanitizers add start-up code of their own to every object, so the check that
# no engine global is built before entry reads a plain build of the player's
# libraries (without debug information, which changes no code); only the
# check's tests run there. The same build makes every benchmark and runs each
# once for the shortest time (CTest label "benchmark"), so a benchmark that
# no longer builds or runs fails the pass; their figures mean nothing here.
# Its own folder: a by-hand build in build/ keeps its flags.
plain_flags="-O2 -DNDEBUG"
cmake -S . -B build-plain -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMO_BUILD_BENCHMARKS=ON \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="$plain_flags" -DCMAKE_C_FLAGS_RELWITHDEBINFO="$plain_flags"
cmake --build build-plain --target BrimoPlayer StaticInitBuiltBeforeEntry StaticInitConstantBeforeEntry BrimoBenchmarks
(
  cd build-plain
  ctest --output-on-failure -R '^StaticInitCheck' || tests_failed
  benchmarks_started=$SECONDS
  ctest --output-on-failure -j "$jobs" -L benchmark || tests_failed
  echo "benchmarks: every one built and ran once in $((SECONDS - benchmarks_started)) s"
)
pass_done build-plain

# --- ThreadSanitizer, on the engine's own heap ---------------------------------
# Left out by name: death tests (they fork a threaded process, which the
# sanitizer does not support), the lock-order check's own test, which takes
# locks out of order on purpose, and the deliberate crash (the sanitizer's own
# fault handling stands in the way of the crash reporter's). Whole death-test
# suites are left out by CTest; single tests by every suite's filter.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMO_TSAN=ON "${suite_options[@]}"
cmake --build build-tsan
(
  cd build-tsan
  sanitizer_reports_start
  # Only libraries that are not instrumented are suppressed (Tests/Sanitizers/Suppressions.txt).
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$PWD/Sanitizers/tsan.supp log_path=$reports/tsan"
  export BRIMO_TEST_EXCLUDE='*DeathTest*:PersistentManagerLocks.TakingAnEarlierLock*:PlayerSmoke.ACrashLeaves*'
  ctest --output-on-failure -j "$jobs" --timeout 1800 -E 'DeathTest' || tests_failed
  unset BRIMO_TEST_EXCLUDE
  sanitizer_reports_none
  run_player ThreadSanitizer
)
pass_done build-tsan

# --- AddressSanitizer and UndefinedBehaviorSanitizer, and the fuzz targets ------
# One clang build serves both: the suite and the player run with every
# allocation on the system heap so the sanitizers see each block, then every
# parser of outside data is fuzzed for a short, bounded time.
CC=clang CXX=clang++ cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMO_FUZZ=ON \
  "${suite_options[@]}" -DBRIMO_FUZZ_SECONDS="${BRIMO_FUZZ_SECONDS:-5}"
cmake --build build-asan
(
  cd build-asan
  sanitizer_reports_start
  export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1:abort_on_error=1:log_path=$reports/asan"
  export LSAN_OPTIONS="suppressions=$PWD/Sanitizers/lsan.supp:print_suppressions=0"
  export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:log_path=$reports/ubsan"
  # Here each test program runs whole, every suite in one process: state one
  # suite leaves behind (a global, a freed object still filed, device state)
  # fails a later one, which the suite-per-process pass above never shows.
  BRIMO_TEST_WHOLE_PROGRAMS=1 ctest --output-on-failure -j "$jobs" --timeout 1800 -LE fuzz || tests_failed
  sanitizer_reports_none
  run_player "AddressSanitizer and UndefinedBehaviorSanitizer"
  # A fuzz target's findings go to standard error and its artifact file.
  unset ASAN_OPTIONS UBSAN_OPTIONS
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --output-on-failure -j "$jobs" -L fuzz || tests_failed
)
pass_done build-asan
