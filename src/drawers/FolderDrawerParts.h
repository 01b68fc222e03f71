#pragma once

#include "drawers/FolderDrawerLayouts.h"
#include "ui/lookandfeel/FolderKnobLAF.h"
#include "ui/widgets/ParameterWidgets.h"
#include "ui/widgets/SordelKnob.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <initializer_list>
#include <optional>

// The pieces the six folder drawers (noise, jitter, filter, tone, quality, stutter) are built from: their picture,
// their combo boxes and knobs and the painting of their panel.
namespace FolderDrawerParts
{

// An embedded panel picture by its resource name ("drawer_noise_png"), through the image cache; invalid when the
// build has no pictures or the picture does not decode.
juce::Image loadPicture(const char* resourceName);

// The colours a drawer gives one of its combo boxes. The menu colours are also put into the look-and-feel the
// combo box uses, because the popup list takes its colours from the look-and-feel, not from the combo box.
struct ComboColours
{
    juce::Colour background, text, outline, arrow;
    juce::Colour menuBackground, menuText, menuHighlightBackground;
    std::optional<juce::Colour> menuHighlightText;
};

// Colours the combo box (a ParameterCombo fills its own choices and owns its binding), gives it the
// look-and-feel and adds it to the owner visible.
void addCombo(juce::Component& owner, juce::ComboBox& box, const ComboColours& colours, FolderKnobLAF& laf);

// Adds the knob to the owner visible with its caption hidden (the picture carries it), gives its slider the
// look-and-feel, the value colour over a transparent box (none: the look-and-feel's own colours show; given, it is
// also the look-and-feel's value colour, for the field the box opens for typing) and the value ring when asked. A
// knob made from a parameter owns its binding.
void addKnob(juce::Component& owner, SordelKnob& knob, FolderKnobLAF& laf, std::optional<juce::Colour> valueColour,
             bool glowRing);

// Styles the close button, sets its click and adds it to the owner visible.
void addCloseButton(juce::Component& owner, juce::TextButton& button, std::function<void()> onClick);

// Sets the glow style with the drawer's glow look on the look-and-feel.
void useGlowStyle(FolderKnobLAF& laf, const DrawerLayout::Glow& glow);

// The backdrop over the whole drawer and, when the picture is valid, the picture stretched into the centred
// panel, clipped to its rounded corners; then `paintOver`, when given, for what else the drawer shows unchanged
// over its picture. All of it comes from the drawer's static layer (see DrawerStaticLayer).
void paintPanel(juce::Graphics& g, juce::Component& drawer, const juce::Image& picture, int panelWidth, int panelHeight,
                float cornerRadius, juce::Colour backdrop, const std::function<void(juce::Graphics&)>& paintOver = {});

// A control and its layout rectangle, relative to the panel origin.
struct Placement
{
    juce::Component& control;
    DrawerLayout::Box box;
};

// Gives each control its layout rectangle on the panel of w x h centred on the drawer, in the order given.
void placeOnPanel(juce::Component& drawer, int panelWidth, int panelHeight, std::initializer_list<Placement> controls);

// A layout rectangle, given relative to the panel origin, on the drawer.
inline juce::Rectangle<int> at(juce::Point<int> origin, const DrawerLayout::Box& box)
{
    return {origin.x + box.x, origin.y + box.y, box.w, box.h};
}
} // namespace FolderDrawerParts
