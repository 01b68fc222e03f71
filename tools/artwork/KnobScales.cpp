/*
 * Builds the tick-and-numeral scales printed around the drawer pictures' knobs, and turns
 * parameter values into fractions of knob travel. Each scale pairs a picture file and a
 * drawer-layout knob with marks made by percent, frequencies or stutterRate. The whole list is
 * built once, on the first call to knobScales, and handed out by reference; knobScale picks one
 * entry by picture and caption. travelAt and rangeOf look a parameter up by id and apply its min,
 * max and skew through a JUCE NormalisableRange. Unknown ids and captions throw std::out_of_range.
 */
#include "KnobScales.h"

#include "drawers/FolderDrawerLayouts.h"
#include "params/ParamTable.h"

#include <cstring>
#include <stdexcept>

namespace art
{
namespace
{
// Linear search of the parameter table by exact id match with strcmp; the first match wins, so a
// duplicate id would shadow later entries.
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
    // Gives 21 marks, 0, 5, ... 100; only the 11 multiples of 10 are major and carry a numeral, so
    // 35 is a bare tick and 40 prints "40".
    std::vector<ScaleMark> marks;
    for (int v = 0; v <= 100; v += 5)
        marks.push_back({static_cast<double>(v), v % 10 == 0 ? juce::String(v) : juce::String(), v % 10 == 0});
    return marks;
}

// Below 1000 Hz the value is rounded to an integer, so 20 prints "20". From 1000 Hz up it is shown
// in kHz with a "k": one decimal only under 10 kHz and off a whole kHz, so 1500 prints "1.5k",
// while 2000 and 15000 take no fixed decimals.
juce::String frequencyText(double hz)
{
    return hz >= 1000.0 ? juce::String(hz / 1000.0, hz < 10000.0 && std::fmod(hz, 1000.0) != 0.0 ? 1 : 0) + "k"
                        : juce::String(juce::roundToInt(hz));
}

// A frequency scale: numerals at `numbered`, plain ticks at `ticks`.
std::vector<ScaleMark> frequencies(std::initializer_list<double> numbered, std::initializer_list<double> ticks)
{
    // Numbered marks come first and plain ticks after, so the list is not sorted by frequency;
    // each mark's place comes from its value, not from its order.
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
    // The marks are in milliseconds, the parameter's own units, so that travelAt can later place
    // them through the same range.
    const auto& spec = paramSpec(kStutterLayout.rate.param);
    for (int p = 0; p < kPositions; ++p)
    {
        const bool end = p == 0 || p == kPositions - 1;
        // p runs 0..12, so the fraction steps by 1/12; p = 6 gives 0.5, and the mark's value is
        // whatever time the millisecond range maps to mid-travel.
        const double fraction = static_cast<double>(p) / (kPositions - 1);
        // the time at which the millisecond mapping points where division position p does
        const double ms = juce::NormalisableRange<double>(spec.min, spec.max, 0.0, spec.skew).convertFrom0to1(fraction);
        marks.push_back({ms, end ? juce::String(p == 0 ? "FAST" : "SLOW") : juce::String(), end});
    }
    return marks;
}
// The scale one of a picture's knobs prints, for the caption and parameter the drawer's layout gives the knob.
KnobScale scaleOf(const char* picture, const DrawerLayout::Knob& knob, std::vector<ScaleMark> marks)
{
    // The caption and the bound parameter both come from the layout knob, so the scale stays tied
    // to the same knob the layout places.
    return {picture, knob.caption, paramId(knob.param), std::move(marks)};
}
} // namespace

double travelAt(const char* paramId, double value)
{
    const auto& spec = specOf(paramId);
    // Inverse of the range's convertFrom0to1, with interval 0 so no snapping; the result is the
    // fraction of travel at which the parameter holds value, taking its skew into account.
    return juce::NormalisableRange<double>(spec.min, spec.max, 0.0, spec.skew).convertTo0to1(value);
}

juce::Range<double> rangeOf(const char* paramId)
{
    const auto& spec = specOf(paramId);
    return {spec.min, spec.max};
}

const std::vector<KnobScale>& knobScales()
{
    // A function-local static is built once, on the first call, and lives to program exit, so the
    // references that knobScale returns stay valid. The list holds 20 scales.
    static const std::vector<KnobScale> scales{
        scaleOf("drawer_noise.png", kNoiseLayout.amount, percent()),
        scaleOf("drawer_noise.png", kNoiseLayout.highPass,
                frequencies({20, 100, 200, 500, 1000, 2000}, {50, 300, 400, 700, 1500})),
        scaleOf("drawer_noise.png", kNoiseLayout.lowPass,
                frequencies({500, 1000, 2000, 5000, 10000, 20000}, {700, 1500, 3000, 4000, 7000, 15000})),
        scaleOf("drawer_jitter.png", kJitterLayout.depth, percent()),
        scaleOf("drawer_jitter.png", kJitterLayout.rate, percent()),
        scaleOf("drawer_jitter.png", kJitterLayout.transient, percent()),
        scaleOf("drawer_jitter.png", kJitterLayout.blend, percent()),
        scaleOf("drawer_filter.png", kFilterLayout.cutoff,
                frequencies({20, 100, 1000, 5000, 20000}, {50, 200, 500, 2000, 10000})),
        scaleOf("drawer_filter.png", kFilterLayout.res, percent()),
        scaleOf("drawer_filter.png", kFilterLayout.drive, percent()),
        scaleOf("drawer_filter.png", kFilterLayout.movement, percent()),
        scaleOf("drawer_filter.png", kFilterLayout.mix, percent()),
        scaleOf("drawer_tone.png", kToneLayout.amount, percent()),
        scaleOf("drawer_quality.png", kQualityLayout.body, percent()),
        scaleOf("drawer_quality.png", kQualityLayout.antiThin, percent()),
        scaleOf("drawer_quality.png", kQualityLayout.smooth, percent()),
        scaleOf("drawer_quality.png", kQualityLayout.recover, percent()),
        scaleOf("drawer_quality.png", kQualityLayout.transient, percent()),
        scaleOf("drawer_stutter.png", kStutterLayout.rate, stutterRate()),
        scaleOf("drawer_stutter.png", kStutterLayout.blend, percent()),
    };
    return scales;
}

const KnobScale& knobScale(const char* picture, const char* caption)
{
    // Picture and caption must both match exactly; the first match is returned.
    for (const auto& s : knobScales())
        if (std::strcmp(s.picture, picture) == 0 && std::strcmp(s.caption, caption) == 0)
            return s;
    throw std::out_of_range(std::string("no scale for ") + caption + " in " + picture);
}
} // namespace art
