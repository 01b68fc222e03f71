#pragma once

// The parameter model on the framework side: the on/off parameter type and the tree's layout, made from the
// plain table of params/ParamTable.h. The engines need only params/ParamIds.h.

#include "params/ParamTable.h"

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

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
