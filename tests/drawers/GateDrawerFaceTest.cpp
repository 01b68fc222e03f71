#include "drawers/GateDrawer.h"
#include "drawers/GateDrawerTestAccess.h"

#include "MessagePump.h"
#include "editor/Snapshot.h"
#include "processor/ProcessorTestUtils.h"
#include "ui/lookandfeel/LafTestUtils.h"

#include <gtest/gtest.h>

// Snapshots of the gate drawer's two faces on the editor's canvas (900 x 652, panel origin (20, 54)), probed at
// positions computed from the panel layout.

namespace
{
constexpr int kOx = 20;
constexpr int kOy = 54;

// A panel position in drawer pixels (the snapshots are rendered at scale 1).
juce::Point<int> at(float px, float py)
{
    return {static_cast<int>(std::floor(static_cast<float>(kOx) + px)),
            static_cast<int>(std::floor(static_cast<float>(kOy) + py))};
}

::testing::AssertionResult panelPixelNear(const juce::Image& image, float px, float py, juce::Colour expected,
                                          int tolerance = 8)
{
    const auto p = at(px, py);
    return snapshot::pixelNear(image, p.x, p.y, expected, tolerance);
}

// Pixels of the panel rectangle (x, y, w, h) whose brightness exceeds `level`.
int brightPixels(const juce::Image& image, juce::Rectangle<float> panelArea, float level)
{
    const auto area = panelArea.translated(static_cast<float>(kOx), static_cast<float>(kOy)).toNearestInt();
    int n = 0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (snapshot::brightness(image, x, y) > level)
                ++n;
    return n;
}

struct GateFaceRig
{
    GateFaceRig()
    {
        drawer = std::make_unique<GateDrawer>(*processor);
        drawer->setBounds(0, 0, 900, 652);
        drawer->setVisible(true);
    }

    ~GateFaceRig()
    {
        drawer.reset();
        processor.reset();
    }

    void set(const juce::String& id, float value) { testutil::setParam(*processor, id, value); }

    void setGate(float levelDb, float thresholdDb, float gain)
    {
        processor->gateDisplayLevelDb.store(levelDb);
        processor->gateDisplayThresholdDb.store(thresholdDb);
        processor->gateDisplayGain.store(gain);
    }

    // The backdrop photograph is gone, as when it fails to decode: the drawer paints its fallback face and the
    // knobs draw without their photographed face.
    void losePhotograph()
    {
        testutil::internals(*drawer).nanoBackdrop() = juce::Image();
        for (auto* knob : testutil::internals(*drawer).knobsInSetupOrder())
            knob->slider.setLookAndFeel(&photoLessLook);
        drawer->repaint();
    }

    juce::Image render(const juce::String& name) { return snapshot::renderAndSave(*drawer, name); }
    // One 33 ms tick of the drawer's timer, then a frame.
    juce::Image tickAndRender(const juce::String& name)
    {
        drawer->timerCallback();
        return render(name);
    }

    std::unique_ptr<SordelProcessor> processor = testutil::makeProcessor();
    GateKnobLAF photoLessLook{juce::Image()};
    std::unique_ptr<GateDrawer> drawer;
};

const juce::Colour kPillLit{0xffffc84f};
const juce::Colour kPillDark{0xff49341b};
const juce::Colour kMarkerRed{0xffd84030};
const juce::Colour kAmber{0xffe8a030};

// Centre of a pill's LED, from the pill's rectangle.
juce::Point<float> ledCentre(juce::Rectangle<float> pill) { return {pill.getX() + 13.0f, pill.getCentreY()}; }
} // namespace

TEST(GateDrawerLiveFace, PillsFollowTheirButtons)
{
    GateFaceRig rig;
    ASSERT_TRUE(testutil::internals(*rig.drawer).nanoBackdrop().isValid());
    const juce::Rectangle<float> listen(244, 67, 78, 25), autoPill(477, 283, 95, 23), sync(306, 354, 51, 23),
        link(644, 354, 69, 23);

    rig.set("gateEnable", 1.0f);
    rig.set("gateDetectorSource", 0.0f);
    const struct
    {
        const char* name;
        float on, routing;
        bool listenLit, autoLit, syncLit, linkLit;
    } cases[] = {
        {"all_off", 0.0f, 0.0f, false, false, false, false},
        {"all_on_stereo", 1.0f, 0.0f, true, true, true, false},
        {"all_on_dual_mono", 1.0f, 2.0f, true, true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        for (const char* id : {"gateDetectorListen", "gateAutoThresh", "gateDelaySync", "gateDelayLink"})
            rig.set(id, c.on);
        rig.set("gateDelayRouting", c.routing);
        ASSERT_EQ(testutil::internals(*rig.drawer).listenButton().getToggleState(), c.on > 0.5f);
        const auto image = rig.render(juce::String("gate_live_pills_") + c.name);
        for (const auto& [pill, lit] : {std::pair{listen, c.listenLit}, std::pair{autoPill, c.autoLit},
                                        std::pair{sync, c.syncLit}, std::pair{link, c.linkLit}})
        {
            const auto led = ledCentre(pill);
            EXPECT_TRUE(panelPixelNear(image, led.x, led.y, lit ? kPillLit : kPillDark, 10)) << pill.toString();
        }
    }
}

TEST(GateDrawerLiveFace, GateOffDimsTheDetectorWindowAndAuto)
{
    // A part drawn at 35 % over the photograph lies 35 % as far from the photograph as the part at full strength.
    GateFaceRig rig;
    rig.set("gateAutoThresh", 1.0f);
    rig.set("gateDetectorSource", 3.0f);
    const juce::Rectangle<int> detectorWindow(44, 69, 176, 23), autoPill(477, 283, 95, 23);
    const auto& backdrop = testutil::internals(*rig.drawer).nanoBackdrop();
    const auto offPhotograph = [&](const juce::Image& image, juce::Rectangle<int> area)
    {
        double sum = 0.0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                sum += snapshot::colourDistance(image.getPixelAt(kOx + x, kOy + y), backdrop.getPixelAt(x, y));
        return sum;
    };

    rig.set("gateEnable", 1.0f);
    const auto on = rig.render("gate_live_gate_on");
    EXPECT_TRUE(panelPixelNear(on, ledCentre(autoPill.toFloat()).x, ledCentre(autoPill.toFloat()).y, kPillLit, 10));
    const double detectorFull = offPhotograph(on, detectorWindow);
    const double autoFull = offPhotograph(on, autoPill);
    ASSERT_GT(detectorFull, 0.0);
    ASSERT_GT(autoFull, 0.0);

    const struct
    {
        const char* name;
        float gate, source;
        double detectorShare, autoShare;
    } cases[] = {{"sidechain", 1.0f, 4.0f, 1.0, 0.35}, {"gate_off", 0.0f, 3.0f, 0.35, 0.35}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        rig.set("gateEnable", c.gate);
        rig.set("gateDetectorSource", c.source);
        const auto image = rig.render(juce::String("gate_live_") + c.name);
        EXPECT_NEAR(offPhotograph(image, detectorWindow) / detectorFull, c.detectorShare, 0.08);
        EXPECT_NEAR(offPhotograph(image, autoPill) / autoFull, c.autoShare, 0.08);
    }
}

TEST(GateDrawerLiveFace, MeterLightsSegmentsForTheLevel)
{
    GateFaceRig rig;
    const float pitch = 330.0f / 28.0f;
    const struct
    {
        float levelDb;
        int lit;
    } cases[] = {{-120.0f, 0}, {-65.0f, 0}, {-64.0f, 1}, {-40.0f, 14}, {-15.0f, 28}, {0.0f, 28}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("level " + juce::String(c.levelDb));
        rig.setGate(c.levelDb, -80.0f, 1.0f);
        const auto image = rig.render("gate_live_meter_" + juce::String(juce::roundToInt(c.levelDb)));
        for (int i = 0; i < 28; ++i)
        {
            const float cx = 485.0f + static_cast<float>(i) * pitch + 1.1f + 0.5f * (pitch - 2.4f);
            const auto expected = i >= c.lit ? juce::Colour(0xff2b1e10)
                                  : i < 12   ? juce::Colour(0xffeac073)
                                             : juce::Colour(0xffe49442);
            EXPECT_TRUE(panelPixelNear(image, cx, 161.0f, expected, 6)) << "segment " << i;
        }
    }
}

TEST(GateDrawerLiveFace, ThresholdMarkerSitsOnTheScale)
{
    GateFaceRig rig;
    const struct
    {
        float thresholdDb;
        float markerX; // panel x of the marker's centre, or < 0 for none
    } cases[] = {{-80.0f, -1.0f}, {-70.0f, 485.0f}, {-40.0f, 650.0f}, {-10.0f, 815.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE("threshold " + juce::String(c.thresholdDb));
        rig.setGate(-30.0f, c.thresholdDb, 1.0f);
        const auto image = rig.render("gate_live_marker_" + juce::String(juce::roundToInt(c.thresholdDb)));
        // The marker reaches 3 units above the meter, where nothing else is red.
        int redColumns = 0;
        float redSum = 0.0f;
        for (int x = at(470.0f, 0.0f).x; x < at(830.0f, 0.0f).x; ++x)
            if (snapshot::colourDistance(image.getPixelAt(x, at(0.0f, 137.0f).y), kMarkerRed) <= 40)
            {
                ++redColumns;
                redSum += static_cast<float>(x - kOx) + 0.5f;
            }
        if (c.markerX < 0.0f)
        {
            EXPECT_EQ(redColumns, 0);
        }
        else
        {
            ASSERT_GE(redColumns, 1);
            EXPECT_LE(redColumns, 4);
            EXPECT_NEAR(redSum / static_cast<float>(redColumns), c.markerX, 1.0f);
        }
    }
}

TEST(GateDrawerLiveFace, GainReductionBarHoldsItsPeak)
{
    GateFaceRig rig;
    ASSERT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 0.0f);

    rig.setGate(-30.0f, -40.0f, 0.1f); // 20 dB of reduction
    auto image = rig.tickAndRender("gate_live_gr_20");
    EXPECT_FLOAT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 20.0f);
    // 20 / 60 x 62 = 20.7 units of amber from x 664.
    EXPECT_TRUE(panelPixelNear(image, 674.0f, 223.0f, kAmber, 10));
    EXPECT_FALSE(panelPixelNear(image, 690.0f, 223.0f, kAmber, 40));
    EXPECT_TRUE(panelPixelNear(image, 767.5f, 223.0f, juce::Colour(0xffe8a030), 10)) << "the lamp reads SHUT";

    rig.setGate(-30.0f, -40.0f, 1.0f); // the gate opens: the hold falls 1.5 dB per tick
    rig.tickAndRender("gate_live_gr_falling");
    EXPECT_FLOAT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 18.5f);
    image = rig.tickAndRender("gate_live_gr_falling2");
    EXPECT_FLOAT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 17.0f);
    EXPECT_TRUE(panelPixelNear(image, 767.5f, 223.0f, juce::Colour(0xff9cd84e), 10)) << "the lamp reads OPEN";

    rig.setGate(-30.0f, -40.0f, 0.0001f); // full reduction: red, full width
    image = rig.tickAndRender("gate_live_gr_60");
    EXPECT_FLOAT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 60.0f);
    EXPECT_TRUE(panelPixelNear(image, 724.0f, 223.0f, kMarkerRed, 10));

    rig.setGate(-30.0f, -80.0f, 0.0001f); // threshold off clears the hold
    image = rig.tickAndRender("gate_live_gr_off");
    EXPECT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 0.0f);
    EXPECT_TRUE(panelPixelNear(image, 674.0f, 223.0f, juce::Colour(0xff201409), 10));
    EXPECT_TRUE(panelPixelNear(image, 767.5f, 223.0f, juce::Colour(0xff3b2d18), 10)) << "the lamp is dark";
}

TEST(GateDrawerFaces, PeakHoldFallsByTheTickWhateverIsPainted)
{
    // 45 dB over a second of ticks (30 x 1.5 dB at 33 ms), whether the drawer paints once per tick, three times
    // per tick (echo sync on, knobs and readouts repainting) or not at all; both faces.
    const struct
    {
        const char* name;
        bool fallback, sync;
        int paintsPerTick;
    } cases[] = {{"live", false, false, 1},
                 {"live_sync_three_paints", false, true, 3},
                 {"live_unpainted", false, true, 0},
                 {"fallback", true, false, 1},
                 {"fallback_sync_three_paints", true, true, 3}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateFaceRig rig;
        if (c.fallback)
            rig.losePhotograph();
        rig.set("gateDelaySync", c.sync ? 1.0f : 0.0f);
        rig.setGate(-30.0f, -40.0f, 0.001f); // 60 dB of reduction
        rig.drawer->timerCallback();
        ASSERT_FLOAT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 60.0f);

        rig.setGate(-30.0f, -40.0f, 1.0f);
        for (int tick = 0; tick < 30; ++tick)
        {
            rig.drawer->timerCallback();
            for (int paint = 0; paint < c.paintsPerTick; ++paint)
                rig.drawer->createComponentSnapshot(rig.drawer->getLocalBounds());
        }
        EXPECT_NEAR(testutil::internals(*rig.drawer).grPeakDb(), 60.0f - 45.0f, 1.0e-3f);
    }
}

TEST(GateDrawerFaces, FullyOpenGateReadsMinusZeroOnce)
{
    // At a gain of exactly 1 the reduction is -20 log10(1), a negative zero. Its readout must look exactly like
    // the one of a threshold that is off (a plain zero, "-0.0" at 45 %), on both faces.
    EXPECT_EQ(GateDrawer::reductionText(-0.0f), "-0.0");
    EXPECT_EQ(GateDrawer::reductionText(0.0f), "-0.0");
    EXPECT_EQ(GateDrawer::reductionText(12.34f), "-12.3");

    const struct
    {
        const char* name;
        bool fallback;
        juce::Rectangle<int> value; // the readout's rectangle in panel units
    } cases[] = {{"live", false, {730, 217, 32, 12}}, {"fallback", true, {469 + 299, 106 + 91, 48, 10}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateFaceRig rig;
        if (c.fallback)
            rig.losePhotograph();
        rig.setGate(-30.0f, -80.0f, 1.0f);
        const auto off = rig.tickAndRender(juce::String("gate_gr_text_off_") + c.name);
        rig.setGate(-30.0f, -40.0f, 1.0f);
        const auto open = rig.tickAndRender(juce::String("gate_gr_text_open_") + c.name);
        EXPECT_FALSE(std::signbit(testutil::internals(*rig.drawer).grPeakDb()));

        int differing = 0;
        const auto area = c.value.translated(kOx, kOy);
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                differing += snapshot::colourDistance(off.getPixelAt(x, y), open.getPixelAt(x, y)) > 24 ? 1 : 0;
        EXPECT_EQ(differing, 0);
    }
}

TEST(GateDrawerLiveFace, PowerSwitchesFollowTheirParameters)
{
    GateFaceRig rig;
    for (float on : {0.0f, 1.0f})
    {
        SCOPED_TRACE(on);
        rig.set("gateEnable", on);
        rig.set("gateDelayEnable", 1.0f - on);
        const auto image = rig.render("gate_live_power_" + juce::String(static_cast<int>(on)));
        const juce::Colour lit{0xffffb84d}, dark{0xff3b210d};
        // Away from the highlight, then on it.
        EXPECT_TRUE(panelPixelNear(image, 801.0f, 83.0f, on > 0.5f ? lit : dark, 6));
        EXPECT_TRUE(panelPixelNear(image, 801.0f, 370.0f, on > 0.5f ? dark : lit, 6));
        EXPECT_EQ(snapshot::brightness(image, at(793.0f, 77.0f).x, at(793.0f, 77.0f).y) > 220.0f, on > 0.5f);
        EXPECT_EQ(snapshot::brightness(image, at(793.0f, 364.0f).x, at(793.0f, 364.0f).y) > 220.0f, on < 0.5f);
    }
}

TEST(GateDrawerLiveFace, ReadoutsShowTextAndFadeWhenDisabled)
{
    GateFaceRig rig;
    rig.set("gateEnable", 1.0f);
    const juce::Rectangle<float> thresholdText(92.0f - 26.0f, 196.0f, 52.0f, 12.0f);

    auto image = rig.render("gate_live_readouts");
    const auto box = at(92.0f - 28.0f, 195.0f);
    const juce::Colour boxFill{0xff130c06};
    EXPECT_TRUE(snapshot::pixelNear(image, box.x + 2, box.y + 7, boxFill, 12)) << "box";
    const int enabledInk = brightPixels(image, thresholdText, 180.0f);
    EXPECT_GT(enabledInk, 15) << "the value text is drawn";

    // The text is the slider's own value text: a longer text covers more of the box.
    const auto inkWidth = [&](const juce::Image& img)
    {
        return laftest::inkBounds(img, thresholdText.translated(kOx, kOy).toNearestInt(), 0,
                                  [](juce::Colour c) { return c.getPerceivedBrightness() > 0.7f; })
            .getWidth();
    };
    rig.set("gateThreshold", -5.0f);
    const int shortWidth = inkWidth(rig.render("gate_live_readout_short"));
    rig.set("gateThreshold", -55.5f);
    const int longWidth = inkWidth(rig.render("gate_live_readout_long"));
    EXPECT_GT(longWidth, shortWidth);

    // AUTO disables THRESHOLD on the next tick: its text fades, the box keeps its colour.
    rig.set("gateAutoThresh", 1.0f);
    rig.drawer->timerCallback();
    ASSERT_FALSE(testutil::internals(*rig.drawer).thresholdKnob().slider.isEnabled());
    image = rig.render("gate_live_readout_disabled");
    EXPECT_EQ(brightPixels(image, thresholdText, 180.0f), 0);
    EXPECT_GT(brightPixels(image, thresholdText, 60.0f), 0) << "faded text still shows";
    EXPECT_TRUE(snapshot::pixelNear(image, box.x + 2, box.y + 7, boxFill, 12));
}

TEST(GateDrawerLiveFace, EchoReadoutsFollowTheRouting)
{
    // Slot 2 of the echo row reads MIX in the normal arrangement and R TIME in Dual Mono.
    GateFaceRig rig;
    rig.set("gateDelayMix", 100.0f);  // "100.0"
    rig.set("gateDelayTimeR", 20.0f); // "20"
    const auto slotInk = [&](const juce::Image& image, float cx)
    {
        return laftest::inkBounds(image, juce::Rectangle<int>(kOx + static_cast<int>(cx) - 28, kOy + 496, 56, 14), 0,
                                  [](juce::Colour c) { return c.getPerceivedBrightness() > 0.7f; })
            .getWidth();
    };

    rig.set("gateDelayRouting", 0.0f);
    rig.drawer->timerCallback();
    const int mixWidth = slotInk(rig.render("gate_live_echo_normal"), 255.0f);
    rig.set("gateDelayRouting", 2.0f);
    rig.drawer->timerCallback();
    const auto dual = rig.render("gate_live_echo_dual_mono");
    const int rTimeWidth = slotInk(dual, 254.0f);
    EXPECT_GT(mixWidth, rTimeWidth + 10);
    EXPECT_NEAR(slotInk(dual, 446.0f), mixWidth, 2) << "MIX moved to x 446";
}

TEST(GateDrawerLiveFace, SyncReadoutKeepsTheTempoInItsBox)
{
    // In sync mode TIME reads "1/8 250ms@120", wider than its box: it is narrowed to fit, so its end (the tempo)
    // still shows and stays inside the box.
    GateFaceRig rig;
    rig.set("gateDelaySync", 1.0f);
    rig.set("gateDelayDivision", 4.0f); // 1/8
    const juce::Rectangle<int> box(kOx + 77 - 28, kOy + 496, 56, 14);
    const auto text = [&](float bpm)
    {
        rig.processor->hostBpm.store(bpm);
        rig.drawer->timerCallback();
        return rig.render("gate_live_sync_" + juce::String(bpm, 1));
    };
    const auto at120 = text(120.0f);
    ASSERT_EQ(testutil::internals(*rig.drawer).timeKnob().slider.getTextFromValue(0.0), "1/8 250ms@120");
    const auto at1201 = text(120.1f); // same length in ms, a longer tempo text
    const auto bright = [](juce::Colour c) { return c.getPerceivedBrightness() > 0.7f; };
    const auto ink = laftest::inkBounds(at120, box.expanded(20, 0), 0, bright);
    EXPECT_GE(ink.getX(), box.getX());
    EXPECT_LE(ink.getRight(), box.getRight());
    EXPECT_GT(ink.getWidth(), 45);

    int differing = 0;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (at120.getPixelAt(x, y) != at1201.getPixelAt(x, y))
                ++differing;
    EXPECT_GT(differing, 20) << "the tempo is part of what shows";
}

TEST(GateDrawerLiveFace, EchoCaptionStripOnlyOutsideDualMono)
{
    GateFaceRig rig;
    const auto& backdrop = testutil::internals(*rig.drawer).nanoBackdrop();
    // A point of the strip between two captions.
    const auto probe = juce::Point<int>(121, 485);

    rig.set("gateDelayRouting", 2.0f);
    auto image = rig.render("gate_live_dual_mono");
    EXPECT_TRUE(snapshot::pixelNear(image, kOx + probe.x, kOy + probe.y, backdrop.getPixelAt(probe.x, probe.y), 2))
        << "Dual Mono leaves the photograph's own captions";

    rig.set("gateDelayRouting", 0.0f);
    image = rig.render("gate_live_stereo");
    // "TIME" over slot 0, in the caption colour.
    const auto ink =
        laftest::inkBounds(image, juce::Rectangle<int>(kOx + 77 - 43, kOy + 461, 86, 10), 0,
                           [](juce::Colour c) { return snapshot::colourDistance(c, juce::Colour(0xffe0b976)) < 30; });
    EXPECT_FALSE(ink.isEmpty());
    EXPECT_NEAR(ink.getCentreX(), kOx + 77, 2);
}

TEST(GateDrawerFallbackFace, TextureIsMadeOnceAndTheSameForEveryDrawer)
{
    GateFaceRig a, b;
    a.losePhotograph();
    b.losePhotograph();
    EXPECT_FALSE(testutil::internals(*a.drawer).fallbackTexture().isValid());
    a.render("gate_fallback_first");
    ASSERT_TRUE(testutil::internals(*a.drawer).fallbackTexture().isValid());
    const auto* pixels =
        juce::Image::BitmapData(testutil::internals(*a.drawer).fallbackTexture(), juce::Image::BitmapData::readOnly)
            .data;
    a.render("gate_fallback_second");
    EXPECT_EQ(
        juce::Image::BitmapData(testutil::internals(*a.drawer).fallbackTexture(), juce::Image::BitmapData::readOnly)
            .data,
        pixels)
        << "kept, not rebuilt";

    b.render("gate_fallback_other");
    for (const auto& p : {juce::Point<int>(0, 0), juce::Point<int>(431, 17), juce::Point<int>(859, 543)})
        EXPECT_EQ(testutil::internals(*a.drawer).fallbackTexture().getPixelAt(p.x, p.y).getARGB(),
                  testutil::internals(*b.drawer).fallbackTexture().getPixelAt(p.x, p.y).getARGB());
}

TEST(GateDrawerFallbackFace, StaysUsableWithoutThePhotograph)
{
    GateFaceRig rig;
    rig.set("gateEnable", 1.0f);
    rig.set("gateThreshold", -40.0f);
    rig.losePhotograph();
    const auto image = rig.render("gate_fallback_face");

    // Every visible knob shows its drawn stand-in, with the pointer along the value angle.
    for (auto* knob : testutil::internals(*rig.drawer).knobsInSetupOrder())
    {
        if (!knob->isVisible())
            continue;
        auto& slider = knob->slider;
        SCOPED_TRACE(slider.getTextFromValue(slider.getValue()));
        const auto rotary = slider.getRotaryParameters();
        const float angle =
            rotary.startAngleRadians + static_cast<float>(slider.valueToProportionOfLength(slider.getValue())) *
                                           (rotary.endAngleRadians - rotary.startAngleRadians);
        const auto centre = (knob->getPosition() + slider.getBounds().getCentre()).toFloat();
        const float radius = 0.5f * 0.82f * static_cast<float>(juce::jmin(slider.getWidth(), slider.getHeight()));
        EXPECT_LE(laftest::nearestDistance(image, centre.getPointOnCircumference(0.5f * radius, angle),
                                           juce::Colour(0xffeab474)),
                  40)
            << "pointer";
        EXPECT_LE(laftest::nearestDistance(image, centre.getPointOnCircumference(radius - 1.0f, angle + 1.0f),
                                           juce::Colour(0xffc99b52)),
                  40)
            << "ring";
    }

    // The close button and the readouts are drawn.
    const auto close =
        laftest::inkBounds(image, juce::Rectangle<int>(kOx + 770, kOy + 10, 80, 26), 0,
                           [](juce::Colour c) { return snapshot::colourDistance(c, juce::Colour(0xffe7c07a)) < 40; });
    EXPECT_GT(close.getWidth(), 25) << "CLOSE is written";
    EXPECT_NEAR(close.getCentreX(), kOx + 810, 3);
    EXPECT_GT(brightPixels(image, {92.0f - 26.0f, 196.0f, 52.0f, 12.0f}, 180.0f), 15) << "THRESHOLD's readout";
    EXPECT_GT(brightPixels(image, {77.0f - 26.0f, 497.0f, 52.0f, 12.0f}, 180.0f), 15) << "TIME's readout";
    // The selector windows and pills show where the invisible controls lie.
    EXPECT_TRUE(panelPixelNear(image, 44.0f + 176.0f - 12.5f, 69.0f + 10.5f, juce::Colour(0xffeac673), 10));
    EXPECT_TRUE(panelPixelNear(image, 257.0f, 79.5f, kPillDark, 10));
}

TEST(GateDrawerFallbackFace, MeterMarkerLampsAndPowerSwitches)
{
    GateFaceRig rig;
    rig.losePhotograph();
    const float x0 = 469.0f + 16.0f;
    const float y0 = 106.0f + 32.0f;
    const float pitch = 333.0f / 28.0f;
    const juce::Colour green{0xff9cd84e}, unlit{0xff161008};

    const struct
    {
        float levelDb;
        int lit;
    } levels[] = {{-64.2f, 0}, {-44.4f, 12}, {-42.6f, 13}, {-15.9f, 27}, {-15.8f, 28}};
    for (const auto& c : levels)
    {
        SCOPED_TRACE("level " + juce::String(c.levelDb));
        rig.setGate(c.levelDb, -40.0f, 1.0f);
        const auto image = rig.render("gate_fallback_meter_" + juce::String(c.levelDb, 1));
        for (int i = 0; i < 28; ++i)
        {
            const float cx = x0 + static_cast<float>(i) * pitch + 0.5f * (pitch - 3.0f);
            const auto expected = i >= c.lit ? unlit : (i < 12 ? green : kAmber);
            EXPECT_TRUE(panelPixelNear(image, cx, y0 + 21.0f, expected, 8)) << "segment " << i;
        }
    }

    // Threshold at -40 dB: the marker halfway along the 333-unit scale, above the segments; the gate open.
    rig.setGate(-30.0f, -40.0f, 1.0f);
    auto image = rig.render("gate_fallback_open");
    EXPECT_TRUE(panelPixelNear(image, x0 + 166.5f, y0 - 3.0f, kMarkerRed, 10));
    EXPECT_TRUE(panelPixelNear(image, 469.0f + 274.0f, 106.0f + 111.0f, green, 10)) << "OPEN lit";
    EXPECT_TRUE(panelPixelNear(image, 469.0f + 274.0f, 106.0f + 131.0f, juce::Colour(0xff1e1e1a), 10)) << "SHUT dark";

    rig.setGate(-30.0f, -80.0f, 0.0001f);
    rig.set("gateEnable", 0.0f);
    rig.set("gateDelayEnable", 1.0f);
    image = rig.render("gate_fallback_threshold_off");
    EXPECT_FALSE(panelPixelNear(image, x0 + 166.5f, y0 - 3.0f, kMarkerRed, 60)) << "no marker";
    EXPECT_EQ(testutil::internals(*rig.drawer).grPeakDb(), 0.0f);
    EXPECT_TRUE(panelPixelNear(image, 469.0f + 274.0f, 106.0f + 111.0f, juce::Colour(0xff1e1e1a), 10));
    // The switches' lens, beside the highlight.
    EXPECT_TRUE(panelPixelNear(image, 788.0f + 15.0f, 58.0f + 16.0f, juce::Colour(0xff3a210d), 6)) << "gate off";
    EXPECT_TRUE(panelPixelNear(image, 788.0f + 15.0f, 346.0f + 16.0f, juce::Colour(0xffffc668), 6)) << "delay on";
}

TEST(GateDrawerFallbackFace, EchoCaptionsFollowTheArrangement)
{
    GateFaceRig rig;
    rig.losePhotograph();
    const juce::Colour rule{0xff564326};

    rig.set("gateDelayRouting", 2.0f);
    rig.drawer->timerCallback();
    ASSERT_EQ(testutil::internals(*rig.drawer).dualMonoShown(), 1);
    const auto dual = rig.render("gate_fallback_dual_mono");

    rig.set("gateDelayRouting", 1.0f);
    rig.drawer->timerCallback();
    ASSERT_EQ(testutil::internals(*rig.drawer).dualMonoShown(), 0);
    const auto pingPong = rig.render("gate_fallback_ping_pong");

    // The LEFT header's rule runs from x 18 to 81 along height 388 (half on each of the rows 387 and 388); the
    // header's label sits around x 106.
    const auto rulePixel = at(40.0f, 388.0f);
    EXPECT_LT(snapshot::colourDistance(dual.getPixelAt(rulePixel.x, rulePixel.y), rule) + 12,
              snapshot::colourDistance(pingPong.getPixelAt(rulePixel.x, rulePixel.y), rule));
    const auto label = juce::Rectangle<int>(kOx + 85, kOy + 382, 42, 12);
    const auto headerInk = [&](const juce::Image& image)
    {
        return laftest::inkBounds(
            image, label, 0, [](juce::Colour c) { return snapshot::colourDistance(c, juce::Colour(0xffd3a65d)) < 50; });
    };
    EXPECT_FALSE(headerInk(dual).isEmpty());
    EXPECT_TRUE(headerInk(pingPong).isEmpty());
}

namespace
{
// The brightest drawer pixel inside `outer` and outside `inner` (both ellipses when `round`), in each of the four
// quarters around the centre (left, right, top, bottom).
std::array<float, 4> surroundQuarters(const juce::Image& image, juce::Rectangle<float> inner,
                                      juce::Rectangle<float> outer, bool round)
{
    std::array<float, 4> peak{};
    const auto c = outer.getCentre();
    const auto inside = [round](juce::Rectangle<float> r, juce::Point<float> p)
    {
        if (!round)
            return r.contains(p);
        const auto d = (p - r.getCentre()) / (r.getWidth() * 0.5f);
        return d.x * d.x + d.y * d.y * (r.getWidth() * r.getWidth()) / (r.getHeight() * r.getHeight()) <= 1.0f;
    };
    for (int y = static_cast<int>(outer.getY()); y <= static_cast<int>(outer.getBottom()); ++y)
        for (int x = static_cast<int>(outer.getX()); x <= static_cast<int>(outer.getRight()); ++x)
        {
            const juce::Point<float> p(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f);
            if (!inside(outer, p) || inside(inner, p))
                continue;
            const auto d = p - c;
            const int q = std::abs(d.x) * outer.getHeight() >= std::abs(d.y) * outer.getWidth() ? (d.x < 0 ? 0 : 1)
                                                                                                : (d.y < 0 ? 2 : 3);
            peak[static_cast<size_t>(q)] = juce::jmax(peak[static_cast<size_t>(q)], snapshot::brightness(image, x, y));
        }
    return peak;
}
} // namespace

// The echo row has two arrangements, but one photograph under them: what shows of it just around each knob face
// and each readout box is the same for every knob of both, so no photographed knob or readout frame of one
// arrangement peeks out beside the live parts of the other.
TEST(GateDrawerLiveFace, EchoRowPhotographSuitsEveryArrangement)
{
    GateFaceRig rig;
    std::vector<std::array<float, 4>> knobSurrounds, boxSurrounds;
    for (float routing : {0.0f, 1.0f, 2.0f, 3.0f})
    {
        rig.set("gateDelayRouting", routing);
        rig.drawer->timerCallback();
        const auto image = rig.render("gate_live_echo_row_" + juce::String(static_cast<int>(routing)));
        const auto knobs = testutil::internals(*rig.drawer).knobsInSetupOrder();
        int shown = 0;
        for (size_t i = 8; i < knobs.size(); ++i) // the eleven echo knobs
        {
            if (!knobs[i]->isVisible())
                continue;
            ++shown;
            const auto centre = knobs[i]->slider.getBounds().translated(knobs[i]->getX(), knobs[i]->getY()).toFloat();
            const juce::Point<float> c(centre.getCentreX(), centre.getCentreY());
            ASSERT_NEAR(c.y, static_cast<float>(kOy) + 429.0f, 0.5f);
            // the live face is 52.5 across; its surround out to 31 units from the centre
            knobSurrounds.push_back(surroundQuarters(image, juce::Rectangle<float>(54.0f, 54.0f).withCentre(c),
                                                     juce::Rectangle<float>(62.0f, 62.0f).withCentre(c), true));
            const juce::Rectangle<float> box(c.x - 28.0f, static_cast<float>(kOy) + 496.0f, 56.0f, 14.0f);
            boxSurrounds.push_back(surroundQuarters(image, box.expanded(1.5f), box.expanded(12.0f, 3.5f), false));
        }
        EXPECT_EQ(shown, 9);
    }
    // Left against right: light falls off slowly across the panel, while a photographed knob, well or frame of
    // the other arrangement shows on one side only (up to 90 levels brighter, for a knob cap).
    for (const auto* surrounds : {&knobSurrounds, &boxSurrounds})
    {
        SCOPED_TRACE(surrounds == &knobSurrounds ? "around the knobs" : "around the readouts");
        float worst = 0.0f;
        for (const auto& s : *surrounds)
            worst = juce::jmax(worst, std::abs(s[0] - s[1]));
        EXPECT_LT(worst, 12.0f);
    }
}

namespace
{
// How much brighter the knob's cap is along direction `angle` (clockwise from twelve o'clock), half-way out,
// than 40 degrees to either side: a pointer mark stands out there, a plain cap does not.
float capContrastAt(const juce::Image& image, juce::Point<float> centre, float angle)
{
    const auto along = [&](float t)
    {
        float level = 0.0f;
        for (float r = 6.0f; r <= 11.0f; r += 1.0f)
            level += snapshot::brightness(image, juce::roundToInt(centre.x + std::sin(t) * r),
                                          juce::roundToInt(centre.y - std::cos(t) * r)) /
                     6.0f;
        return level;
    };
    const float side = juce::degreesToRadians(40.0f);
    return along(angle) - 0.5f * (along(angle - side) + along(angle + side));
}
} // namespace

TEST(GateDrawerLiveFace, DimmedKnobShowsOnlyItsOwnPointer)
{
    // AUTO on dims THRESHOLD, which lies over the photographed knob every face is cut from (its pointer at the
    // minimum). Turned to its maximum, the dimmed knob shows its own faded pointer there and no second one at the
    // minimum; likewise ATTACK with the gate off.
    const float start = juce::MathConstants<float>::pi * 1.2f, end = juce::MathConstants<float>::pi * 2.8f;
    const struct
    {
        const char* name;
        const char* param;
        float top;
        juce::Point<float> centre; // panel units
        float gate, autoThreshold;
    } cases[] = {{"threshold_auto", "gateThreshold", 0.0f, {92.0f, 161.0f}, 1.0f, 1.0f},
                 {"attack_gate_off", "gateAttack", 50.0f, {295.0f, 161.0f}, 0.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        GateFaceRig rig;
        rig.set("gateEnable", c.gate);
        rig.set("gateAutoThresh", c.autoThreshold);
        rig.set(c.param, c.top);
        testpump::pumpMessages();
        const auto image = rig.tickAndRender(juce::String("gate_live_dimmed_") + c.name);
        const auto p = at(c.centre.x, c.centre.y).toFloat();
        const float own = capContrastAt(image, p, end);
        const float stray = capContrastAt(image, p, start);
        EXPECT_GT(own, 4.0f) << "its own faded pointer";
        EXPECT_LT(stray, 0.5f * own) << "a pointer where the knob does not point";
    }
}
