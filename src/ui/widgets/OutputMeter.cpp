/*
 * Draws two segmented peak bars and lets their levels fall. The owner writes `levels`, and every
 * 33 ms the timer multiplies both levels by 0.84, repainting only while the change is still
 * visible. paint turns each level into a count of lit segments, places the segments through
 * geometry(), and then draws the scale marks on both sides and the captions underneath.
 */
#include "ui/widgets/OutputMeter.h"

#include "ui/Palette.h"
#include "ui/VtFont.h"

#include <cmath>

namespace
{
// Each tick the level falls by about 1.5 dB, which at 33 ms a tick is roughly 46 dB a second.
constexpr float kDecay = 0.84f;
constexpr float kFloor = 0.0001f;
constexpr float kCaptionStrip = 11.0f;
// Scale marks are 10 units high and centred on their level: the bars start half a mark below the top, so that the
// "0" mark at the top of the bars lies inside the meter.
constexpr float kMarkHeight = 10.0f;
constexpr float kBarTop = kMarkHeight / 2.0f;
// The two bars side by side within the span 0.3 W .. 0.7 W, a small gap between them.
constexpr float kBarsLeft = 0.3f;
constexpr float kBarsRight = 0.7f;
constexpr float kBarWidth = 0.19f;
constexpr float kRangeDb = 48.0f;
constexpr float kLowestDb = -60.0f;
constexpr float kSilentDb = -12.0f;
constexpr float kSegmentGap = 1.6f;
constexpr float kDarkAlpha = 0.12f;

struct ScaleMark
{
    const char* text;
    float fraction;
};
constexpr ScaleMark kScale[]{{"0", 1.0f}, {"-6", 0.875f}, {"-12", 0.75f}, {"-24", 0.5f}, {"-48", 0.0f}};
} // namespace

OutputMeter::OutputMeter() { startTimer(kTickMs); }

OutputMeter::~OutputMeter() { stopTimer(); }

int OutputMeter::litSegments(float level)
{
    // The dB value is clamped at -60 and shifted up by 48, so 0 dB maps to 48 and anything at or
    // below -48 dB maps to zero or less. A level of zero or less takes kSilentDb, which gives a
    // negative fraction. Worked example: 0.5 is -6.02 dB, which becomes 41.98, then a fraction of
    // 0.875, then 14 lit segments.
    const float db = level > 0.0f ? juce::jmax(20.0f * std::log10(level), kLowestDb) + kRangeDb : kSilentDb;
    const float fraction = db / kRangeDb;
    // Written as a negated test so that a NaN fraction also lights nothing. Levels above 1 are
    // capped at all 16 segments.
    if (!(fraction >= 0.0f))
        return 0;
    return static_cast<int>(std::lround(juce::jmin(fraction, 1.0f) * static_cast<float>(kSegments)));
}

// Three colour zones, counted from the bottom: segments 0–10, 11–13 and 14–15.
juce::Colour OutputMeter::segmentColour(int index)
{
    if (index <= 10)
        return juce::Colour(0xffd8862a);
    if (index <= 13)
        return juce::Colour(0xffe79a22);
    return juce::Colour(0xffe5501e);
}

OutputMeter::Geometry OutputMeter::geometry(float width, float height)
{
    Geometry geo{};
    geo.barTop = kBarTop;
    // The 11-unit caption strip at the bottom and the 5-unit margin at the top are taken off the
    // height, and the result never goes below zero.
    geo.barHeight = juce::jmax(0.0f, height - kCaptionStrip - kBarTop);
    geo.segmentPitch = geo.barHeight / static_cast<float>(kSegments);
    geo.barWidth = kBarWidth * width;
    geo.inputLeft = kBarsLeft * width;
    // The output bar ends at 0.7 W. For W = 100, the input bar spans 30–49 and the output bar
    // 51–70, with a 2-unit gap between them.
    geo.outputLeft = kBarsRight * width - geo.barWidth;
    return geo;
}

juce::Rectangle<float> OutputMeter::Geometry::segment(float left, int index) const
{
    // Index 0 is the bottom segment. Each segment starts 1 unit below its slot's top and is 1.6
    // units shorter than the pitch. For a height of 100, the pitch is 5.25 and segment 0 spans y
    // 84.75 to 88.4.
    return {left, barTop + barHeight - static_cast<float>(index + 1) * segmentPitch + 1.0f, barWidth,
            segmentPitch - kSegmentGap};
}

float OutputMeter::Geometry::levelY(float fraction) const { return barTop + barHeight - fraction * barHeight; }

bool OutputMeter::decay()
{
    bool visible = false;
    for (auto& level : levels)
    {
        const float next = kDecay * level;
        // Visibility is judged before the snap to zero. Once both levels are 0 the change is 0, so
        // repaints stop even though the timer keeps running.
        visible = visible || std::abs(next - level) > kFloor;
        // Values under the floor become exactly 0, so later ticks find no change.
        level = next < kFloor ? 0.0f : next;
    }
    return visible;
}

void OutputMeter::timerCallback()
{
    if (decay())
        repaint();
}

void OutputMeter::paint(juce::Graphics& g)
{
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    const auto geo = geometry(width, height);

    const std::array<float, 2> lefts{geo.inputLeft, geo.outputLeft};
    for (size_t bar = 0; bar < lefts.size(); ++bar)
    {
        const int lit = litSegments(levels[bar]);
        for (int i = 0; i < kSegments; ++i)
        {
            const auto colour = segmentColour(i);
            // Unlit segments keep their zone colour at 12% opacity, so the whole bar always shows.
            g.setColour(i < lit ? colour : colour.withAlpha(kDarkAlpha));
            g.fillRect(geo.segment(lefts[bar], i));
        }
    }

    const float rightOfOutput = geo.outputLeft + geo.barWidth + 2.0f;
    g.setColour(VtCol::textSub);
    g.setFont(VtFont::mono(6.5f, 0));
    for (const auto& mark : kScale)
    {
        // Each mark is centred on its level. The "0" mark therefore runs from barTop − 5, which is
        // the meter's top edge.
        const int y = static_cast<int>(geo.levelY(mark.fraction) - kMarkHeight / 2.0f);
        const int h = static_cast<int>(kMarkHeight);
        g.drawText(mark.text, 0, y, static_cast<int>(geo.inputLeft - 2.0f), h, juce::Justification::centredRight,
                   false);
        g.drawText(mark.text, static_cast<int>(rightOfOutput), y, static_cast<int>(width - rightOfOutput), h,
                   juce::Justification::centredLeft, false);
    }

    g.setColour(VtCol::textDim);
    g.setFont(VtFont::mono(7.5f, 1));
    // Each caption box is 12 units wider than its bar and starts 6 units to the left of it, so the
    // caption sits centred under the bar in the bottom strip.
    const int captionY = static_cast<int>(height - kCaptionStrip);
    const int captionW = static_cast<int>(geo.barWidth + 12.0f);
    g.drawText("IN", static_cast<int>(geo.inputLeft - 6.0f), captionY, captionW, 11, juce::Justification::centred,
               false);
    g.drawText("OUT", static_cast<int>(geo.outputLeft - 6.0f), captionY, captionW, 11, juce::Justification::centred,
               false);
}
