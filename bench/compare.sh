#!/bin/sh
# The chain's cost now against the chain before it was optimised, measured side by side in one run:
#   1. ms of CPU per second of audio (Google Benchmark's counter ms_per_s) for every state, rate and block size,
#      old and new benchmark binaries run in turn for each benchmark, BENCH_REPS times (default 3), the least of
#      each kept (the run least disturbed by the rest of the machine);
#   2. callgrind's instructions per stereo frame in SordelProcessor::processBlock (stable on a noisy machine);
#   3. the editor's paint (sordel_paint_bench): a full repaint at scales 1, 1.5 and 2 and a header frame of the
#      capture animation, before its canvas was painted from a static layer and now, least of BENCH_REPS runs;
#   4. what a running capture draws per frame (sordel_capture_bench): the header animation and the vault strip's
#      live waveform at scales 1, 1.5 and 2, before they were drawn from kept pictures and now, least of BENCH_REPS
#      runs, with each one's share of a core at the frame rate it runs at (the benchmarks' frames_per_s counter);
#   5. the vault's message-thread work at scale (sordel_vault_bench): a rescan's take-in at 1000-20,000 takes and
#      letting go of a large loaded take, now only (before, the take-in at 20,000 takes ran for over a minute).
# Usage: compare.sh BUILD_DIR   (after bench/baseline-build.sh BUILD_DIR)
set -eu
build=${1:-build}
old="$build/baseline/bench"
new="$build/bench"
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
minTime=${BENCH_MIN_TIME:-0.2}
reps=${BENCH_REPS:-3}
# Pinned to one core (BENCH_CPU, default the last) where taskset is there.
pin=""
if command -v taskset >/dev/null 2>&1; then
    pin="taskset -c ${BENCH_CPU:-$(($(nproc) - 1))}"
fi

msPerSecond() { # binary filter -> "name ms" lines
    $pin "$1" --benchmark_filter="$2" --benchmark_min_time="$minTime" 2>/dev/null |
        awk '$1 ~ /^processBlock\// { for (i = 2; i <= NF; ++i) if ($i ~ /^ms_per_s=/) { sub(/^ms_per_s=/, "", $i); print $1, $i } }'
}

least() { # numbers -> the smallest
    printf '%s\n' "$@" | awk 'NF { if (m == "" || $1 < m) m = $1 } END { print m }'
}

framesPerSecond() { # binary filter -> the frames a second the drawing runs at (its frames_per_s counter, else 30)
    $pin "$1" --benchmark_filter="$2" --benchmark_min_time=0.01 2>/dev/null |
        awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^frames_per_s=/) { sub(/^frames_per_s=/, "", $i); f = $i } }
             END { print (f == "" ? 30 : f) }'
}

echo "ms of CPU per second of audio (before -> now, ratio; least of $reps runs each)"
"$new/sordel_bench" --benchmark_list_tests=true | while read -r name; do
    filter="^$(printf '%s' "$name" | sed 's/[][().*+?^$|\\]/\\&/g')\$"
    before=""
    now=""
    r=0
    while [ "$r" -lt "$reps" ]; do
        before="$before $(msPerSecond "$old/sordel_bench" "$filter" | awk '{ print $2 }')"
        now="$now $(msPerSecond "$new/sordel_bench" "$filter" | awk '{ print $2 }')"
        r=$((r + 1))
    done
    before=$(least $before)
    now=$(least $now)
    awk -v n="$name" -v a="$before" -v b="$now" 'BEGIN { printf "%-52s %8.2f -> %7.2f  %5.2fx\n", n, a, b, (b > 0 ? a / b : 0) }'
done

echo
echo "instructions per stereo frame in processBlock, 48 kHz, 512-sample blocks (before -> now, ratio)"
count() { # driver state -> instructions per frame
    frames=$(valgrind --tool=callgrind --callgrind-out-file="$out/cg" --toggle-collect='SordelProcessor::processBlock(*' \
        "$1" "$2" 2>/dev/null)
    total=$(sed -n 's/^summary: \([0-9]*\).*/\1/p' "$out/cg")
    echo $((total / frames))
}
"$new/sordel_frame_cost" --list | while read -r state; do
    before=$(count "$old/sordel_frame_cost" "$state")
    now=$(count "$new/sordel_frame_cost" "$state")
    awk -v n="$state" -v a="$before" -v b="$now" 'BEGIN { printf "%-28s %6d -> %5d  %5.2fx\n", n, a, b, a / b }'
done

echo
echo "editor paint, CPU ms per paint into an image (before -> now, ratio; least of $reps runs each): a full repaint"
echo "of the main panel, the vault strip open and each effect drawer open, one header frame of a capture's animation and"
echo "one frame of the lit vault lamp (their percentage of a core at the frame rate each runs at)"
oldPaint="$build/baseline-editor/bench/sordel_paint_bench"
newPaint="$build/bench/sordel_paint_bench"
paintMs() { # binary filter -> CPU ms of one paint
    $pin "$1" --benchmark_filter="$2" --benchmark_min_time="$minTime" 2>/dev/null |
        awk '$1 ~ /^(fullRepaint|captureFrame|lampFrame)\// && $5 == "ms" { print $4 }'
}
"$newPaint" --benchmark_list_tests=true | while read -r name; do
    filter="^$(printf '%s' "$name" | sed 's/[][().*+?^$|\\]/\\&/g')\$"
    before=""
    now=""
    r=0
    while [ "$r" -lt "$reps" ]; do
        before="$before $(paintMs "$oldPaint" "$filter")"
        now="$now $(paintMs "$newPaint" "$filter")"
        r=$((r + 1))
    done
    before=$(least $before)
    now=$(least $now)
    case "$name" in
    captureFrame/* | lampFrame/*)
        fa=$(framesPerSecond "$oldPaint" "$filter")
        fb=$(framesPerSecond "$newPaint" "$filter")
        awk -v n="$name" -v a="$before" -v b="$now" -v fa="$fa" -v fb="$fb" 'BEGIN { printf "%-32s %7.2f -> %6.2f  %5.2fx   (%4.1f%% at %d/s -> %4.1f%% at %d/s of a core)\n", n, a, b, (b > 0 ? a / b : 0), a * fa / 10, fa, b * fb / 10, fb }'
        ;;
    *)
        awk -v n="$name" -v a="$before" -v b="$now" 'BEGIN { printf "%-32s %7.2f -> %6.2f  %5.2fx\n", n, a, b, (b > 0 ? a / b : 0) }'
        ;;
    esac
done

echo
echo "a running capture's drawing, CPU ms per frame (before -> now, ratio; least of $reps runs each): the header"
echo "animation and the vault strip's live waveform (what the view repaints for one 33 ms frame of samples), with the"
echo "share of a core at the frame rate each runs at"
oldCapture="$build/baseline-capture/bench/sordel_capture_bench"
newCapture="$build/bench/sordel_capture_bench"
frameMs() { # binary filter -> CPU ms of one frame
    $pin "$1" --benchmark_filter="$2" --benchmark_min_time="$minTime" 2>/dev/null |
        awk '$1 ~ /^(headerFrame|liveWaveformFrame)\// && $5 == "ms" { print $4 }'
}
"$newCapture" --benchmark_list_tests=true | while read -r name; do
    filter="^$(printf '%s' "$name" | sed 's/[][().*+?^$|\\]/\\&/g')\$"
    before=""
    now=""
    r=0
    while [ "$r" -lt "$reps" ]; do
        before="$before $(frameMs "$oldCapture" "$filter")"
        now="$now $(frameMs "$newCapture" "$filter")"
        r=$((r + 1))
    done
    before=$(least $before)
    now=$(least $now)
    fa=$(framesPerSecond "$oldCapture" "$filter")
    fb=$(framesPerSecond "$newCapture" "$filter")
    awk -v n="$name" -v a="$before" -v b="$now" -v fa="$fa" -v fb="$fb" 'BEGIN { printf "%-32s %7.3f -> %6.3f  %5.2fx   (%4.1f%% at %d/s -> %4.1f%% at %d/s of a core)\n", n, a, b, (b > 0 ? a / b : 0), a * fa / 10, fa, b * fb / 10, fb }'
done

echo
echo "the vault's message-thread work at scale, ms (now only): a rescan's take-in by takes, with the edits file"
echo "readable and not, and letting go of a loaded ten-minute take, freed at once and handed to the library thread"
$pin "$build/bench/sordel_vault_bench" 2>/dev/null |
    awk '$1 ~ /^(rescanTakeIn|letGoOfALargeTake)\// { printf "%-56s %9s %s\n", $1, $2, $3 }'
