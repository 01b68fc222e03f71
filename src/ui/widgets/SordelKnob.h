#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The captioned rotary knob of the main panel and the drawers: the knob with its value box, a caption below it
// and, when a sub-text is given, a small value plate between the two. Owners attach parameters, look-and-feels
// and slider properties to `slider` directly.
class SordelKnob : public juce::Component
{
public:
    SordelKnob(const juce::String& name, const juce::String& subText);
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
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SordelKnob)
};
