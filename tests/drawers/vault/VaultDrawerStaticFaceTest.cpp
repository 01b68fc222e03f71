// The vault strip's kept face: painting the open strip from it gives the pixels of painting everything, in the
// whole window at every scale, with what changes over it (the take list, the waveform, the lamp, the status word,
// the message line) painted afresh; it is kept between paints, made anew for a new size and let go when the strip
// is hidden.

#include "drawers/DrawerStaticLayer.h"
#include "drawers/vault/VaultDrawerTestAccess.h"

#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/Snapshot.h"
#include "editor/SordelCaseFile.h"
#include "vault/VaultDrawerTestSupport.h"

#include <functional>
#include <memory>

namespace
{
::testing::AssertionResult samePixels(const juce::Image& everything, const juce::Image& layered)
{
    // Sizes are compared first because the pixel loop below reads the layered image at the other
    // image's coordinates.
    if (everything.getBounds() != layered.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";
    // The count covers every differing pixel, so the failure message gives the total as well as
    // the first place they part, with both colours at that point.
    int count = 0;
    juce::Point<int> first;
    for (int y = 0; y < everything.getHeight(); ++y)
        for (int x = 0; x < everything.getWidth(); ++x)
            if (everything.getPixelAt(x, y) != layered.getPixelAt(x, y) && count++ == 0)
                first = {x, y};
    if (count == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << count << " pixels differ, the first at " << first.toString() << ": "
                                         << everything.getPixelAt(first.x, first.y).toDisplayString(true)
                                         << " painted, " << layered.getPixelAt(first.x, first.y).toDisplayString(true)
                                         << " from the layer";
}

// Lifting proc to public lets the lambdas in Shown and Change reach the processor through the
// fixture they are handed.
class VaultStaticFace : public vaulttest::DrawerTest
{
public:
    using DrawerTest::proc;

    void writeTwoTakes()
    {
        writeTake("kick loop.wav", vaulttest::sineTake(22050, kRate, 7.0, 0.8f), kRate, 20);
        writeTake("vocal.wav", vaulttest::sineTake(8820, kRate, 2.0, 0.3f), kRate, 30);
    }

protected:
    void SetUp() override
    {
        DrawerTest::SetUp();
        CaseFileOverlay::markSeen(SordelCaseFile::caseId);
    }
    void TearDown() override
    {
        // The editor is closed before the base TearDown so that the processor is told of its
        // editor's deletion while it still exists.
        closeEditor();
        DrawerTest::TearDown();
    }

    // Any editor from an earlier case is closed first; the scale is written to the state before
    // createEditorIfNeeded, so the new window opens at that scale.
    VaultDrawer& openVault(double scale)
    {
        closeEditor();
        proc->parameters.state.setProperty("guiScaleUI", scale, nullptr);
        editor.reset(dynamic_cast<SordelEditor*>(proc->createEditorIfNeeded()));
        EXPECT_NE(editor, nullptr);
        editor->setVaultOpen(true);
        return *testutil::internals(*editor).vaultDrawer();
    }

    void closeEditor()
    {
        // editorBeingDeleted is called while the editor is still alive, then the pointer is
        // released.
        if (editor != nullptr)
            proc->editorBeingDeleted(editor.get());
        editor.reset();
    }

    // The whole window painted with the strip's layer turned off, then from the layer.
    struct Renders
    {
        juce::Image everything, layered;
    };
    // The reference is painted with the layer off; the layered render comes last, so the layer is
    // left enabled and holds the image that later checks of image() and builds inspect.
    Renders renderBothWays(VaultDrawer& strip, const juce::String& name)
    {
        auto& layer = DrawerStaticLayer::of(strip);
        layer.enabled = false;
        Renders r;
        r.everything = snapshot::render(*editor);
        layer.enabled = true;
        r.layered = snapshot::renderAndSave(*editor, "vault-static-face-" + name);
        return r;
    }

    std::unique_ptr<SordelEditor> editor;
};

// What the strip shows, set up before the window opens (takes on disk) and after it has opened (the strip).
struct Shown
{
    const char* name;
    std::function<void(VaultStaticFace&)> beforeOpening;
    std::function<void(VaultStaticFace&, VaultDrawer&)> afterOpening;
};

void withTwoTakes(VaultStaticFace& t) { t.writeTwoTakes(); }

TEST_F(VaultStaticFace, TheOpenStripAtEveryScaleGivesThePixelsOfPaintingEverything)
{
    // Four faces: a loaded take trimmed to 0.2–0.8, an empty list, a live capture of one second of
    // sine copied into both channels, and a notice on the message line.
    const Shown shown[] = {
        {"loaded-take", withTwoTakes,
         [](VaultStaticFace&, VaultDrawer& d)
         {
             testutil::internals(d).takeList().selectRow(0);
             testutil::internals(d).waveform().regionStart = 0.2f;
             testutil::internals(d).waveform().regionEnd = 0.8f;
             d.pushRegion();
         }},
        {"empty-list", [](VaultStaticFace&) {}, [](VaultStaticFace&, VaultDrawer&) {}},
        {"capturing", withTwoTakes,
         [](VaultStaticFace& t, VaultDrawer& d)
         {
             ASSERT_TRUE(t.proc->vaultStartCapture());
             const auto wave = vaulttest::sineTake(44100, 44100.0, 4.0, 0.7f);
             t.proc->captureBuffer.copyFrom(0, 0, wave, 0, 0, 44100);
             t.proc->captureBuffer.copyFrom(1, 0, wave, 0, 0, 44100);
             // With 44100 samples marked as captured, the strip's timerCallback switches the
             // waveform to the live capture, which the next line asserts.
             t.proc->capturedSamples = 44100;
             d.timerCallback();
             ASSERT_TRUE(testutil::internals(d).waveform().live);
         }},
        {"message", withTwoTakes,
         [](VaultStaticFace&, VaultDrawer& d)
         { testutil::internals(d).notice() = "Could not write kick loop.wav: disk full"; }},
    };
    // Twelve renders in all, three scales by four faces, each named like "capturing-1.5" for its
    // trace and saved image.
    for (const double scale : {1.0, 1.5, 2.0})
        for (const auto& s : shown)
        {
            const auto name = juce::String(s.name) + "-" + juce::String(scale, 1);
            SCOPED_TRACE(name);
            // A fresh processor and an empty captures folder for each.
            closeEditor();
            proc = vaulttest::preparedProcessor(kRate);
            // Leftover takes are deleted so each face starts from an empty captures folder on its
            // fresh processor.
            for (const auto& file : captures().findChildFiles(juce::File::findFiles, false, "*.wav"))
                file.deleteFile();
            s.beforeOpening(*this);
            auto& strip = openVault(scale);
            s.afterOpening(*this, strip);
            const auto r = renderBothWays(strip, name);
            const auto& layer = DrawerStaticLayer::of(strip);
            ASSERT_TRUE(layer.image().isValid());
            // The layer is the strip's 900 by 252 area at the window's scale: at 1.5 that is 1350
            // by 378.
            EXPECT_EQ(layer.image().getWidth(), juce::roundToInt(900.0 * scale));
            EXPECT_EQ(layer.image().getHeight(), juce::roundToInt(252.0 * scale));
            EXPECT_TRUE(samePixels(r.everything, r.layered));
        }
}

TEST_F(VaultStaticFace, WhatChangesOverTheFaceShowsWithoutMakingItAnew)
{
    writeTwoTakes();
    auto& strip = openVault(1.5);
    auto& layer = DrawerStaticLayer::of(strip);
    struct Change
    {
        const char* name;
        std::function<void(VaultStaticFace&, VaultDrawer&)> apply;
    };
    const Change changes[] = {
        {"take-selected", [](VaultStaticFace&, VaultDrawer& d) { testutil::internals(d).takeList().selectRow(1); }},
        {"region",
         [](VaultStaticFace&, VaultDrawer& d)
         {
             testutil::internals(d).waveform().regionStart = 0.3f;
             d.pushRegion();
         }},
        {"playhead", [](VaultStaticFace&, VaultDrawer& d) { testutil::internals(d).waveform().playhead = 0.5f; }},
        {"message",
         [](VaultStaticFace&, VaultDrawer& d) { testutil::internals(d).notice() = "Could not rename vocal.wav"; }},
        {"capture",
         [](VaultStaticFace& t, VaultDrawer& d)
         {
             ASSERT_TRUE(t.proc->vaultStartCapture());
             d.timerCallback();
         }},
    };
    // This first render builds the layer, and builds is read afterwards, so the loop counts only
    // rebuilds caused by the changes.
    snapshot::render(*editor);
    const int builds = layer.builds;
    for (const auto& c : changes)
    {
        SCOPED_TRACE(c.name);
        const auto before = snapshot::render(*editor);
        c.apply(*this, strip);
        const auto r = renderBothWays(strip, juce::String("change-") + c.name);
        // Both checks are needed: the first shows that the change reached the screen, and the
        // second that painting it over the kept layer matches painting everything.
        EXPECT_FALSE(samePixels(before, r.layered)) << "the change shows";
        EXPECT_TRUE(samePixels(r.everything, r.layered));
    }
    EXPECT_EQ(layer.builds, builds) << "kept between paints";

    // A new size: the layer is made at the window's new pixel size.
    editor->setSize(1800, 1808);
    const auto larger = renderBothWays(strip, "resized-2.0");
    EXPECT_EQ(layer.builds, builds + 1);
    EXPECT_EQ(layer.image().getWidth(), 1800);
    EXPECT_TRUE(samePixels(larger.everything, larger.layered));

    // Once the strip is closed its layer image must be invalid, so a hidden strip holds no pixels.
    editor->setVaultOpen(false);
    EXPECT_FALSE(layer.image().isValid()) << "a hidden strip keeps no layer";
}
} // namespace
