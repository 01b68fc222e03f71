/*
 * Helpers every folder drawer calls: they attach combos, knobs and the close button to the
 * drawer's shared look-and-feel and colours, place controls relative to the centred panel, and
 * paint backdrop, picture and an overlay through DrawerStaticLayer. Layout and painting both take
 * the panel from DrawerFrame::panelBounds, so each control lands on the same pixels as the picture
 * under it.
 */
#include "drawers/FolderDrawerParts.h"

#include "drawers/DrawerFrame.h"
#include "drawers/DrawerStaticLayer.h"

#include "ui/EmbeddedPictures.h"

namespace FolderDrawerParts
{
juce::Image loadPicture(const char* resourceName) { return EmbeddedPictures::cached(resourceName); }

void addCombo(juce::Component& owner, juce::ComboBox& box, const ComboColours& colours, FolderKnobLAF& laf)
{
    box.setColour(juce::ComboBox::backgroundColourId, colours.background);
    box.setColour(juce::ComboBox::textColourId, colours.text);
    box.setColour(juce::ComboBox::outlineColourId, colours.outline);
    box.setColour(juce::ComboBox::arrowColourId, colours.arrow);

    // Menu colours go on the box and on the look-and-feel alike; because one look-and-feel serves
    // every combo of a drawer, the colours of the last combo added win for all of them.
    const auto setMenuColour = [&](int id, juce::Colour c)
    {
        box.setColour(id, c);
        laf.setColour(id, c);
    };
    setMenuColour(juce::PopupMenu::backgroundColourId, colours.menuBackground);
    setMenuColour(juce::PopupMenu::textColourId, colours.menuText);
    setMenuColour(juce::PopupMenu::highlightedBackgroundColourId, colours.menuHighlightBackground);
    // Without a highlighted text colour, that colour is left as it was on both.
    if (colours.menuHighlightText)
        setMenuColour(juce::PopupMenu::highlightedTextColourId, *colours.menuHighlightText);

    // The owner must clear this pointer before laf is destroyed.
    box.setLookAndFeel(&laf);
    owner.addAndMakeVisible(box);
}

void addKnob(juce::Component& owner, SordelKnob& knob, FolderKnobLAF& laf, std::optional<juce::Colour> valueColour,
             bool glowRing)
{
    owner.addAndMakeVisible(knob);
    // The caption is printed by the panel picture, so the knob's own label would duplicate it.
    knob.nameLabel.setVisible(false);

    auto& slider = knob.slider;
    slider.setLookAndFeel(&laf);
    constexpr int boxIds[] = {juce::Slider::textBoxTextColourId, juce::Slider::textBoxBackgroundColourId,
                              juce::Slider::textBoxOutlineColourId};
    // The selection colour of the field the box opens is the look-and-feel's, the drawer's own.
    slider.removeColour(juce::Slider::textBoxHighlightColourId);
    if (valueColour)
    {
        // The look-and-feel is shared, so the last knob given a colour sets it for all the
        // drawer's knobs.
        laf.setValueColour(*valueColour);
        slider.setColour(juce::Slider::textBoxTextColourId, *valueColour);
        slider.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
        slider.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);
    }
    else
    {
        // The knob gives its slider value-box colours of its own, which would hide the look-and-feel's.
        for (const int id : boxIds)
            slider.removeColour(id);
    }
    // The ring is asked for per slider, through a property the look-and-feel reads.
    if (glowRing)
        slider.getProperties().set(FolderKnobLAF::kGlowRingProperty, true);
}

void addCloseButton(juce::Component& owner, juce::TextButton& button, std::function<void()> onClick)
{
    FolderUI::styleCloseButton(button);
    button.onClick = std::move(onClick);
    owner.addAndMakeVisible(button);
}

void useGlowStyle(FolderKnobLAF& laf, const DrawerLayout::Glow& glow)
{
    laf.glowStyle = true;
    laf.pointerLength = glow.pointerLength;
    laf.centreOffset = {glow.centreX, glow.centreY};
    laf.ringRadius = glow.ringRadius;
    laf.ringWidth = glow.ringWidth;
}

void placeOnPanel(juce::Component& drawer, int panelWidth, int panelHeight, std::initializer_list<Placement> controls)
{
    const auto origin = DrawerFrame::panelBounds(drawer, panelWidth, panelHeight).getPosition();
    for (const auto& placement : controls)
        placement.control.setBounds(at(origin, placement.box));
}

void paintPanel(juce::Graphics& g, juce::Component& drawer, const juce::Image& picture, int panelWidth, int panelHeight,
                float cornerRadius, juce::Colour backdrop, const std::function<void(juce::Graphics&)>& paintOver)
{
    const auto panel = DrawerFrame::panelBounds(drawer, panelWidth, panelHeight);
    // Captured by reference and run only inside DrawerStaticLayer::paint below; it fills the whole
    // drawer with the backdrop first, which meets the layer's need for an opaque cover.
    const auto paintStatic = [&](juce::Graphics& sg)
    {
        sg.fillAll(backdrop);
        if (picture.isValid())
        {
            juce::Graphics::ScopedSaveState saved(sg);
            juce::Path clip;
            clip.addRoundedRectangle(panel.toFloat(), cornerRadius);
            sg.reduceClipRegion(clip);
            // The picture is stretched to the panel's size and clipped to its rounded corners.
            sg.drawImage(picture, panel.toFloat(), juce::RectanglePlacement::stretchToFit);
        }
        if (paintOver)
            paintOver(sg);
    };
    // The key names only the picture's pixel data, so paintOver must paint the same thing for a
    // given drawer size, or the kept layer would show stale pixels.
    DrawerStaticLayer::paint(g, drawer, {picture.getPixelData(), nullptr, 0}, paintStatic);
}
} // namespace FolderDrawerParts
