#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration and starts the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

emulator="$build/frontend/quelvan"
if [ ! -x "$emulator" ]; then
  echo "The emulator program is not built yet: so far the tree holds the libraries, their tests, kqtool ($build/tools/kqtool) and the benchmarks ($build/bench/qvbench)."
  exit 0
fi
exec "$emulator" "$@"
