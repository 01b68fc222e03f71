/*
 * Tests three display widgets. PitchDisplay turns a parameter's value into a readout: signed
 * semitones by default, or interval names when its `useIntervalNames` predicate returns true. The
 * readout only changes when `timerCallback` runs, so each check sets the parameter, then ticks,
 * then reads the text. OutputMeter maps a level to 16 segments through `litSegments`, shrinks its
 * two levels by 0.84 in each `decay`, and lays out its bars from `geometry`; the tests check that
 * layout against pixels in rendered snapshots. HeaderAnimation's tests cover its seeded lights and
 * motes, how ticks advance its state, when its timer runs, how each part is clipped, and when it
 * draws at all.
 */
#include "editor/Snapshot.h"
#include "processor/PluginProcessor.h"
#include "ui/Palette.h"
#include "ui/widgets/HeaderAnimation.h"
#include "ui/widgets/OutputMeter.h"
#include "ui/widgets/PitchDisplay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
// ---------------------------------------------------------------------------------------------------------------
// Pitch readouts

class PitchReadout : public ::testing::Test
{
protected:
    // Converts the plain value to the parameter's 0..1 range and notifies the host, so the
    // display, which reads the parameter, sees the value in semitones.
    void set(const juce::String& id, float value)
    {
        auto* param = processor.parameters.getParameter(id);
        param->setValueNotifyingHost(param->convertTo0to1(value));
    }

    // Every test gets a fresh processor, so each parameter starts at its default and no value
    // carries over from another test.
    SordelProcessor processor;
};

TEST_F(PitchReadout, StartsEmptyWithItsStyle)
{
    PitchDisplay display(processor.parameters, "samplerSpeed", "SPEED");
    // Before its first tick the label has no text, whatever the parameter holds.
    EXPECT_TRUE(display.getText().isEmpty());
    EXPECT_EQ(display.getJustificationType(), juce::Justification::centred);
    EXPECT_FLOAT_EQ(display.getFont().getHeight(), 11.0f);
    EXPECT_FALSE(display.getFont().isBold());
    EXPECT_EQ(display.findColour(juce::Label::backgroundColourId), VtCol::dispBg);
    EXPECT_EQ(display.findColour(juce::Label::textColourId), VtCol::textDisplay);
    EXPECT_EQ(display.findColour(juce::Label::outlineColourId), VtCol::dispBorder);
}

// One row of the readout table: the parameter, the name shown before the number, the value in
// semitones, what the interval-name predicate returns, and the text expected after one tick.
struct ReadoutCase
{
    const char* paramId;
    const char* name;
    float value;
    bool intervals;
    const char* expected;
};

const ReadoutCase kReadouts[] = {
    {"samplerSpeed", "SPEED", 0.0f, false, "SPEED:  +0.00 st"},
    {"modernPitch", "PITCH", -3.5f, false, "PITCH:  -3.50 st"},
    {"modernPitch", "PITCH", -12.0f, false, "PITCH:  -12.00 st"},
    {"samplerSpeed", "SPEED", 7.25f, false, "SPEED:  +7.25 st"},
    {"samplerSpeed", "SPEED", 24.0f, false, "SPEED:  +24.00 st"},
    {"samplerSpeed", "SPEED", 0.4f, true, "UNISON"},
    {"samplerSpeed", "SPEED", -0.4f, true, "UNISON"},
    {"samplerSpeed", "SPEED", 0.5f, true, "MINOR 2ND UP"},
    {"samplerSpeed", "SPEED", -0.5f, true, "MINOR 2ND DN"},
    {"modernPitch", "PITCH", 7.2f, true, "PERF 5TH UP"},
    {"modernPitch", "PITCH", -12.0f, true, "OCTAVE DN"},
    {"modernPitch", "PITCH", 6.0f, true, "TRITONE UP"},
    {"modernPitch", "PITCH", 11.0f, true, "MAJOR 7TH UP"},
    {"modernPitch", "PITCH", 13.0f, true, "1OCT 1 UP"},
    {"modernPitch", "PITCH", 17.0f, true, "1OCT 5 UP"},
    {"modernPitch", "PITCH", -23.0f, true, "1OCT 11 DN"},
    {"modernPitch", "PITCH", 23.6f, true, "2 OCTAVE UP"},
    {"modernPitch", "PITCH", 24.0f, true, "2 OCTAVE UP"},
    {"modernPitch", "PITCH", -24.0f, true, "2 OCTAVE DN"},
};

TEST_F(PitchReadout, TextsForValuesAndModes)
{
    for (const auto& c : kReadouts)
    {
        // A new display for each row, so the text left by one row cannot satisfy the next.
        PitchDisplay display(processor.parameters, c.paramId, c.name);
        const bool intervals = c.intervals;
        // The flag is captured by value, so the predicate does not depend on the loop variable
        // after this pass ends.
        display.useIntervalNames = [intervals] { return intervals; };
        set(c.paramId, c.value);
        // Calling the tick directly gives a fixed point at which the text must be current, with no
        // real timer involved.
        display.timerCallback();
        EXPECT_EQ(display.getText(), juce::String(c.expected)) << c.paramId << " = " << c.value;
    }
}

TEST_F(PitchReadout, FollowsTheParameterAndThePredicate)
{
    // No predicate is set here, so the display shows numbers.
    PitchDisplay display(processor.parameters, "modernPitch", "PITCH");
    set("modernPitch", 5.0f);
    display.timerCallback();
    EXPECT_EQ(display.getText(), "PITCH:  +5.00 st") << "no predicate: numbers";

    bool musical = true;
    // Captured by reference, so flipping `musical` later switches the mode without installing a
    // new predicate.
    display.useIntervalNames = [&musical] { return musical; };
    // The value is unchanged at 5; only the mode differs, and 5 semitones reads as a perfect
    // fourth.
    display.timerCallback();
    EXPECT_EQ(display.getText(), "PERF 4TH UP");

    musical = false;
    set("modernPitch", -7.0f);
    display.timerCallback();
    EXPECT_EQ(display.getText(), "PITCH:  -7.00 st");
}

TEST_F(PitchReadout, OwnerMayPointItAtAnotherParameter)
{
    PitchDisplay display(processor.parameters, "samplerSpeed", "SPEED");
    set("samplerSpeed", 2.0f);
    set("modernPitch", -5.0f);
    // Both fields are read again on each tick. After the switch the samplerSpeed value of 2 no
    // longer shows, and the -5 set on modernPitch does.
    display.paramId = "modernPitch";
    display.displayName = "PITCH";
    display.timerCallback();
    EXPECT_EQ(display.getText(), "PITCH:  -5.00 st");
}

TEST_F(PitchReadout, Snapshot)
{
    PitchDisplay display(processor.parameters, "samplerSpeed", "SPEED");
    // At scale 4 the render is 248 by 64 pixels, so row 32 is mid height.
    display.setBounds(0, 0, 62, 16);
    set("samplerSpeed", 7.25f);
    display.timerCallback();
    const auto image = snapshot::renderAndSave(display, "pitch-readout", 4.0f);
    // x = 6 is 1.5 units in from the left edge, past the outline and before any text.
    EXPECT_TRUE(snapshot::pixelNear(image, 6, 32, VtCol::dispBg, 3)) << "background at the left end";
    // x = 1 falls within the outline's stroke at this scale. The looser tolerance allows for the
    // edge's antialiasing.
    EXPECT_TRUE(snapshot::pixelNear(image, 1, 32, VtCol::dispBorder, 6)) << "outline";
}

// ---------------------------------------------------------------------------------------------------------------
// Output meter

float fromDb(float db) { return std::pow(10.0f, db / 20.0f); }

// These counts fit about 3 dB per segment over 48 dB. 0 dB and above lights all 16, and -24 dB
// lights 8. -46.4 dB leaves about half a segment and shows 1, while -47 dB leaves a third and
// shows none. Zero, negative and NaN levels light nothing.
TEST(OutputMeter, LitSegmentCounts)
{
    const std::pair<float, int> cases[] = {
        {2.0f, 16},          {1.0f, 16},          {0.5f, 14},          {fromDb(-12.0f), 12},
        {fromDb(-24.0f), 8}, {fromDb(-47.0f), 0}, {fromDb(-46.4f), 1}, {fromDb(-48.0f), 0},
        {fromDb(-70.0f), 0}, {0.0f, 0},           {-0.5f, 0},          {std::nanf(""), 0},
    };
    for (const auto& [level, lit] : cases)
        EXPECT_EQ(OutputMeter::litSegments(level), lit) << level;
}

// Each step multiplies the level by 0.84. After 52 steps it is about 1.2e-4, so the 53rd step,
// which would leave about 9.7e-5, ends at zero instead.
TEST(OutputMeter, DecaysToZeroAtTheFiftyThirdTickAndStopsRepainting)
{
    OutputMeter meter;
    meter.levels = {1.0f, 0.0f};
    int tick = 0;
    int lastRepaintTick = 0;
    // The tick limit ends the loop if the level never reaches zero.
    while (meter.levels[0] > 0.0f && tick < 1000)
    {
        ++tick;
        const float before = meter.levels[0];
        const bool repaint = meter.decay();
        // On the step that ends at zero, the left side becomes the expected product, so only the
        // steps that do not end at zero are checked for the exact factor.
        EXPECT_FLOAT_EQ(meter.levels[0] == 0.0f ? before * 0.84f : meter.levels[0], before * 0.84f);
        // A step asks for a repaint only when it drops the level by more than 0.0001, that is
        // while the level is above 0.000625. Starting from 1.0, the last such step is the 43rd
        // (0.84^42 is about 0.00066).
        EXPECT_EQ(repaint, 0.16f * before > 0.0001f) << tick;
        if (repaint)
            lastRepaintTick = tick;
    }
    EXPECT_EQ(tick, 53);
    EXPECT_LT(lastRepaintTick, 53) << "the last decay steps cause no repaint";
    // With both levels at zero, a further decay changes nothing and reports false.
    EXPECT_FALSE(meter.decay()) << "silence asks for nothing";
}

TEST(OutputMeter, EitherLevelDecayingRepaints)
{
    OutputMeter meter;
    meter.levels = {0.0f, 0.3f};
    // The right level alone is enough for a repaint; the left one, already zero, stays zero.
    EXPECT_TRUE(meter.decay());
    EXPECT_FLOAT_EQ(meter.levels[1], 0.3f * 0.84f);
    EXPECT_FLOAT_EQ(meter.levels[0], 0.0f);
}

// Counts lit segments of one bar in a snapshot by probing each segment's centre on the bar's left part (which the
// other bar does not cover).
int countLit(const juce::Image& image, const OutputMeter::Geometry& geo, float left, float scale)
{
    int lit = 0;
    for (int i = 0; i < OutputMeter::kSegments; ++i)
    {
        const auto seg = geo.segment(left, i);
        // Probes 3 units in from the segment's left edge, converted to pixels of the scaled
        // render.
        const int x = static_cast<int>((seg.getX() + 3.0f) * scale);
        const int y = static_cast<int>(seg.getCentreY() * scale);
        const auto pixel = image.getPixelAt(x, y);
        // A segment counts as lit only if it is nearly opaque and within 6 of its own colour.
        // Anything else must be almost transparent, so a faint or wrongly coloured segment fails
        // instead of counting as dark.
        if (pixel.getAlpha() > 0xc0 && snapshot::colourDistance(pixel, OutputMeter::segmentColour(i)) <= 6)
            ++lit;
        else
            EXPECT_LT(pixel.getAlpha(), 0x30) << "segment " << i << " is either lit or dark";
    }
    return lit;
}

TEST(OutputMeter, SnapshotSegments)
{
    OutputMeter meter;
    meter.setBounds(0, 0, 86, 96);
    const float scale = 4.0f;
    // The geometry comes from the same 86 by 96 size as the bounds, so the probed positions match
    // the render.
    const auto geo = OutputMeter::geometry(86.0f, 96.0f);
    // Half a scale mark of room above the bars, the caption strip below them; the bars side by side within
    // 0.3 W .. 0.7 W.
    EXPECT_FLOAT_EQ(geo.barTop, 5.0f);
    // The bars run from y = 5 to y = 85, which leaves 11 units of the 96 below them.
    EXPECT_FLOAT_EQ(geo.barHeight, 80.0f);
    // 0.3 of the 86-unit width.
    EXPECT_FLOAT_EQ(geo.inputLeft, 25.8f);
    EXPECT_NEAR(geo.outputLeft + geo.barWidth, 0.7f * 86.0f, 1e-4f);
    // The input bar ends before the output bar starts, so the two never overlap.
    EXPECT_LT(geo.inputLeft + geo.barWidth, geo.outputLeft);

    // Pairs of input and output levels. Each pair lights each bar to a different count, including
    // full and empty.
    const std::pair<float, float> settings[] = {{0.5f, fromDb(-24.0f)}, {0.0f, 1.0f}, {fromDb(-12.0f), 0.0f}};
    int index = 0;
    for (const auto& [in, out] : settings)
    {
        meter.levels = {in, out};
        const auto image = snapshot::renderAndSave(meter, "meter-" + juce::String(index++), scale);
        EXPECT_EQ(countLit(image, geo, geo.inputLeft, scale), OutputMeter::litSegments(in)) << in;
        // The output bar is probed 6 units in from its right edge; with countLit's 3-unit inset,
        // that point is 3 units inside the edge.
        EXPECT_EQ(countLit(image, geo, geo.outputLeft + geo.barWidth - 6.0f, scale), OutputMeter::litSegments(out))
            << out;
    }

    // Top segments take the hot colour, the lowest the base colour.
    meter.levels = {1.0f, 1.0f};
    const auto full = snapshot::renderAndSave(meter, "meter-full", scale);
    meter.levels = {0.5f, fromDb(-24.0f)};
    // This render over the panel colour is saved for viewing only; nothing in it is checked.
    snapshot::renderAndSave(meter, "meter-on-panel", scale, VtCol::panelSection);
    // Segment 15 is the top of the bar and segment 0 the bottom. These centres are scaled to
    // pixels, then probed 20 pixels (5 units) to the left.
    const auto top = geo.segment(geo.inputLeft, 15).getCentre() * scale;
    const auto bottom = geo.segment(geo.inputLeft, 0).getCentre() * scale;
    EXPECT_TRUE(
        snapshot::pixelNear(full, static_cast<int>(top.x) - 20, static_cast<int>(top.y), juce::Colour(0xffe5501e), 4));
    EXPECT_TRUE(snapshot::pixelNear(full, static_cast<int>(bottom.x) - 20, static_cast<int>(bottom.y),
                                    juce::Colour(0xffd8862a), 4));
    // No background of its own: the gap between two segments stays clear.
    const auto gapY = (geo.segment(geo.inputLeft, 4).getBottom() + 0.8f) * scale;
    // Exactly zero alpha: the meter paints nothing between segments, so the parent shows through.
    EXPECT_EQ(full.getPixelAt(static_cast<int>(top.x) - 20, static_cast<int>(gapY)).getAlpha(), 0);
}

// Rows and columns of a render where anything is drawn, within a box.
juce::Rectangle<int> inkIn(const juce::Image& image, juce::Rectangle<int> box)
{
    // Stays empty if no pixel in the box passes the threshold, which the callers check with
    // `isEmpty`.
    juce::Rectangle<int> ink;
    bool any = false;
    for (int y = box.getY(); y < box.getBottom(); ++y)
        for (int x = box.getX(); x < box.getRight(); ++x)
            if (image.getPixelAt(x, y).getAlpha() > 0x40)
            {
                const juce::Rectangle<int> p(x, y, 1, 1);
                // The first inked pixel starts the rectangle. Later ones grow it to the union, so
                // the result is the bounding box of every pixel above alpha 0x40.
                ink = any ? ink.getUnion(p) : p;
                any = true;
            }
    return ink;
}

TEST(OutputMeter, BarsSideBySideAndEveryMarkInside)
{
    OutputMeter meter;
    meter.setBounds(0, 0, 86, 96);
    const float scale = 4.0f;
    const auto geo = OutputMeter::geometry(86.0f, 96.0f);
    // One lit bar and one dark bar make it easy to see whether the two bars overlap.
    meter.levels = {1.0f, 0.0f}; // the input bar lit, the output bar dark
    const auto image = snapshot::renderAndSave(meter, "meter-bars-apart", scale);

    // Across a lit segment of the input bar, then the gap, then the dark output bar: three plain stretches, no
    // third tone where the bars would overlap.
    const auto seg = geo.segment(geo.inputLeft, 5);
    const int y = static_cast<int>(seg.getCentreY() * scale);
    const auto lit = OutputMeter::segmentColour(5);
    // One pixel is trimmed at each end, so the antialiased edges of the bar are not tested against
    // the flat colour.
    for (int x = static_cast<int>(geo.inputLeft * scale) + 1;
         x < static_cast<int>((geo.inputLeft + geo.barWidth) * scale) - 1; ++x)
        ASSERT_TRUE(snapshot::pixelNear(image, x, y, lit, 2)) << "input bar at " << x;
    // Halfway between the input bar's right edge and the output bar's left edge.
    const int gap = static_cast<int>((geo.inputLeft + geo.barWidth + geo.outputLeft) * 0.5f * scale);
    EXPECT_EQ(image.getPixelAt(gap, y).getAlpha(), 0) << "a gap between the bars";
    for (int x = static_cast<int>(geo.outputLeft * scale) + 1;
         x < static_cast<int>((geo.outputLeft + geo.barWidth) * scale) - 1; ++x)
        ASSERT_LT(image.getPixelAt(x, y).getAlpha(), 0x30) << "dark output bar at " << x;

    // The scale marks: the "0" pair at the top lies whole inside the meter, centred on the bars' top, and the
    // "-48" pair on their bottom.
    const int markLeftW = static_cast<int>((geo.inputLeft - 2.0f) * scale);
    const auto topMark = inkIn(image, {0, 0, markLeftW, static_cast<int>(12.0f * scale)});
    ASSERT_FALSE(topMark.isEmpty());
    // A blank row above the ink means the glyphs are not cut by the component's top edge.
    EXPECT_GT(topMark.getY(), 0) << "not cut at the top edge";
    // The mark's centre lies within 1 unit of the bars' top at y = 5.
    EXPECT_NEAR(static_cast<float>(topMark.getCentreY()) / scale, geo.barTop, 1.0f);
    // The right margin, from 2 units past the output bar to the image's right edge.
    const int rightX = static_cast<int>((geo.outputLeft + geo.barWidth + 2.0f) * scale);
    const auto topMarkRight = inkIn(image, {rightX, 0, image.getWidth() - rightX, static_cast<int>(12.0f * scale)});
    ASSERT_FALSE(topMarkRight.isEmpty());
    EXPECT_GT(topMarkRight.getY(), 0);
    const float bottom = geo.barTop + geo.barHeight;
    // The box spans 6 units above and below the bars' bottom at y = 85.
    const auto lowMark =
        inkIn(image, {0, static_cast<int>((bottom - 6.0f) * scale), markLeftW, static_cast<int>(12.0f * scale)});
    ASSERT_FALSE(lowMark.isEmpty());
    EXPECT_NEAR(static_cast<float>(lowMark.getCentreY()) / scale, bottom, 1.0f);
}

// ---------------------------------------------------------------------------------------------------------------
// Header animation

TEST(HeaderAnimation, StartsQuietWithSeededLights)
{
    HeaderAnimation anim;
    EXPECT_TRUE(anim.enabled);
    EXPECT_FALSE(anim.active);
    EXPECT_FALSE(anim.isTimerRunning());
    bool self = true;
    bool children = true;
    // Both out-parameters start true, so the check only passes if the call sets both to false.
    anim.getInterceptsMouseClicks(self, children);
    EXPECT_FALSE(self || children) << "clicks fall through to the canvas";
    // The glow's centre is stored as fractions of width and height.
    EXPECT_FLOAT_EQ(anim.glowCentre.x, 0.57f);
    EXPECT_FLOAT_EQ(anim.glowCentre.y, 0.5f);
    for (const auto& light : anim.lights)
    {
        EXPECT_GE(light.x, 0.1f);
        EXPECT_LT(light.x, 0.9f);
        EXPECT_GE(light.y, 0.1f);
        EXPECT_LT(light.y, 0.8f);
        EXPECT_GE(light.brightness, 0.05f);
        EXPECT_LT(light.brightness, 0.15f);
        EXPECT_GE(light.flickerRate, 1.5f);
        EXPECT_LT(light.flickerRate, 4.5f);
        EXPECT_GE(light.phaseOffset, 0.0f);
        EXPECT_LT(light.phaseOffset, juce::MathConstants<float>::twoPi);
    }
    // Before `seedMotes` runs, every mote has zero speed.
    for (const auto& mote : anim.motes)
        EXPECT_EQ(mote.speed, 0.0f);
}

TEST(HeaderAnimation, SeededMotesLieInTheirRanges)
{
    HeaderAnimation anim;
    anim.seedMotes();
    for (const auto& m : anim.motes)
    {
        EXPECT_TRUE(m.x >= 0.0f && m.x < 1.0f);
        EXPECT_TRUE(m.y >= 0.0f && m.y < 1.0f);
        EXPECT_TRUE(m.length >= 0.1f && m.length < 0.26f);
        // From 1.06 to 2.58 heights a second, as a step's share.
        const float perSecond = m.speed * 1000.0f / static_cast<float>(HeaderAnimation::kTickMs);
        EXPECT_TRUE(perSecond >= 1.06f - 1e-4f && perSecond < 2.58f + 1e-4f) << perSecond;
        EXPECT_TRUE(m.slant >= 1.6f && m.slant < 3.8f);
        EXPECT_TRUE(m.alpha >= 0.1f && m.alpha < 0.24f);
    }
}

TEST(HeaderAnimation, TicksMovePhaseBandsAndMotes)
{
    HeaderAnimation anim;
    anim.seedMotes();
    auto& mote = anim.motes[7];
    // With y = 1.04 and a speed of 0.02, one tick moves the mote to 1.06, past the 1.05 limit.
    mote.y = 1.04f;
    mote.speed = 0.02f;
    // A copy taken before the tick, to show that the wrap changes only the mote's position.
    const auto kept = mote;

    anim.timerCallback();
    EXPECT_FLOAT_EQ(mote.y, -0.08f) << "past 1.05 the mote starts again above the top";
    EXPECT_EQ(mote.length, kept.length);
    EXPECT_EQ(mote.speed, kept.speed);
    EXPECT_EQ(mote.slant, kept.slant);
    EXPECT_EQ(mote.alpha, kept.alpha);
    // On the wrap, x may be drawn again, so only its range is checked.
    EXPECT_TRUE(mote.x >= 0.0f && mote.x < 1.0f);

    // Two seconds: the pulse turns 5.15 radians a second (wrapping at a turn), the bands scroll 12.1 units a second.
    const int steps = 2 * 1000 / HeaderAnimation::kTickMs;
    // Starts at 1 because one tick already ran above, so the total is exactly two seconds of
    // ticks.
    for (int i = 1; i < steps; ++i)
        anim.timerCallback();
    // 2 × 5.15 = 10.3 radians, one wrap past 2π leaves about 4.017.
    EXPECT_NEAR(anim.pulsePhase, 2.0f * 5.15f - juce::MathConstants<float>::twoPi, 1e-3f);
    // 24.2 units after two seconds; the scroll does not wrap within this span.
    EXPECT_NEAR(anim.scroll, 2.0f * 12.1f, 1e-3f);
}

// Showing the component needs a desktop window; under a bare virtual X server JUCE 7.0.5's window set-up asks for
// window-manager atoms that do not exist there, so only the off-screen half of the rule is checked here.
TEST(HeaderAnimation, TimerStaysOffWhileNotShowing)
{
    HeaderAnimation anim;
    anim.setBounds(0, 0, 900, 96);
    // The canvas has no desktop window, so the header inside it is never showing on screen.
    juce::Component canvas;
    canvas.setBounds(0, 0, 900, 652);
    canvas.addAndMakeVisible(anim);
    anim.active = true;
    // Even while active, the rule keeps the timer off, because the component is not on screen.
    anim.applyTimerRule();
    EXPECT_FALSE(anim.isTimerRunning()) << "not on screen";
    anim.setVisible(false);
    // Hiding and showing the component again does not start the timer either, while the canvas is
    // still off screen.
    anim.setVisible(true);
    EXPECT_FALSE(anim.isTimerRunning());
}

bool anyPixelDrawn(const juce::Image& image)
{
    // Stops at the first pixel with any alpha.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt(x, y).getAlpha() != 0)
                return true;
    return false;
}

// Each streak, point and the glow are drawn within a clip to their own bounds: at every scale the clip cuts
// nothing of them. A lone streak, a lone point and the glow, each alone on black, against the same shape drawn with
// no clip (within two levels: the renderer samples a slanted edge at rows that depend on where its clip starts).
TEST(HeaderAnimation, EachPartsClipCutsNothingOfIt)
{
    constexpr float kWidth = 900.0f, kHeight = 96.0f;
    // Compares alpha only. Both images come from the same `render` at the same scale, so their
    // sizes match.
    const auto worstDifference = [](const juce::Image& a, const juce::Image& b)
    {
        int worst = 0;
        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                worst = std::max(worst, std::abs(a.getPixelAt(x, y).getAlpha() - b.getPixelAt(x, y).getAlpha()));
        return worst;
    };
    for (const float s : {0.5f, 1.0f, 1.5f, 2.0f})
    {
        SCOPED_TRACE(s);
        HeaderAnimation anim;
        anim.setBounds(0, 0, static_cast<int>(kWidth), static_cast<int>(kHeight));
        anim.active = true;
        anim.useKeptLayers = false;
        // With zero scroll the bands draw nothing, so the only ink comes from the parts under
        // test.
        anim.scroll = 0.0f; // the bands start at the left edge: nothing of them
        anim.seedMotes();
        for (auto& light : anim.lights)
            light.brightness = 0.0f;
        // Fractions of 20 put the glow's centre thousands of pixels away, so none of it reaches
        // the header.
        anim.glowCentre = {20.0f, 20.0f}; // far outside
        for (auto& mote : anim.motes)
            mote.alpha = 0.0f;
        // The nearest streak, whole in the header, at its most opaque, and the first point at its brightest.
        auto& mote = anim.motes.back();
        // x, y, length, speed, slant, alpha: the streak runs from (372.3, 30.2) down 24.96 units
        // to y = 55.1, and 3.7 units to the right.
        mote = {0.4137f, 0.3141f, 0.26f, 0.0f, 3.7f, 1.0f};
        auto& light = anim.lights.front();
        // x, y, brightness, flicker rate, phase: the point lands at (636.4, 48).
        light = {0.7071f, 0.5f, 0.6f, 0.0f, juce::MathConstants<float>::halfPi};
        const auto render = [&](const std::function<void(juce::Graphics&)>& paint)
        {
            // The image is the header's size times the scale, rounded, so at 1.5 it is 1350 by 144
            // pixels.
            juce::Image image(juce::Image::ARGB, juce::roundToInt(kWidth * s), juce::roundToInt(kHeight * s), true);
            juce::Graphics g(image);
            // Under this transform every painter works in component units, so the clipped and
            // unclipped drawings line up.
            g.addTransform(juce::AffineTransform::scale(s));
            paint(g);
            return image;
        };
        const auto drawn = render([&](juce::Graphics& g) { anim.paintEntireComponent(g, false); });
        const auto plain = render(
            [&](juce::Graphics& g)
            {
                const float x = mote.x * kWidth, y = mote.y * kHeight;
                g.setColour(juce::Colour(0xffbfd4e0).withAlpha(mote.alpha));
                // The same streak, drawn with no clip: the reference for the component's own
                // clipped streak.
                g.drawLine(x, y, x + mote.slant, y + mote.length * kHeight, 1.1f);
                g.setColour(juce::Colour(0xffe8b060).withAlpha(1.7f * light.brightness));
                // The same point, drawn with no clip.
                g.fillRect(light.x * kWidth, light.y * kHeight, 2.0f, 2.4f);
            });
        EXPECT_LE(worstDifference(drawn, plain), 2);

        // The glow alone, at the pulse's low: its picture within its square.
        mote.alpha = 0.0f;
        light.brightness = 0.0f;
        anim.glowCentre = {0.37f, 0.41f};
        anim.useKeptLayers = true;
        const auto kept = render([&](juce::Graphics& g) { anim.paintEntireComponent(g, false); });
        anim.useKeptLayers = false;
        const auto fresh = render([&](juce::Graphics& g) { anim.paintEntireComponent(g, false); });
        // Radius 57.6 around (333, 39.36), so the glow reaches past the top and bottom edges,
        // where the image itself cuts it off.
        const float radius = 0.6f * kHeight, cx = 0.37f * kWidth, cy = 0.41f * kHeight;
        const auto whole = render(
            [&](juce::Graphics& g)
            {
                // Strength runs from 0.14 to 0.34 as the sine goes from -1 to 1.
                const float strength = 0.14f + 0.2f * (0.5f + 0.5f * std::sin(anim.pulsePhase));
                g.setGradientFill(juce::ColourGradient(juce::Colour(0xffe0a050).withAlpha(strength), cx, cy,
                                                       juce::Colour(0xffe0a050).withAlpha(0.0f), cx + radius, cy,
                                                       true));
                g.fillEllipse(cx - radius, cy - radius, 2.0f * radius, 2.0f * radius);
            });
        EXPECT_LE(worstDifference(fresh, whole), 1);
        // Drawing from kept layers may differ from the whole glow by one more level than drawing
        // afresh.
        EXPECT_LE(worstDifference(kept, whole), 2);
    }
}

TEST(HeaderAnimation, DrawsOnlyWhenEnabledActiveAndLargeEnough)
{
    HeaderAnimation anim;
    anim.seedMotes();
    anim.setBounds(0, 0, 900, 96);
    // `active` starts false, so a fresh header draws nothing.
    EXPECT_FALSE(anyPixelDrawn(snapshot::render(anim))) << "no capture running";

    anim.active = true;
    anim.enabled = false;
    EXPECT_FALSE(anyPixelDrawn(snapshot::render(anim))) << "disabled";

    anim.enabled = true;
    // sin(π/2) = 1 puts the glow's strength at 0.14 + 0.2 = 0.34.
    anim.pulsePhase = juce::MathConstants<float>::halfPi; // glow at its strongest
    snapshot::renderAndSave(anim, "header-animation-on-black", 1.0f, juce::Colours::black);
    // The glow's centre alone: the motes and points are placed at random, and one over the pixel checked would add
    // up to a fifth of its alpha.
    for (auto& mote : anim.motes)
        mote.alpha = 0.0f;
    for (auto& light : anim.lights)
        light.brightness = 0.0f;
    const auto image = snapshot::render(anim);
    EXPECT_TRUE(anyPixelDrawn(image));
    // 0xe0a050 at alpha 0.34 (plus the faint bands).
    const auto centre = image.getPixelAt(static_cast<int>(0.57f * 900.0f), 48);
    // 0.34 × 255 is about 86.7. The tolerance of 14 allows for the faint bands under the glow.
    EXPECT_NEAR(centre.getAlpha(), 0.34f * 255.0f, 14.0f);
    // The glow's colour is warm, so red outweighs blue.
    EXPECT_GT(centre.getRed(), centre.getBlue());

    anim.setBounds(0, 0, 3, 96);
    // The width drops below the smallest size at which the header draws.
    EXPECT_FALSE(anyPixelDrawn(snapshot::render(anim))) << "narrower than 4";
    anim.setBounds(0, 0, 900, 3);
    EXPECT_FALSE(anyPixelDrawn(snapshot::render(anim))) << "lower than 4";
}
} // namespace
