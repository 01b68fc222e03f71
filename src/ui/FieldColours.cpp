#include "ui/FieldColours.h"

#include "ui/Palette.h"

namespace
{
constexpr float kOutlineAlpha = 0.45f; // a drawer field's outline before it has the focus

// Sets the text editor colours on any component: a look-and-feel's table, a label (which copies them into the field
// it opens) or the field itself.
template <typename Target>
void setEditorColours(Target& target, const FieldColours& c)
{
    target.setColour(juce::TextEditor::backgroundColourId, c.background);
    target.setColour(juce::TextEditor::textColourId, c.text);
    target.setColour(juce::TextEditor::outlineColourId, c.outline);
    target.setColour(juce::TextEditor::focusedOutlineColourId, c.focusedOutline);
    target.setColour(juce::TextEditor::highlightColourId, c.highlight);
    target.setColour(juce::TextEditor::highlightedTextColourId, c.highlightedText);
    target.setColour(juce::CaretComponent::caretColourId, c.caret);
}

// A label's colours while it is being edited, which it gives the field it opens over the text editor colours.
template <typename Target>
void setEditingColours(Target& target, const FieldColours& c)
{
    target.setColour(juce::Label::textWhenEditingColourId, c.text);
    target.setColour(juce::Label::backgroundWhenEditingColourId, c.background);
    target.setColour(juce::Label::outlineWhenEditingColourId, c.focusedOutline);
}
} // namespace

FieldColours FieldColours::blackPanel()
{
    return {VtCol::dispBg,      VtCol::textGold, VtCol::dispBorder, VtCol::goldAccent2,
            VtCol::goldAccent2, VtCol::bg,       VtCol::textGold};
}

FieldColours FieldColours::drawerDisplay(juce::Colour accent, juce::Colour value)
{
    return {VtCol::dispBg, value, accent.withAlpha(kOutlineAlpha), accent, accent, VtCol::bg, value};
}

FieldColours FieldColours::vaultRow()
{
    return {VtCol::btnOn,       VtCol::textGold, VtCol::btnOnBorder, VtCol::btnOnBorder,
            VtCol::goldAccent2, VtCol::bg,       VtCol::textGold};
}

FieldColours FieldColours::brassReadout()
{
    return {VtCol::brassReadoutBg,     VtCol::brassReadoutText, VtCol::brassReadoutBorder, VtCol::brassReadoutBorder,
            VtCol::brassReadoutSelect, VtCol::brassReadoutText, VtCol::brassReadoutText};
}

void applyFieldColours(juce::LookAndFeel& laf, const FieldColours& colours)
{
    setEditorColours(laf, colours);
    setEditingColours(laf, colours);
    // A slider gives its value box this highlight (over the look-and-feel's text editor one).
    laf.setColour(juce::Slider::textBoxHighlightColourId, colours.highlight);
}

void applyFieldColours(juce::Label& label, const FieldColours& colours)
{
    setEditorColours(label, colours);
    setEditingColours(label, colours);
}

void applyFieldColours(juce::TextEditor& field, const FieldColours& colours)
{
    setEditorColours(field, colours);
    field.applyColourToAllText(colours.text);
}
