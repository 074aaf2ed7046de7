#!/usr/bin/env bash
# Host instructions, cache misses and branch mispredicts per emulated NTSC frame of the whole
# machine, counted by callgrind, where the instructions go, and the frames per second of the same
# run without valgrind. bench/machine_frames.cpp (qvmachineframes) runs the benchmark machine of
# bench/machine_bench.cpp (an 800XL) for FRAMES frames; only the timed run is counted
# (--toggle-collect on MachineFramesTimedRun).
#
#     bash scripts/machine_callgrind.sh [BUILD_DIR] [FRAMES] [SOUND] [KERNEL]
#
# BUILD_DIR is an optimised build without sanitizers configured with -DQV_BUILD_BENCH=ON
# (default: build/); needs valgrind. SOUND is "on" (default) or "muted": muted turns POKEY's four
# channels off with the mixer's channel switches (qvmachineframes ... muted); the sound renderer
# still runs then, tracking the channels' flip-flops, as the machine has no switch that bypasses
# it. KERNEL is "display" (default: the test kernel, every frame from power-on counted) or
# "bench" (the shared workload ../shared/perf/bench.s, timed after 60 frames; its README's run is
# FRAMES=3000) or "vbxe" (bench/roms/vbxebench.s with the video board attached as the device
# "vbxe": a full-screen SR overlay with the attribute map over a GR.0 screen, a 320 x 192 copy and
# a masked overlay blit a frame; timed after 60 frames). With "vbxe" the breakdown also gives the
# board's share by function group: renderer (its playfield renderers and the attribute map,
# devices/pbi/vbxerender.cpp, with the combined path that also draws the graphics overlays),
# overlay (the general decoding and composition, vbxeoverlay.cpp), blitter
# (vbxeblitter.cpp) and the rest of the board (display list, palettes, registers); these are
# counted in "other" above them.
#
# The cache and branch figures come from callgrind's simulated 32 KB 8-way caches with 64-byte
# lines (I1 and D1, fixed here so that they do not follow the host) and its branch predictor:
# I1 misses (I1mr), D1 misses (D1mr + D1mw), conditional (Bcm) and indirect (Bim) mispredicts.
# The frames per second are the uninstrumented run's, on one core (taskset, core QV_BENCH_CORE,
# default 1) where taskset exists. The breakdown adds up each function's own instructions
# (exclusive counts) by the part of the machine it belongs to; "of which renderer" is the part of
# POKEY spent in its sound renderer. QV_CALLGRIND_OUT keeps callgrind's output file.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
frames=${2:-300}
sound=${3:-on}
kernel=${4:-display}
case "$sound" in
    on) run_args=() ;;
    muted) run_args=(muted) ;;
    *) echo "SOUND must be on or muted" >&2; exit 2 ;;
esac
rom_name=$kernel
case "$kernel" in
    display) ;;
    bench) run_args+=(warmup=60) ;;
    vbxe) run_args+=(vbxe warmup=60); rom_name=vbxebench ;;
    *) echo "KERNEL must be display, bench or vbxe" >&2; exit 2 ;;
esac
rom="$build/bench/roms/$rom_name.rom"
cmake --build "$build" --target qvmachineframes >/dev/null
if [ ! -f "$rom" ]; then
    echo "$rom is missing (the workload needs ../shared/perf/bench.s beside the tree)" >&2
    exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
out=${QV_CALLGRIND_OUT:-$work/out}

pin=()
if command -v taskset >/dev/null; then
    pin=(taskset -c "${QV_BENCH_CORE:-1}")
fi
"${pin[@]}" "$build/bench/qvmachineframes" "$rom" "$frames" "${run_args[@]}" >"$work/native"
cat "$work/native"

valgrind --tool=callgrind --cache-sim=yes --branch-sim=yes --I1=32768,8,64 --D1=32768,8,64 --LL=8388608,16,64 \
    --callgrind-out-file="$out" --toggle-collect='MachineFramesTimedRun*' \
    "$build/bench/qvmachineframes" "$rom" "$frames" "${run_args[@]}" >"$work/run" 2>"$work/log"
if ! cmp -s <(grep -v '^frames/s' "$work/native") <(grep -v '^frames/s' "$work/run"); then
    echo "the run under callgrind ended differently:" >&2
    cat "$work/run" >&2
    exit 1
fi

awk -v frames="$frames" '
    /^events:/ { for (i = 2; i <= NF; ++i) col[$i] = i }
    /^totals:/ {
        printf "per frame: %.0f instructions, %.0f I1 misses, %.0f D1 misses, %.0f cond. mispredicts, %.0f indirect mispredicts\n",
            $col["Ir"] / frames, $col["I1mr"] / frames, ($col["D1mr"] + $col["D1mw"]) / frames,
            $col["Bcm"] / frames, $col["Bim"] / frames
    }' "$out"

callgrind_annotate --auto=no --threshold=100 --show=Ir "$out" | awk -v frames="$frames" '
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
        if (name ~ /QVVBXEEmulator::|VBXERenderPixels|VBXEDraw/) {
            if (name ~ /VBXERenderPixels|VBXEDraw|::(InitPriorityTables|RenderScanline|DefaultAttrRecord|RenderSpan|RenderSpanFast|RenderSpanFused|DrawPlan|FillRunColours|RenderAttrPixels|ConvertForSwap|RenderPixels)[<(]/) board = "VBXE renderer"
            else if (name ~ /::(SenseScanline|DecodeOverlay|ComposeOverlay)\(/) board = "VBXE overlay"
            else if (name ~ /::(DecodeBCB|LoadBlitter|LoadBCB|RunBlitter|RunBlitterRow|WriteBlitterStart|StopBlitter|GetBlitTime|RaiseBlitterIRQ|OnScheduledEvent)\(/) board = "VBXE blitter"
            else board = "VBXE rest"
            vbxe[board] += n
            anyvbxe = 1
        }
    }
    END {
        printf "%-16s %14s %8s\n", "part", "instr/frame", "share"
        n = split("CPU,ANTIC,GTIA,POKEY,cycle loop,memory bus,scheduler,simulator hooks,other", names, ",")
        for (i = 1; i <= n; ++i)
            printf "%-16s %14.0f %7.1f%%\n", names[i], sum[names[i]] / frames, 100 * sum[names[i]] / total
        printf "%-16s %14.0f\n", "total", total / frames
        printf "%-16s %14.0f %7.1f%%  (part of POKEY)\n", "of which renderer", renderer / frames, 100 * renderer / total
        if (anyvbxe) {
            n = split("VBXE renderer,VBXE overlay,VBXE blitter,VBXE rest", names, ",")
            for (i = 1; i <= n; ++i)
                printf "%-16s %14.0f %7.1f%%  (part of other)\n", names[i], vbxe[names[i]] / frames, 100 * vbxe[names[i]] / total
        }
    }'
