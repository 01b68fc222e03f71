#pragma once

#include <juce_graphics/juce_graphics.h>

// Draws a picture pixel on pixel with its corner at (x, y) of the current space (one unit a window pixel there, so
// that the clip's bounds are whole in it),
// handing the renderer only the part of it the clip can show. JUCE's software renderer clips an image it draws as a
// whole: a window-sized picture drawn into a small clip costs a clip of the window's size, rows times the clip's
// rectangles, before a pixel is copied.
inline void drawVisiblePart(juce::Graphics& g, const juce::Image& picture, int x, int y)
{
    const auto visible = g.getClipBounds().translated(-x, -y).getIntersection(picture.getBounds());
    if (visible.isEmpty())
        return;
    if (visible == picture.getBounds())
        g.drawImageAt(picture, x, y);
    else
        g.drawImageAt(picture.getClippedImage(visible), x + visible.getX(), y + visible.getY());
}
