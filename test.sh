#!/usr/bin/env bash
# Sets up the machine, builds everything and runs all tests.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/brimo-ccache}"
# OpenGL runs on Mesa's software rasterizer, headless on the surfaceless platform.
export EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build
cd build
ctest --output-on-failure -j "$(nproc)" --timeout 300

# The whole suite once under ThreadSanitizer, then the player on the sample
# data for a few seconds. Left out by name: death tests (they fork a threaded
# process, which the sanitizer does not support), the lock-order check's own
# test, which takes locks out of order on purpose, and the player crash test.
(
  cd ..
  cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMO_SYSTEM_HEAP=ON \
    -DBRIMO_BUILD_BENCHMARKS=OFF -DCMAKE_C_FLAGS=-fsanitize=thread -DCMAKE_CXX_FLAGS=-fsanitize=thread \
    -DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread
  cmake --build build-tsan
  cd build-tsan
  # The managed runtime is not instrumented: its collector threads synchronise
  # in ways the sanitizer cannot see, so reports from inside it are not ours.
  printf 'race:libmonosgen-2.0.so\ncalled_from_lib:libmonosgen-2.0.so\n' > tsan.supp
  # Mesa's software rasterizer is not instrumented either; its worker threads
  # race on its own mutexes as the sanitizer sees them.
  printf 'race:swrast_dri.so\n' >> tsan.supp
  # A managed curve's finalizer frees its native curve on the finalizer thread;
  # the collector (not instrumented) orders that after the last use.
  printf 'race:AnimationCurve_Cleanup\n' >> tsan.supp
  # The same holds for an asynchronous operation's wrapper giving up its
  # reference from its finalizer.
  printf 'race:AsyncOperation_InternalDestroy\n' >> tsan.supp
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 allocator_may_return_null=1 suppressions=$PWD/tsan.supp"
  # A deliberate crash is left out too: the sanitizer's own fault handling
  # stands in the way of the crash reporter's.
  ctest --output-on-failure -j "$(nproc)" --timeout 900 \
    -E 'DeathTest|PersistentManagerLocks\.TakingAnEarlierLock|PlayerSmoke\.ACrashLeaves'
  # Batch mode, stopped like a closed window; any report fails the step.
  status=0
  timeout --preserve-status --signal=INT 5 ./BrimoPlayer -batchmode -logfile tsan_player_log.txt \
    2> tsan_player_stderr.txt || status=$?
  if grep -q "ThreadSanitizer" tsan_player_stderr.txt; then
    cat tsan_player_stderr.txt
    echo "the player under ThreadSanitizer reported a race (exit status $status)"
    exit 1
  fi
)
cd ..

# The whole suite once more under AddressSanitizer and UndefinedBehaviorSanitizer,
# with every allocation on the system heap so the sanitizers see each block.
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMO_SANITIZE=ON -DBRIMO_BUILD_BENCHMARKS=OFF
cmake --build build-asan
cd build-asan
# The embedded managed runtime keeps its own allocations until the process ends,
# and so does the session bus library that SDL's video starts for a real window.
printf 'leak:libmonosgen\nleak:libdbus-1\n' > lsan.supp
(
  export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1:abort_on_error=1
  export LSAN_OPTIONS="suppressions=$PWD/lsan.supp"
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  ctest --output-on-failure -j "$(nproc)" --timeout 600
)

# Every parser of outside data has a libFuzzer target; each runs for a short,
# bounded time under AddressSanitizer and UndefinedBehaviorSanitizer (clang).
cd ..
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRIMO_FUZZ=ON \
  -DBRIMO_BUILD_TESTS=OFF -DBRIMO_BUILD_BENCHMARKS=OFF -DBRIMO_FUZZ_SECONDS="${BRIMO_FUZZ_SECONDS:-20}"
cmake --build build-fuzz --target BrimoFuzzTargets
(cd build-fuzz && ctest -L fuzz --output-on-failure -j "$(nproc)")
