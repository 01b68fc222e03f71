/*
 * Builds the filter drawer on the shared folder base: the constructor adds two parameter
 * selectors, five knobs, the enable switch and the close button, resized() places them from
 * kFilterLayout around the centred panel, and paint() hands the backdrop, picture and a green wash
 * to paintPanel, which keeps them in the drawer's static layer. The destructor clears the
 * look-and-feel that the base's knobLAF lent to each control.
 */
#include "drawers/FilterDrawer.h"

#include "drawers/DrawerFrame.h"
#include "processor/Parameters.h"

using namespace FolderDrawerParts;

namespace
{
const juce::Colour kBackdrop{0xff060a05};
const juce::Colour kAccent{0xff8ad457};
const juce::Colour kValueColour{0xffb6ed8c};
const juce::Colour kWash{0x0e4e8130};
constexpr float kCornerRadius = 10.0f;
constexpr float kWashCornerRadius = 9.0f;

const ComboColours kComboColours{
    juce::Colour(0xff13210f), juce::Colour(0xff9fe87b), juce::Colour(0xff4e7a2e), juce::Colour(0xff9fe87b),
    juce::Colour(0xff10190c), juce::Colour(0xffcff0b4), juce::Colour(0xff3a5a22), std::nullopt};
} // namespace

FilterDrawer::FilterDrawer(juce::AudioProcessorValueTreeState& state)
    : FolderDrawer(kAccent, "drawer_filter_png", kPanelWidth, kPanelHeight), tree(state)
{
    // Both selectors share one set of colours.
    for (auto* box : {&modelCombo, &positionCombo})
        addCombo(*this, *box, kComboColours, knobLAF);

    // The false leaves out the glow ring; each call also sets the shared look-and-feel's value
    // colour, to the same kValueColour every time.
    for (auto* knob : {&cutoffKnob, &resKnob, &driveKnob, &movementKnob, &mixKnob})
        addKnob(*this, *knob, knobLAF, kValueColour, false);

    addAndMakeVisible(enableButton);

    // The lambda reads onClose when clicked, so an owner may set onClose after construction;
    // closing hides the drawer first.
    addCloseButton(*this, closeButton, [this] { DrawerFrame::close(*this, onClose); });
}

FilterDrawer::~FilterDrawer()
{
    modelCombo.setLookAndFeel(nullptr);
    positionCombo.setLookAndFeel(nullptr);
    for (auto* knob : {&cutoffKnob, &resKnob, &driveKnob, &movementKnob, &mixKnob})
        knob->slider.setLookAndFeel(nullptr);
}

void FilterDrawer::paint(juce::Graphics& g)
{
    // The panel origin depends only on the drawer's size, which is part of the static layer's key,
    // so the wash painted from it stays valid in a kept layer.
    const auto o = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight).getPosition();
    paintPanel(
        g, *this, panelImage, kPanelWidth, kPanelHeight, kCornerRadius, kBackdrop,
        [o](juce::Graphics& wg)
        {
            wg.setColour(kWash);
            // The wash is inset one unit on each side with a radius one unit smaller than the
            // picture's clip, so it sits inside the picture's rounded edge.
            wg.fillRoundedRectangle(at(o, {1, 1, kPanelWidth - 2, kPanelHeight - 2}).toFloat(), kWashCornerRadius);
        });
}

void FilterDrawer::resized()
{
    const auto& l = kFilterLayout;
    placeOnPanel(*this, kPanelWidth, kPanelHeight,
                 {{closeButton, l.close},
                  {modelCombo, l.model},
                  {positionCombo, l.position},
                  {enableButton, l.enable},
                  {cutoffKnob, l.cutoff.box},
                  {resKnob, l.res.box},
                  {driveKnob, l.drive.box},
                  {movementKnob, l.movement.box},
                  {mixKnob, l.mix.box}});
    // Raised after placement because these boxes overlap knob rectangles: the model selector spans
    // rows 143 to 177 and the cutoff knob starts at 162, so the knob would otherwise take clicks
    // there; false keeps focus where it is.
    for (juce::Component* c :
         {static_cast<juce::Component*>(&modelCombo), static_cast<juce::Component*>(&positionCombo),
          static_cast<juce::Component*>(&enableButton), static_cast<juce::Component*>(&closeButton)})
        c->toFront(false);
}
