#pragma once

// Small steps the editor and its drawers share for driving parameters from the GUI. Message thread only.

#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

// Sets a parameter's normalised value inside a gesture of its own, as one host-visible edit.
inline void setNormalisedWithGesture(juce::RangedAudioParameter& param, float value)
{
    param.beginChangeGesture();
    param.setValueNotifyingHost(value);
    param.endChangeGesture();
}

// The choice names of a choice parameter, in choice order: the items of the combo box bound to it (empty for a
// parameter that is not a choice).
inline juce::StringArray choiceLabels(juce::AudioProcessorValueTreeState& tree, Param p)
{
    if (const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(tree.getParameter(paramId(p))))
        return choice->choices;
    return {};
}
