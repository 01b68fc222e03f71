#!/bin/sh
# Fuzzes one target of the AddressSanitizer build, as `make fuzz-run` does for each (several side by side):
#
#   ASAN_DIR=build-asan FUZZ_FLAGS="-max_total_time=180 ..." sh fuzz/run-target.sh NAME:DICTIONARY
#
# It runs every file of the target's seed corpus (fuzz/corpus/NAME/), then fuzzes with fuzz/DICTIONARY.dict in a
# scratch copy of the corpus (ASAN_DIR/corpus/NAME/). Its output goes to ASAN_DIR/fuzz-NAME.log and is printed when
# it ends, so that targets running together do not interleave their lines. A finding is kept in
# ASAN_DIR/findings/NAME/ and fails the run (exit 1).
set -u
target=$1
name=${target%%:*}
dict=${target##*:}
corpus="$ASAN_DIR/corpus/$name"
findings="$ASAN_DIR/findings/$name"
log="$ASAN_DIR/fuzz-$name.log"
mkdir -p "$corpus" "$findings" && cp fuzz/corpus/"$name"/* "$corpus/" || exit 1
echo "== fuzz $name: corpus $corpus, findings in $findings"
# FUZZ_FLAGS holds several flags: split on purpose.
# shellcheck disable=SC2086
"$ASAN_DIR/fuzz/sordel_fuzz_$name" $FUZZ_FLAGS -dict="fuzz/$dict.dict" -artifact_prefix="$findings/" "$corpus" \
    >"$log" 2>&1
status=$?
sed "s/^/[$name] /" "$log"
if [ "$status" -ne 0 ]; then
    echo "== fuzz $name: FAILED (exit $status); the input is in $findings/"
    exit 1
fi
echo "== fuzz $name: no finding"
