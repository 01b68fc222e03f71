#!/bin/sh
# Builds the chain as it was before it was optimised (commit BASELINE_COMMIT), with today's benchmark drivers, so
# that `make bench` can measure both side by side in one run. Usage: baseline-build.sh BUILD_DIR
# The old sources are checked out into BUILD_DIR/baseline-src (a detached git worktree) and built in
# BUILD_DIR/baseline (Release, no tests, no plug-in formats needed beyond what the old tree builds for the bench).
set -eu
BASELINE_COMMIT=84f08bb7c0e07bea9f8e532dbe2af9c7f3418d6b
build=$(cd "${1:-build}" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
src="$build/baseline-src"
if [ ! -d "$src" ]; then
    git -C "$here" worktree add --detach --force "$src" "$BASELINE_COMMIT" >/dev/null
fi
# Today's drivers (they only use the processor's public surface and the shared test settings).
cp "$here/bench/ProcessorBench.cpp" "$here/bench/FrameCost.cpp" "$here/bench/CMakeLists.txt" "$src/bench/"
launcher=
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$src" -B "$build/baseline" -DCMAKE_BUILD_TYPE=Release -DSORDEL_BUILD_TESTS=OFF $launcher >/dev/null
cmake --build "$build/baseline" -j"${JOBS:-$(nproc)}" --target sordel_bench sordel_frame_cost
