#include "drawers/StutterDrawer.h"

#include "drawers/DrawerFrame.h"

StutterDrawer::StutterDrawer(SordelProcessor&)
{
    setInterceptsMouseClicks(true, true);
    closeButton.onClick = [this] { DrawerFrame::close(*this, onClose); };
    addAndMakeVisible(closeButton);
}

StutterDrawer::~StutterDrawer() = default;

void StutterDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, kPanelWidth, kPanelHeight, onClose);
}

void StutterDrawer::paint(juce::Graphics& g) { g.fillAll(juce::Colour(0xff04070b)); }

void StutterDrawer::resized()
{
    const auto panel = DrawerFrame::panelBounds(*this, kPanelWidth, kPanelHeight);
    closeButton.setBounds(panel.getRight() - 70, panel.getY() + 10, 60, 20);
}
