#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The colours of a text field open for typing (a knob's value box, a division field, a name field), taken from the
// face it sits on, so that an open field looks like the display or well it opens over rather than like JUCE's own
// field. Message thread only.
struct FieldColours
{
    juce::Colour background, text, outline, focusedOutline, highlight, highlightedText, caret;

    // Over the black main panel, its displays and the vault strip: gold on the display black.
    static FieldColours blackPanel();
    // Over a drawer's display: the drawer's value colour and accent on the display black.
    static FieldColours drawerDisplay(juce::Colour accent, juce::Colour value);
    // Over the vault strip's take list, in the row being renamed: gold on the lit button brown.
    static FieldColours vaultRow();
    // Over the gate drawer's brass readouts: warm amber on dark brown.
    static FieldColours brassReadout();
};

// For every field that opens under this look-and-feel without colours of its own: the fields that labels open
// (a knob's value box included: the label's colours for editing come from here) and bare text editors.
void applyFieldColours(juce::LookAndFeel& laf, const FieldColours& colours);
// For the field this label opens.
void applyFieldColours(juce::Label& label, const FieldColours& colours);
// For a text editor, its text already there included.
void applyFieldColours(juce::TextEditor& field, const FieldColours& colours);
