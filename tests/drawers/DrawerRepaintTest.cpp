// What an open drawer costs while it sits idle: its timer's ticks are driven by hand, every repaint request the
// drawer or one of its controls makes is counted, and a frame is painted whenever one was requested, as the
// window would. No paint may request another, and an idle drawer in silence requests none at all.

#include "drawers/FolderDrawerTestAccess.h"
#include "drawers/GateDrawer.h"
#include "drawers/GateDrawerTestAccess.h"

#include "MessagePump.h"
#include "processor/ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
constexpr int kTicksPerSecond = 30; // the drawers' 33 ms timer

// Stands in for a window's backing store: it records the areas its component marks dirty and paints nothing.
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        ++requests;
        return false;
    }
    bool invalidate(const juce::Rectangle<int>&) override
    {
        ++requests;
        return false;
    }
    void releaseResources() override {}

    int requests = 0;
};

// The editor's canvas with one drawer open on it. Repaints of the drawer and of its controls reach the canvas,
// whose recorder counts them.
struct OpenDrawer
{
    explicit OpenDrawer(juce::Component& d) : drawer(d)
    {
        canvas.setBounds(0, 0, 900, 652);
        recorder = new RepaintRecorder();
        canvas.setCachedComponentImage(recorder); // the canvas owns it
        canvas.setVisible(true);
        drawer.setBounds(canvas.getLocalBounds());
        canvas.addAndMakeVisible(drawer);
    }

    ~OpenDrawer() { canvas.removeChildComponent(&drawer); }

    struct Second
    {
        int frames = 0;        // frames painted because something asked for one
        int paintRequests = 0; // repaints asked for while a frame was being painted
    };

    // One second of ticks; after each, pending host notifications are delivered and a frame is painted if any
    // repaint was asked for since the last one. `beforeTick` changes what the processor shows.
    Second runSecond(const std::function<void()>& tick, const std::function<void(int)>& beforeTick = {})
    {
        Second s;
        int seen = recorder->requests;
        for (int i = 0; i < kTicksPerSecond; ++i)
        {
            if (beforeTick)
                beforeTick(i);
            tick();
            testpump::pumpMessages();
            if (recorder->requests == seen)
                continue;
            juce::Image frame(juce::Image::ARGB, canvas.getWidth(), canvas.getHeight(), true);
            juce::Graphics g(frame);
            const int before = recorder->requests;
            drawer.paintEntireComponent(g, false);
            s.paintRequests += recorder->requests - before;
            ++s.frames;
            seen = recorder->requests;
        }
        return s;
    }

    juce::Component& drawer;
    juce::Component canvas;
    RepaintRecorder* recorder = nullptr;
};

void settle(OpenDrawer& open, const std::function<void()>& tick)
{
    // the first ticks after opening apply what the drawer shows (dimming, layout, readouts)
    open.runSecond(tick);
}
} // namespace

TEST(DrawerRepaints, IdleStutterDrawerPaintsNothingAndNoPaintAsksForAnother)
{
    // Sync on (the default): the RATE knob shows its division at the host tempo.
    const struct
    {
        const char* name;
        float sync;
    } cases[] = {{"sync", 1.0f}, {"milliseconds", 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = testutil::makeProcessor();
        processor->hostBpm.store(120.0f);
        testutil::setParam(*processor, "stutterSync", c.sync);
        StutterDrawer drawer(*processor);
        OpenDrawer open(drawer);
        const auto tick = [&] { drawer.timerCallback(); };
        settle(open, tick);
        ASSERT_EQ(testutil::internals(drawer).rateBinding()->syncMode, c.sync > 0.5f);

        const auto idle = open.runSecond(tick);
        EXPECT_EQ(idle.frames, 0);
        EXPECT_EQ(idle.paintRequests, 0);

        // A tempo change shows in the text box within a tick, once; painting it asks for nothing more.
        const auto tempo = open.runSecond(tick, [&](int i) { processor->hostBpm.store(i < 10 ? 120.0f : 90.0f); });
        EXPECT_EQ(tempo.paintRequests, 0);
        EXPECT_EQ(tempo.frames, c.sync > 0.5f ? 1 : 0);
    }
}

TEST(DrawerRepaints, IdleGateDrawerPaintsOnlyWhatChanged)
{
    const struct
    {
        const char* name;
        bool fallback;
        float sync;
    } cases[] = {{"live_sync", false, 1.0f}, {"live", false, 0.0f}, {"fallback_sync", true, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto processor = testutil::makeProcessor();
        processor->hostBpm.store(120.0f);
        testutil::setParam(*processor, "gateDelaySync", c.sync);
        testutil::setParam(*processor, "gateThreshold", -40.0f);
        GateDrawer drawer(*processor);
        GateKnobLAF photoLessLook{juce::Image()};
        if (c.fallback)
        {
            testutil::internals(drawer).nanoBackdrop() = juce::Image();
            for (auto* knob : testutil::internals(drawer).knobsInSetupOrder())
                knob->slider.setLookAndFeel(&photoLessLook);
        }
        OpenDrawer open(drawer);
        const auto tick = [&] { drawer.timerCallback(); };

        // Silence, the gate shut.
        processor->gateDisplayLevelDb.store(-120.0f);
        processor->gateDisplayThresholdDb.store(-40.0f);
        processor->gateDisplayGain.store(0.001f);
        settle(open, tick); // the peak hold takes the 60 dB of reduction
        const auto silent = open.runSecond(tick);
        EXPECT_EQ(silent.frames, 0);
        EXPECT_EQ(silent.paintRequests, 0);

        // Audio running: the meter moves on every tick, and each tick paints one frame, never more.
        const auto running = open.runSecond(tick,
                                            [&](int i)
                                            {
                                                processor->gateDisplayLevelDb.store(-30.0f - static_cast<float>(i % 7));
                                                processor->gateDisplayGain.store(i % 2 == 0 ? 1.0f : 0.5f);
                                            });
        EXPECT_EQ(running.frames, kTicksPerSecond);
        EXPECT_EQ(running.paintRequests, 0);

        if (c.fallback)
            for (auto* knob : testutil::internals(drawer).knobsInSetupOrder())
                knob->slider.setLookAndFeel(nullptr);
    }
}
