// The folder drawers inside the editor: a tab opens its drawer alone, and closing a drawer makes SAMPLER the
// active tab again.

#include "drawers/FolderDrawerTestAccess.h"

#include "TemporaryHome.h"
#include "editor/EditorTestAccess.h"
#include "editor/MouseSim.h"
#include "editor/PluginEditor.h"
#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
class FolderDrawersInEditor : public ::testing::Test
{
protected:
    // Presses the named tab the way a user click would, sending a mouse-down at the tab's centre
    // to the editor's canvas; the test fails if no tab has that name, and only the first tab with
    // it is pressed.
    void clickTab(const juce::String& name)
    {
        for (const auto& tab : testutil::internals(*editor).tabs())
            if (tab.name == name)
            {
                const auto centre = tab.bounds.getCentre().toFloat();
                testutil::internals(*editor).canvas().mouseDown(
                    mousesim::event(testutil::internals(*editor).canvas(), centre, centre, false));
                return;
            }
        ADD_FAILURE() << "no tab " << name;
    }

    // A folder tab's name, the drawer it opens and that drawer's close button, read from the
    // editor's internals.
    struct Folder
    {
        const char* tab;
        juce::Component* drawer;
        juce::TextButton* closeButton;
    };
    // Built afresh on each call, in the same tab order each time, so the pointers follow the
    // editor's current drawers.
    std::vector<Folder> folders() const
    {
        return {{"NOISE", testutil::internals(*editor).noiseDrawer().get(),
                 &testutil::internals(*testutil::internals(*editor).noiseDrawer()).closeButton()},
                {"JITTER", testutil::internals(*editor).jitterDrawer().get(),
                 &testutil::internals(*testutil::internals(*editor).jitterDrawer()).closeButton()},
                {"FILTER", testutil::internals(*editor).filterDrawer().get(),
                 &testutil::internals(*testutil::internals(*editor).filterDrawer()).closeButton()},
                {"TONE", testutil::internals(*editor).toneDrawer().get(),
                 &testutil::internals(*testutil::internals(*editor).toneDrawer()).closeButton()},
                {"QUALITY", testutil::internals(*editor).qualityDrawer().get(),
                 &testutil::internals(*testutil::internals(*editor).qualityDrawer()).closeButton()},
                {"STUTTER", testutil::internals(*editor).stutterDrawer().get(),
                 &testutil::internals(*testutil::internals(*editor).stutterDrawer()).closeButton()}};
    }

    testutil::TemporaryHome home;
    SordelProcessor processor;
    // Declared after the processor, so the editor is destroyed before the processor it was made
    // from.
    std::unique_ptr<SordelEditor> editor{dynamic_cast<SordelEditor*>(processor.createEditor())};
};

TEST_F(FolderDrawersInEditor, EachTabOpensItsDrawerAloneAndClosingReturnsToSampler)
{
    ASSERT_NE(editor, nullptr);
    for (const auto& folder : folders())
    {
        SCOPED_TRACE(folder.tab);
        // Before any tab is pressed, each drawer already covers the whole 900 by 652 canvas and is
        // hidden.
        EXPECT_EQ(folder.drawer->getBounds(), juce::Rectangle<int>(0, 0, 900, 652));
        EXPECT_FALSE(folder.drawer->isVisible());
    }

    // Opening one drawer after another leaves only the last one open.
    for (const auto& folder : folders())
    {
        SCOPED_TRACE(folder.tab);
        // Opening a tab while another drawer is open must hide that drawer, so after each press
        // exactly one drawer is visible.
        clickTab(folder.tab);
        EXPECT_EQ(testutil::internals(*editor).activeTab(), folder.tab);
        for (const auto& other : folders())
            EXPECT_EQ(other.drawer->isVisible(), other.drawer == folder.drawer) << other.tab;
    }

    for (const auto& folder : folders())
    {
        SCOPED_TRACE(folder.tab);
        clickTab(folder.tab);
        // Closing with the button must also hand the active tab back to SAMPLER, not just hide the
        // drawer.
        mousesim::click(*folder.closeButton);
        EXPECT_FALSE(folder.drawer->isVisible());
        EXPECT_EQ(testutil::internals(*editor).activeTab(), "SAMPLER");

        clickTab(folder.tab);
        const juce::Point<float> outside(2.0f, 2.0f);
        // The second way to close: a click near the drawer's top-left corner, sent straight to the
        // drawer, must close it and give SAMPLER back as well.
        folder.drawer->mouseDown(mousesim::event(*folder.drawer, outside, outside, false));
        EXPECT_FALSE(folder.drawer->isVisible());
        EXPECT_EQ(testutil::internals(*editor).activeTab(), "SAMPLER");
    }
}
} // namespace
