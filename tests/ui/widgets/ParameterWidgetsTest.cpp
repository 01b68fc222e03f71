/*
 * Checks that widgets tied to a parameter of SordelProcessor's value tree track it in both
 * directions and let go of it when destroyed. Slider and button cases are tables of factory
 * lambdas. Each case builds a fresh processor, pushes a value in as the host would, pushes another
 * out through the widget with a synchronous notification, reads the tree back, then destroys the
 * widget and moves the parameter once more. Two combo tests check item ids, item texts, custom
 * texts and how a selection maps to a choice.
 */
#include "ui/widgets/ParameterWidgets.h"
#include "processor/PluginProcessor.h"
#include "ui/ParameterControl.h"
#include "ui/widgets/LEDButton.h"
#include "ui/widgets/SnapSlider.h"
#include "ui/widgets/SordelKnob.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace
{
// Converts the plain value to the parameter's 0..1 form through the parameter's own range, then
// sets it with host notification, so an attachment listening on the tree sees it as it would see
// host automation.
void setPlain(juce::AudioProcessorValueTreeState& tree, Param p, float value)
{
    auto* param = tree.getParameter(paramId(p));
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

// The raw value is in the parameter's plain units, not normalised.
float plain(juce::AudioProcessorValueTreeState& tree, Param p) { return tree.getRawParameterValue(paramId(p))->load(); }

// A widget made from (tree, parameter) and the slider or button that carries its value.
struct SliderCase
{
    const char* name;
    Param param;
    // Both values must lie inside the parameter's range, because the checks expect the stored
    // value back within a small tolerance and a clamped value would not match.
    float hostValue, userValue;
    // Builds the widget and reports, through the reference, the slider that holds the value; the
    // test drives and reads that slider rather than the returned component.
    std::function<std::unique_ptr<juce::Component>(juce::AudioProcessorValueTreeState&, juce::Slider*&)> make;
};

const SliderCase kSliders[] = {
    {"knob", Param::drive, 13.0f, -6.0f,
     [](auto& tree, juce::Slider*& slider)
     {
         auto knob = std::make_unique<SordelKnob>(tree, Param::drive, "DRIVE");
         // The knob's value lives in its inner slider, so that slider is reported, not the knob.
         slider = &knob->slider;
         return knob;
     }},
    {"slider", Param::speedBlend, 40.0f, 75.0f,
     [](auto& tree, juce::Slider*& slider)
     {
         auto bound = std::make_unique<ParameterBound<juce::Slider>>(tree, Param::speedBlend);
         // A ParameterBound slider is its own value slider, so the same object is both reported
         // and returned.
         slider = bound.get();
         return bound;
     }},
    {"fader", Param::samplerSpeed, 7.0f, -12.0f,
     [](auto& tree, juce::Slider*& slider)
     {
         auto bound = std::make_unique<ParameterBound<SnapSlider>>(tree, Param::samplerSpeed);
         slider = bound.get();
         return bound;
     }},
};

TEST(ParameterWidgets, SlidersFollowTheirParameterBothWaysAndLetGoWhenDestroyed)
{
    for (const auto& c : kSliders)
    {
        SCOPED_TRACE(c.name);
        // A fresh processor per case starts every parameter at its default and leaves no listener
        // from an earlier case.
        SordelProcessor processor;
        auto& tree = processor.parameters;
        juce::Slider* slider = nullptr;
        auto widget = c.make(tree, slider);
        // If a factory did not set the slider, the test stops here instead of dereferencing null
        // below.
        ASSERT_NE(slider, nullptr);

        const auto range = tree.getParameter(paramId(c.param))->getNormalisableRange();
        EXPECT_DOUBLE_EQ(slider->getMinimum(), range.start);
        EXPECT_DOUBLE_EQ(slider->getMaximum(), range.end);
        EXPECT_NEAR(slider->getValue(), plain(tree, c.param), 1e-4) << "starts at the parameter's value";

        setPlain(tree, c.param, c.hostValue);
        EXPECT_NEAR(slider->getValue(), c.hostValue, 1e-3);
        // A synchronous notification makes the change reach the tree before the next line reads
        // it, with no message loop running.
        slider->setValue(c.userValue, juce::sendNotificationSync);
        EXPECT_NEAR(plain(tree, c.param), c.userValue, 1e-3f);

        // After the widget is gone the parameter must still accept a change; a listener left
        // registered would be called on a destroyed object.
        widget.reset();
        setPlain(tree, c.param, c.hostValue); // nothing listens any more
        EXPECT_NEAR(plain(tree, c.param), c.hostValue, 1e-3f);
    }
}

struct ButtonCase
{
    const char* name;
    Param param;
    std::function<std::unique_ptr<juce::Button>(juce::AudioProcessorValueTreeState&)> make;
};

const ButtonCase kButtons[] = {
    {"LED button", Param::gateNoiseSC,
     [](auto& tree) { return std::make_unique<LEDButton>(tree, Param::gateNoiseSC, "NOISE SC"); }},
    {"LED button on a two-way choice", Param::bitMode,
     [](auto& tree) { return std::make_unique<LEDButton>(tree, Param::bitMode, "HARD BITS"); }},
    {"text button", Param::gateEnable,
     [](auto& tree) { return std::make_unique<ParameterBound<juce::TextButton>>(tree, Param::gateEnable); }},
};

TEST(ParameterWidgets, ButtonsFollowTheirParameterBothWaysAndLetGoWhenDestroyed)
{
    for (const auto& c : kButtons)
    {
        SCOPED_TRACE(c.name);
        SordelProcessor processor;
        auto& tree = processor.parameters;
        auto button = c.make(tree);
        // A value above 0.5 counts as on. This covers both a bool and the two-way choice, whose
        // plain value is index 0 or 1.
        EXPECT_EQ(button->getToggleState(), plain(tree, c.param) > 0.5f);

        const bool wasOn = button->getToggleState();
        // Setting the opposite of the starting state makes the check hold whichever default the
        // parameter has.
        setPlain(tree, c.param, wasOn ? 0.0f : 1.0f);
        EXPECT_EQ(button->getToggleState(), !wasOn);
        button->setToggleState(wasOn, juce::sendNotificationSync);
        EXPECT_EQ(plain(tree, c.param) > 0.5f, wasOn);

        button.reset();
        setPlain(tree, c.param, wasOn ? 0.0f : 1.0f);
        EXPECT_EQ(plain(tree, c.param) > 0.5f, !wasOn);
    }
}

TEST(ParameterWidgets, AComboListsTheChoicesAndFollowsItsParameter)
{
    SordelProcessor processor;
    auto& tree = processor.parameters;
    setPlain(tree, Param::noiseType, 3.0f);
    ParameterCombo combo(tree, Param::noiseType);

    const auto labels = choiceLabels(tree, Param::noiseType);
    ASSERT_EQ(combo.getNumItems(), labels.size());
    for (int i = 0; i < labels.size(); ++i)
    {
        // Ids run one above the index because a juce::ComboBox keeps id 0 for no selection, so
        // choice index 3 shows as id 4.
        EXPECT_EQ(combo.getItemId(i), i + 1);
        EXPECT_EQ(combo.getItemText(i), labels[i]);
    }
    EXPECT_EQ(combo.getSelectedId(), 4) << "made after the value was set, it shows it";

    setPlain(tree, Param::noiseType, 1.0f);
    EXPECT_EQ(combo.getSelectedId(), 2);
    // Choosing id 5 stores choice index 4.
    combo.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ(plain(tree, Param::noiseType), 4.0f);
}

TEST(ParameterWidgets, AComboWithItemsOfItsOwnShowsThemForTheSameChoices)
{
    SordelProcessor processor;
    auto& tree = processor.parameters;
    auto items = choiceLabels(tree, Param::gateDelayRouting);
    // Every text now differs from the parameter's own labels while the count stays the same, so a
    // combo that showed the parameter's labels would fail.
    for (auto& item : items)
        item = item.toUpperCase() + "!";
    setPlain(tree, Param::gateDelayRouting, 2.0f);
    ParameterCombo combo(tree, Param::gateDelayRouting, items);

    ASSERT_EQ(combo.getNumItems(), items.size());
    EXPECT_EQ(combo.getItemText(0), items[0]);
    EXPECT_EQ(combo.getText(), items[2]) << "the shown text is the combo's own item";
    combo.setSelectedId(2, juce::sendNotificationSync);
    // Id 2 stores index 1, so the combo's items map to choices by position, not by text.
    EXPECT_FLOAT_EQ(plain(tree, Param::gateDelayRouting), 1.0f);
}
} // namespace
