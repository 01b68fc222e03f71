#pragma once

#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

// An on/off button drawn as a dark rounded face with an LED and a caption. A click toggles it; `onTurnedOn`
// runs only after a mouse click that switched it from off to on. A button made from a parameter owns its attachment.
class LEDButton : public juce::ToggleButton
{
public:
    explicit LEDButton(const juce::String& text);
    // A button attached to the on/off parameter for as long as it lives.
    LEDButton(juce::AudioProcessorValueTreeState& tree, Param p, const juce::String& text);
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
    std::unique_ptr<juce::AudioProcessorValueTreeState::ButtonAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(LEDButton)
};
