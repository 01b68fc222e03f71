#pragma once

#include <juce_graphics/juce_graphics.h>

#include <algorithm>

// Draws a picture pixel on pixel with its corner at (x, y) of the current space (one unit a window pixel there, so
// that the clip's bounds are whole in it), handing the renderer only the parts of it the clip can show. JUCE's
// software renderer clips an image it draws as a whole: a window-sized picture drawn into a small clip costs a clip
// of the window's size, its rows times the clip's rectangles, before a pixel is copied. The part inside the clip's
// bounds is drawn in bands of rows, and a band the clip does not meet is left out: a clip of two places far apart
// (the header and a meter, say) costs their rows, not all the rows between them.
inline void drawVisiblePart(juce::Graphics& g, const juce::Image& picture, int x, int y)
{
    constexpr int kBandRows = 64;
    const auto visible = g.getClipBounds().translated(-x, -y).getIntersection(picture.getBounds());
    if (visible.isEmpty())
        return;
    if (visible == picture.getBounds() && visible.getHeight() <= kBandRows)
    {
        g.drawImageAt(picture, x, y);
        return;
    }
    for (int top = visible.getY(); top < visible.getBottom(); top += kBandRows)
    {
        const auto band = visible.withTop(top).withHeight(std::min(kBandRows, visible.getBottom() - top));
        const auto inWindow = band.translated(x, y);
        if (!g.clipRegionIntersects(inWindow))
            continue;
        const juce::Graphics::ScopedSaveState inBand(g);
        g.reduceClipRegion(inWindow);
        g.drawImageAt(picture.getClippedImage(band), inWindow.getX(), inWindow.getY());
    }
}
