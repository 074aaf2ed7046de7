#!/bin/sh
# Builds the encoder worker's tests with clang's ThreadSanitizer (the caller's thread hands
# frames and sound to the worker thread) and runs them. Usage: tsan_encoderworker.sh [build folder]
set -e
root=$(cd "$(dirname "$0")/../../.." && pwd)
out=${1:-${TMPDIR:-/tmp}/qv-tsan-encoderworker}
mkdir -p "$out"
clang++ -std=c++20 -fsanitize=thread -g -O1 -I"$root" -I"$root/tests" \
    "$root/tests/frontend/recording/encoderworker_test.cpp" "$root/frontend/recording/encoderworker.cpp" \
    "$root/pixmap/pixmap.cpp" "$root/base/exception.cpp" "$root/base/thread.cpp" "$root/base/memory.cpp" \
    "$root/base/format.cpp" "$root/base/text.cpp" "$root/base/string.cpp" \
    -o "$out/tsan_encoderworker" -lgtest -lgtest_main -lpthread
TSAN_OPTIONS=halt_on_error=1 "$out/tsan_encoderworker"
