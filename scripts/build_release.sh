#!/usr/bin/env bash
# Builds the optimised configuration with profile feedback for the libraries the emulated
# machine runs in (core, cpu, chips, machine; QV_PROFILE in CMakeLists.txt):
#
#   1. BUILD_DIR-profile: those libraries instrumented and the two training programs,
#      qvmachineframes (the whole machine, bench/machine_frames.cpp) and qvcpucycles (the main
#      CPU alone, bench/cpu_cycles.cpp);
#   2. the training run: our own test kernels and operating system on the whole machine, sound
#      on and muted, and the CPU programs in all their modes (the functional test's modes only
#      where ../shared/testdata is beside the tree). The shared workload ../shared/perf/bench.s
#      is left out, so that its figures measure the feedback rather than repeat the training;
#   3. BUILD_DIR: everything, those libraries compiled with the counts.
#
# The training runs again only when a training program was rebuilt; each run starts from no
# counts. Extra arguments go to both configures.
#
#     bash scripts/build_release.sh [BUILD_DIR] [cmake arguments...]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$root/build}")
shift || true
profile_build="$build-profile"
counts="$profile_build/counts"
jobs=${QV_JOBS:-$(nproc)}

common=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DQV_SANITIZE=OFF -DQV_BUILD_TESTS=OFF -DQV_BUILD_BENCH=ON "$@")
cmake -S "$root" -B "$profile_build" "${common[@]}" -DQV_PROFILE=generate -DQV_PROFILE_DIR="$counts" >/dev/null
cmake --build "$profile_build" -j "$jobs" --target qvmachineframes qvcpucycles

stamp="$counts/trained"
frames="$profile_build/bench/qvmachineframes"
cycles="$profile_build/bench/qvcpucycles"
if [ ! -f "$stamp" ] || [ "$frames" -nt "$stamp" ] || [ "$cycles" -nt "$stamp" ]; then
    rm -rf "$counts"
    mkdir -p "$counts"
    roms="$profile_build/bench/roms"
    echo "profile training:"
    for kernel in display dmamix fontswap linemix players vbicount; do
        "$frames" "$roms/$kernel.rom" 300 >/dev/null
        echo "  $kernel.rom, 300 frames"
    done
    "$frames" "$roms/display.rom" 300 muted >/dev/null
    echo "  display.rom muted, 300 frames"
    "$frames" "$profile_build/firmware/osxl.bin" 600 >/dev/null
    echo "  the XL operating system, 600 frames"
    "$cycles" native 3000000 >/dev/null
    echo "  the 65C816 in native mode, 3,000,000 cycles"
    if [ -d "$root/../shared/testdata/cpu" ]; then
        for mode in 6502 65816 stretch; do
            "$cycles" "$mode" 3000000 >/dev/null
            echo "  the functional test, $mode, 3,000,000 cycles"
        done
    fi
    touch "$stamp"
fi

cmake -S "$root" -B "$build" "${common[@]}" -DQV_PROFILE=use -DQV_PROFILE_DIR="$counts" >/dev/null
cmake --build "$build" -j "$jobs"
