/*
 * Exercises the plugin editor against a real processor whose settings live in a temporary home.
 * Each test builds the editor through the fixture's open(), which reads the "guiScaleUI" and
 * "vaultOpenUI" properties from the parameter state. The test then drives the editor by direct
 * mouse events, button clicks or explicit timerCallback() ticks, and reads its private parts
 * through testutil::internals. Tests that need a second editor destroy the first with
 * editor.reset() before calling open() again, and always destroy the editor before the processor.
 * The groups check window size and scale, layout, tabs and drawers, the tick that drains the
 * processor's atomics, presets, snapping, asynchronous menus, the vault strip, lifetime under a
 * running audio thread, and rendered snapshots.
 */
#include "editor/PluginEditor.h"
#include "MessagePump.h"
#include "TemporaryHome.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "editor/EditorTestAccess.h"
#include "editor/MouseSim.h"
#include "editor/Snapshot.h"
#include "editor/SordelCaseFile.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <memory>
#include <thread>

namespace
{
// The fit to the primary display that the editor uses when no scale was saved.
float displayFit()
{
    // Starts at 1 so that no display at all leaves the scale at 1. Otherwise the fit is the
    // smallest of 1 and the user area's two ratios after the margins. For a 1280 x 720 user area:
    // (1280 - 40) / 900 = 1.378 and (720 - 80) / 904 = 0.708, so the fit is 0.708. The height is
    // divided by 904, the canvas height with the vault open, so the fit is the same whether or not
    // the vault is open.
    float fit = 1.0f;
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        fit = std::min({1.0f, static_cast<float>(display->userArea.getWidth() - 40) / 900.0f,
                        static_cast<float>(display->userArea.getHeight() - 80) / 904.0f});
    // The min with 1 above already caps the fit, so only the lower bound can take effect here. A
    // tiny display giving 0.3 is raised to 0.5.
    return juce::jlimit(0.5f, 2.0f, fit);
}

// Members are built in declaration order: home first, then the processor, with no editor yet. The
// constructor body therefore runs after the temporary home exists.
class EditorTest : public ::testing::Test
{
protected:
    EditorTest()
    {
        // The help overlay is not part of these tests: mark it seen in the temporary home.
        CaseFileOverlay::markSeen(SordelCaseFile::caseId);
    }

    // The editor must go before the processor, which the members' reverse destruction order alone
    // would also give. Resetting it explicitly and then pumping lets messages it posted on the way
    // out run while the processor still exists.
    ~EditorTest() override
    {
        editor.reset();
        testpump::pumpMessages();
    }

    SordelEditor& open()
    {
        // createEditorIfNeeded hands back the processor's active editor when one exists. Tests
        // therefore reset the previous editor before opening again, so that each call builds a
        // fresh one. The fixture, not the processor, owns the result.
        editor.reset(dynamic_cast<SordelEditor*>(processor->createEditorIfNeeded()));
        return *editor;
    }

    // The parameter tree that carries the UI properties. Test
    // ScaleAndVaultSettingsTravelWithTheHostState shows they survive getStateInformation and
    // setStateInformation.
    juce::ValueTree& state() { return processor->parameters.state; }

    // Calls the editor's canvas handler directly, bypassing hit-testing. Positions are in canvas
    // units (900 wide), whatever the window scale.
    void clickCanvas(juce::Point<int> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto p = position.toFloat();
        testutil::internals(*editor).canvasMouseDown(
            mousesim::event(testutil::internals(*editor).canvas(), p, p, false, mods));
    }

    // Tabs are matched by their exact upper-case name. An unknown name fails the current test
    // instead of clicking nothing.
    void clickTab(const juce::String& name)
    {
        for (const auto& tab : testutil::internals(*editor).tabs())
            if (tab.name == name)
                return clickCanvas(tab.bounds.getCentre());
        FAIL() << "no tab " << name;
    }

    // Declared first so that it is constructed before the processor and destroyed after it.
    testutil::TemporaryHome home;
    std::unique_ptr<SordelProcessor> processor = std::make_unique<SordelProcessor>();
    // Stays empty until open(). It is reset before each reopen and before any replacement of the
    // processor.
    std::unique_ptr<SordelEditor> editor;
};

// ---------------------------------------------------------------------------------------------------------------
// Size and scale

struct ScaleCase
{
    // A value of zero or below makes the test remove the property instead of writing it.
    double savedScale; // 0: none saved
    bool vaultOpen;
    float expectedScale; // negative: the display fit
};

// Saved scales a little outside 0.5..2 are clamped: 0.45 opens at 0.5 and 2.3 at 2.0. Values
// further out, 0.3 and 2.6, are ignored, and the editor falls back to the display fit as if
// nothing were saved.
const ScaleCase kScaleCases[] = {
    {0.0, false, -1.0f}, {0.0, true, -1.0f},  {1.0, false, 1.0f}, {1.0, true, 1.0f},   {1.5, false, 1.5f},
    {1.5, true, 1.5f},   {0.45, false, 0.5f}, {2.3, false, 2.0f}, {0.3, false, -1.0f}, {2.6, true, -1.0f},
};

TEST_F(EditorTest, WindowSizeFollowsTheSavedScaleAndTheVaultState)
{
    for (const auto& c : kScaleCases)
    {
        SCOPED_TRACE(juce::String(c.savedScale) + (c.vaultOpen ? " open" : " closed"));
        // Both branches are needed because the state persists across loop iterations: a previous
        // case's scale would otherwise leak into a "none saved" case.
        if (c.savedScale > 0.0)
            state().setProperty("guiScaleUI", c.savedScale, nullptr);
        else
            state().removeProperty("guiScaleUI", nullptr);
        state().setProperty("vaultOpenUI", c.vaultOpen, nullptr);

        auto& ed = open();
        const float scale = c.expectedScale < 0.0f ? displayFit() : c.expectedScale;
        // 652 is the main panel alone; 904 adds the vault strip. For example, scale 1.5 with the
        // vault closed gives 1350 x 978.
        const int h = c.vaultOpen ? 904 : 652;
        EXPECT_EQ(ed.getWidth(), juce::roundToInt(900.0f * scale));
        EXPECT_EQ(ed.getHeight(), juce::roundToInt(static_cast<float>(h) * scale));
        // The canvas keeps its unscaled size. The scale reaches the screen only through the canvas
        // transform, so the window and the canvas differ by exactly canvasScale.
        EXPECT_EQ(testutil::internals(ed).canvas().getBounds(), juce::Rectangle<int>(0, 0, 900, h));
        EXPECT_NEAR(testutil::internals(ed).canvasScale(), static_cast<float>(ed.getWidth()) / 900.0f, 1.0e-6f);
        EXPECT_EQ(testutil::internals(ed).vaultDrawer()->isVisible(), c.vaultOpen);
        ASSERT_NE(ed.getConstrainer(), nullptr);
        // The constrainer follows the current height. Its minimum width 450 is 900 x 0.5, and its
        // maximum height 1808 is 904 x 2.0, the open-vault height at the largest scale.
        EXPECT_DOUBLE_EQ(ed.getConstrainer()->getFixedAspectRatio(), 900.0 / h);
        EXPECT_EQ(ed.getConstrainer()->getMinimumWidth(), 450);
        EXPECT_EQ(ed.getConstrainer()->getMaximumHeight(), 1808);
        // Destroys the editor so the next case's open() builds a new one that reads the newly
        // written properties.
        editor.reset();
    }
}

TEST_F(EditorTest, ResizingChangesOnlyTheScaleAndStoresIt)
{
    state().setProperty("guiScaleUI", 1.0, nullptr);
    auto& ed = open();
    const auto knobBounds = testutil::internals(ed).bitDepthKnob().getBounds();

    // 1350 x 978 is exactly 900 x 652 at scale 1.5, so the new scale is both shown and written to
    // "guiScaleUI".
    ed.setSize(1350, 978);
    EXPECT_FLOAT_EQ(testutil::internals(ed).canvasScale(), 1.5f);
    EXPECT_DOUBLE_EQ(static_cast<double>(state().getProperty("guiScaleUI")), 1.5);
    EXPECT_EQ(testutil::internals(ed).canvas().getBounds(), juce::Rectangle<int>(0, 0, 900, 652));
    EXPECT_TRUE(testutil::internals(ed).canvas().getTransform() == juce::AffineTransform::scale(1.5f));
    // Child widgets keep their canvas-unit bounds: resizing changes only the transform, never the
    // layout.
    EXPECT_EQ(testutil::internals(ed).bitDepthKnob().getBounds(), knobBounds);

    // A change below the tolerance writes nothing.
    state().setProperty("guiScaleUI", 1.5003, nullptr);
    // The width stays 1350, so the computed scale is 1.5. That is 0.0003 away from the stored
    // 1.5003, too little to trigger a write.
    ed.setSize(1350, 979);
    EXPECT_DOUBLE_EQ(static_cast<double>(state().getProperty("guiScaleUI")), 1.5003);
}

// Sizes a host or the user gives the window, and whether the scale they give is the one a new editor opens at.
enum class SizeSource
{
    direct,      // the host sets the bounds
    constrainer, // the host asks through the editor's constrainer, as JUCE's wrappers do
    corner,      // the user drags the resize corner to the request (through a point halfway when in steps)
};

struct ForcedSizeCase
{
    // Used as the SCOPED_TRACE label, so a failure names its case.
    const char* name;
    SizeSource source;
    juce::Rectangle<int> request;
    juce::Rectangle<int> result; // the window's size after the request
    double remembered;           // "guiScaleUI" afterwards; 1.5 was saved before
    bool inSteps = false;        // a corner drag passes a point halfway first
};

// 128 x 128 through the constrainer is clamped to the minimum width 450, and the aspect ratio
// gives 450 x 652 / 900 = 326. That clamp is not remembered. An exact request for 450 x 326,
// however, is remembered as 0.5. Direct bounds are shown as given, even off the aspect ratio, and
// are remembered only when both in range and on the aspect ratio: 720 x 522 gives 0.8. Corner
// drags are remembered even when clamped at either end.
const ForcedSizeCase kForcedSizes[] = {
    {"128 x 128 through the constrainer", SizeSource::constrainer, {0, 0, 128, 128}, {0, 0, 450, 326}, 1.5},
    {"128 x 128 set directly", SizeSource::direct, {0, 0, 128, 128}, {0, 0, 128, 128}, 1.5},
    {"too large through the constrainer", SizeSource::constrainer, {0, 0, 3000, 2200}, {0, 0, 1800, 1304}, 1.5},
    {"off the aspect, set directly", SizeSource::direct, {0, 0, 1000, 500}, {0, 0, 1000, 500}, 1.5},
    {"in range and aspect through the constrainer", SizeSource::constrainer, {0, 0, 1080, 782}, {0, 0, 1080, 782}, 1.2},
    {"in range, off the aspect, through the constrainer",
     SizeSource::constrainer,
     {0, 0, 1080, 700},
     {0, 0, 1080, 782},
     1.2},
    {"in range and aspect set directly", SizeSource::direct, {0, 0, 720, 522}, {0, 0, 720, 522}, 0.8},
    {"the smallest scale, asked for", SizeSource::constrainer, {0, 0, 450, 326}, {0, 0, 450, 326}, 0.5},
    {"the corner dragged within range", SizeSource::corner, {0, 0, 1080, 700}, {0, 0, 1080, 782}, 1.2},
    {"the corner dragged past the smallest size at once", SizeSource::corner, {0, 0, 200, 150}, {0, 0, 450, 326}, 0.5},
    {"the corner dragged past the smallest size in steps",
     SizeSource::corner,
     {0, 0, 200, 150},
     {0, 0, 450, 326},
     0.5,
     true},
    {"the corner dragged past the largest size at once",
     SizeSource::corner,
     {0, 0, 2600, 1900},
     {0, 0, 1800, 1304},
     2.0},
    {"the corner dragged past the largest size in steps",
     SizeSource::corner,
     {0, 0, 2600, 1900},
     {0, 0, 1800, 1304},
     2.0,
     true},
};

// Presses the editor's resize corner, drags it by the request's change of size (through the point halfway when in
// steps) and releases it, as the user does.
void dragCorner(SordelEditor& ed, juce::Rectangle<int> request, bool inSteps)
{
    // ASSERT_* only returns from this void helper. The calling test continues, though the failure
    // is recorded.
    ASSERT_NE(ed.resizableCorner, nullptr);
    juce::Component& corner = *ed.resizableCorner; // its mouse handlers are public on Component
    // The press point is in the corner's own coordinates. The drag points below are offsets from
    // it, so only the size change matters.
    const auto down = corner.getLocalBounds().toFloat().getCentre();
    // From the opening 1350 x 978 to a request of 1080 x 700, the change is (-270, -278).
    const juce::Point<float> change(static_cast<float>(request.getWidth() - ed.getWidth()),
                                    static_cast<float>(request.getHeight() - ed.getHeight()));
    corner.mouseDown(mousesim::event(corner, down, down, false));
    // The halfway point lets the constrainer see an intermediate size first. For 200 x 150 from
    // 1350 x 978 that is an offset of (-575, -414), already past the minimum, so clamping happens
    // twice within one gesture.
    if (inSteps)
        corner.mouseDrag(mousesim::event(corner, down + change * 0.5f, down, true));
    corner.mouseDrag(mousesim::event(corner, down + change, down, true));
    // Released with no buttons held, at the last drag point, as a real release would be.
    corner.mouseUp(mousesim::event(corner, down + change, down, true, juce::ModifierKeys()));
}

TEST_F(EditorTest, ForcedSizesAreShownButNotRemembered)
{
    for (const auto& c : kForcedSizes)
    {
        SCOPED_TRACE(c.name);
        // Every case starts from 1.5 with the vault closed, so the window is 1350 wide before the
        // request, as asserted below.
        state().setProperty("guiScaleUI", 1.5, nullptr);
        state().setProperty("vaultOpenUI", false, nullptr);
        auto& ed = open();
        ASSERT_EQ(ed.getWidth(), 1350);
        // Dispatches on the source. The constrainer path uses the constrainer's limits and aspect
        // ratio, while setBounds bypasses them.
        if (c.source == SizeSource::constrainer)
            ed.setBoundsConstrained(c.request);
        else if (c.source == SizeSource::direct)
            ed.setBounds(c.request);
        else
            dragCorner(ed, c.request, c.inSteps);
        // For "in range, off the aspect, through the constrainer", 1080 x 700 becomes 1080 x 782,
        // since 1080 x 652 / 900 = 782.4 rounds to 782.
        EXPECT_EQ(ed.getLocalBounds(), c.result);
        EXPECT_NEAR(testutil::internals(ed).canvasScale(), static_cast<float>(c.result.getWidth()) / 900.0f, 1.0e-6f)
            << "the window shows it";
        // Compares against 1.5 for forced sizes: the value saved before the request must survive.
        EXPECT_NEAR(static_cast<double>(state().getProperty("guiScaleUI")), c.remembered, 1.0e-6);

        // The next editor opens at the remembered scale.
        editor.reset();
        // A fresh editor proves what is remembered, independent of the one that was resized.
        auto& next = open();
        // With 1.2 remembered: 900 x 1.2 = 1080 and 652 x 1.2 = 782.4, rounded to 782.
        EXPECT_EQ(next.getWidth(), juce::roundToInt(900.0f * static_cast<float>(c.remembered)));
        EXPECT_EQ(next.getHeight(), juce::roundToInt(652.0f * static_cast<float>(c.remembered)));
        editor.reset();
    }
}

// After a drag of the corner, a host's forced size is again not remembered.
TEST_F(EditorTest, AForcedSizeAfterACornerDragIsNotRemembered)
{
    state().setProperty("guiScaleUI", 1.5, nullptr);
    auto& ed = open();
    // The drag stores 1.2 first, so the check below shows that a user drag leaves no lasting state
    // that lets a later host clamp be stored.
    dragCorner(ed, {0, 0, 1080, 782}, false);
    ASSERT_NEAR(static_cast<double>(state().getProperty("guiScaleUI")), 1.2, 1.0e-6);
    // The clamp still shows the minimum, 450 x 326, but "guiScaleUI" stays at the dragged 1.2.
    ed.setBoundsConstrained({0, 0, 128, 128});
    EXPECT_EQ(ed.getLocalBounds(), juce::Rectangle<int>(0, 0, 450, 326));
    EXPECT_NEAR(static_cast<double>(state().getProperty("guiScaleUI")), 1.2, 1.0e-6);
}

TEST_F(EditorTest, VaultStripOpensAndClosesTheWindowAtTheCurrentScale)
{
    state().setProperty("guiScaleUI", 1.5, nullptr);
    auto& ed = open();
    // At 1.5, opening grows the window to 904 x 1.5 = 1356. The strip occupies canvas rows 652 to
    // 904, a height of 252, below the unchanged main panel.
    ed.setVaultOpen(true);
    EXPECT_EQ(ed.getWidth(), 1350);
    EXPECT_EQ(ed.getHeight(), 1356);
    EXPECT_EQ(testutil::internals(ed).canvas().getHeight(), 904);
    EXPECT_TRUE(testutil::internals(ed).vaultDrawer()->isVisible());
    EXPECT_EQ(testutil::internals(ed).vaultDrawer()->getBounds(), juce::Rectangle<int>(0, 652, 900, 252));
    EXPECT_TRUE(static_cast<bool>(state().getProperty("vaultOpenUI")));
    EXPECT_DOUBLE_EQ(ed.getConstrainer()->getFixedAspectRatio(), 900.0 / 904.0);

    // Closing the strip must also stop any audition playing through the processor.
    processor->auditionPlaying.store(true);
    ed.setVaultOpen(false);
    EXPECT_FALSE(processor->auditionPlaying.load());
    // 652 x 1.5 = 978: the scale is kept across the toggle; only the height changes.
    EXPECT_EQ(ed.getHeight(), 978);
    EXPECT_FALSE(testutil::internals(ed).vaultDrawer()->isVisible());
    EXPECT_FALSE(static_cast<bool>(state().getProperty("vaultOpenUI")));

    // The state it already has: nothing at all, not even the property.
    state().setProperty("vaultOpenUI", true, nullptr);
    // The editor's own flag is already closed, so the stale "true" written directly into the state
    // is left as it is.
    ed.setVaultOpen(false);
    EXPECT_TRUE(static_cast<bool>(state().getProperty("vaultOpenUI")));
}

TEST_F(EditorTest, ScaleAndVaultSettingsTravelWithTheHostState)
{
    state().setProperty("guiScaleUI", 1.0, nullptr);
    {
        auto& ed = open();
        // Scale 1.5 is stored by the resize, and the menu result 1 turns the header animation off.
        ed.setSize(1350, 978);
        ed.setVaultOpen(true);
        testutil::internals(ed).headerMenuResult(1);
        editor.reset();
    }
    juce::MemoryBlock saved;
    // The serialised state includes the UI properties, so the fresh processor below learns them
    // only from this block.
    processor->getStateInformation(saved);

    // A new processor, so nothing from the first one can reach the editor except through the saved
    // block.
    processor = std::make_unique<SordelProcessor>();
    processor->setStateInformation(saved.getData(), static_cast<int>(saved.getSize()));
    auto& ed = open();
    EXPECT_TRUE(testutil::internals(ed).vaultOpen());
    EXPECT_TRUE(testutil::internals(ed).vaultDrawer()->isVisible());
    // 1350 x 1356 is scale 1.5 with the vault open, both restored.
    EXPECT_EQ(ed.getWidth(), 1350);
    EXPECT_EQ(ed.getHeight(), 1356);
    EXPECT_FALSE(testutil::internals(ed).headerAnimation().enabled);
}

// ---------------------------------------------------------------------------------------------------------------
// Layout

struct BoundsCase
{
    const char* name;
    // Returns the component to check from a given editor, so one table can serve any editor
    // instance.
    std::function<juce::Component&(SordelEditor&)> get;
    juce::Rectangle<int> panel; // in main-panel (or header) coordinates
    // True for main-panel widgets, which are shifted 40 units down on the canvas. Header items
    // keep their coordinates.
    bool moved;
};

TEST_F(EditorTest, MainPanelControlsSitFortyUnitsBelowTheirPanelCoordinates)
{
    const BoundsCase cases[] = {
        {"bitDepthKnob",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).bitDepthKnob(); },
         {10, 90, 82, 98},
         true},
        {"classicButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).classicButton(); },
         {16, 222, 162, 22},
         true},
        {"speedFader",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).speedFader(); },
         {210, 108, 128, 262},
         true},
        {"pitchReadout",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).pitchReadout(); },
         {386, 376, 62, 16},
         true},
        {"speedBlendSlider",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).speedBlendSlider(); },
         {212, 371, 22, 22},
         true},
        {"gridButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).gridButton(); },
         {214, 90, 48, 16},
         true},
        {"jitterScButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).jitterScButton(); },
         {200, 524, 128, 14},
         true},
        {"mixKnob",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).mixKnob(); },
         {618, 410, 80, 104},
         true},
        {"outputMeter",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).outputMeter(); },
         {798, 428, 86, 96},
         true},
        {"openVaultButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).openVaultButton(); },
         {526, 560, 168, 34},
         true},
        {"gainMatchButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).gainMatchButton(); },
         {622, 518, 154, 18},
         true},
        {"manualButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).manualButton(); },
         {582, 30, 88, 36},
         false},
        {"presetBox",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).presetBox(); },
         {680, 33, 128, 30},
         false},
        {"nextPresetButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).nextPresetButton(); },
         {848, 34, 28, 28},
         false},
        {"deltaButton",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).deltaButton(); },
         {756, 96, 56, 16},
         false},
        {"headerAnimation",
         [](SordelEditor& e) -> juce::Component& { return testutil::internals(e).headerAnimation(); },
         {0, 0, 900, 96},
         false},
    };
    // For example, bitDepthKnob at panel y 90 must sit at canvas y 130.
    auto& ed = open();
    // The second run follows a call to layoutCanvas(), so repeating the layout must give the same
    // bounds and must not accumulate the offset.
    for (int run = 0; run < 2; ++run)
    {
        for (const auto& c : cases)
        {
            const auto& component = c.get(ed);
            EXPECT_EQ(component.getParentComponent(), &testutil::internals(ed).canvas()) << c.name;
            EXPECT_EQ(component.getBounds(), c.panel.translated(0, c.moved ? 40 : 0)) << c.name << " run " << run;
        }
        testutil::internals(ed).layoutCanvas();
    }
    // Each effect drawer covers the whole 900 x 652 closed canvas. Its panel lies inside that
    // area, which is why a click at its corner counts as outside.
    for (auto* drawer : testutil::internals(ed).effectDrawers())
        EXPECT_EQ(drawer->getBounds(), juce::Rectangle<int>(0, 0, 900, 652));
    EXPECT_EQ(ed.getNumChildComponents(), 2); // the canvas and the resize corner
}

// Only each tab's x position is fixed here. The width comes from the tab's own width field, every
// tab is 18 high at y 96, and the last one, VAULT, must end at 704, making it 62 wide.
TEST_F(EditorTest, TabsLieSideBySideAcrossTheStrip)
{
    const std::pair<const char*, int> expected[] = {{"SAMPLER", 18},  {"NOISE", 115},      {"JITTER", 182},
                                                    {"FILTER", 253},  {"TONE", 320},       {"QUALITY", 377},
                                                    {"STUTTER", 462}, {"GATE/DELAY", 547}, {"VAULT", 642}};
    auto& ed = open();
    ASSERT_EQ(testutil::internals(ed).tabs().size(), std::size(expected));
    for (size_t i = 0; i < testutil::internals(ed).tabs().size(); ++i)
    {
        EXPECT_EQ(testutil::internals(ed).tabs()[i].name, expected[i].first);
        EXPECT_EQ(testutil::internals(ed).tabs()[i].bounds,
                  juce::Rectangle<int>(expected[i].second, 96, testutil::internals(ed).tabs()[i].width, 18));
    }
    EXPECT_EQ(testutil::internals(ed).tabs().back().bounds.getRight(), 704);
}

TEST_F(EditorTest, WidgetsAreBoundToTheirParametersWithTheirKnobSizes)
{
    // One row per knob: the knob, its parameter id in the processor, and the diamScale property
    // its slider must carry.
    auto& ed = open();
    const std::tuple<SordelKnob*, const char*, double> knobs[] = {
        {&testutil::internals(ed).bitDepthKnob(), "bitDepth", 0.88},
        {&testutil::internals(ed).mixKnob(), "mix", 0.98},
        {&testutil::internals(ed).driftKnob(), "machineDrift", 0.8}};
    for (const auto& [knob, id, diam] : knobs)
    {
        auto* param = processor->parameters.getParameter(id);
        // The value is set normalised, and the pump lets the attachment's update reach the slider.
        // The slider is compared in real units through convertFrom0to1, within 1e-3.
        param->setValueNotifyingHost(0.75f);
        testpump::pumpMessages();
        EXPECT_NEAR(knob->slider.getValue(), param->convertFrom0to1(0.75f), 1.0e-3) << id;
        EXPECT_DOUBLE_EQ(static_cast<double>(knob->slider.getProperties()["diamScale"]), diam) << id;
    }
    EXPECT_DOUBLE_EQ(static_cast<double>(testutil::internals(ed).speedBlendSlider().getProperties()["diamScale"]),
                     0.75);
    // The speed fader draws with the pitch-slider look-and-feel and the knobs with the square-knob
    // one. Tests below read both objects' images and fonts.
    EXPECT_EQ(&testutil::internals(ed).speedFader().getLookAndFeel(), &testutil::internals(ed).pitchSliderLAF());
    EXPECT_EQ(&testutil::internals(ed).bitDepthKnob().slider.getLookAndFeel(),
              &testutil::internals(ed).squareKnobLAF());
    EXPECT_EQ(testutil::internals(ed).manualButton().getName(), "MANUAL");
    // The manual button is identified by its name and shows no text of its own.
    EXPECT_TRUE(testutil::internals(ed).manualButton().getButtonText().isEmpty());
    // Preset box ids are 1-based, one per program; the preset test relies on id = program + 1.
    EXPECT_EQ(testutil::internals(ed).presetBox().getNumItems(), processor->getNumPrograms());
    EXPECT_FLOAT_EQ(testutil::internals(ed).squareKnobLAF().knobScale, 0.8f);
}

TEST_F(EditorTest, EmbeddedPicturesAreDecodedAndHandedToTheLooks)
{
    auto& ed = open();
    const std::tuple<const char*, const juce::Image*, int, int> pictures[] = {
        {"header art", &testutil::internals(ed).headerArt(), 1600, 171},
        {"evidence strip", &testutil::internals(ed).evidenceStrip(), 1508, 98},
        {"knob cap", &testutil::internals(ed).squareKnobLAF().knobImage, 360, 360},
        {"fader thumb", &testutil::internals(ed).pitchSliderLAF().thumbImage, 302, 368}};
    for (const auto& [name, image, w, h] : pictures)
    {
        // Each decoded image must be valid and have the stated pixel size, which catches a failed
        // or swapped decode.
        ASSERT_TRUE(image->isValid()) << name;
        EXPECT_EQ(image->getWidth(), w) << name;
        EXPECT_EQ(image->getHeight(), h) << name;
    }
    EXPECT_EQ(testutil::internals(ed).grainTexture().getWidth(), 200);
    EXPECT_EQ(testutil::internals(ed).grainTexture().getHeight(), 200);
}

TEST_F(EditorTest, PitchReadoutsShowTheirWholeText)
{
    auto& ed = open();
    for (auto* readout : {&testutil::internals(ed).speedReadout(), &testutil::internals(ed).pitchReadout()})
    {
        // The label font comes from the square-knob look-and-feel, the one that draws these
        // readouts.
        const auto font = testutil::internals(ed).squareKnobLAF().getLabelFont(*readout);
        // The usable width is the label's bounds minus its border.
        const auto area = readout->getBorderSize().subtractedFrom(readout->getLocalBounds());
        // Each string, squeezed as far as the label allows (width x minimum horizontal scale),
        // must still fit, so none of them is cut short with an ellipsis.
        for (const char* text : {"SPEED:  +0.00 st", "PITCH:  -12.00 st", "SPEED:  +24.00 st", "MINOR 2ND UP"})
            EXPECT_LE(font.getStringWidthFloat(text) * readout->getMinimumHorizontalScale(),
                      static_cast<float>(area.getWidth()))
                << text;
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Tabs and drawers

TEST_F(EditorTest, OpeningATabShowsOnlyItsDrawerAndClosingReturnsToSampler)
{
    auto& ed = open();
    // Pairs each drawer tab with the drawer it must show. SAMPLER has no drawer and VAULT toggles
    // the strip instead; both are checked separately.
    const std::pair<const char*, juce::Component*> drawerTabs[] = {
        {"NOISE", testutil::internals(ed).noiseDrawer().get()},
        {"JITTER", testutil::internals(ed).jitterDrawer().get()},
        {"FILTER", testutil::internals(ed).filterDrawer().get()},
        {"TONE", testutil::internals(ed).toneDrawer().get()},
        {"QUALITY", testutil::internals(ed).qualityDrawer().get()},
        {"STUTTER", testutil::internals(ed).stutterDrawer().get()},
        {"GATE/DELAY", testutil::internals(ed).gateDrawer().get()}};
    for (const auto& [name, drawer] : drawerTabs)
    {
        clickTab(name);
        EXPECT_EQ(testutil::internals(ed).activeTab(), name);
        // Exactly one drawer is visible at a time: opening a tab hides the one opened before.
        for (auto* other : testutil::internals(ed).effectDrawers())
            EXPECT_EQ(other->isVisible(), other == drawer) << name;
        // The drawer lies above the main-panel widgets once opened.
        EXPECT_EQ(testutil::internals(ed).canvas().getIndexOfChildComponent(drawer),
                  testutil::internals(ed).canvas().getNumChildComponents() - 1)
            << name;
    }

    // A click outside the open drawer's panel closes it, and the editor falls back to the main panel.
    const juce::Point<float> corner(2.0f, 2.0f);
    // (2, 2) is in the drawer's own coordinates, inside its full-canvas bounds but outside its
    // panel, so the drawer treats it as a click away from the panel.
    testutil::internals(ed).gateDrawer()->mouseDown(
        mousesim::event(*testutil::internals(ed).gateDrawer(), corner, corner, false));
    EXPECT_FALSE(testutil::internals(ed).gateDrawer()->isVisible());
    EXPECT_EQ(testutil::internals(ed).activeTab(), "SAMPLER");

    // Clicking SAMPLER is the other way back: it closes the open TONE drawer.
    clickTab("TONE");
    clickTab("SAMPLER");
    EXPECT_EQ(testutil::internals(ed).activeTab(), "SAMPLER");
    for (auto* drawer : testutil::internals(ed).effectDrawers())
        EXPECT_FALSE(drawer->isVisible());
}

TEST_F(EditorTest, VaultTabClosesTheDrawerAndTogglesTheStrip)
{
    auto& ed = open();
    clickTab("FILTER");
    // VAULT both closes the open FILTER drawer and opens the strip, leaving SAMPLER as the active
    // tab. The canvas grows to 904.
    clickTab("VAULT");
    EXPECT_EQ(testutil::internals(ed).activeTab(), "SAMPLER");
    EXPECT_FALSE(testutil::internals(ed).filterDrawer()->isVisible());
    EXPECT_TRUE(testutil::internals(ed).vaultOpen());
    EXPECT_EQ(testutil::internals(ed).canvas().getHeight(), 904);
    clickTab("VAULT");
    EXPECT_FALSE(testutil::internals(ed).vaultOpen());

    // triggerClick posts the click asynchronously in JUCE, so the pump is needed before the result
    // can be seen.
    testutil::internals(ed).openVaultButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_TRUE(testutil::internals(ed).vaultOpen());
    // The strip's own close button closes the vault as the tab does, and hides the drawer.
    testutil::internals(*testutil::internals(ed).vaultDrawer()).closeButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_FALSE(testutil::internals(ed).vaultOpen());
    EXPECT_FALSE(testutil::internals(ed).vaultDrawer()->isVisible());
}

TEST_F(EditorTest, ClicksOutsideTheTabsAndPopupClicksBelowTheHeader)
{
    auto& ed = open();
    // (300, 70) lies above the tab row, which starts at y 96. A right click there opens no tab and
    // no menu.
    clickCanvas({300, 70}, juce::ModifierKeys::rightButtonModifier); // no tab, no menu
    EXPECT_EQ(testutil::internals(ed).activeTab(), "SAMPLER");
    // A right click on a tab opens it just as a left click does.
    clickCanvas(testutil::internals(ed).tabs()[1].bounds.getCentre(), juce::ModifierKeys::rightButtonModifier);
    EXPECT_EQ(testutil::internals(ed).activeTab(), "NOISE");
    EXPECT_TRUE(testutil::internals(ed).noiseDrawer()->isVisible());
}

TEST_F(EditorTest, HoverTracksTheTabUnderTheMouse)
{
    auto& ed = open();
    const auto move = [&ed](juce::Point<int> p)
    {
        const auto f = p.toFloat();
        testutil::internals(ed).canvasMouseMove(mousesim::event(testutil::internals(ed).canvas(), f, f, false, {}));
    };
    // Tab 3 is FILTER. The centre of its bounds must be reported as hovered.
    move(testutil::internals(ed).tabs()[3].bounds.getCentre());
    EXPECT_EQ(testutil::internals(ed).hoveredTab(), 3);
    move({450, 300});
    EXPECT_EQ(testutil::internals(ed).hoveredTab(), -1);
    // The top-left corner counts as inside a tab, since a rectangle contains its own top-left
    // point.
    move(testutil::internals(ed).tabs()[8].bounds.getTopLeft());
    EXPECT_EQ(testutil::internals(ed).hoveredTab(), 8);
    // Leaving the canvas clears the hover, wherever the last move was.
    testutil::internals(ed).canvasMouseExit(mousesim::event(testutil::internals(ed).canvas(), {}, {}, false, {}));
    EXPECT_EQ(testutil::internals(ed).hoveredTab(), -1);
}

// ---------------------------------------------------------------------------------------------------------------
// The tick

TEST_F(EditorTest, TickTakesPeaksAndTheResetFlagWithAnExchange)
{
    auto& ed = open();
    // Levels are zeroed so the values read below come only from this tick.
    testutil::internals(ed).outputMeter().levels = {0.0f, 0.0f};
    processor->inputPeak.store(-0.5f);
    processor->outputPeakL.store(0.25f);
    processor->outputPeakR.store(0.75f);
    processor->dspWasReset.store(true);
    // One tick must take each stored peak and flag and leave zero or false behind, so peaks
    // arriving between ticks are neither lost nor counted twice.
    testutil::internals(ed).timerCallback();
    EXPECT_EQ(processor->inputPeak.load(), 0.0f);
    EXPECT_EQ(processor->outputPeakL.load(), 0.0f);
    EXPECT_EQ(processor->outputPeakR.load(), 0.0f);
    EXPECT_FALSE(processor->dspWasReset.load());
    // 0.5 and 0.75 are the levels this tick derives from the stored input and output peaks above.
    EXPECT_FLOAT_EQ(testutil::internals(ed).outputMeter().levels[0], 0.5f);
    EXPECT_FLOAT_EQ(testutil::internals(ed).outputMeter().levels[1], 0.75f);
    EXPECT_TRUE(testutil::internals(ed).safetyFlash());

    // Stored levels that are higher stay.
    processor->outputPeakL.store(0.1f);
    // A later tick with only a smaller left peak stored must not drop the right level, which was
    // 0.75, below 0.1.
    testutil::internals(ed).timerCallback();
    EXPECT_GE(testutil::internals(ed).outputMeter().levels[1], 0.1f);
}

TEST_F(EditorTest, SafetyLampHoldsForTwelveTicksAndRestartsOnAFurtherReset)
{
    auto& ed = open();
    // Counts ticks while the lamp is lit. The cap of 100 ends the loop if the lamp never goes
    // dark.
    const auto ticksUntilDark = [&ed]
    {
        int ticks = 0;
        while (testutil::internals(ed).safetyFlash() && ticks < 100)
        {
            testutil::internals(ed).timerCallback();
            ++ticks;
        }
        return ticks;
    };

    processor->dspWasReset.store(true);
    testutil::internals(ed).timerCallback();
    EXPECT_TRUE(testutil::internals(ed).safetyFlash());
    // The reset starts a hold of 12 ticks, and exactly 12 further ticks turn the lamp dark.
    EXPECT_EQ(testutil::internals(ed).safetyHoldTicks(), 12);
    EXPECT_EQ(ticksUntilDark(), 12);

    processor->dspWasReset.store(true);
    testutil::internals(ed).timerCallback();
    // Six ticks into a hold, a second reset must restart the count at 12 instead of adding to or
    // ignoring the remaining hold.
    for (int i = 0; i < 5; ++i)
        testutil::internals(ed).timerCallback();
    processor->dspWasReset.store(true);
    testutil::internals(ed).timerCallback();
    EXPECT_EQ(testutil::internals(ed).safetyHoldTicks(), 12);
    EXPECT_EQ(ticksUntilDark(), 12);
}

TEST_F(EditorTest, ToneNeedleFollowsTheOutputPeakOnlyWhileTheDrawerShows)
{
    // Pairs of right-channel peak and needle target. Both 0 and 0.01 land on -20, so -20 is the
    // needle's floor; full scale, 1.0, gives +3 and 0.1 gives 0.
    const std::pair<float, float> cases[] = {{0.0f, -20.0f}, {1.0f, 3.0f}, {0.1f, 0.0f}, {0.01f, -20.0f}};
    auto& ed = open();
    clickTab("TONE");
    for (const auto& [peak, target] : cases)
    {
        processor->outputPeakR.store(peak);
        testutil::internals(ed).timerCallback();
        EXPECT_NEAR(testutil::internals(ed).toneDrawer()->vuTarget, target, 1.0e-4f) << peak;
    }
    // With the TONE drawer hidden, a full-scale peak on the left must leave the target at the
    // resting -20.
    clickTab("SAMPLER");
    processor->outputPeakL.store(1.0f);
    testutil::internals(ed).timerCallback();
    EXPECT_NEAR(testutil::internals(ed).toneDrawer()->vuTarget, -20.0f, 1.0e-4f);
}

TEST_F(EditorTest, VaultLampRisesWhileCapturingAndFallsToRest)
{
    auto& ed = open();
    // While capturing, the header animation runs. After one tick the glow level is 0.25 and the
    // phase is 0.42.
    processor->vaultCapturing.store(true);
    testutil::internals(ed).timerCallback();
    EXPECT_TRUE(testutil::internals(ed).headerAnimation().active);
    EXPECT_FLOAT_EQ(testutil::internals(ed).vaultGlowLevel(), 0.25f);
    EXPECT_FLOAT_EQ(testutil::internals(ed).vaultGlowPhase(), 0.42f);
    // After 40 ticks the glow is nearly full, and the phase stays within one turn, at most 2π.
    for (int i = 0; i < 40; ++i)
        testutil::internals(ed).timerCallback();
    EXPECT_GT(testutil::internals(ed).vaultGlowLevel(), 0.99f);
    EXPECT_LE(testutil::internals(ed).vaultGlowPhase(), juce::MathConstants<float>::twoPi);

    processor->vaultCapturing.store(false);
    // Counts ticks until the glow is out. The cap of 100 keeps a lamp that never falls from
    // hanging the test; it must fall within 21 ticks.
    int ticks = 0;
    while (testutil::internals(ed).vaultGlowLevel() > 0.0f && ticks < 100)
    {
        testutil::internals(ed).timerCallback();
        ++ticks;
    }
    EXPECT_FALSE(testutil::internals(ed).headerAnimation().active);
    EXPECT_EQ(testutil::internals(ed).vaultGlowLevel(), 0.0f);
    EXPECT_LE(ticks, 21);
    // Once the lamp is at rest the phase stops advancing, so a further tick leaves it unchanged.
    const float phase = testutil::internals(ed).vaultGlowPhase();
    testutil::internals(ed).timerCallback();
    EXPECT_EQ(testutil::internals(ed).vaultGlowPhase(), phase);
}

// ---------------------------------------------------------------------------------------------------------------
// Presets, snapping, gate arming

TEST_F(EditorTest, PresetArrowsWrapAndTheBoxFollowsTheHostWithoutNotifying)
{
    auto& ed = open();
    const int n = processor->getNumPrograms();
    ASSERT_GT(n, 1);
    int changes = 0;
    // Wraps the box's own handler so its behaviour is kept while every notification it receives is
    // counted.
    auto previous = testutil::internals(ed).presetBox().onChange;
    testutil::internals(ed).presetBox().onChange = [&]
    {
        ++changes;
        previous();
    };

    processor->setCurrentProgram(0);
    // Back from program 0 wraps to the last program, n - 1, whose box id is n.
    testutil::internals(ed).prevPresetButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_EQ(processor->getCurrentProgram(), n - 1);
    EXPECT_EQ(testutil::internals(ed).presetBox().getSelectedId(), n);
    // Forward from the last program wraps to 0, box id 1.
    testutil::internals(ed).nextPresetButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_EQ(processor->getCurrentProgram(), 0);
    EXPECT_EQ(testutil::internals(ed).presetBox().getSelectedId(), 1);

    // A program change made outside the editor reaches the box on the next tick, as id 4 for
    // program 3, without firing onChange; changes stays 0.
    processor->setCurrentProgram(3);
    testutil::internals(ed).timerCallback();
    testpump::pumpMessages();
    EXPECT_EQ(testutil::internals(ed).presetBox().getSelectedId(), 4);
    EXPECT_EQ(changes, 0);

    // A selection in the box itself, id 6, must select program 5 and notify exactly once.
    testutil::internals(ed).presetBox().setSelectedId(6, juce::sendNotificationSync);
    EXPECT_EQ(processor->getCurrentProgram(), 5);
    EXPECT_EQ(changes, 1);
}

TEST_F(EditorTest, SnapButtonsSwitchTheFadersPoints)
{
    auto& ed = open();
    const auto ratio = SnapSlider::speedRatioPoints();
    const auto musical = SnapSlider::musicalPoints();
    const auto pointsEqual =
        [](const std::vector<SnapSlider::SnapPoint>& a, const std::vector<SnapSlider::SnapPoint>& b)
    {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                                  [](const auto& x, const auto& y)
                                                  { return x.semitones == y.semitones && x.label == y.label; });
    };

    // The mus button turns snapping on with the musical points and switches the readout to
    // interval names.
    testutil::internals(ed).musButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_TRUE(testutil::internals(ed).speedFader().snapEnabled);
    EXPECT_TRUE(pointsEqual(testutil::internals(ed).speedFader().points, musical));
    EXPECT_TRUE(testutil::internals(ed).speedReadout().useIntervalNames());

    // The grid button turns mus off and snaps to the speed-ratio points, with numeric readouts.
    testutil::internals(ed).gridButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_FALSE(testutil::internals(ed).musButton().getToggleState());
    EXPECT_TRUE(testutil::internals(ed).speedFader().snapEnabled);
    EXPECT_TRUE(pointsEqual(testutil::internals(ed).speedFader().points, ratio));
    EXPECT_FALSE(testutil::internals(ed).speedReadout().useIntervalNames());

    // A second grid click turns snapping off but leaves the ratio points in place.
    testutil::internals(ed).gridButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_FALSE(testutil::internals(ed).speedFader().snapEnabled);
    EXPECT_TRUE(pointsEqual(testutil::internals(ed).speedFader().points, ratio));

    EXPECT_FALSE(testutil::internals(ed).pitchReadout().useIntervalNames());
    // The pitch fader has its own musical button and readout, separate from the speed fader's.
    testutil::internals(ed).musicalButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_TRUE(testutil::internals(ed).pitchFader().snapEnabled);
    EXPECT_TRUE(testutil::internals(ed).pitchReadout().useIntervalNames());
    EXPECT_TRUE(pointsEqual(testutil::internals(ed).pitchFader().points, musical));
}

TEST_F(EditorTest, ClassicAndZeroButtonsSetTheirParameters)
{
    auto& ed = open();
    testutil::internals(ed).classicButton().triggerClick();
    testpump::pumpMessages();
    // The classic button sets two parameters at once: bit depth 12 and sample rate 26040.
    EXPECT_NEAR(processor->parameters.getRawParameterValue("bitDepth")->load(), 12.0f, 1.0e-3f);
    EXPECT_NEAR(processor->parameters.getRawParameterValue("sampleRate")->load(), 26040.0f, 1.0f);

    // The fader is first moved to 7 so the zero button has something to reset.
    testutil::internals(ed).speedFader().setValue(7.0, juce::sendNotificationSync);
    testutil::internals(ed).speedZeroButton().triggerClick();
    testpump::pumpMessages();
    EXPECT_NEAR(processor->parameters.getRawParameterValue("samplerSpeed")->load(), 0.0f, 1.0e-4f);

    setParamValue(processor->parameters, "noSuchParameter", 1.0f); // does nothing
}

struct ArmCase
{
    float thresholdDb;
    bool expectAuto;
};

TEST_F(EditorTest, SidechainSwitchesArmTheGateAndTheAutomaticThresholdAtTheFloor)
{
    // Thresholds at -79.5 and -80 turn the automatic threshold on; -79.4 does not. The gate itself
    // is enabled in every case.
    const ArmCase cases[] = {{-79.5f, true}, {-79.4f, false}, {-80.0f, true}};
    for (const auto& c : cases)
    {
        // A fresh processor for each case, so one case's gate parameters never carry into the
        // next.
        processor = std::make_unique<SordelProcessor>();
        auto& ed = open();
        setParamValue(processor->parameters, "gateThreshold", c.thresholdDb);
        // Called directly, as the sidechain switch would call it.
        testutil::internals(ed).sidechainTurnedOn();
        EXPECT_EQ(processor->parameters.getRawParameterValue("gateEnable")->load(), 1.0f) << c.thresholdDb;
        EXPECT_EQ(processor->parameters.getRawParameterValue("gateAutoThresh")->load() > 0.5f, c.expectAuto)
            << c.thresholdDb;
        // The editor is destroyed here because the next iteration replaces the processor, and the
        // editor must never outlive it.
        editor.reset();
    }
}

// ---------------------------------------------------------------------------------------------------------------
// Asynchronous menus

TEST_F(EditorTest, HeaderMenuResultTogglesTheAnimationAndIsDroppedOnceTheEditorHasClosed)
{
    auto& ed = open();
    // The callback is taken as a standalone function, as an asynchronous menu would hold it, so it
    // can still be called after the editor is gone.
    auto callback = testutil::internals(ed).headerMenuCallback();
    // Result 0 enables the animation without writing "headerAnim"; result 1 disables it and writes
    // false.
    callback(0);
    EXPECT_TRUE(testutil::internals(ed).headerAnimation().enabled);
    EXPECT_FALSE(state().hasProperty("headerAnim"));
    callback(1);
    EXPECT_FALSE(testutil::internals(ed).headerAnimation().enabled);
    EXPECT_FALSE(static_cast<bool>(state().getProperty("headerAnim")));

    auto late = testutil::internals(ed).headerMenuCallback();
    editor.reset();
    // The property is already false, so this confirms that the late call runs without an editor
    // and writes nothing.
    late(1); // reaches no editor
    EXPECT_FALSE(static_cast<bool>(state().getProperty("headerAnim")));
}

// ---------------------------------------------------------------------------------------------------------------
// The vault strip's reselection

juce::File writeTake(const juce::File& folder, const juce::String& name, juce::Time modified)
{
    // Each take is 0.1 s of stereo silence, 4800 frames at 48 kHz in 24 bits, which is enough for
    // the vault to list it.
    auto file = folder.getChildFile(name + ".wav");
    {
        juce::WavAudioFormat wav;
        // If the writer cannot be created, the stream is still the caller's, so it is deleted here
        // and an empty File is returned.
        auto* stream = new juce::FileOutputStream(file);
        std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(stream, 48000.0, 2, 24, {}, 0));
        if (writer == nullptr)
        {
            delete stream;
            return {};
        }
        juce::AudioBuffer<float> buffer(2, 4800);
        buffer.clear();
        writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
    }
    file.setLastModificationTime(modified);
    return file;
}

TEST_F(EditorTest, ReopeningTheVaultReselectsTheTakeByItsFile)
{
    // take_a is ten minutes old and take_b five minutes old, so take_b is newer and heads the list
    // after the rescan.
    const auto folder = processor->vaultCapturesDir();
    ASSERT_TRUE(folder.createDirectory());
    const auto now = juce::Time::getCurrentTime();
    const auto older = writeTake(folder, "take_a", now - juce::RelativeTime::minutes(10));
    const auto selected = writeTake(folder, "take_b", now - juce::RelativeTime::minutes(5));
    processor->vaultRescanFromDisk();
    ASSERT_EQ(processor->vaultCaptures().size(), 2u);

    auto& ed = open();
    auto& list = testutil::internals(*testutil::internals(ed).vaultDrawer()).takeList();
    list.updateContent();
    list.selectRow(0); // take_b, the newest
    ASSERT_EQ(processor->vaultCaptures()[0].file, selected);

    // An edit of the selected take, made in the drawer and not written yet.
    ASSERT_GT(testutil::internals(*testutil::internals(ed).vaultDrawer()).loadedLength(), 0);
    // Box id 4 is the curve value 3 (ids are value + 1). The edit is pending and not yet written
    // to the file.
    testutil::internals(*testutil::internals(ed).vaultDrawer())
        .fadeInCurveBox()
        .setSelectedId(4, juce::sendNotificationSync);

    // A take that appears while the strip is closed goes to the head of the list.
    writeTake(folder, "take_c", now);
    // take_c, stamped now, moves take_b to row 1. The strip must follow take_b by its file, not
    // stay on row 0.
    ed.setVaultOpen(true);
    ASSERT_EQ(processor->vaultCaptures().size(), 3u);
    ASSERT_GE(list.getSelectedRow(), 0);
    const auto& reselected = processor->vaultCaptures()[static_cast<size_t>(list.getSelectedRow())];
    EXPECT_EQ(reselected.file, selected);
    EXPECT_EQ(list.getSelectedRow(), 1);
    EXPECT_EQ(reselected.fadeInCurve, 3) << "the pending edit was written before the rescan read the folder";

    // The selected take gone from the disk: nothing is selected and the loaded take is cleared.
    ed.setVaultOpen(false);
    ASSERT_TRUE(selected.deleteFile());
    // Reopening after take_b was deleted finds no match, so nothing is selected and the loaded
    // take length drops to 0.
    ed.setVaultOpen(true);
    EXPECT_EQ(list.getSelectedRow(), -1);
    EXPECT_EQ(testutil::internals(*testutil::internals(ed).vaultDrawer()).loadedLength(), 0);
    // The older take only sets the list order; it is never checked.
    juce::ignoreUnused(older);
}

TEST_F(EditorTest, OpeningTheVaultDuringACaptureOnlyShowsTheStrip)
{
    auto& ed = open();
    // A marker length: if opening the strip reloaded or rescanned the takes during the capture,
    // the 99 would change.
    testutil::internals(*testutil::internals(ed).vaultDrawer()).loadedLength() = 99;
    processor->vaultCapturing.store(true);
    ed.setVaultOpen(true);
    EXPECT_TRUE(testutil::internals(ed).vaultDrawer()->isVisible());
    EXPECT_EQ(testutil::internals(ed).canvas().getHeight(), 904);
    EXPECT_EQ(testutil::internals(*testutil::internals(ed).vaultDrawer()).loadedLength(), 99);
    // The flag is cleared so later ticks in teardown do not see a capture in progress.
    processor->vaultCapturing.store(false);
}

// ---------------------------------------------------------------------------------------------------------------
// Lifetime

TEST_F(EditorTest, OpeningAndClosingWhileAudioRunsAndDestroyingTheProcessorAfterwardsAreSafe)
{
    // Prepares the processor for 256-sample blocks at 48 kHz so processBlock can run on the thread
    // below.
    processor->prepareToPlay(48000.0, 256);
    std::atomic<bool> running{true};
    std::atomic<int> blocks{0};
    // Feeds seeded noise, seed 7, block after block until told to stop, so editors are opened and
    // closed while processing runs.
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, 256);
            juce::MidiBuffer midi;
            juce::Random random(7);
            while (running.load())
            {
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < buffer.getNumSamples(); ++i)
                        buffer.setSample(ch, i, random.nextFloat() * 2.0f - 1.0f);
                processor->processBlock(buffer, midi);
                blocks.fetch_add(1);
            }
        });

    // Twelve rounds: each opens an editor, ticks it three times, toggles the vault in rounds 1, 4,
    // 7 and 10, renders a snapshot at 0.25 and destroys the editor.
    for (int round = 0; round < 12; ++round)
    {
        auto& ed = open();
        for (int tick = 0; tick < 3; ++tick)
            testutil::internals(ed).timerCallback();
        if (round % 3 == 1)
            ed.setVaultOpen(!testutil::internals(ed).vaultOpen());
        testpump::pumpMessages();
        snapshot::render(ed, 0.25f);
        editor.reset();
    }
    // Waits until at least 20 blocks have run, so the audio thread is known to have been active
    // before it is stopped.
    while (blocks.load() < 20)
        std::this_thread::yield();
    running.store(false);
    audio.join();
    // Every editor was destroyed, so the processor must have no active editor left.
    EXPECT_EQ(processor->getActiveEditor(), nullptr);

    // Opens an editor, destroys it, then destroys the processor, in that order.
    open();
    editor.reset();
    processor.reset();
}

// ---------------------------------------------------------------------------------------------------------------
// Snapshot

TEST_F(EditorTest, SnapshotShowsTheActiveTabAndTheSafetyLamp)
{
    state().setProperty("guiScaleUI", 1.0, nullptr);
    auto& ed = open();
    // Rendered at scale 1, so the picture's pixels match canvas units: 900 x 652.
    auto dark = snapshot::renderAndSave(ed, "editor-scale1");
    ASSERT_EQ(dark.getWidth(), 900);
    ASSERT_EQ(dark.getHeight(), 652);

    const auto& sampler = testutil::internals(ed).tabs()[0].bounds;
    const auto& noise = testutil::internals(ed).tabs()[1].bounds;
    const int midY = sampler.getCentreY();
    const auto activeTab = dark.getPixelAt(sampler.getX() + 4, midY);
    // The active SAMPLER tab must be brighter by more than 60 than the inactive NOISE tab at the
    // same row, and warm in colour: red above green, green above blue.
    EXPECT_GT(snapshot::brightness(dark, sampler.getX() + 4, midY),
              snapshot::brightness(dark, noise.getX() + 4, midY) + 60.0f);
    EXPECT_GT(activeTab.getRed(), activeTab.getGreen());
    EXPECT_GT(activeTab.getGreen(), activeTab.getBlue());
    EXPECT_TRUE(snapshot::pixelNear(dark, noise.getX() + 4, midY, juce::Colour(0xff181109), 12));
    // The lamp pixel at (884, 103) must be near its dark colour before any reset.
    EXPECT_TRUE(snapshot::pixelNear(dark, 884, 103, juce::Colour(0xff20402c), 16));

    processor->dspWasReset.store(true);
    // A reset flag and one tick light the lamp before the next picture.
    testutil::internals(ed).timerCallback();
    clickTab("NOISE");
    clickTab("SAMPLER");
    auto lit = snapshot::renderAndSave(ed, "editor-scale1-safety-lit");
    // The same pixel must now be near the lit colour.
    EXPECT_TRUE(snapshot::pixelNear(lit, 884, 103, juce::Colour(0xffff3020), 16));

    ed.setVaultOpen(true);
    auto open904 = snapshot::renderAndSave(ed, "editor-scale1-vault-open");
    EXPECT_EQ(open904.getHeight(), 904);
    const auto& vaultTab = testutil::internals(ed).tabs()[8].bounds;
    // With the strip open, the VAULT tab is drawn as bright as an active tab, more than 60 above
    // NOISE.
    EXPECT_GT(snapshot::brightness(open904, vaultTab.getX() + 4, midY),
              snapshot::brightness(open904, noise.getX() + 4, midY) + 60.0f);
}
} // namespace
