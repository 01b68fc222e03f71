/*
 * Hands keys and the keyboard focus to whichever field the given function reports open. field()
 * asks that function on each call, so the open field is never cached.
 */
#include "ui/widgets/TypingFocus.h"

TypingFocus::TypingFocus(std::function<juce::TextEditor*()> fieldNow) : openField(std::move(fieldNow)) {}

juce::TextEditor* TypingFocus::field() const { return openField != nullptr ? openField() : nullptr; }

void TypingFocus::keep() const
{
    auto* f = field();
    if (f == nullptr || !f->isShowing() || f->hasKeyboardFocus(false))
        return;
    // The field takes the focus back only while its own window holds the system focus.
    if (auto* peer = f->getPeer(); peer != nullptr && peer->isFocused())
        f->grabKeyboardFocus();
}

bool TypingFocus::keyPressed(const juce::KeyPress& key, juce::Component*)
{
    auto* f = field();
    if (f == nullptr || !f->isVisible())
        return false;
    if (f->hasKeyboardFocus(false))
        return true; // the field has had the key already, and left it
    f->grabKeyboardFocus();
    f->keyPressed(key);
    return true;
}
