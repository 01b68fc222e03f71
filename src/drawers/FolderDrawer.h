#pragma once

#include "ui/lookandfeel/FolderKnobLAF.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

template <typename Drawer>
struct FolderDrawerTestAccess;

// What the six folder drawers share, each of which stands on one panel picture: the close callback, the
// picture and the knob look-and-feel built with the drawer's accent, declared before any control of the drawer;
// and the close on a click outside the panel. A drawer adds its controls after these, private; the tests and the
// tools reach them through FolderDrawerTestAccess (drawers/FolderDrawerTestAccess.h).
class FolderDrawer : public juce::Component
{
public:
    ~FolderDrawer() override = default;

    // A click outside the panel closes the drawer; clicks on the panel (and on its controls) do not.
    void mouseDown(const juce::MouseEvent& e) override;

    std::function<void()> onClose;

protected:
    // Intercepts clicks for itself and its children and loads the picture by its resource name.
    FolderDrawer(juce::Colour accent, const char* pictureName, int panelWidth, int panelHeight);

    juce::Image panelImage;
    FolderKnobLAF knobLAF;

private:
    template <typename Drawer>
    friend struct FolderDrawerTestAccess;

    const int panelWidth;
    const int panelHeight;

    JUCE_DECLARE_NON_COPYABLE(FolderDrawer)
};
