// The vault drawer inside the editor: a capture started in the drawer goes on after the editor closes and is
// written by the processor; opening the vault again lists it.

#include "MessagePump.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "editor/EditorTestAccess.h"
#include "editor/PluginEditor.h"
#include "editor/Snapshot.h"
#include "ui/Palette.h"
#include "vault/VaultDrawerTestSupport.h"

namespace
{
class VaultDrawerInEditor : public vaulttest::DrawerTest
{
};

TEST_F(VaultDrawerInEditor, ACaptureStartedInTheDrawerIsWrittenAfterTheEditorCloses)
{
    constexpr int kCapacity = 4096; // a short capture, so the buffer fills within a few blocks
    proc->captureCapacity = kCapacity;
    {
        std::unique_ptr<juce::AudioProcessorEditor> base(proc->createEditorIfNeeded());
        auto* editor = dynamic_cast<SordelEditor*>(base.get());
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(testutil::internals(*editor).vaultDrawer(), nullptr);
        editor->setVaultOpen(true);
        testutil::internals(*testutil::internals(*editor).vaultDrawer()).captureButton().onClick();
        EXPECT_TRUE(proc->vaultCapturing.load());
    } // the window closes while the capture runs

    juce::AudioBuffer<float> block(2, 512);
    for (int i = 0; i < 10; ++i)
    {
        block.clear();
        block.setSample(0, 0, 0.25f);
        vaulttest::process(*proc, block);
    }
    EXPECT_FALSE(proc->vaultCapturing.load()) << "the full buffer ended the capture";
    EXPECT_TRUE(proc->isVaultTimerRunning());
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs)); // no editor: the vault's writer writes the take
    proc->vaultTimerTick();                                           // and the processor's timer lists it
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    const auto file = proc->vaultCaptures().front().file;
    EXPECT_EQ(vaulttest::readWav(file).frames, kCapacity);

    // A new editor with the vault open lists the take and loads it when it is selected.
    std::unique_ptr<juce::AudioProcessorEditor> base(proc->createEditorIfNeeded());
    auto* editor = dynamic_cast<SordelEditor*>(base.get());
    ASSERT_NE(editor, nullptr);
    auto& drawer = *testutil::internals(*editor).vaultDrawer();
    EXPECT_EQ(drawer.getNumRows(), 1);
    testutil::internals(drawer).takeList().selectRow(0);
    EXPECT_EQ(drawer.getCurrentFile(), file);
    EXPECT_EQ(testutil::internals(drawer).loadedLength(), kCapacity);
}
TEST_F(VaultDrawerInEditor, TheOpenVaultStripLiesBelowThePanel)
{
    writeTake("kick loop.wav", vaulttest::sineTake(22050, kRate, 7.0, 0.8f), kRate, 20);
    std::unique_ptr<juce::AudioProcessorEditor> base(proc->createEditorIfNeeded());
    auto* editor = dynamic_cast<SordelEditor*>(base.get());
    ASSERT_NE(editor, nullptr);
    editor->setVaultOpen(true);
    auto& drawer = *testutil::internals(*editor).vaultDrawer();
    EXPECT_TRUE(drawer.isVisible());
    EXPECT_EQ(drawer.getBounds(), juce::Rectangle<int>(0, 652, 900, 252));
    testutil::internals(drawer).takeList().selectRow(0);
    ASSERT_GT(testutil::internals(drawer).loadedLength(), 0);

    const float scale = static_cast<float>(editor->getWidth()) / 900.0f;
    const auto image = snapshot::renderAndSave(*editor, "editor-vault-open");
    ASSERT_EQ(image.getHeight(), juce::roundToInt(904 * scale));
    const auto at = [scale](float x, float y)
    { return juce::Point<int>(juce::roundToInt(x * scale), juce::roundToInt(y * scale)); };
    const auto brass = at(450.0f, 652.5f);
    EXPECT_TRUE(snapshot::pixelNear(image, brass.x, brass.y, VtCol::knobBrass3, 24)) << "the strip's top edge";
    const auto zone = at(310.0f, 652.0f + 180.0f);
    EXPECT_TRUE(snapshot::pixelNear(image, zone.x, zone.y, juce::Colour(0xff161009), 12)) << "drag zone";
}
} // namespace
