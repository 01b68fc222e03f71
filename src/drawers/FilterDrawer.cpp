#include "drawers/FilterDrawer.h"

#include "drawers/DrawerFrame.h"

FilterDrawer::FilterDrawer(juce::AudioProcessorValueTreeState&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

FilterDrawer::~FilterDrawer() = default;

void FilterDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void FilterDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff060a05)); }

void FilterDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
