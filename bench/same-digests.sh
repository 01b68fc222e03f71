#!/bin/sh
# Renders every benchmarked state through the chain alone with two builds' sordel_chain_digest and fails unless
# each state's output digest is the same in both (the SIMD build against the one with SORDEL_SIMD off: the SSE2
# paths and their portable forms must agree bit for bit). The first build's sordel_frame_cost renders each state
# through the processor as well, and must give the same digest: the chain alone is the processor's chain.
# Usage: same-digests.sh BUILD_DIR OTHER_BUILD_DIR
set -eu
one="${1:?usage: same-digests.sh BUILD_DIR OTHER_BUILD_DIR}/bench/sordel_chain_digest"
two="${2:?usage: same-digests.sh BUILD_DIR OTHER_BUILD_DIR}/bench/sordel_chain_digest"
processor="$1/bench/sordel_frame_cost"
states=$("$one" --list)
if [ -z "$states" ] || [ "$states" != "$("$two" --list)" ] || [ "$states" != "$("$processor" --list)" ]; then
    echo "the two builds and the processor's renderer do not list the same states" >&2
    exit 1
fi
failed=0
count=0
for state in $states; do
    a=$("$one" "$state" --digest)
    b=$("$two" "$state" --digest)
    p=$("$processor" "$state" --digest)
    count=$((count + 1))
    if [ "$a" != "$b" ]; then
        echo "$state: $a in $1, $b in $2" >&2
        failed=1
    fi
    if [ "$a" != "$p" ]; then
        echo "$state: the chain alone gives $a, the processor $p in $1" >&2
        failed=1
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "the builds or the renderers render differently" >&2
    exit 1
fi
echo "the $count states render bit for bit alike in $1 and $2, through the chain alone and through the processor"
