// The scales the artwork generator prints round the drawer knobs, against the parameters those knobs move: a
// numeral must sit where the knob points when its parameter holds the numeral's value.

#include "KnobScales.h"

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
// The value a printed numeral stands for ("2k" is 2000); the ends of a named scale stand for its range's ends.
double valueOfLabel(const juce::String& label, juce::Range<double> range)
{
    if (label == "FAST")
        return range.getStart();
    if (label == "SLOW")
        return range.getEnd();
    return label.endsWith("k") ? label.dropLastCharacters(1).getDoubleValue() * 1000.0 : label.getDoubleValue();
}

const art::ScaleMark* markLabelled(const art::KnobScale& scale, const juce::String& label)
{
    for (const auto& mark : scale.marks)
        if (mark.label == label)
            return &mark;
    return nullptr;
}
} // namespace

TEST(PrintedScales, NumeralsSitWhereTheKnobPointsAtTheirValue)
{
    // Travel fractions worked out by hand from each parameter's range and skew (JUCE's skewed mapping: fraction
    // = ((v - min) / (max - min)) ^ skew).
    const struct
    {
        const char* picture;
        const char* caption;
        const char* label;
        double travel;
    } cases[] = {
        {"drawer_noise.png", "HIGH PASS", "20", 0.0},
        {"drawer_noise.png", "HIGH PASS", "200", 0.301511}, // (180 / 1980) ^ 0.5, not half-way
        {"drawer_noise.png", "HIGH PASS", "2k", 1.0},
        {"drawer_noise.png", "LOW PASS", "500", 0.0},     // the range starts at 500, not 1k
        {"drawer_noise.png", "LOW PASS", "5k", 0.556251}, // (4500 / 19500) ^ 0.4
        {"drawer_noise.png", "LOW PASS", "20k", 1.0},
        {"drawer_jitter.png", "RATE", "0", 0.0}, // 0..100, not 0.1..20
        {"drawer_jitter.png", "RATE", "50", 0.5},
        {"drawer_jitter.png", "RATE", "100", 1.0},
        {"drawer_filter.png", "CUTOFF", "1k", 0.470613}, // (980 / 19980) ^ 0.25
        {"drawer_filter.png", "CUTOFF", "20k", 1.0},
        {"drawer_tone.png", "AMOUNT", "30", 0.3},
        {"drawer_quality.png", "SMOOTH", "70", 0.7},
        {"drawer_stutter.png", "RATE (ms)", "FAST", 0.0},
        {"drawer_stutter.png", "RATE (ms)", "SLOW", 1.0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.picture) + " " + c.caption + " " + c.label);
        const auto& scale = art::knobScale(c.picture, c.caption);
        const auto* mark = markLabelled(scale, c.label);
        ASSERT_NE(mark, nullptr);
        EXPECT_NEAR(art::travelAt(scale.paramId, mark->value), c.travel, 1.0e-5);
    }
}

TEST(PrintedScales, EveryScaleSpansItsParameterAndFollowsItsMapping)
{
    SordelProcessor processor;
    for (const auto& scale : art::knobScales())
    {
        SCOPED_TRACE(juce::String(scale.picture) + " " + scale.caption);
        auto* param = processor.parameters.getParameter(scale.paramId);
        ASSERT_NE(param, nullptr);
        const auto& range = param->getNormalisableRange();
        ASSERT_FALSE(scale.marks.empty());

        double lowest = scale.marks.front().value, highest = lowest;
        for (const auto& mark : scale.marks)
        {
            SCOPED_TRACE(mark.label.isEmpty() ? juce::String(mark.value) : mark.label);
            lowest = std::min(lowest, mark.value);
            highest = std::max(highest, mark.value);
            EXPECT_GE(mark.value, range.start - 1.0e-6);
            EXPECT_LE(mark.value, range.end + 1.0e-6);
            // the generator's placement is the parameter's own mapping (unsnapped: ticks may fall between steps)
            EXPECT_NEAR(art::travelAt(scale.paramId, mark.value), range.convertTo0to1(static_cast<float>(mark.value)),
                        1.0e-4);
            if (mark.label.isNotEmpty())
            {
                EXPECT_NEAR(valueOfLabel(mark.label, {range.start, range.end}), mark.value, 1.0e-6 * range.end);
            }
        }
        // the scale runs from the knob's minimum to its maximum, both marked
        EXPECT_DOUBLE_EQ(lowest, range.start);
        EXPECT_DOUBLE_EQ(highest, range.end);
    }
}
