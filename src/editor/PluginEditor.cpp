#include "editor/PluginEditor.h"

#include "processor/PluginProcessor.h"

namespace
{
constexpr int kDesignWidth = 900;
constexpr int kDesignHeight = 652;
} // namespace

SordelEditor::SordelEditor(SordelProcessor& processor) : juce::AudioProcessorEditor(processor), processorRef(processor)
{
    setSize(kDesignWidth, kDesignHeight);
}

void SordelEditor::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colours::black);
    g.setColour(juce::Colours::gold);
    g.setFont(juce::Font(juce::Font::getDefaultMonospacedFontName(), 24.0f, juce::Font::bold));
    g.drawText(processorRef.getName(), getLocalBounds(), juce::Justification::centred);
}
