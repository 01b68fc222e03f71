#include "drawers/ToneDrawer.h"

#include "drawers/DrawerFrame.h"

ToneDrawer::ToneDrawer(juce::AudioProcessorValueTreeState&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

ToneDrawer::~ToneDrawer() = default;

void ToneDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void ToneDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff05080d)); }

void ToneDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
