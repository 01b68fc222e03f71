#pragma once

// The scales the drawer pictures print around their knobs, as data: for each knob the parameter it stands for
// and its caption (both from the drawer's layout, drawers/FolderDrawerLayouts.h) and the values its ticks and
// numerals mark. Where a mark lies along the knob's travel comes from that
// parameter's own range and mapping (the parameter table), so a numeral sits where the knob points when the
// parameter holds that value.

#include <juce_core/juce_core.h>

#include <vector>

namespace art
{
struct ScaleMark
{
    double value;       // in the parameter's own units
    juce::String label; // printed at major marks; empty for a plain tick
    bool major;
};

struct KnobScale
{
    const char* picture; // the picture's resource file
    const char* caption; // the knob's caption in it
    const char* paramId; // the parameter the knob is bound to
    std::vector<ScaleMark> marks;
};

// Fraction of the knob's travel (0 at the minimum, 1 at the maximum) at which the parameter holds `value`.
double travelAt(const char* paramId, double value);

// The parameter's range in its own units.
juce::Range<double> rangeOf(const char* paramId);

// Every scale the drawer pictures print.
const std::vector<KnobScale>& knobScales();

// The scale of one knob; throws std::out_of_range when the picture prints none for that caption.
const KnobScale& knobScale(const char* picture, const char* caption);
} // namespace art
