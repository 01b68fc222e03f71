/*
 * The combo is filled with items (ids counted from 1) before its attachment is made, so the
 * attachment can select the parameter's current choice.
 */
#include "ui/widgets/ParameterWidgets.h"

#include "ui/ParameterControl.h"

ParameterCombo::ParameterCombo(juce::AudioProcessorValueTreeState& tree, Param choice, const juce::StringArray& items)
{
    addItemList(items.isEmpty() ? choiceLabels(tree, choice) : items, 1);
    attachment = std::make_unique<juce::AudioProcessorValueTreeState::ComboBoxAttachment>(tree, paramId(choice), *this);
}

ParameterCombo::~ParameterCombo() = default;
