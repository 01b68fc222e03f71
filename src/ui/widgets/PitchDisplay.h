#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

// Text readout of a semitone parameter beside a fader: "SPEED:  +7.25 st", or an interval name such as
// "PERF 5TH UP" while `useIntervalNames` says so. Refreshed by its own timer.
class PitchDisplay : public juce::Label, private juce::Timer
{
public:
    PitchDisplay(juce::AudioProcessorValueTreeState& valueTree, const juce::String& paramId,
                 const juce::String& displayName);
    ~PitchDisplay() override;

    // One tick of the readout: reads the parameter and sets the text (repainting only when it changed).
    void timerCallback() override;

    static juce::String numericText(const juce::String& displayName, float semitones);
    static juce::String intervalText(float semitones);

    static constexpr int kTickMs = 41;

    std::function<bool()> useIntervalNames;
    juce::AudioProcessorValueTreeState& valueTree;
    juce::String paramId;
    juce::String displayName;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PitchDisplay)
};
