#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

class SordelProcessor;

// The plug-in window. A plain placeholder until the designed editor arrives.
class SordelEditor : public juce::AudioProcessorEditor
{
public:
    explicit SordelEditor(SordelProcessor& processor);
    void paint(juce::Graphics& g) override;

private:
    SordelProcessor& processorRef;
};
