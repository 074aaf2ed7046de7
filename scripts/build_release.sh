#!/usr/bin/env bash
# Builds the optimised configuration and, where Debian's post-link optimiser (llvm-bolt, package
# bolt-19) is installed, lays the program (frontend/QuelvanSDL) and qvmachineframes out again
# from a training run of an instrumented qvmachineframes on our own test kernels, sound on and
# muted, and the XL operating system: the blocks and functions the machine runs packed together,
# the code it never ran moved away. The shared workload ../shared/perf/bench.s is left out, so
# that its figures measure the layout rather than repeat the training. The profile is keyed by
# function, and both programs link the same emulation libraries. The CPU interpreters, whose
# handler tables hold addresses inside their functions, keep their own layout. Where the
# optimiser fails, the binaries stay as linked.
#
# Extra arguments go to the configure.
#
#     bash scripts/build_release.sh [BUILD_DIR] [cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true
jobs=${QV_JOBS:-$(nproc)}

# The whole machine's training: our own kernels, sound on and muted, and the XL operating system.
train_machine() {
    local frames=$1 dir=$2 kernel
    for kernel in display dmamix fontswap linemix players vbicount; do
        "$frames" "$dir/bench/roms/$kernel.rom" 300 >/dev/null
        echo "  $kernel.rom, 300 frames"
    done
    "$frames" "$dir/bench/roms/display.rom" 300 muted >/dev/null
    echo "  display.rom muted, 300 frames"
    "$frames" "$dir/firmware/osxl.bin" 600 >/dev/null
    echo "  the XL operating system, 600 frames"
}

bolt=$(command -v llvm-bolt-19 || true)
relocs=OFF
[ -n "$bolt" ] && relocs=ON
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=OFF \
    -DQV_BUILD_BENCH=ON -DQV_EMIT_RELOCS=$relocs "$@" >/dev/null
cmake --build "$build" -j "$jobs"
[ -n "$bolt" ] || exit 0

# The package's tools are called from their own directory, where they find their runtime.
bolt=$(readlink -f "$bolt")
tools=$(dirname "$bolt")
layout="$build/layout"
programs=("$build/frontend/QuelvanSDL" "$build/bench/qvmachineframes")
laid_out() { readelf -S "$1" 2>/dev/null | grep -q '\.note\.bolt_info'; }
pending=()
for program in "${programs[@]}"; do
    [ -f "$program" ] && ! laid_out "$program" && pending+=("$program")
done
[ ${#pending[@]} -gt 0 ] || exit 0

rm -rf "$layout"
mkdir -p "$layout/runs"
# The interpreters' handler tables point inside their functions: those functions stay put.
skip() { nm "$1" | awk '$2 ~ /^[tTwW]$/ && $3 ~ /Run6502|Run65816|RunWholeInsns/ && $3 !~ /\.cold/ { print $3 }'; }
frames="$build/bench/qvmachineframes"
fail() {
    echo "post-link layout: $1 (the programs stay as linked; $layout/log)"
    exit 0
}
skip "$frames" >"$layout/skip"
"$bolt" "$frames" -instrument -instrumentation-file-append-pid --instrumentation-file="$layout/runs/profile" \
    --skip-funcs-file="$layout/skip" -o "$layout/qvmachineframes" >"$layout/log" 2>&1 || fail "instrumenting failed"
echo "layout training:"
train_machine "$layout/qvmachineframes" "$build"
"$tools/merge-fdata" "$layout/runs"/profile.* >"$layout/profile.fdata" 2>>"$layout/log" || fail "no profile"
for program in "${pending[@]}"; do
    skip "$program" >"$layout/skip"
    "$bolt" "$program" -data="$layout/profile.fdata" -reorder-blocks=ext-tsp -reorder-functions=cdsort \
        -split-functions -split-all-cold -split-eh --skip-funcs-file="$layout/skip" -o "$program.laid-out" \
        >>"$layout/log" 2>&1 || fail "laying out $(basename "$program") failed"
    # The machine laid out draws what it drew as linked; the program starts.
    if [ "$program" = "$frames" ]; then
        for kernel in display players; do
            cmp -s <("$program" "$build/bench/roms/$kernel.rom" 120 | grep -v '^frames/s') \
                <("$program.laid-out" "$build/bench/roms/$kernel.rom" 120 | grep -v '^frames/s') ||
                fail "$kernel.rom ran differently laid out"
        done
    else
        "$program.laid-out" --help >/dev/null 2>&1 || fail "$(basename "$program") laid out does not start"
    fi
    # The new file is newer than its inputs: the build does not link it again until they change.
    mv "$program.laid-out" "$program"
    echo "laid out $(basename "$program")"
done
