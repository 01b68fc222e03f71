#pragma once

// Counts the change gestures and value writes a parameter reports to the host.

#include <juce_audio_processors/juce_audio_processors.h>

namespace testutil
{
struct ParameterSpy : juce::AudioProcessorParameter::Listener
{
    explicit ParameterSpy(juce::AudioProcessorParameter& p) : param(p) { param.addListener(this); }
    ~ParameterSpy() override { param.removeListener(this); }
    void parameterValueChanged(int, float) override { ++writes; }
    void parameterGestureChanged(int, bool starting) override { ++(starting ? begins : ends); }

    juce::AudioProcessorParameter& param;
    int writes = 0, begins = 0, ends = 0;
};
} // namespace testutil
