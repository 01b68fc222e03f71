#pragma once

#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The captioned rotary knob of the main panel and the drawers: the knob with its value box, a caption below it
// and, when a sub-text is given, a small value plate between the two. A knob made from a parameter owns its
// attachment, and its value box keeps the value when the typed text is no number; an unbound one is bound by its
// owner, which does the same (keepValueOnTextThatIsNoNumber). Owners give `slider` look-and-feels and properties
// directly.
class SordelKnob : public juce::Component
{
public:
    SordelKnob(const juce::String& name, const juce::String& subText);
    // A knob whose slider is attached to the parameter for as long as the knob lives.
    SordelKnob(juce::AudioProcessorValueTreeState& tree, Param p, const juce::String& name,
               const juce::String& subText = {});
    ~SordelKnob() override = default;

    void paint(juce::Graphics& g) override;
    void resized() override;

    juce::Slider slider;
    juce::Label nameLabel;
    juce::String subText;

    static constexpr int kTextBoxWidth = 58;
    static constexpr int kTextBoxHeight = 14;
    static constexpr int kCaptionHeight = 15;
    static constexpr int kPlateStrip = 16;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SordelKnob)
};
