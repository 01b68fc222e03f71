// Cost of a full repaint of the editor, painted into an image the size of the window with the software renderer,
// as a host window does when a tab click or a vault toggle repaints everything. One benchmark per scale (1, 1.5
// and 2) with the main panel, the vault strip open and each effect drawer open, timed in CPU ms per paint;
// bench/compare.sh prints it before and now. Also one frame of the header animation while a capture runs (captureFrame)
// and one frame of the pulsing vault lamp the capture lights (lampFrame).
//
// The window's first paint comes before the timing loop: what an editor keeps between paints (the static layer)
// is made there, as it is when the host first shows the window.

#include "TemporaryHome.h"
#include "editor/CaseFileOverlay.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/SordelCaseFile.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>

namespace
{
enum class View
{
    main,
    vault,
    drawer
};

void paintWhole(juce::Component& editor, juce::Image& image)
{
    juce::Graphics g(image);
    editor.paintEntireComponent(g, true);
}

// An area of the window repainted as the window does it: cleared, then painted.
void repaintArea(juce::Component& editor, juce::Image& image, juce::Rectangle<int> area)
{
    image.clear(area);
    juce::Graphics g(image);
    g.reduceClipRegion(area);
    editor.paintEntireComponent(g, true);
}

// A processor with its editor at the given scale, the briefing already seen; the editor is closed as a host
// closes it.
struct OpenEditor
{
    explicit OpenEditor(double scale)
    {
        CaseFileOverlay::markSeen(SordelCaseFile::caseId);
        processor.parameters.state.setProperty("guiScaleUI", scale, nullptr);
        base.reset(processor.createEditorIfNeeded());
        editor = dynamic_cast<SordelEditor*>(base.get());
    }
    ~OpenEditor()
    {
        processor.editorBeingDeleted(base.get());
        base.reset();
    }

    // The editor, or null with the benchmark marked as skipped.
    SordelEditor* editorFor(benchmark::State& state)
    {
        if (editor == nullptr)
            state.SkipWithError("no editor");
        return editor;
    }

    const testutil::TemporaryHome home; // first made, last gone: the processor's vault lives in it
    SordelProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base;
    SordelEditor* editor = nullptr;
};

void fullRepaint(benchmark::State& state, double scale, View view, const char* drawerTab)
{
    OpenEditor open(scale);
    auto* editor = open.editorFor(state);
    if (editor == nullptr)
        return;
    if (view == View::vault)
        editor->setVaultOpen(true);
    else if (view == View::drawer)
        testutil::internals(*editor).clickTab(drawerTab);

    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    paintWhole(*editor, image);
    for (auto _ : state)
    {
        paintWhole(*editor, image);
        benchmark::ClobberMemory();
    }
}

// One frame of the header animation while a capture runs: its step, then the paint of the header it asks for.
// The frames a second the animation steps at are its frames_per_s counter.
void captureFrame(benchmark::State& state, double scale)
{
    OpenEditor open(scale);
    auto* editor = open.editorFor(state);
    if (editor == nullptr)
        return;
    auto& animation = testutil::internals(*editor).headerAnimation();
    animation.active = true;
    animation.seedMotes();

    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    paintWhole(*editor, image);
    const auto header =
        (animation.getBounds().toFloat() * testutil::internals(*editor).canvasScale()).getSmallestIntegerContainer();
    for (auto _ : state)
    {
        animation.timerCallback();
        repaintArea(*editor, image, header);
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = 1000.0 / HeaderAnimation::kTickMs;
}

// One frame of the vault lamp while a capture runs (the editor's timer repaints it at every tick): the window clears
// the lamp's square above the strip, then the editor paints it, lit, at its pulse.
void lampFrame(benchmark::State& state, double scale)
{
    OpenEditor open(scale);
    auto* editor = open.editorFor(state);
    if (editor == nullptr)
        return;
    auto internals = testutil::internals(*editor);
    internals.vaultGlowLevel() = 1.0f;
    juce::Image image(juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
    paintWhole(*editor, image);
    // The square the lamp repaints, in design units (from the lamp's centre out to its glow's reach, down to the
    // closed editor's bottom).
    const auto lamp = (juce::Rectangle<float>(782.0f, 556.0f, 138.0f, 96.0f) * static_cast<float>(scale))
                          .getSmallestIntegerContainer()
                          .getIntersection(image.getBounds());
    for (auto _ : state)
    {
        internals.vaultGlowPhase() += 0.42f;
        repaintArea(*editor, image, lamp);
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = 1000.0 / SordelEditor::kTickMs; // the editor's timer steps the pulse
}

void registerAll()
{
    struct Shown
    {
        const char* name;
        View view;
        const char* drawerTab;
    };
    const Shown views[] = {{"main", View::main, ""},
                           {"vault", View::vault, ""},
                           {"drawer-noise", View::drawer, "NOISE"},
                           {"drawer-jitter", View::drawer, "JITTER"},
                           {"drawer-filter", View::drawer, "FILTER"},
                           {"drawer-tone", View::drawer, "TONE"},
                           {"drawer-quality", View::drawer, "QUALITY"},
                           {"drawer-stutter", View::drawer, "STUTTER"},
                           {"drawer-gate", View::drawer, "GATE/DELAY"}};
    for (const double scale : {1.0, 1.5, 2.0})
        for (const auto& shown : views)
        {
            const auto label = std::string("fullRepaint/") + shown.name + "/" + juce::String(scale, 1).toStdString();
            benchmark::RegisterBenchmark(label.c_str(), fullRepaint, scale, shown.view, shown.drawerTab)
                ->Unit(benchmark::kMillisecond);
        }
    for (const double scale : {1.0, 1.5, 2.0})
    {
        const auto label = std::string("captureFrame/") + juce::String(scale, 1).toStdString();
        benchmark::RegisterBenchmark(label.c_str(), captureFrame, scale)->Unit(benchmark::kMillisecond);
        const auto lampLabel = std::string("lampFrame/") + juce::String(scale, 1).toStdString();
        benchmark::RegisterBenchmark(lampLabel.c_str(), lampFrame, scale)->Unit(benchmark::kMillisecond);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
