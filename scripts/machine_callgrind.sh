#!/usr/bin/env bash
# Host instructions per emulated NTSC frame of the whole machine, counted by callgrind, and where
# they go. bench/machine_frames.cpp (qvmachineframes) runs the benchmark machine of
# bench/machine_bench.cpp (an 800XL on the test kernel "display") for FRAMES frames; only the
# run itself is counted (--toggle-collect on QVHeadlessMachine::RunFrames).
#
#     bash scripts/machine_callgrind.sh [BUILD_DIR] [FRAMES] [SOUND]
#
# BUILD_DIR is an optimised build without sanitizers configured with -DQV_BUILD_BENCH=ON
# (default: build/); needs valgrind. SOUND is "on" (default) or "muted": muted turns POKEY's four
# channels off with the mixer's channel switches (qvmachineframes ... muted); the sound renderer
# still runs then, tracking the channels' flip-flops, as the machine has no switch that bypasses
# it. The breakdown adds up each function's own instructions (exclusive counts) by the part of
# the machine it belongs to; "of which renderer" is the part of POKEY spent in its sound renderer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${2:-300}
sound=${3:-on}
case "$sound" in
    on) sound_arg=() ;;
    muted) sound_arg=(muted) ;;
    *) echo "SOUND must be on or muted" >&2; exit 2 ;;
esac
cmake --build "$build" --target qvmachineframes >/dev/null
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

valgrind --tool=callgrind --callgrind-out-file="${QV_CALLGRIND_OUT:-$work/out}" --toggle-collect='QVHeadlessMachine::RunFrames*' \
    "$build/bench/qvmachineframes" "$build/bench/roms/display.rom" "$frames" "${sound_arg[@]}" >/dev/null 2>"$work/log"

callgrind_annotate --auto=no --threshold=100 "${QV_CALLGRIND_OUT:-$work/out}" | awk -v frames="$frames" '
    /^ *[0-9,]+ .*PROGRAM TOTALS/ { gsub(",", "", $1); total = $1; next }
    /^ *[0-9,]+ +\(/ || /^ *[0-9,]+ +[^ ]+:/ {
        n = $1; gsub(",", "", n); n += 0
        name = $0
        if (name ~ /QVCPUEmulator::/) part = "CPU"
        else if (name ~ /QVAnticEmulator::|QVAnticDecode|QVAnticSetDMA/) part = "ANTIC"
        else if (name ~ /QVGTIA|QVArtifact|QVFrameBuffer/) part = "GTIA"
        else if (name ~ /QVPokey/) part = "POKEY"
        else if (name ~ /QVSimulator::RunCycles|QVSimulator::RunPowered|QVSimulator::Advance|simulatorrun::/) part = "cycle loop"
        else if (name ~ /QVMemoryManager::/) part = "memory bus"
        else if (name ~ /QVScheduler::/) part = "scheduler"
        else if (name ~ /QVSimulator::/) part = "simulator hooks"
        else part = "other"
        sum[part] += n
        if (name ~ /QVPokeyRenderer::/) renderer += n
    }
    END {
        printf "%-16s %14s %8s\n", "part", "instr/frame", "share"
        n = split("CPU,ANTIC,GTIA,POKEY,cycle loop,memory bus,scheduler,simulator hooks,other", names, ",")
        for (i = 1; i <= n; ++i)
            printf "%-16s %14.0f %7.1f%%\n", names[i], sum[names[i]] / frames, 100 * sum[names[i]] / total
        printf "%-16s %14.0f\n", "total", total / frames
        printf "%-16s %14.0f %7.1f%%  (part of POKEY)\n", "of which renderer", renderer / frames, 100 * renderer / total
    }'
