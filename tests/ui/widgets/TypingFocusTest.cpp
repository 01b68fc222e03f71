#include "ui/widgets/TypingFocus.h"

#include <gtest/gtest.h>

namespace
{
struct Case
{
    const char* name;
    bool open, visible, taken;
    const char* text;
};
} // namespace

// Keys that reach a component it listens to go on to the open field, and only while it is open and shown.
TEST(TypingFocus, HandsKeysOnToTheOpenField)
{
    const Case cases[] = {
        {"open and shown", true, true, true, "ax"},
        {"open but hidden", true, false, false, "a"},
        {"closed", false, true, false, "a"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        juce::Component parent;
        juce::TextEditor field;
        parent.setSize(100, 40);
        field.setBounds(0, 0, 100, 20);
        parent.addChildComponent(field);
        field.setVisible(c.visible);
        parent.setVisible(true);
        field.setText("a", false);
        field.moveCaretToEnd();

        bool open = c.open;
        TypingFocus focus([&] { return open ? &field : nullptr; });
        EXPECT_EQ(focus.keyPressed(juce::KeyPress('x', {}, 'x'), &parent), c.taken);
        EXPECT_EQ(field.getText(), juce::String(c.text));
        open = false;
        EXPECT_FALSE(focus.keyPressed(juce::KeyPress('y', {}, 'y'), &parent));
    }
}
