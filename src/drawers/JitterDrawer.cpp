#include "drawers/JitterDrawer.h"

#include "drawers/DrawerFrame.h"
#include "processor/Parameters.h"

using namespace FolderDrawerParts;

namespace
{
const juce::Colour kBackdrop{0xff060409};
const juce::Colour kAccent{0xffb27ce6};
const juce::Colour kValueColour{0xffdac6f2};
constexpr float kCornerRadius = 12.0f;
} // namespace

JitterDrawer::JitterDrawer(juce::AudioProcessorValueTreeState& state)
    : FolderDrawer(kAccent, "drawer_jitter_png", kPanelWidth, kPanelHeight), tree(state)
{
    // The value colours live in the look-and-feel's own table, shared by all four knobs; the knobs' sliders carry
    // none of their own (see addKnob), so these are the colours that show.
    knobLAF.setValueColour(kValueColour);
    knobLAF.setColour(juce::Slider::textBoxBackgroundColourId, juce::Colours::transparentBlack);
    knobLAF.setColour(juce::Slider::textBoxOutlineColourId, juce::Colours::transparentBlack);

    for (auto* knob : {&depthKnob, &rateKnob, &transientKnob, &blendKnob})
        addKnob(*this, *knob, knobLAF, std::nullopt, false);

    addCloseButton(*this, closeButton, [this] { DrawerFrame::close(*this, onClose); });
}

JitterDrawer::~JitterDrawer()
{
    for (auto* knob : {&depthKnob, &rateKnob, &transientKnob, &blendKnob})
        knob->slider.setLookAndFeel(nullptr);
}

void JitterDrawer::paint(juce::Graphics& g)
{
    paintPanel(g, *this, panelImage, kPanelWidth, kPanelHeight, kCornerRadius, kBackdrop);
}

void JitterDrawer::resized()
{
    const auto& l = kJitterLayout;
    placeOnPanel(*this, kPanelWidth, kPanelHeight,
                 {{closeButton, l.close},
                  {depthKnob, l.depth.box},
                  {rateKnob, l.rate.box},
                  {transientKnob, l.transient.box},
                  {blendKnob, l.blend.box}});
    closeButton.toFront(false);
}
