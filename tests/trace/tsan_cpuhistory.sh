#!/bin/sh
# Builds the CPU history channel's tests with clang's ThreadSanitizer (the packing tasks work on
# the ring while the recording thread fills other chunks and waits for them) and runs them.
# Usage: tsan_cpuhistory.sh [build folder]
set -e
root=$(cd "$(dirname "$0")/../.." && pwd)
out=${1:-${TMPDIR:-/tmp}/qv-tsan-cpuhistory}
mkdir -p "$out"
clang++ -std=c++20 -fsanitize=thread -g -O1 -I"$root" -I"$root/tests" \
    "$root/tests/trace/cpuhistorychannel_test.cpp" "$root/trace/cpuhistorychannel.cpp" \
    "$root/base/allocator.cpp" "$root/base/exception.cpp" "$root/base/string.cpp" "$root/base/memory.cpp" \
    "$root/base/format.cpp" "$root/base/text.cpp" \
    -o "$out/tsan_cpuhistory" -lgtest -lgtest_main -lpthread
TSAN_OPTIONS=halt_on_error=1 "$out/tsan_cpuhistory"
