#include "drawers/GateDrawer.h"

// The drawer's faces: the photographed live face while the backdrop decodes, the procedural fallback face
// otherwise.

void GateDrawer::paint(juce::Graphics& g)
{
    refreshSyncBindings();
    if (nanoBackdrop.isValid())
        paintNanoLiveFace(g);
    else
        paintFallbackFace(g);
}

void GateDrawer::paintOverChildren(juce::Graphics& g)
{
    if (nanoBackdrop.isValid())
        paintNanoReadouts(g);
}

void GateDrawer::paintNanoLiveFace(juce::Graphics& g)
{
    const auto o = panelOrigin();
    g.drawImage(nanoBackdrop, juce::Rectangle<int>(o.x, o.y, kPanelWidth, kPanelHeight).toFloat());
}

void GateDrawer::paintNanoReadouts(juce::Graphics&) {}

void GateDrawer::paintFallbackFace(juce::Graphics& g) { g.fillAll(juce::Colour(0xff0b0906)); }
