#pragma once

#include "ui/lookandfeel/FolderKnobLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The common part of the folder drawers that stand on one panel picture with no timer (noise, jitter, filter,
// quality): the close callback, the picture and the knob look-and-feel built with the drawer's accent, declared
// before any control of the drawer; and the close on a click outside the panel. A drawer adds its controls after
// these.
class FolderDrawer : public juce::Component
{
public:
    ~FolderDrawer() override = default;

    // A click outside the panel closes the drawer; clicks on the panel (and on its controls) do not.
    void mouseDown(const juce::MouseEvent& e) override;

    std::function<void()> onClose;
    juce::Image panelImage;
    FolderKnobLAF knobLAF;

protected:
    // Intercepts clicks for itself and its children and loads the picture by its resource name.
    FolderDrawer(juce::Colour accent, const char* pictureName, int panelWidth, int panelHeight);

private:
    const int panelWidth;
    const int panelHeight;

    JUCE_DECLARE_NON_COPYABLE(FolderDrawer)
};
