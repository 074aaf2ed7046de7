#!/bin/sh
# Builds the timer tests with clang's ThreadSanitizer (the timer thread, the dispatcher and the
# test's own thread race on purpose) and runs them. Usage: tsan_timers.sh [build folder]
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-${TMPDIR:-/tmp}/qv-tsan-timers}
mkdir -p "$out"
clang++ -std=c++20 -fsanitize=thread -g -O1 -I"$root" -I"$root/tests" $(pkg-config --cflags sdl2) \
    "$root/tests/frontend/platform/uitimers_test.cpp" "$root/frontend/platform/uitimers.cpp" \
    "$root/core/asyncdispatcher.cpp" "$root/base/thread.cpp" \
    -o "$out/tsan_timers" $(pkg-config --libs sdl2) -lgtest -lgtest_main -lpthread
TSAN_OPTIONS=halt_on_error=1 "$out/tsan_timers"
