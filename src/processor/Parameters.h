#pragma once

// The parameter model on the framework side: the on/off parameter type, the layout table and the tree's
// layout. The engines need only dsp/ParamIds.h.

#include "dsp/ParamIds.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <cstddef>

// The on/off parameter type: reads exactly 0 or 1 whatever normalised value a host stored.
class QuantisedBool : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;
    ~QuantisedBool() override = default;
    float getValue() const override;
};

enum class ParamKind
{
    continuous,
    choice,
    onOff
};

// One row of the parameter table.
struct ParamSpec
{
    const char* id;
    const char* name;
    ParamKind kind;
    float min, max, step, skew; // continuous only
    float defaultValue;         // continuous: value; choice: index; on/off: 0 or 1
    const char* const* labels;  // choice only
    int numLabels;              // choice only
    int versionHint;
};

// The whole table, in layout order.
const std::array<ParamSpec, kNumParams>& parameterTable();
inline const ParamSpec& paramSpec(Param p) { return parameterTable()[static_cast<std::size_t>(p)]; }
inline const char* paramId(Param p) { return paramSpec(p).id; }

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
