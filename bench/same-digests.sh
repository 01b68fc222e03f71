#!/bin/sh
# Renders every benchmarked state with two builds' sordel_frame_cost and fails unless each state's output
# digest is the same in both (the SIMD build against the one with SORDEL_SIMD off: the SSE2 paths and their
# portable forms must agree bit for bit).
# Usage: same-digests.sh BUILD_DIR OTHER_BUILD_DIR
set -eu
one="${1:?usage: same-digests.sh BUILD_DIR OTHER_BUILD_DIR}/bench/sordel_frame_cost"
two="${2:?usage: same-digests.sh BUILD_DIR OTHER_BUILD_DIR}/bench/sordel_frame_cost"
states=$("$one" --list)
if [ -z "$states" ] || [ "$states" != "$("$two" --list)" ]; then
    echo "the two builds do not list the same states" >&2
    exit 1
fi
failed=0
count=0
for state in $states; do
    a=$("$one" "$state" --digest)
    b=$("$two" "$state" --digest)
    count=$((count + 1))
    if [ "$a" != "$b" ]; then
        echo "$state: $a in $1, $b in $2" >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "the two builds render differently" >&2
    exit 1
fi
echo "the $count states render bit for bit alike in $1 and $2"
