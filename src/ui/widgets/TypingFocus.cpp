#include "ui/widgets/TypingFocus.h"

TypingFocus::TypingFocus(std::function<juce::TextEditor*()> field) : openField(std::move(field)) {}

juce::TextEditor* TypingFocus::shownField() const
{
    auto* field = openField != nullptr ? openField() : nullptr;
    return field != nullptr && field->isShowing() ? field : nullptr;
}

void TypingFocus::keep() const
{
    auto* field = shownField();
    if (field == nullptr || field->hasKeyboardFocus(false))
        return;
    if (auto* peer = field->getPeer(); peer != nullptr && peer->isFocused())
        field->grabKeyboardFocus();
}

bool TypingFocus::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    // A key that reached a listened component came through a window: the field need only be open, not yet showing.
    auto* field = openField != nullptr ? openField() : nullptr;
    if (field == nullptr || !field->isVisible())
        return false;
    if (field->hasKeyboardFocus(false))
        return true; // the field has had the key already, and left it
    field->grabKeyboardFocus();
    field->keyPressed(key);
    return true;
}
