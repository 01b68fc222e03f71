#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// What every effect drawer shares: a fixed-size panel centred on the drawer, and the close step (hide the
// drawer, then tell its owner).
namespace DrawerFrame
{
// The panel of w x h centred on the drawer; the halving truncates toward zero.
inline juce::Rectangle<int> panelBounds(const juce::Component& drawer, int w, int h)
{
    return {(drawer.getWidth() - w) / 2, (drawer.getHeight() - h) / 2, w, h};
}

inline void close(juce::Component& drawer, const std::function<void()>& onClose)
{
    drawer.setVisible(false);
    if (onClose)
        onClose();
}

// A click outside the panel closes the drawer; clicks on the panel (and on its controls) do not.
inline void closeOnClickOutside(juce::Component& drawer, const juce::MouseEvent& e, int w, int h,
                                const std::function<void()>& onClose)
{
    if (!panelBounds(drawer, w, h).contains(e.getPosition()))
        close(drawer, onClose);
}
} // namespace DrawerFrame
