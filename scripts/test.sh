#!/usr/bin/env bash
# Installs what is missing, builds the test configuration (AddressSanitizer and
# UndefinedBehaviorSanitizer, unity batches; docs/developing.md "Build time") and runs every test:
# those that open real windows (label gui) each in a virtual X session of its own.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build-test"
jobs=$(nproc)
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=ON -DQV_BUILD_TESTS=ON -DQV_BUILD_BENCH=OFF
cmake --build "$build" -j "$jobs"
status=0
ctest --test-dir "$build" --output-on-failure -j "$jobs" --timeout 600 -LE "long|gui" || status=$?
# The tests that open real windows: CTest starts each shard in a virtual X session of its own
# (scripts/gui-session.sh --new), so they run side by side. They spend much of their time
# waiting for the programs, the X server and the window manager, so twice as many shards as
# cores run at once (docs/developing.md "Build time").
ctest --test-dir "$build" --output-on-failure -j "$((2 * jobs))" --timeout 600 -L gui || status=$?
exit "$status"
