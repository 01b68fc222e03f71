#include "drawers/QualityDrawer.h"

#include "drawers/DrawerFrame.h"

QualityDrawer::QualityDrawer(juce::AudioProcessorValueTreeState&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

QualityDrawer::~QualityDrawer() = default;

void QualityDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void QualityDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff0a0703)); }

void QualityDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
