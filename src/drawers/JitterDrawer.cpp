#include "drawers/JitterDrawer.h"

#include "drawers/DrawerFrame.h"

JitterDrawer::JitterDrawer(juce::AudioProcessorValueTreeState&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

JitterDrawer::~JitterDrawer() = default;

void JitterDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void JitterDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff060409)); }

void JitterDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
