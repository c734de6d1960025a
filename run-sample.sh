#!/usr/bin/env bash
# Sets up the machine, builds the player and runs it on the bundled sample data.
# In a window when a display exists, otherwise headless; stops it after a few
# seconds with SIGINT (which closes the player like closing its window; scripts
# cannot quit the player yet) and shows its log.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh
export CCACHE_DIR="${CCACHE_DIR:-$HOME/.cache/brimo-ccache}"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --target BrimoPlayer BrimoSampleData BrimoEngineAssemblyInData
log="$(pwd)/build/sample_output_log.txt"
args=(-logfile "$log")
[ -n "${DISPLAY:-}" ] || args=(-batchmode "${args[@]}")
status=0
timeout --preserve-status --signal=INT 5 ./build/BrimoPlayer "${args[@]}" || status=$?
cat "$log" 2>/dev/null || true
echo "player exit status: $status"
