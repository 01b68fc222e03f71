/*
 * Builds the quality drawer: a mode combo and five knobs share the drawer's knob look-and-feel and
 * sit over the panel picture in the kQualityLayout boxes. The constructor wires the controls once,
 * resized places them again on each size change, and the destructor takes the look-and-feel back
 * from each of them.
 */
#include "drawers/QualityDrawer.h"

#include "drawers/DrawerFrame.h"
#include "processor/Parameters.h"

using namespace FolderDrawerParts;

namespace
{
const juce::Colour kBackdrop{0xff0a0703};
const juce::Colour kAccent{0xffefc170};
const juce::Colour kValueColour{0xfff3ce86};
constexpr float kCornerRadius = 10.0f;

const ComboColours kModeComboColours{
    juce::Colour(0xff241708), juce::Colour(0xfff0c876), juce::Colour(0xff7e5c26), juce::Colour(0xfff0c876),
    juce::Colour(0xff1a1206), juce::Colour(0xffead3a0), juce::Colour(0xff6a4e1e), std::nullopt};
} // namespace

QualityDrawer::QualityDrawer(juce::AudioProcessorValueTreeState& state)
    : FolderDrawer(kAccent, "drawer_quality_png", kPanelWidth, kPanelHeight), tree(state)
{
    addCombo(*this, modeCombo, kModeComboColours, knobLAF);

    useGlowStyle(knobLAF, kQualityLayout.glow);

    for (auto* knob : {&bodyKnob, &antiThinKnob, &smoothKnob, &recoverKnob, &transientKnob})
        addKnob(*this, *knob, knobLAF, kValueColour, true);

    addCloseButton(*this, closeButton, [this] { DrawerFrame::close(*this, onClose); });
}

// Must clear the same controls the constructor gave knobLAF to, which are the combo and all five
// knob sliders.
QualityDrawer::~QualityDrawer()
{
    modeCombo.setLookAndFeel(nullptr);
    for (auto* knob : {&bodyKnob, &antiThinKnob, &smoothKnob, &recoverKnob, &transientKnob})
        knob->slider.setLookAndFeel(nullptr);
}

void QualityDrawer::paint(juce::Graphics& g)
{
    paintPanel(g, *this, panelImage, kPanelWidth, kPanelHeight, kCornerRadius, kBackdrop);
}

void QualityDrawer::resized()
{
    const auto& l = kQualityLayout;
    placeOnPanel(*this, kPanelWidth, kPanelHeight,
                 {{closeButton, l.close},
                  {modeCombo, l.mode},
                  {bodyKnob, l.body.box},
                  {antiThinKnob, l.antiThin.box},
                  {smoothKnob, l.smooth.box},
                  {recoverKnob, l.recover.box},
                  {transientKnob, l.transient.box}});
    // The combo is raised first and the close button last, so where their boxes overlap the close
    // button stays on top. Neither call takes focus.
    modeCombo.toFront(false);
    closeButton.toFront(false);
}
