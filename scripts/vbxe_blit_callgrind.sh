#!/usr/bin/env bash
# Host instructions per destination pixel of the video board's blitter, counted by callgrind.
# bench/vbxe_blit.cpp (qvvbxeblit) runs one block over a 320 x 192 destination ten times; the
# count is the inclusive count of the blitter's run loop (QVVBXEEmulator::RunBlitter, which
# holds the row loops and the block loads) divided by the destination pixels written.
#
#     bash scripts/vbxe_blit_callgrind.sh [BUILD_DIR]
#
# BUILD_DIR is an optimised build without sanitizers configured with -DQV_BUILD_BENCH=ON
# (default: build/); the script builds qvvbxeblit in it and needs valgrind (Debian package
# valgrind). Goals: copy 2, fill 1, the zoomed and masked forms 8.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target qvvbxeblit >/dev/null
driver="$build/bench/qvvbxeblit"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

printf '%-8s %12s %10s\n' workload pixels "per pixel"
for w in copy fill masked overlay zoomed and hr; do
    pixels=$("$driver" "$w" 10 | awk '{ print $2 }')
    valgrind --tool=callgrind --callgrind-out-file="$work/$w.out" "$driver" "$w" 10 >/dev/null 2>&1
    count=$(callgrind_annotate --inclusive=yes --threshold=100 "$work/$w.out" |
        awk '/QVVBXEEmulator::RunBlitter\(bool\)/ { gsub(",", "", $1); if ($1 + 0 > max) max = $1 + 0 } END { printf "%d\n", max }')
    echo "$w $pixels $count" | awk '{ printf "%-8s %12d %10.2f\n", $1, $2, $3 / $2 }'
done
