#pragma once

// The step the gate drawer and the editor's gate controls share. Message thread only.

#include "params/ParamTable.h"
#include "ui/ParameterControl.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Switches the gate on, as one edit, when it is off: what a THRESHOLD or RELEASE drag and a side-chain switch do.
inline void armGate(juce::AudioProcessorValueTreeState& tree)
{
    if (auto* gate = tree.getParameter(paramId(Param::gateEnable)); gate != nullptr && gate->getValue() < 0.5f)
        setNormalisedWithGesture(*gate, 1.0f);
}
