/*
 * Gives every folder drawer the shared setup: clicks are intercepted, the panel picture is loaded
 * once, and a press outside the panel closes it.
 */
#include "drawers/FolderDrawer.h"

#include "drawers/DrawerFrame.h"
#include "drawers/FolderDrawerParts.h"

FolderDrawer::FolderDrawer(juce::Colour accent, const char* pictureName, int width, int height)
    : knobLAF(accent), panelWidth(width), panelHeight(height)
{
    setInterceptsMouseClicks(true, true);
    panelImage = FolderDrawerParts::loadPicture(pictureName);
}

void FolderDrawer::mouseDown(const juce::MouseEvent& e)
{
    DrawerFrame::closeOnClickOutside(*this, e, panelWidth, panelHeight, onClose);
}
