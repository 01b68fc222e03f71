#pragma once

#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <type_traits>
#include <utility>

// A JUCE slider or button (or a widget derived from one) bound to one parameter for as long as it lives: the
// attachment is the widget's own and goes with it. Message thread only.
template <typename Widget>
class ParameterBound : public Widget
{
    static_assert(std::is_base_of_v<juce::Slider, Widget> || std::is_base_of_v<juce::Button, Widget>,
                  "a parameter binds a slider or a button");
    using Attachment = std::conditional_t<std::is_base_of_v<juce::Slider, Widget>,
                                          juce::AudioProcessorValueTreeState::SliderAttachment,
                                          juce::AudioProcessorValueTreeState::ButtonAttachment>;

public:
    // The widget is made from `args`, then attached to the parameter.
    template <typename... Args>
    ParameterBound(juce::AudioProcessorValueTreeState& tree, Param p, Args&&... args)
        : Widget(std::forward<Args>(args)...), attachment(tree, paramId(p), *this)
    {
    }

private:
    Attachment attachment;
};

// A combo box bound to a choice parameter for as long as it lives. Its items are the parameter's own choice
// names, or `items` when given (the same number, in choice order), with ids 1, 2, 3, ...
class ParameterCombo : public juce::ComboBox
{
public:
    ParameterCombo(juce::AudioProcessorValueTreeState& tree, Param choice, const juce::StringArray& items = {});
    ~ParameterCombo() override;

private:
    std::unique_ptr<juce::AudioProcessorValueTreeState::ComboBoxAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ParameterCombo)
};
