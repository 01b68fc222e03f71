/*
 * Builds the noise drawer: a type combo and the amount, high-pass and low-pass knobs share the
 * drawer's knob look-and-feel and sit over the panel picture in the kNoiseLayout boxes. The
 * constructor wires the controls once, resized places them again on every size change, and the
 * destructor takes the look-and-feel back.
 */
#include "drawers/NoiseDrawer.h"

#include "drawers/DrawerFrame.h"
#include "processor/Parameters.h"

using namespace FolderDrawerParts;

namespace
{
const juce::Colour kBackdrop{0xff0a0509};
const juce::Colour kAccent{0xffe87bb6};
const juce::Colour kValueColour{0xfff29ac6};
constexpr float kCornerRadius = 10.0f;

const ComboColours kTypeComboColours{juce::Colour(0xff1a1219), juce::Colour(0xffdcb2cc), juce::Colour(0xff5a3a4c),
                                     juce::Colour(0xffc494b0), juce::Colour(0xff160f14), juce::Colour(0xffd8b6cc),
                                     juce::Colour(0xff5a2e48), juce::Colours::white};
} // namespace

NoiseDrawer::NoiseDrawer(juce::AudioProcessorValueTreeState& state)
    : FolderDrawer(kAccent, "drawer_noise_png", kPanelWidth, kPanelHeight), tree(state)
{
    // The combo is handed knobLAF as well, so the destructor has to clear it from the combo too.
    addCombo(*this, typeCombo, kTypeComboColours, knobLAF);

    useGlowStyle(knobLAF, kNoiseLayout.glow);

    for (auto* knob : {&amountKnob, &highPassKnob, &lowPassKnob})
        addKnob(*this, *knob, knobLAF, kValueColour, true);

    addCloseButton(*this, closeButton, [this] { DrawerFrame::close(*this, onClose); });
}

// Clears the look-and-feel from exactly the controls the constructor gave it to; a knob added to
// the constructor's list needs adding here as well.
NoiseDrawer::~NoiseDrawer()
{
    typeCombo.setLookAndFeel(nullptr);
    for (auto* knob : {&amountKnob, &highPassKnob, &lowPassKnob})
        knob->slider.setLookAndFeel(nullptr);
}

void NoiseDrawer::paint(juce::Graphics& g)
{
    paintPanel(g, *this, panelImage, kPanelWidth, kPanelHeight, kCornerRadius, kBackdrop);
}

void NoiseDrawer::resized()
{
    const auto& l = kNoiseLayout;
    placeOnPanel(*this, kPanelWidth, kPanelHeight,
                 {{closeButton, l.close},
                  {typeCombo, l.type},
                  {amountKnob, l.amount.box},
                  {highPassKnob, l.highPass.box},
                  {lowPassKnob, l.lowPass.box}});
    // After every bound is set, this lifts the combo above its neighbours without taking keyboard
    // focus.
    typeCombo.toFront(false);
}
