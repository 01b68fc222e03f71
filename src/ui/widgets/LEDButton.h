#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// An on/off button drawn as a dark rounded face with an LED and a caption. A click toggles it; `onTurnedOn`
// runs only after a mouse click that switched it from off to on.
class LEDButton : public juce::ToggleButton
{
public:
    explicit LEDButton(const juce::String& text);
    ~LEDButton() override = default;

    void mouseUp(const juce::MouseEvent& e) override;
    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    std::function<void()> onTurnedOn;
    juce::Colour ledColour{0x00000000};
    bool useLedColour = false;

    // The colours one paint uses, from the palette or, with `useLedColour`, derived from `ledColour`.
    struct Colours
    {
        juce::Colour led, onBorder, onCaption, offCaption;
    };
    Colours colours() const;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LEDButton)
};
