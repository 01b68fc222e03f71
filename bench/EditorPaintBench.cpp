// Cost of a full repaint of the editor, painted into an image the size of the window with the software renderer,
// as a host window does when a tab click or a vault toggle repaints everything. One benchmark per scale (1, 1.5
// and 2) with the main panel, the vault strip open and each effect drawer open, timed in CPU ms per paint;
// bench/compare.sh prints it before and now. Also one frame of the header animation while a capture runs (captureFrame).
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

    SordelProcessor processor;
    std::unique_ptr<juce::AudioProcessorEditor> base;
    SordelEditor* editor = nullptr;
};

void fullRepaint(benchmark::State& state, double scale, View view, const char* drawerTab)
{
    const testutil::TemporaryHome home;
    OpenEditor open(scale);
    auto* editor = open.editor;
    if (editor == nullptr)
    {
        state.SkipWithError("no editor");
        return;
    }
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
    const testutil::TemporaryHome home;
    OpenEditor open(scale);
    auto* editor = open.editor;
    if (editor == nullptr)
    {
        state.SkipWithError("no editor");
        return;
    }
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
        image.clear(header); // as the window clears what it repaints
        juce::Graphics g(image);
        g.reduceClipRegion(header);
        editor->paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
    state.counters["frames_per_s"] = 1000.0 / HeaderAnimation::kTickMs;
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
