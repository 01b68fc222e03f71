#include "KnobScales.h"

#include "processor/Parameters.h"

#include <cstring>
#include <stdexcept>

namespace art
{
namespace
{
const ParamSpec& specOf(const char* paramId)
{
    for (const auto& spec : parameterTable())
        if (std::strcmp(spec.id, paramId) == 0)
            return spec;
    throw std::out_of_range(std::string("no parameter ") + paramId);
}

// A percentage (0..100, linear): a tick every 5, a numeral every 10.
std::vector<ScaleMark> percent()
{
    std::vector<ScaleMark> marks;
    for (int v = 0; v <= 100; v += 5)
        marks.push_back({static_cast<double>(v), v % 10 == 0 ? juce::String(v) : juce::String(), v % 10 == 0});
    return marks;
}

juce::String frequencyText(double hz)
{
    return hz >= 1000.0 ? juce::String(hz / 1000.0, hz < 10000.0 && std::fmod(hz, 1000.0) != 0.0 ? 1 : 0) + "k"
                        : juce::String(juce::roundToInt(hz));
}

// A frequency scale: numerals at `numbered`, plain ticks at `ticks`.
std::vector<ScaleMark> frequencies(std::initializer_list<double> numbered, std::initializer_list<double> ticks)
{
    std::vector<ScaleMark> marks;
    for (double hz : numbered)
        marks.push_back({hz, frequencyText(hz), true});
    for (double hz : ticks)
        marks.push_back({hz, {}, false});
    return marks;
}

// The stutter RATE knob: in milliseconds its ends are the shortest and longest repeat, in sync mode the 13
// division positions lie evenly along the travel, shortest first. Only the ends are named.
std::vector<ScaleMark> stutterRate()
{
    std::vector<ScaleMark> marks;
    constexpr int kPositions = 13;
    const auto& spec = specOf("stutterRateMs");
    for (int p = 0; p < kPositions; ++p)
    {
        const bool end = p == 0 || p == kPositions - 1;
        const double fraction = static_cast<double>(p) / (kPositions - 1);
        // the time at which the millisecond mapping points where division position p does
        const double ms = juce::NormalisableRange<double>(spec.min, spec.max, 0.0, spec.skew).convertFrom0to1(fraction);
        marks.push_back({ms, end ? juce::String(p == 0 ? "FAST" : "SLOW") : juce::String(), end});
    }
    return marks;
}
} // namespace

double travelAt(const char* paramId, double value)
{
    const auto& spec = specOf(paramId);
    return juce::NormalisableRange<double>(spec.min, spec.max, 0.0, spec.skew).convertTo0to1(value);
}

juce::Range<double> rangeOf(const char* paramId)
{
    const auto& spec = specOf(paramId);
    return {spec.min, spec.max};
}

const std::vector<KnobScale>& knobScales()
{
    static const std::vector<KnobScale> scales{
        {"drawer_noise.png", "AMOUNT", "noise", percent()},
        {"drawer_noise.png", "HIGH PASS", "noiseHP",
         frequencies({20, 100, 200, 500, 1000, 2000}, {50, 300, 400, 700, 1500})},
        {"drawer_noise.png", "LOW PASS", "noiseLP",
         frequencies({500, 1000, 2000, 5000, 10000, 20000}, {700, 1500, 3000, 4000, 7000, 15000})},
        {"drawer_jitter.png", "DEPTH", "jitter", percent()},
        {"drawer_jitter.png", "RATE", "jitterRate", percent()},
        {"drawer_jitter.png", "TRANSIENT", "jitterTrans", percent()},
        {"drawer_jitter.png", "BLEND", "jitterBlend", percent()},
        {"drawer_filter.png", "CUTOFF", "filterCutoff",
         frequencies({20, 100, 1000, 5000, 20000}, {50, 200, 500, 2000, 10000})},
        {"drawer_filter.png", "RES", "filterRes", percent()},
        {"drawer_filter.png", "DRIVE", "filterDrive", percent()},
        {"drawer_filter.png", "MOVEMENT", "filterMovement", percent()},
        {"drawer_filter.png", "MIX", "filterMix", percent()},
        {"drawer_tone.png", "AMOUNT", "toneAmount", percent()},
        {"drawer_quality.png", "BODY", "pitchBody", percent()},
        {"drawer_quality.png", "ANTI-THIN", "antiThin", percent()},
        {"drawer_quality.png", "SMOOTH", "pitchSmooth", percent()},
        {"drawer_quality.png", "RECOVER", "analogRecover", percent()},
        {"drawer_quality.png", "TRANSIENT", "transientHold", percent()},
        {"drawer_stutter.png", "RATE (ms)", "stutterRateMs", stutterRate()},
        {"drawer_stutter.png", "BLEND", "recycleBlend", percent()},
    };
    return scales;
}

const KnobScale& knobScale(const char* picture, const char* caption)
{
    for (const auto& s : knobScales())
        if (std::strcmp(s.picture, picture) == 0 && std::strcmp(s.caption, caption) == 0)
            return s;
    throw std::out_of_range(std::string("no scale for ") + caption + " in " + picture);
}
} // namespace art
