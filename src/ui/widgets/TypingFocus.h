#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// Keeps the keyboard focus on a text field while it is open for typing.
//
// A window that gets the keyboard focus back from the system hands it to the component that had it when the window
// last lost it (or, with none, to a component of its own choice), without telling the one that has it now. A popup
// menu makes the window lose the focus and regain it late, at the next key, so a field that an entry of the menu has
// just opened is left without the focus: typing reaches nothing and Return applies nothing. While the field is open
// in the focused window the focus belongs to it, so a field without the focus has lost it untold: `keep` takes it
// back, and keys that reach a component this listens to in the meantime go on to the field.
//
// Attach it (`addKeyListener`) to the components that can receive those keys: the one the window may give the focus
// to, or the field's modal owner (a label open for editing is modal, and keys then go to it).
class TypingFocus : public juce::KeyListener
{
public:
    // `openField` returns the field while it is open for typing, null while it is not.
    explicit TypingFocus(std::function<juce::TextEditor*()> openField);

    // Takes the focus back for the open field when it shows in a window that has the focus and the field has not.
    void keep() const;

    // Hands a key on to the open field (and gives it the focus); false, leaving the key alone, when none is open
    // or the field is hidden.
    bool keyPressed(const juce::KeyPress& key, juce::Component* origin) override;

private:
    juce::TextEditor* field() const;

    std::function<juce::TextEditor*()> openField;
};
