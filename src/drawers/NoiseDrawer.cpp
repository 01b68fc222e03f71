#include "drawers/NoiseDrawer.h"

#include "drawers/DrawerFrame.h"

NoiseDrawer::NoiseDrawer(juce::AudioProcessorValueTreeState&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

NoiseDrawer::~NoiseDrawer() = default;

void NoiseDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void NoiseDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff0a0509)); }

void NoiseDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
