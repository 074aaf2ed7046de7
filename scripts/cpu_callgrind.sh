#!/usr/bin/env bash
# Host instructions per emulated cycle of the main CPU's one-cycle interpreters, counted by
# callgrind. bench/cpu_cycles.cpp (qvcpucycles) runs each workload for 1 and for 6 million cycles,
# one Advance call per cycle from untagged RAM; the difference of the two counts divided by
# 5 million is the cost of one cycle without the start-up.
#
#     bash scripts/cpu_callgrind.sh [BUILD_DIR]
#
# BUILD_DIR is an optimised build without sanitizers configured with -DQV_BUILD_BENCH=ON
# (default: build/); the script builds qvcpucycles in it and needs valgrind (Debian package
# valgrind). Workloads: 6502 and 65816 run Klaus Dormann's functional test (the 65C816 in
# emulation mode), native the 65C816 native-mode loop of bench/cpu_bench.cpp, stretch the
# functional test on the 6502 run by RunStretch6502 in stretches of 64 cycles. Columns:
# "interpreter" counts inside the interpreter (Advance6502 or Advance65816 and what they call;
# both inline into the fast instance of their interpreter template), "cycle loop" adds the
# driver's loop around it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --target qvcpucycles >/dev/null
driver="$build/bench/qvcpucycles"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

short=1000000
long=6000000

# Inclusive instruction count of the function whose name matches a pattern (the largest when
# several match).
inclusive() {
    callgrind_annotate --inclusive=yes --threshold=100 "$1" |
        awk -v pat="$2" '$0 ~ pat { gsub(",", "", $1); if ($1 + 0 > max) max = $1 + 0 } END { printf "%d\n", max }'
}

# Instructions per cycle from the counts of the short and the long run.
per_cycle() {
    echo "$1 $2 $((long - short))" | awk '{ printf "%.2f", ($2 - $1) / $3 }'
}

printf '%-8s %12s %12s\n' workload interpreter "cycle loop"
for mode in 6502 stretch 65816 native; do
    case $mode in
        6502) interp='QVCPUEmulator::(Advance6502\(\)|Run6502<true, false>\(\))'; loop='RunCycles6502\(' ;;
        stretch) interp='QVCPUEmulator::Run6502<true, true>\(\)'; loop='RunStretches6502\(' ;;
        *) interp='QVCPUEmulator::(Advance65816\(\)|Run65816<false, true>\(\))'; loop='RunCycles65816\(' ;;
    esac
    for n in $short $long; do
        valgrind --tool=callgrind --callgrind-out-file="$work/$mode.$n" "$driver" "$mode" "$n" >/dev/null 2>"$work/$mode.$n.log"
    done
    printf '%-8s %12s %12s\n' "$mode" \
        "$(per_cycle "$(inclusive "$work/$mode.$short" "$interp")" "$(inclusive "$work/$mode.$long" "$interp")")" \
        "$(per_cycle "$(inclusive "$work/$mode.$short" "$loop")" "$(inclusive "$work/$mode.$long" "$loop")")"
done
