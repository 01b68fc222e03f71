#!/bin/sh
# Instructions per stereo frame spent in SordelProcessor::processBlock for every benchmarked state, counted by
# callgrind (stable on a noisy machine). Usage: frame-cost.sh BUILD_DIR [BASELINE_FILE]
# With a baseline file (lines "state instructions-per-frame", as this script prints), the ratio baseline/now
# is printed too.
set -eu
build=${1:-build}
baseline=${2:-}
driver="$build/bench/sordel_frame_cost"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
printf '%-28s %12s %10s\n' state instr/frame ratio
"$driver" --list | while read -r state; do
    frames=$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='SordelProcessor::processBlock(*' \
        "$driver" "$state" 2>/dev/null)
    total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out/cg")
    perFrame=$((total / frames))
    ratio=-
    if [ -n "$baseline" ] && before=$(awk -v s="$state" '$1 == s { print $2 }' "$baseline") && [ -n "$before" ]; then
        ratio=$(awk -v a="$before" -v b="$perFrame" 'BEGIN { printf "%.2fx", a / b }')
    fi
    printf '%-28s %12d %10s\n' "$state" "$perFrame" "$ratio"
done
