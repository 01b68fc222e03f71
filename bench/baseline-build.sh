#!/bin/sh
# Builds the chain as it was before it was optimised (commit BASELINE_COMMIT), the editor as it was before its
# painting was cached (EDITOR_BASELINE_COMMIT), and the header animation and live waveform as they were before a
# capture's frames were drawn from kept pictures (CAPTURE_BASELINE_COMMIT), with today's benchmark drivers, so that `make bench` can measure
# old and new side by side in one run. Usage: baseline-build.sh BUILD_DIR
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
drivers="$here/bench/ProcessorBench.cpp $here/bench/FrameCost.cpp $here/bench/StateRender.h $here/bench/EditorPaintBench.cpp
    $here/bench/CaptureDrawBench.cpp $here/bench/CMakeLists.txt"
# Today's drivers (they only use the processor's and the editor's public surface and the shared test settings).
# shellcheck disable=SC2086
cp $drivers "$src/bench/"
launcher=
if command -v ccache >/dev/null 2>&1; then
    launcher="-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache"
fi
# shellcheck disable=SC2086
cmake -S "$src" -B "$build/baseline" -DCMAKE_BUILD_TYPE=Release -DSORDEL_BUILD_TESTS=OFF $launcher >/dev/null
cmake --build "$build/baseline" -j"${JOBS:-$(nproc)}" --target sordel_bench sordel_frame_cost

# The editor as it was before its canvas was painted from a static layer (EDITOR_BASELINE_COMMIT), for the paint
# benchmark: checked out into BUILD_DIR/baseline-editor-src and built in BUILD_DIR/baseline-editor.
EDITOR_BASELINE_COMMIT=c0bf2d2c6ab7450aeacec7b6b17e359648f6e031
editorSrc="$build/baseline-editor-src"
if [ ! -d "$editorSrc" ]; then
    git -C "$here" worktree add --detach --force "$editorSrc" "$EDITOR_BASELINE_COMMIT" >/dev/null
fi
# shellcheck disable=SC2086
cp $drivers "$editorSrc/bench/"
# That editor's members were still public and it had no access struct for tests and tools: the paint driver
# reaches the same members through a stand-in of the struct's shape.
if [ ! -f "$editorSrc/src/editor/EditorTestAccess.h" ]; then
    cat >"$editorSrc/src/editor/EditorTestAccess.h" <<'EOF'
#pragma once

#include "editor/PluginEditor.h"

struct SordelEditorTestAccess
{
    SordelEditor& editor;

    auto& canvas() { return editor.canvas; }
    auto& tabs() { return editor.tabs; }
    auto& headerAnimation() { return editor.headerAnimation; }
    auto& canvasScale() { return editor.canvasScale; }
    auto& vaultGlowLevel() { return editor.vaultGlowLevel; }
    auto& vaultGlowPhase() { return editor.vaultGlowPhase; }
    void canvasMouseDown(const juce::MouseEvent& e) { editor.canvasMouseDown(e); }
    bool clickTab(const juce::String& name)
    {
        for (const auto& tab : editor.tabs)
            if (tab.name == name)
            {
                const auto p = tab.bounds.getCentre().toFloat();
                const auto now = juce::Time::getCurrentTime();
                editor.canvasMouseDown(juce::MouseEvent(
                    juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys::leftButtonModifier,
                    juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                    juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                    juce::MouseInputSource::defaultTiltY, &editor.canvas, &editor.canvas, now, p, now, 1, false));
                return true;
            }
        return false;
    }
};

namespace testutil
{
inline SordelEditorTestAccess internals(SordelEditor& editor) { return {editor}; }
} // namespace testutil
EOF
fi
# shellcheck disable=SC2086
cmake -S "$editorSrc" -B "$build/baseline-editor" -DCMAKE_BUILD_TYPE=Release -DSORDEL_BUILD_TESTS=OFF $launcher >/dev/null
cmake --build "$build/baseline-editor" -j"${JOBS:-$(nproc)}" --target sordel_paint_bench

# The header animation and the vault strip's live waveform as they were before a capture's frames were drawn from
# kept pictures (CAPTURE_BASELINE_COMMIT), for the capture drawing benchmark: checked out into
# BUILD_DIR/baseline-capture-src and built in BUILD_DIR/baseline-capture.
CAPTURE_BASELINE_COMMIT=dbd43bad18bd72e0cc564777a8a12b3ea88e3095
captureSrc="$build/baseline-capture-src"
if [ ! -d "$captureSrc" ]; then
    git -C "$here" worktree add --detach --force "$captureSrc" "$CAPTURE_BASELINE_COMMIT" >/dev/null
fi
# shellcheck disable=SC2086
cp $drivers "$captureSrc/bench/"
# shellcheck disable=SC2086
cmake -S "$captureSrc" -B "$build/baseline-capture" -DCMAKE_BUILD_TYPE=Release -DSORDEL_BUILD_TESTS=OFF $launcher >/dev/null
cmake --build "$build/baseline-capture" -j"${JOBS:-$(nproc)}" --target sordel_capture_bench
