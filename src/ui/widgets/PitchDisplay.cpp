/*
 * A label that re-reads a parameter's raw value every 41 ms and shows it either as signed
 * semitones or as an interval name. The format is chosen again on each tick by asking
 * useIntervalNames. The two static formatters keep no state.
 */
#include "ui/widgets/PitchDisplay.h"

#include "ui/Palette.h"
#include "ui/VtFont.h"

#include <array>
#include <cmath>
#include <cstdlib>

namespace
{
constexpr int kSemitonesPerOctave = 12;

// Names of the intervals up to an octave, by size in semitones; two octaves has its own name.
const std::array<const char*, 13> kIntervalNames{"UNISON",    "MINOR 2ND", "MAJOR 2ND", "MINOR 3RD", "MAJOR 3RD",
                                                 "PERF 4TH",  "TRITONE",   "PERF 5TH",  "MINOR 6TH", "MAJOR 6TH",
                                                 "MINOR 7TH", "MAJOR 7TH", "OCTAVE"};
constexpr const char* kTwoOctaves = "2 OCTAVE";
} // namespace

PitchDisplay::PitchDisplay(juce::AudioProcessorValueTreeState& tree, const juce::String& id, const juce::String& name)
    : valueTree(tree), paramId(id), displayName(name)
{
    // Debug builds stop here when the id names no parameter. Otherwise timerCallback's null check
    // simply leaves the text unchanged.
    jassert(tree.getRawParameterValue(id) != nullptr);
    setJustificationType(juce::Justification::centred);
    setFont(VtFont::mono(11.0f, 0));
    setColour(juce::Label::backgroundColourId, VtCol::dispBg);
    setColour(juce::Label::textColourId, VtCol::textDisplay);
    setColour(juce::Label::outlineColourId, VtCol::dispBorder);
    startTimer(kTickMs);
}

PitchDisplay::~PitchDisplay() { stopTimer(); }

juce::String PitchDisplay::numericText(const juce::String& name, float semitones)
{
    // Two decimals, with '+' for zero and positive values. For example, "SPEED" with -3.75 reads
    // "SPEED:  -3.75 st".
    return name + ":  " + (semitones >= 0.0f ? "+" : "") + juce::String(static_cast<double>(semitones), 2) + " st";
}

juce::String PitchDisplay::intervalText(float semitones)
{
    // For example, 6.5 rounds to 7, giving "PERF 5TH UP", and -0.4 rounds to 0, giving "UNISON"
    // with no suffix.
    const long rounded = std::lround(semitones); // halves away from zero
    const long size = std::labs(rounded);
    const char* suffix = rounded > 0 ? " UP" : (rounded < 0 ? " DN" : "");

    juce::String name;
    // Sizes 0–12 come from the table and 24 has its own name. Any other size is shown as whole
    // octaves plus the leftover semitones: 19 gives "1OCT 7", and -30 gives "2OCT 6 DN".
    if (size < static_cast<long>(kIntervalNames.size()))
        name = kIntervalNames[static_cast<size_t>(size)];
    else if (size == 2 * kSemitonesPerOctave)
        name = kTwoOctaves;
    else
        name = juce::String(size / kSemitonesPerOctave) + "OCT " + juce::String(size % kSemitonesPerOctave);
    return name + suffix;
}

void PitchDisplay::timerCallback()
{
    const auto* raw = valueTree.getRawParameterValue(paramId);
    if (raw == nullptr)
        return; // not a parameter of the tree: keep the text as it is
    // A relaxed load is enough because only the current value is needed, with no ordering against
    // other data.
    const float value = raw->load(std::memory_order_relaxed);
    // An empty function counts as "no", which selects the numeric form.
    const bool intervals = useIntervalNames && useIntervalNames();
    setText(intervals ? intervalText(value) : numericText(displayName, value), juce::dontSendNotification);
}
