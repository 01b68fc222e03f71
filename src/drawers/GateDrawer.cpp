#include "drawers/GateDrawer.h"

#include "drawers/DrawerFrame.h"

GateDrawer::GateDrawer(SordelProcessor&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

GateDrawer::~GateDrawer() = default;

void GateDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void GateDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff000000)); }

void GateDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
