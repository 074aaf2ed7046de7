#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration and starts the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON
cmake --build "$build" -j "$(nproc)"

exec "$build/frontend/QuelvanSDL" "$@"
