#!/usr/bin/env bash
# A compiler launcher that records each unit's CPU time, for measuring the build on a shared
# machine where wall times mean little. Configure a build with
#   -DQV_CCACHE=OFF -DCMAKE_C_COMPILER_LAUNCHER=<checkout>/scripts/unit_times.sh
#   -DCMAKE_CXX_COMPILER_LAUNCHER=<checkout>/scripts/unit_times.sh
# and set QV_UNIT_TIMES to a file while building: every compile appends
# "<user+sys seconds> <wall seconds> <output>". The ten costliest units:
#   sort -rn "$QV_UNIT_TIMES" | head
set -euo pipefail
out=""
prev=""
for arg in "$@"; do
    if [[ $prev == -o ]]; then
        out=$arg
    fi
    prev=$arg
done
times=$(mktemp)
trap 'rm -f "$times"' EXIT
start=$(date +%s.%N)
status=0
/usr/bin/time -o "$times" -f "%U %S" "$@" || status=$?
end=$(date +%s.%N)
read -r user sys < <(tail -n 1 "$times")
awk -v u="$user" -v s="$sys" -v a="$start" -v b="$end" -v o="$out" \
    'BEGIN { printf "%.2f %.2f %s\n", u + s, b - a, o }' >>"${QV_UNIT_TIMES:-/dev/null}"
exit "$status"
