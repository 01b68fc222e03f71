// The vault drawer's take operations on a temporary vault folder: loading (fitted to the processor's rate),
// trimmed export, rename, Trash, list refresh, the edits file, the drag file, the buttons and the write timer,
// and the rules that every operation acts on the take it was started on.

#include "MessagePump.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "dsp/FadeCurve.h"
#include "vault/VaultDrawerTestSupport.h"

namespace
{
using vaulttest::DrawerTest;
using vaulttest::rampTake;
using vaulttest::readWav;

class VaultDrawerOps : public DrawerTest
{
};

TEST_F(VaultDrawerOps, LoadingFitsTheTakeToTheProcessorRate)
{
    struct Case
    {
        const char* what;
        double takeRate, processorRate;
        int frames, expectedLength;
        double expectedRate;
    };
    const Case cases[] = {{"48 kHz take at 44.1 kHz", 48000.0, 44100.0, 4800, 4410, 44100.0},
                          {"take at the processor's rate", 44100.0, 44100.0, 4410, 4410, 44100.0},
                          {"processor not prepared yet", 48000.0, 0.0, 4800, 4800, 48000.0},
                          {"22.05 kHz take at 44.1 kHz", 22050.0, 44100.0, 1000, 2000, 44100.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        proc = c.processorRate > 0.0 ? vaulttest::preparedProcessor(c.processorRate) : testutil::makeProcessor();
        captures().deleteRecursively();
        writeTake("take.wav", rampTake(2, c.frames), c.takeRate, 10);
        makeDrawer();
        select(0);
        EXPECT_EQ(testutil::internals(*drawer).loadedLength(), c.expectedLength);
        EXPECT_DOUBLE_EQ(testutil::internals(*drawer).loadedSampleRate(), c.expectedRate);
        EXPECT_EQ(testutil::internals(*drawer).waveform().source, &testutil::internals(*drawer).loadedBuffer());
        EXPECT_EQ(testutil::internals(*drawer).waveform().numSamples, c.expectedLength);
        EXPECT_EQ(testutil::internals(*drawer).nameField().getText(), "take");
    }
}

// Fault mended: after the host changes its sample rate the processor drops the audition; the drawer loads the
// take again fitted to the new rate (not the buffer fitted to the old one), so it plays at its pitch.
TEST_F(VaultDrawerOps, AfterARateChangeTheTakeAuditionsAtItsPitch)
{
    writeTake("sine.wav", vaulttest::sineTake(4800, 48000.0, 1000.0), 48000.0, 10);
    makeDrawer();
    select(0);
    ASSERT_EQ(testutil::internals(*drawer).loadedLength(), 4410);
    EXPECT_NEAR(vaulttest::measuredHz(proc->auditionBuffer, 0, 4410, 44100.0), 1000.0, 5.0);

    for (const double rate : {96000.0, 44100.0, 48000.0})
    {
        SCOPED_TRACE(rate);
        proc->prepareToPlay(rate, 512);
        ASSERT_EQ(proc->auditionLength.load(), 0);
        tick();
        const int expected = static_cast<int>(std::floor(4800 / (48000.0 / rate)));
        EXPECT_EQ(testutil::internals(*drawer).loadedLength(), expected);
        EXPECT_DOUBLE_EQ(testutil::internals(*drawer).loadedSampleRate(), rate);
        EXPECT_EQ(proc->auditionLength.load(), expected);
        EXPECT_NEAR(vaulttest::measuredHz(proc->auditionBuffer, 0, expected, rate), 1000.0, 5.0);
        EXPECT_EQ(testutil::internals(*drawer).waveform().numSamples, expected);
    }
}

TEST_F(VaultDrawerOps, LoadingRestoresSavedEditsAndKeepsTheLastCurvesOtherwise)
{
    writeRampTake("a.wav", 1000, 10);
    writeRampTake("b.wav", 1000, 20);
    vaulttest::writeText(captures().getChildFile(VaultStore::kEditsFileName),
                         R"({"a.wav":{"s":0.2,"e":0.4,"fi":0.5,"fo":-0.1,"fic":2,"foc":3}})");
    makeDrawer();
    select(0);
    EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.2f);
    EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().regionEnd, 0.4f);
    EXPECT_NEAR(testutil::internals(*drawer).waveform().fadeIn, 0.2f, 1e-6f)
        << "a fade longer than the region is shortened to it";
    EXPECT_EQ(testutil::internals(*drawer).waveform().fadeOut, 0.0f);
    EXPECT_EQ(testutil::internals(*drawer).fadeInCurveBox().getSelectedId(), 3);
    EXPECT_EQ(proc->auditionRegionStart.load(), 200);
    EXPECT_EQ(proc->auditionRegionEnd.load(), 400);

    select(1); // no edits: whole take, no fades, the curves shown before
    EXPECT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.0f);
    EXPECT_EQ(testutil::internals(*drawer).waveform().regionEnd, 1.0f);
    EXPECT_EQ(testutil::internals(*drawer).waveform().fadeInCurve, 2);
    EXPECT_EQ(testutil::internals(*drawer).fadeInCurveBox().getSelectedId(), 3);
    EXPECT_FALSE(take(1).hasEdits) << "loading a take is no edit of it: nothing is written for it";
    EXPECT_FALSE(proc->vaultEditsPending());
}

TEST_F(VaultDrawerOps, AnUnreadableTakeLoadsNothingAndKeepsItsName)
{
    vaulttest::writeText(captures().getChildFile("broken.wav"), "not audio");
    makeDrawer();
    ASSERT_EQ(rows(), 1);
    select(0);
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 0);
    EXPECT_EQ(testutil::internals(*drawer).waveform().source, nullptr);
    EXPECT_EQ(testutil::internals(*drawer).nameField().getText(), "broken");
    EXPECT_EQ(rows(), 1);
}

TEST_F(VaultDrawerOps, ExportWritesTheRegionWithItsFadesAtTheTakesRate)
{
    struct Case
    {
        const char* what;
        double takeRate;
        int frames;
        float start, end, fadeIn, fadeOut;
        int inCurve, outCurve;
    };
    const Case cases[] = {{"linear fade-in of 4", 44100.0, 1000, 0.25f, 0.75f, 0.004f, 0.0f, 0, 0},
                          {"log fade-in, s-curve fade-out", 44100.0, 1000, 0.1f, 0.9f, 0.05f, 0.1f, 2, 3},
                          {"overlapping fades multiply", 44100.0, 1000, 0.4f, 0.6f, 0.2f, 0.2f, 1, 4},
                          {"48 kHz take held at 44.1 kHz", 48000.0, 4800, 0.0f, 0.5f, 0.0f, 0.01f, 0, 0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        captures().deleteRecursively();
        writeTake("take.wav", rampTake(2, c.frames), c.takeRate, 10);
        makeDrawer();
        select(0);
        testutil::internals(*drawer).waveform().fadeInCurve = c.inCurve;
        testutil::internals(*drawer).waveform().fadeOutCurve = c.outCurve;
        setRegion(c.start, c.end, c.fadeIn, c.fadeOut);
        testutil::internals(*drawer).nameField().setText({}, juce::dontSendNotification);

        const auto file = drawer->exportTrimmed();
        ASSERT_TRUE(file.existsAsFile());
        EXPECT_EQ(file.getFileName(), "SordelVault_Trim.wav");
        const auto wav = readWav(file);
        const float length = static_cast<float>(testutil::internals(*drawer).loadedLength());
        const int s = static_cast<int>(c.start * length), e = static_cast<int>(c.end * length);
        const int n = e - s;
        ASSERT_EQ(wav.frames, n);
        EXPECT_EQ(wav.channels, 2);
        EXPECT_EQ(wav.bits, 24);
        EXPECT_DOUBLE_EQ(wav.sampleRate, testutil::internals(*drawer).loadedSampleRate());
        const int fi = std::min(n, static_cast<int>(c.fadeIn * length));
        const int fo = std::min(n, static_cast<int>(c.fadeOut * length));
        for (int j = 0; j < n; ++j)
        {
            const float gain = FadeCurve::regionGain(j, n, fi, fo, c.inCurve, c.outCurve);
            for (int ch = 0; ch < 2; ++ch)
                ASSERT_NEAR(wav.samples.getSample(ch, j),
                            testutil::internals(*drawer).loadedBuffer().getSample(ch, s + j) * gain, 1e-6f)
                    << "channel " << ch << " sample " << j;
        }
        file.deleteFile();
    }
}

TEST_F(VaultDrawerOps, LinearFadeInOfFourSamplesScalesByQuarters)
{
    juce::AudioBuffer<float> ones(2, 1000);
    ones.clear();
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(ones.getWritePointer(c), 0.5f, 1000);
    writeTake("ones.wav", ones, kRate, 10);
    makeDrawer();
    select(0);
    setRegion(0.0f, 1.0f, 0.004f, 0.0f);
    const auto wav = readWav(drawer->exportTrimmed());
    ASSERT_EQ(wav.frames, 1000);
    const float expected[] = {0.125f, 0.25f, 0.375f, 0.5f, 0.5f};
    for (int j = 0; j < 5; ++j)
        EXPECT_NEAR(wav.samples.getSample(0, j), expected[j], 1e-6f) << j;
}

TEST_F(VaultDrawerOps, ExportNamesListingAndEmptyRegions)
{
    writeRampTake("take.wav", 1000, 10);
    makeDrawer();
    select(0);
    setRegion(0.5f, 1.0f);
    testutil::internals(*drawer).nameField().setText({}, juce::dontSendNotification);
    testutil::internals(*drawer).exportButton().onClick();
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(take(0).file.getFileName(), "SordelVault_Trim.wav");
    EXPECT_NEAR(take(0).lengthSeconds, 500 / kRate, 1e-9);
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 0);
    EXPECT_EQ(drawer->getCurrentFile(), take(0).file) << "the export is selected and loaded";
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 500);

    testutil::internals(*drawer).exportButton().onClick(); // the name field now shows the export's own name
    EXPECT_EQ(take(0).file.getFileName(), "SordelVault_Trim(2).wav");

    testutil::internals(*drawer).nameField().setText("  my/take?  ", juce::dontSendNotification);
    EXPECT_EQ(drawer->exportTrimmed().getFileName(), "mytake.wav");

    setRegion(0.6f, 0.4f); // start after end
    EXPECT_EQ(drawer->exportTrimmed(), juce::File());
    juce::AudioBuffer<float> silence(2, 1000);
    silence.clear();
    writeTake("silent.wav", silence, kRate, 0);
    drawer->rescanKeepingSelection();
    const int before = rows();
    select(drawer->rowOfFile(captures().getChildFile("silent.wav")));
    testutil::internals(*drawer).autoTrimButton().onClick();
    EXPECT_EQ(testutil::internals(*drawer).waveform().regionStart, 1.0f);
    EXPECT_EQ(testutil::internals(*drawer).waveform().regionEnd, 1.0f);
    testutil::internals(*drawer).exportButton().onClick();
    EXPECT_EQ(rows(), before) << "an empty region exports nothing";
}

TEST_F(VaultDrawerOps, ExportOfAMonoTakeWritesTwoEqualChannels)
{
    const auto file = captures().getChildFile("mono.wav");
    captures().createDirectory();
    ASSERT_TRUE(vaulttest::writePlainWav(file, rampTake(1, 300), kRate, 24));
    makeDrawer();
    select(0);
    setRegion(0.0f, 1.0f, 0.0f, 0.1f);
    const auto wav = readWav(drawer->exportTrimmed());
    ASSERT_EQ(wav.channels, 2);
    ASSERT_EQ(wav.frames, 300);
    for (int j = 0; j < 300; ++j)
        ASSERT_EQ(wav.samples.getSample(0, j), wav.samples.getSample(1, j)) << j;
}

TEST_F(VaultDrawerOps, RenameTrimsKeepsLegalNamesAndNeverOverwrites)
{
    struct Case
    {
        const char* what;
        const char* typed;
        const char* expectedFile; // the renamed take's file afterwards
    };
    const Case cases[] = {
        {"white space trimmed", "  New Name  ", "New Name.wav"},
        {"illegal characters removed", "a/b:c", "abc.wav"},
        {"empty name changes nothing", "   ", "take.wav"},
        {"same name changes nothing", "take", "take.wav"},
        {"a case-only rename renames on a case-sensitive file system", "TAKE", "TAKE.wav"},
        {"another take's name gets the free sibling", "other", "other(2).wav"},
        {"a file outside the list counts as taken too", "loose", "loose(2).wav"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        proc->vaultCaptures().clear();
        captures().deleteRecursively();
        writeRampTake("take.wav", 500, 10);
        const auto other = writeRampTake("other.wav", 400, 20);
        makeDrawer();
        vaulttest::writeText(captures().getChildFile("loose.wav"), "x"); // in the folder, not in the list
        select(0);
        setRegion(0.1f, 0.9f);
        testutil::internals(*drawer).nameField().setText(c.typed, juce::dontSendNotification);
        testutil::internals(*drawer).nameField().onReturnKey();

        EXPECT_EQ(take(0).file.getFileName(), c.expectedFile);
        EXPECT_TRUE(take(0).file.existsAsFile());
        EXPECT_EQ(take(0).name, take(0).file.getFileNameWithoutExtension());
        if (take(0).file.getFileName() != "take.wav")
        {
            EXPECT_EQ(testutil::internals(*drawer).nameField().getText(), take(0).name);
        }
        EXPECT_EQ(drawer->getCurrentFile(), take(0).file);
        EXPECT_FLOAT_EQ(take(0).regionStart, 0.1f) << "the take keeps its edits";
        EXPECT_EQ(vaulttest::readWav(other).frames, 400) << "the other take is untouched";
        EXPECT_EQ(captures().getChildFile("loose.wav").loadFileAsString(), "x");
        EXPECT_EQ(rows(), 2);
    }
}

TEST_F(VaultDrawerOps, CaseOnlyRenameBesideAnExistingFileOfThatNameGetsTheSibling)
{
    writeRampTake("take.wav", 500, 10);
    vaulttest::writeText(captures().getChildFile("TAKE.wav"), "someone else's");
    makeDrawer();
    select(drawer->rowOfFile(captures().getChildFile("take.wav")));
    drawer->renameRow(testutil::internals(*drawer).takeList().getSelectedRow(), "TAKE");
    EXPECT_EQ(drawer->getCurrentFile().getFileName(), "TAKE(2).wav");
    EXPECT_EQ(captures().getChildFile("TAKE.wav").loadFileAsString(), "someone else's");
}

// Fault mended: the inline rename acts on the take it was opened for, found by its file, even when a capture
// written meanwhile moved every row down.
TEST_F(VaultDrawerOps, InlineRenameActsOnItsTakeAfterTheListMoved)
{
    writeRampTake("a.wav", 500, 10);
    writeRampTake("b.wav", 500, 20);
    makeDrawer();
    drawer->beginRenameRow(1); // b
    EXPECT_EQ(testutil::internals(*drawer).renamingRow(), 1);
    EXPECT_TRUE(testutil::internals(*drawer).renameEditor().isVisible());
    EXPECT_EQ(testutil::internals(*drawer).renameEditor().getText(), "b");
    EXPECT_EQ(testutil::internals(*drawer).renameEditor().getBounds(), juce::Rectangle<int>(11, 44 + 20 + 1, 276, 18));

    vaulttest::setWaitingTake(*proc, rampTake(2, 600));
    tick(); // the timer writes the capture at the head of the list
    ASSERT_EQ(rows(), 3);
    ASSERT_EQ(listedNames()[2], "b.wav");

    testutil::internals(*drawer).renameEditor().setText("renamed", juce::dontSendNotification);
    testutil::internals(*drawer).renameEditor().onReturnKey();
    EXPECT_EQ(listedNames()[2], "renamed.wav");
    EXPECT_EQ(listedNames()[1], "a.wav");
    EXPECT_TRUE(listedNames()[0].startsWith("SORDEL_Capture_"));
    EXPECT_EQ(testutil::internals(*drawer).renamingRow(), -1);
    EXPECT_FALSE(testutil::internals(*drawer).renameEditor().isVisible());

    testutil::internals(*drawer).renameEditor().onFocusLost(); // the focus loss of hiding renames nothing a second time
    EXPECT_EQ(listedNames()[2], "renamed.wav");
}

// The name field, CLEAR and the drag act on the take the drawer shows, even when the list moved under the
// drawer without it knowing (a rescan made by the editor, which keeps the lit row index).
TEST_F(VaultDrawerOps, NameFieldClearAndDragActOnTheShownTake)
{
    writeRampTake("a.wav", 500, 10);
    const auto b = writeRampTake("b.wav", 500, 20);
    makeDrawer();
    select(1); // b
    const auto intruder = writeRampTake("intruder.wav", 500, 0);
    proc->vaultRescanFromDisk(); // intruder, a, b: row 1 is now a
    testutil::internals(*drawer).takeList().updateContent();
    ASSERT_EQ(listedNames()[1], "a.wav");

    EXPECT_EQ(drawer->fileToDrag(), b);
    testutil::internals(*drawer).nameField().setText("bee", juce::dontSendNotification);
    testutil::internals(*drawer).nameField().onReturnKey();
    EXPECT_EQ(listedNames(), juce::StringArray({"intruder.wav", "a.wav", "bee.wav"}));
    testutil::internals(*drawer).clearButton().onClick();
    EXPECT_EQ(listedNames(), juce::StringArray({"intruder.wav", "a.wav"}));
    EXPECT_TRUE(intruder.existsAsFile());
}

// Fault mended: after the row menu's "Rename" the window handed the keyboard focus back to the take list, so the
// typed name and Return reached the list and renamed nothing. Keys that reach the list while the rename editor is
// open now go to the editor; otherwise the list keeps them.
TEST_F(VaultDrawerOps, KeysReachingTheListWhileRenamingGoToTheRenameEditor)
{
    writeRampTake("a.wav", 500, 10);
    writeRampTake("b.wav", 500, 20);
    makeDrawer();
    const auto key = [this](int code, juce::juce_wchar text)
    {
        return testutil::internals(*drawer).renameKeys().keyPressed(juce::KeyPress(code, 0, text),
                                                                    &testutil::internals(*drawer).takeList());
    };
    EXPECT_FALSE(key('x', 'x')) << "without a rename the list keeps its keys";

    drawer->beginRenameRow(1); // b, its name selected
    for (const auto c : juce::String("Exhibit"))
        EXPECT_TRUE(key(c, c));
    EXPECT_EQ(testutil::internals(*drawer).renameEditor().getText(), "Exhibit");
    EXPECT_TRUE(key(juce::KeyPress::returnKey, 0)) << "Return goes to the editor, which posts its Return handler";
    EXPECT_TRUE(testutil::internals(*drawer).renameEditor().isVisible());
    testutil::internals(*drawer).renameEditor().onReturnKey(); // the posted handler
    EXPECT_EQ(listedNames(), juce::StringArray({"a.wav", "Exhibit.wav"}));
    EXPECT_FALSE(key(juce::KeyPress::returnKey, 0)) << "after the rename the list keeps its keys again";
}

TEST_F(VaultDrawerOps, EscapeEndsTheRenameWithoutRenaming)
{
    writeRampTake("a.wav", 500, 10);
    makeDrawer();
    drawer->beginRenameRow(0);
    testutil::internals(*drawer).renameEditor().setText("zzz", juce::dontSendNotification);
    testutil::internals(*drawer).renameEditor().onEscapeKey();
    testutil::internals(*drawer).renameEditor().onFocusLost();
    EXPECT_EQ(listedNames()[0], "a.wav");
    EXPECT_FALSE(testutil::internals(*drawer).renameEditor().isVisible());
}

// Fault mended: a row menu's result acts on the take the menu was opened on, identified by its file; a take that
// left the list meanwhile, or a drawer destroyed meanwhile, gets nothing.
TEST_F(VaultDrawerOps, MenuResultsActOnTheirTakeByFile)
{
    const auto a = writeRampTake("a.wav", 500, 10);
    const auto b = writeRampTake("b.wav", 500, 20);
    makeDrawer();
    auto removeB = drawer->menuResultHandler(b);
    auto trashA = drawer->menuResultHandler(a);

    vaulttest::setWaitingTake(*proc, rampTake(2, 600));
    tick(); // rows move down: b is row 2 now
    removeB(VaultDrawer::kMenuRemoveFromTray);
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(drawer->rowOfFile(b), -1);
    EXPECT_NE(drawer->rowOfFile(a), -1);
    EXPECT_TRUE(b.existsAsFile()) << "removing from the tray keeps the file";

    removeB(VaultDrawer::kMenuMoveToTrash); // b is no longer listed: nothing happens
    EXPECT_TRUE(b.existsAsFile());

    trashA(0); // a dismissed menu
    EXPECT_NE(drawer->rowOfFile(a), -1);

    auto renameA = drawer->menuResultHandler(a);
    renameA(VaultDrawer::kMenuRename);
    EXPECT_EQ(testutil::internals(*drawer).renamingRow(), drawer->rowOfFile(a));
    testutil::internals(*drawer).renameEditor().onEscapeKey();

    drawer.reset();
    trashA(VaultDrawer::kMenuMoveToTrash); // the drawer is gone: no crash, nothing trashed
    EXPECT_TRUE(a.existsAsFile());
}

TEST_F(VaultDrawerOps, MoveToTrashWritesARestorableEntry)
{
    const auto file = writeRampTake("take.wav", 500, 10);
    makeDrawer();
    select(0);
    proc->auditionPlaying = true;
    drawer->removeRow(0, true);

    EXPECT_EQ(rows(), 0);
    EXPECT_FALSE(file.exists());
    EXPECT_FALSE(proc->auditionPlaying.load());
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 0);
    EXPECT_EQ(testutil::internals(*drawer).waveform().source, nullptr);
    EXPECT_EQ(testutil::internals(*drawer).nameField().getText(), "");
    const auto trash = DesktopServices::homeTrashFolder();
    const auto trashed = trash.getChildFile("files").getChildFile("take.wav");
    const auto info = trash.getChildFile("info").getChildFile("take.wav.trashinfo");
    ASSERT_TRUE(trashed.existsAsFile());
    ASSERT_TRUE(info.existsAsFile());
    EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(info), file.getFullPathName());

    // Restoring as a file manager does: move it back to the recorded path; the next rescan lists it again.
    ASSERT_TRUE(trashed.moveFileTo(juce::File(DesktopServices::originalPathFromTrashInfo(info))));
    drawer->rescanKeepingSelection();
    ASSERT_EQ(rows(), 1);
    EXPECT_EQ(readWav(file).frames, 500);
}

TEST_F(VaultDrawerOps, RemovingAnotherTakeLeavesTheLoadedTakeAndItsRow)
{
    writeRampTake("a.wav", 500, 10);
    const auto b = writeRampTake("b.wav", 800, 20);
    makeDrawer();
    select(1);
    testutil::internals(*drawer).clearButton().onClick(); // CLEAR removes the selected take, keeping its file
    EXPECT_TRUE(b.existsAsFile());
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 0);
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), -1) << "no row stays lit that is not loaded";

    writeRampTake("c.wav", 300, 30);
    drawer->rescanKeepingSelection(); // a, b, c
    select(2);                        // c
    drawer->removeRow(0, false);      // a: the rows below move up
    EXPECT_EQ(drawer->getCurrentFile().getFileName(), "c.wav");
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 300);
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 1) << "the selection follows the loaded take";

    // An edit now goes to c, not to the take that moved into c's old row.
    setRegion(0.3f, 0.6f);
    EXPECT_FLOAT_EQ(take(1).regionStart, 0.3f);
    EXPECT_EQ(take(0).file.getFileName(), "b.wav");
    EXPECT_FALSE(take(0).hasEdits);
}

// Fault mended: reopening the vault rescans and selects the take shown before by its file, after saving pending
// edits, so neither another take nor stale edits come back.
TEST_F(VaultDrawerOps, RefreshKeepsTheShownTakeByFileAndItsPendingEdits)
{
    writeRampTake("a.wav", 500, 10);
    writeRampTake("b.wav", 500, 20);
    makeDrawer();
    select(1); // b
    setRegion(0.25f, 0.5f);
    ASSERT_TRUE(proc->vaultEditsPending());

    writeRampTake("new.wav", 500, 0); // a newer take lands ahead of both
    drawer->rescanKeepingSelection();
    settle();
    EXPECT_EQ(listedNames(), juce::StringArray({"new.wav", "a.wav", "b.wav"}));
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 2);
    EXPECT_EQ(drawer->getCurrentFile().getFileName(), "b.wav");
    EXPECT_TRUE(take(2).hasEdits);
    EXPECT_FLOAT_EQ(take(2).regionStart, 0.25f) << "the pending edits were kept over the rescan and saved";
    EXPECT_FALSE(proc->vaultEditsPending());

    captures().getChildFile("b.wav").deleteFile(); // the shown take is gone
    drawer->rescanKeepingSelection();
    EXPECT_EQ(rows(), 2);
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), -1);
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 0);
    EXPECT_EQ(testutil::internals(*drawer).waveform().source, nullptr);
}

TEST_F(VaultDrawerOps, RefreshKeepsTheShownEditsWhenTheEditsFileCannotBeWritten)
{
    writeRampTake("a.wav", 500, 10);
    makeDrawer();
    select(0);
    setRegion(0.3f, 0.6f);
    ASSERT_TRUE(captures().getChildFile(VaultStore::kEditsFileName).getChildFile("inside").create()); // no file there
    drawer->rescanKeepingSelection();
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(take(0).hasEdits);
    EXPECT_FLOAT_EQ(take(0).regionStart, 0.3f);
    EXPECT_FLOAT_EQ(take(0).regionEnd, 0.6f);
    EXPECT_TRUE(proc->vaultEditsPending()) << "saved again later";
}

TEST_F(VaultDrawerOps, EditsAreSavedShortlyAfterTheLastChangeAndOnDestruction)
{
    writeRampTake("a.wav", 1000, 10);
    makeDrawer();
    select(0);
    const auto editsFile = captures().getChildFile(VaultStore::kEditsFileName);
    setRegion(0.1f, 0.7f);
    tick();
    EXPECT_FALSE(editsFile.existsAsFile()) << "not at once";
    waitForEditsSave();
    ASSERT_TRUE(editsFile.existsAsFile());
    auto entry = juce::JSON::parse(editsFile.loadFileAsString())["a.wav"];
    EXPECT_NEAR(static_cast<double>(entry["s"]), 0.1, 1e-6);
    EXPECT_NEAR(static_cast<double>(entry["e"]), 0.7, 1e-6);
    EXPECT_FALSE(proc->vaultEditsPending());

    setRegion(0.2f, 0.3f);
    drawer.reset(); // pending edits are written after the destructor, off the message thread
    ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    entry = juce::JSON::parse(editsFile.loadFileAsString())["a.wav"];
    EXPECT_NEAR(static_cast<double>(entry["s"]), 0.2, 1e-6);
}

// Fault mended: while a capture is shown the waveform holds the capture's whole-region view; edits made then
// (RESET, AUTO TRIM, curves, PLAY) never reach the selected take's record or the edits file.
TEST_F(VaultDrawerOps, EditingWhileACaptureRunsKeepsTheTakesSavedEdits)
{
    writeRampTake("a.wav", 1000, 10);
    vaulttest::writeText(captures().getChildFile(VaultStore::kEditsFileName),
                         R"({"a.wav":{"s":0.2,"e":0.8,"fi":0.1,"fo":0.05,"fic":1,"foc":2}})");
    makeDrawer();
    select(0);
    tick(20); // the load's own push is saved
    testutil::internals(*drawer).captureButton().onClick();
    tick();
    ASSERT_TRUE(testutil::internals(*drawer).waveform().live);
    EXPECT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.0f);

    testutil::internals(*drawer).resetButton().onClick();
    testutil::internals(*drawer).autoTrimButton().onClick();
    testutil::internals(*drawer).fadeInCurveBox().setSelectedId(5, juce::sendNotificationSync);
    testutil::internals(*drawer).playButton().onClick();
    tick(20);

    const auto& a = take(0);
    EXPECT_FLOAT_EQ(a.regionStart, 0.2f);
    EXPECT_FLOAT_EQ(a.regionEnd, 0.8f);
    EXPECT_FLOAT_EQ(a.fadeIn, 0.1f);
    EXPECT_EQ(a.fadeInCurve, 1);
    const auto entry =
        juce::JSON::parse(captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString())["a.wav"];
    EXPECT_NEAR(static_cast<double>(entry["s"]), 0.2, 1e-6);
    EXPECT_EQ(static_cast<int>(entry["fic"]), 1);
    EXPECT_EQ(proc->auditionRegionStart.load(), 200) << "the audition keeps the take's region";
    EXPECT_EQ(proc->auditionRegionEnd.load(), 800);
    EXPECT_EQ(proc->auditionFadeInCurve.load(), 1);
}

TEST_F(VaultDrawerOps, DragFileIsTheTakeOrATrimmedExport)
{
    struct Case
    {
        const char* what;
        float start, end, fadeIn, fadeOut;
        bool ownFile;
    };
    const Case cases[] = {{"whole take, no fades", 0.0f, 1.0f, 0.0f, 0.0f, true},
                          {"fade of 0.0001 counts as none", 0.0f, 1.0f, 0.0001f, 0.0001f, true},
                          {"fade-in of 0.0002", 0.0f, 1.0f, 0.0002f, 0.0f, false},
                          {"fade-out of 0.0002", 0.0f, 1.0f, 0.0f, 0.0002f, false},
                          {"region trimmed at the start", 0.1f, 1.0f, 0.0f, 0.0f, false},
                          {"region trimmed at the end", 0.0f, 0.9f, 0.0f, 0.0f, false}};
    const auto own = writeRampTake("take.wav", 10000, 10);
    makeDrawer();
    EXPECT_EQ(drawer->fileToDrag(), juce::File()) << "no row selected";
    select(0);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        setRegion(c.start, c.end, c.fadeIn, c.fadeOut);
        const auto file = drawer->fileToDrag();
        ASSERT_TRUE(file.existsAsFile());
        if (c.ownFile)
        {
            EXPECT_EQ(file, own);
        }
        else
        {
            EXPECT_NE(file, own);
            EXPECT_TRUE(file.getFileName().startsWith("take")) << "named after the name field";
            const int expected = static_cast<int>(c.end * 10000.0f) - static_cast<int>(c.start * 10000.0f);
            EXPECT_EQ(readWav(file).frames, expected);
            file.deleteFile();
        }
    }
    EXPECT_EQ(rows(), 1) << "a drag export is not listed until the next rescan";
}

TEST_F(VaultDrawerOps, CaptureButtonsDriveTheProcessorAndTheWrittenTakeIsSelected)
{
    writeRampTake("old.wav", 500, 10);
    makeDrawer();
    select(0);
    testutil::internals(*drawer).captureButton().onClick();
    EXPECT_TRUE(proc->vaultCapturing.load());
    EXPECT_TRUE(testutil::internals(*drawer).wasCapturing());
    EXPECT_TRUE(proc->isVaultTimerRunning());
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), proc->captureCapacity);

    juce::AudioBuffer<float> block(2, 512);
    for (int i = 0; i < 10; ++i)
    {
        block.clear();
        block.setSample(0, 3, 0.5f);
        vaulttest::process(*proc, block);
    }
    tick();
    EXPECT_TRUE(testutil::internals(*drawer).waveform().live);
    EXPECT_EQ(testutil::internals(*drawer).waveform().source, &proc->captureBuffer);
    EXPECT_EQ(testutil::internals(*drawer).waveform().numSamples, proc->capturedSamples.load() - 2048);

    proc->auditionPlaying = true;
    testutil::internals(*drawer).stopButton().onClick();
    EXPECT_FALSE(proc->vaultCapturing.load());
    EXPECT_FALSE(proc->auditionPlaying.load());
    tick();
    ASSERT_EQ(rows(), 2);
    EXPECT_TRUE(take(0).name.startsWith("SORDEL_Capture_"));
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 0);
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 5120);
    EXPECT_FALSE(testutil::internals(*drawer).waveform().live);
    EXPECT_EQ(proc->capturedSamples.load(), 0);
}

// The processor's timer and the strip's both tick the vault; whichever lists the written take first, the strip
// selects and loads it after STOP, and the highlighted row is the shown take.
TEST_F(VaultDrawerOps, AfterStopTheNewTakeIsSelectedAndLoadedWhicheverTimerListsItFirst)
{
    for (const bool processorFirst : {true, false})
    {
        SCOPED_TRACE(processorFirst ? "the processor's timer first" : "the strip's timer first");
        drawer.reset();
        proc = vaulttest::preparedProcessor(kRate);
        captures().deleteRecursively();
        writeRampTake("old.wav", 500, 10);
        makeDrawer();
        select(0);
        ASSERT_EQ(drawer->getCurrentFile(), take(0).file);
        testutil::internals(*drawer).captureButton().onClick();
        juce::AudioBuffer<float> block(2, 512);
        block.clear();
        for (int i = 0; i < 4; ++i)
            vaulttest::process(*proc, block);
        tick();
        testutil::internals(*drawer).stopButton().onClick();
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        if (processorFirst)
            proc->vaultTimerTick();
        tick();
        ASSERT_EQ(rows(), 2);
        EXPECT_TRUE(take(0).name.startsWith("SORDEL_Capture_"));
        EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 0);
        EXPECT_EQ(drawer->getCurrentFile(), take(0).file);
        EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 2048);
        tick();
        EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 0) << "selected once, and it stays";
    }
}

TEST_F(VaultDrawerOps, AuditionButtons)
{
    writeRampTake("take.wav", 10000, 10);
    makeDrawer();
    testutil::internals(*drawer).playButton().onClick();
    EXPECT_FALSE(proc->auditionPlaying.load()) << "nothing loaded";
    select(0);

    struct Case
    {
        float start, end;
        bool plays;
    };
    for (const auto& c : {Case{0.5f, 0.50635f, false}, Case{0.5f, 0.50645f, true}})
    {
        proc->auditionPlaying = false;
        proc->auditionPosition = 9999;
        testutil::internals(*drawer).waveform().regionStart = c.start;
        testutil::internals(*drawer).waveform().regionEnd = c.end;
        testutil::internals(*drawer).playButton().onClick();
        EXPECT_EQ(proc->auditionPlaying.load(), c.plays) << c.end;
        if (c.plays)
        {
            EXPECT_EQ(proc->auditionPosition.load(), 5000);
        }
    }
    proc->auditionPosition = 7500;
    tick();
    EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().playhead, 0.75f);
    testutil::internals(*drawer).haltButton().onClick();
    EXPECT_FALSE(proc->auditionPlaying.load());
    tick();
    EXPECT_LT(testutil::internals(*drawer).waveform().playhead, 0.0f);

    testutil::internals(*drawer).loopButton().onClick();
    EXPECT_TRUE(proc->auditionLoop.load());
    EXPECT_EQ(testutil::internals(*drawer).loopButton().findColour(juce::TextButton::buttonColourId),
              juce::Colour(0xff14240e));
    testutil::internals(*drawer).loopButton().onClick();
    EXPECT_FALSE(proc->auditionLoop.load());

    testutil::internals(*drawer).processButton().onClick();
    EXPECT_TRUE(proc->auditionPreFx.load());
    EXPECT_TRUE(static_cast<bool>(proc->parameters.state.getProperty("vaultProcessLoop")));
    drawer.reset();
    makeDrawer(); // PROCESS survives a new editor; LOOP does not
    EXPECT_TRUE(testutil::internals(*drawer).processOn());
    EXPECT_FALSE(testutil::internals(*drawer).loopOn());
    EXPECT_FALSE(proc->auditionLoop.load());

    bool closed = false;
    drawer->onClose = [&closed] { closed = true; };
    drawer->setVisible(true);
    proc->auditionPlaying = true;
    testutil::internals(*drawer).closeButton().onClick();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(drawer->isVisible());
    EXPECT_FALSE(proc->auditionPlaying.load());
}

TEST_F(VaultDrawerOps, AutoTrimAndReset)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<int, float>> left, right; // loud samples (index, value); the rest is silent
        float start, end;
    };
    const Case cases[] = {
        {"silent take", {}, {}, 1.0f, 1.0f},
        {"one loud sample", {{400, 0.5f}}, {{400, 0.5f}}, 0.4f, 0.401f},
        {"audible stretch", {{100, 0.1f}, {700, -0.1f}}, {{100, 0.1f}, {700, -0.1f}}, 0.1f, 0.701f},
        {"inverted right channel cancels in the mid signal", {{100, 0.5f}}, {{100, -0.5f}}, 1.0f, 1.0f},
        {"just below the threshold", {{300, 0.0024f}}, {{300, 0.0024f}}, 1.0f, 1.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        proc->vaultCaptures().clear();
        captures().deleteRecursively();
        juce::AudioBuffer<float> samples(2, 1000);
        samples.clear();
        for (const auto& [i, v] : c.left)
            samples.setSample(0, i, v);
        for (const auto& [i, v] : c.right)
            samples.setSample(1, i, v);
        writeTake("t.wav", samples, kRate, 10);
        makeDrawer();
        select(0);
        testutil::internals(*drawer).waveform().fadeIn = 0.001f;
        testutil::internals(*drawer).autoTrimButton().onClick();
        EXPECT_NEAR(testutil::internals(*drawer).waveform().regionStart, c.start, 1e-4f);
        EXPECT_NEAR(testutil::internals(*drawer).waveform().regionEnd, c.end, 1e-4f);
        EXPECT_FLOAT_EQ(testutil::internals(*drawer).waveform().fadeIn, 0.001f) << "fades stay";

        testutil::internals(*drawer).waveform().fadeOut = 0.01f;
        testutil::internals(*drawer).fadeOutCurveBox().setSelectedId(3, juce::sendNotificationSync);
        testutil::internals(*drawer).resetButton().onClick();
        EXPECT_EQ(testutil::internals(*drawer).waveform().regionStart, 0.0f);
        EXPECT_EQ(testutil::internals(*drawer).waveform().regionEnd, 1.0f);
        EXPECT_EQ(testutil::internals(*drawer).waveform().fadeIn, 0.0f);
        EXPECT_EQ(testutil::internals(*drawer).waveform().fadeOut, 0.0f);
        EXPECT_EQ(testutil::internals(*drawer).waveform().fadeOutCurve, 2) << "RESET keeps the curves";
        EXPECT_EQ(proc->auditionFadeOutCurve.load(), 2);
    }
}

// A take that cannot be written: the strip says so and why, attempts go on more slowly for as long as it
// waits, and a rescan tries at once once the folder can be made.
TEST_F(VaultDrawerOps, FailedWritesAreShownAndRetriedMoreSlowlyForAsLongAsTheTakeWaits)
{
    makeDrawer();
    captures().getParentDirectory().getParentDirectory().createDirectory();
    vaulttest::writeText(captures().getParentDirectory(), "a file where the vault folder belongs");
    vaulttest::setWaitingTake(*proc, rampTake(2, 600));

    tick();
    for (int failures = 1; failures <= 12; ++failures)
        EXPECT_EQ(CaptureVault::retryDelayMs(failures), std::min(10, failures) * 1000) << "attempts go on, slower";
    EXPECT_TRUE(proc->vaultTakeWaiting());
    EXPECT_EQ(drawer->statusText(), "UNSAVED") << "not READY while a take waits unwritten";
    EXPECT_TRUE(drawer->messageText().contains("NOT SAVED")) << drawer->messageText();
    EXPECT_TRUE(drawer->messageText().containsIgnoreCase(proc->vaultWriteError())) << "and why";

    captures().getParentDirectory().deleteFile();
    drawer->rescanKeepingSelection(); // as opening the vault does: tried at once
    tick();
    EXPECT_FALSE(proc->vaultTakeWaiting());
    EXPECT_EQ(rows(), 1);
    EXPECT_EQ(testutil::internals(*drawer).takeList().getSelectedRow(), 0);
    EXPECT_EQ(drawer->statusText(), "READY");
    EXPECT_EQ(drawer->messageText(), "");
}

// CAPTURE while a take waits unwritten keeps that take (queued, and said so) and writes it once it can.
TEST_F(VaultDrawerOps, CaptureKeepsAWaitingTakeThatCannotBeWritten)
{
    makeDrawer();
    captures().getParentDirectory().getParentDirectory().createDirectory();
    vaulttest::writeText(captures().getParentDirectory(), "a file where the vault folder belongs");
    const auto first = rampTake(2, 600);
    vaulttest::setWaitingTake(*proc, first);
    tick();
    testutil::internals(*drawer).captureButton().onClick();
    EXPECT_TRUE(proc->vaultCapturing.load());
    EXPECT_EQ(proc->vaultWaitingTakeCount(), 1) << "the waiting take is queued, not discarded";
    EXPECT_TRUE(drawer->messageText().contains("1 TAKE NOT SAVED")) << drawer->messageText();
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    vaulttest::process(*proc, block);
    testutil::internals(*drawer).stopButton().onClick();
    tick();
    EXPECT_TRUE(drawer->messageText().contains("2 TAKES NOT SAVED")) << drawer->messageText();

    captures().getParentDirectory().deleteFile();
    drawer->rescanKeepingSelection();
    tick();
    EXPECT_FALSE(proc->vaultTakeWaiting());
    ASSERT_EQ(rows(), 2);
    EXPECT_EQ(vaulttest::readWav(take(1).file).frames, 600);
    EXPECT_EQ(vaulttest::readWav(take(0).file).frames, 512);
}

// The strip on a hostile folder: it opens, lists what is real, loads only what a file holds, refuses what
// cannot be a take with a message, and keeps working.
TEST_F(VaultDrawerOps, AHostileFolderOpensAndEveryRowIsSafeToSelect)
{
    const vaulttest::HostileFolder folder(captures());
    makeDrawer();
    settle(); // its edits file is too large to read at once: the folder is read on the library thread
    ASSERT_EQ(rows(), 5);
    const juce::String editsNotice = "EDITS FILE UNREADABLE: KEPT ASIDE AS .sordel_edits.json.unreadable, ITS TRIMS "
                                     "ARE NOT SHOWN"; // the folder's edits file is nested too deep
    EXPECT_EQ(drawer->messageText(), editsNotice);
    struct Expected
    {
        const char* name;
        int loaded; // samples loaded; 0: refused with a message
    };
    const Expected expected[] = {{"good.wav", vaulttest::HostileFolder::kGoodFrames},
                                 {"lying.wav", vaulttest::HostileFolder::kLyingFrames},
                                 {"truncated.wav", vaulttest::HostileFolder::kTruncatedFrames},
                                 {"rate zero.wav", 0}};
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.name);
        select(drawer->rowOfFile(captures().getChildFile(e.name)));
        EXPECT_EQ(testutil::internals(*drawer).loadedLength(), e.loaded);
        EXPECT_EQ(testutil::internals(*drawer).loadedBuffer().getNumSamples(), e.loaded)
            << "no more is held than the file holds";
        if (e.loaded == 0)
        {
            EXPECT_TRUE(drawer->messageText().contains("NOT A READABLE TAKE")) << drawer->messageText();
            EXPECT_FALSE(testutil::internals(*drawer).playButton().onClick == nullptr);
            testutil::internals(*drawer).playButton().onClick();
            EXPECT_FALSE(proc->auditionPlaying.load());
        }
        else
        {
            EXPECT_EQ(drawer->messageText(), editsNotice);
            testutil::internals(*drawer).playButton().onClick();
            EXPECT_TRUE(proc->auditionPlaying.load());
            testutil::internals(*drawer).haltButton().onClick();
        }
        juce::Image image(juce::Image::ARGB, 900, 252, true);
        juce::Graphics g(image);
        drawer->paintEntireComponent(g, true);
    }
    tick(20);
    EXPECT_TRUE(captures()
                    .getChildFile(juce::String(VaultStore::kEditsFileName) + VaultStore::kUnreadableEditsSuffix)
                    .existsAsFile());
}

// A take larger than memory may hold (a sparse file of 4 GiB whose header claims nearly all of it) is listed
// at its length and refused with a message when selected, never loaded.
TEST_F(VaultDrawerOps, ATakeTooLargeToLoadIsRefusedWithAMessage)
{
    const auto huge = vaulttest::HostileFolder::take(captures(), "huge.wav", 1000);
    vaulttest::HostileFolder::patch(huge, "data", 0, 0xFFFFFFF0u);
    ASSERT_EQ(::truncate(huge.getFullPathName().toRawUTF8(), juce::int64{0xFFFFFFFF}), 0);
    makeDrawer();
    ASSERT_EQ(rows(), 1);
    EXPECT_GT(take(0).lengthSeconds, 10000.0);
    select(0);
    EXPECT_FALSE(drawer->isLoading()) << "refused from its header, at once: nothing of it is read";
    drawer->finishLoading();
    EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 0);
    EXPECT_EQ(testutil::internals(*drawer).loadedBuffer().getNumSamples(), 0);
    EXPECT_TRUE(drawer->messageText().contains("TOO LONG")) << drawer->messageText();
}

// A move to the Trash that fails keeps the row and says so; a rename that fails keeps the old name in the
// field and says so.
TEST_F(VaultDrawerOps, FailedTrashAndRenameKeepTheTakeAndSaySo)
{
    writeRampTake("a.wav", 500, 10);
    writeRampTake("b.wav", 500, 20);
    makeDrawer();
    select(0);
    // A file where the Trash folder belongs: nothing can be moved there.
    vaulttest::writeText(homeFolder().getChildFile(".local/share/Trash"), "not a folder");
    drawer->removeRow(0, true);
    EXPECT_EQ(rows(), 2) << "the row stays";
    EXPECT_TRUE(captures().getChildFile("a.wav").existsAsFile());
    EXPECT_EQ(drawer->getCurrentFile().getFileName(), "a.wav");
    EXPECT_TRUE(drawer->messageText().contains("DELETE FAILED")) << drawer->messageText();

    struct Case
    {
        const char* what;
        const char* typed;
        bool moveAway; // the file is moved away outside the plug-in first
        const char* message;
    };
    const Case cases[] = {{"a name of slashes", "//", false, "RENAME FAILED"},
                          {"a file moved away outside", "new name", true, "RENAME FAILED"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto file = captures().getChildFile("a.wav");
        const auto away = homeFolder().getChildFile("away.wav");
        if (c.moveAway)
        {
            ASSERT_TRUE(file.moveFileTo(away));
        }
        testutil::internals(*drawer).nameField().setText(c.typed, juce::sendNotification);
        drawer->renameRow(drawer->rowOfFile(file), c.typed);
        EXPECT_EQ(testutil::internals(*drawer).nameField().getText(), "a");
        EXPECT_EQ(take(drawer->rowOfFile(file)).name, "a");
        EXPECT_TRUE(drawer->messageText().contains(c.message)) << drawer->messageText();
        if (c.moveAway)
        {
            ASSERT_TRUE(away.moveFileTo(file));
        }
    }
    drawer->renameRow(0, "fine");
    EXPECT_EQ(drawer->messageText(), "") << "a success clears the message";
}

// A rename carries the take's edits to its new name at once; a failed save keeps them pending; and of two
// instances on one vault each writes only what it changed.
TEST_F(VaultDrawerOps, EditsSurviveARenameAFailedSaveAndASecondInstance)
{
    const auto editsFile = captures().getChildFile(VaultStore::kEditsFileName);
    const auto entryOf = [&](const char* name)
    { return juce::JSON::parse(editsFile.loadFileAsString())[juce::Identifier(name)]; };

    writeRampTake("a.wav", 1000, 10);
    writeRampTake("b.wav", 1000, 20);
    makeDrawer();
    select(0);
    setRegion(0.2f, 0.6f, 0.1f, 0.0f);
    drawer->renameRow(0, "renamed");
    drawer.reset(); // closed at once, without a further edit or tick
    ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    EXPECT_NEAR(static_cast<double>(entryOf("renamed.wav")["s"]), 0.2, 1e-6);
    EXPECT_NEAR(static_cast<double>(entryOf("renamed.wav")["fi"]), 0.1, 1e-6);
    EXPECT_FALSE(entryOf("a.wav").hasProperty("s")) << "the old name's entry went";
    EXPECT_EQ(entryOf("a.wav")["to"].toString(), "renamed.wav") << "it says where the take went";

    // A failed save stays pending and is written once the file can be.
    makeDrawer();
    select(drawer->rowOfFile(captures().getChildFile("b.wav")));
    setRegion(0.3f, 0.9f);
    const auto saved = editsFile.loadFileAsString();
    ASSERT_TRUE(editsFile.deleteFile());
    ASSERT_TRUE(editsFile.getChildFile("inside").create()); // a folder that is not empty: no file can go there
    waitForEditsSave();
    EXPECT_TRUE(proc->vaultEditsPending());
    EXPECT_TRUE(drawer->messageText().contains("EDITS NOT SAVED")) << drawer->messageText();
    ASSERT_TRUE(editsFile.deleteRecursively());
    ASSERT_TRUE(editsFile.replaceWithText(saved));
    waitForEditsSave(CaptureVault::retryDelayMs(1));
    EXPECT_FALSE(proc->vaultEditsPending());
    EXPECT_FALSE(drawer->messageText().contains("EDITS NOT SAVED")) << "the notice goes with its cause";
    EXPECT_NEAR(static_cast<double>(entryOf("b.wav")["s"]), 0.3, 1e-6);
    drawer.reset();

    // Two instances read the same vault; A trims one take, B another (and B has A's take loaded, unchanged).
    auto other = vaulttest::preparedProcessor(kRate);
    makeDrawer();
    VaultDrawer drawerB(*other);
    drawerB.setBounds(0, 0, 900, 252);
    ASSERT_EQ(other->vaultCaptures().size(), 2u);
    testutil::internals(drawerB).takeList().selectRow(drawerB.rowOfFile(captures().getChildFile("renamed.wav")));
    select(drawer->rowOfFile(captures().getChildFile("renamed.wav")));
    setRegion(0.45f, 0.55f); // A's new trim
    waitForEditsSave();
    EXPECT_NEAR(static_cast<double>(entryOf("renamed.wav")["s"]), 0.45, 1e-6);
    testutil::internals(drawerB).takeList().selectRow(drawerB.rowOfFile(captures().getChildFile("b.wav")));
    testutil::internals(drawerB).waveform().regionStart = 0.05f;
    testutil::internals(drawerB).waveform().regionEnd = 0.95f;
    drawerB.pushRegion();
    juce::Thread::sleep(CaptureVault::kEditsSaveDelayMs + 20);
    drawerB.timerCallback();
    other->vault().waitForLibrary(testpump::kGenerousWaitMs);
    EXPECT_NEAR(static_cast<double>(entryOf("b.wav")["s"]), 0.05, 1e-6) << "B's own edit";
    EXPECT_NEAR(static_cast<double>(entryOf("renamed.wav")["s"]), 0.45, 1e-6) << "A's trim is not undone by B";
}
// A notice about a take goes with the take: once it leaves the list, the message line is clear again.
TEST_F(VaultDrawerOps, ANoticeAboutATakeGoesWhenTheTakeLeavesTheList)
{
    writeRampTake("a.wav", 500, 10);
    const auto bad = captures().getChildFile("x.wav");
    vaulttest::writeText(bad, "not a take");
    makeDrawer();
    select(drawer->rowOfFile(bad));
    ASSERT_TRUE(drawer->messageText().contains("NOT A READABLE TAKE: x.wav")) << drawer->messageText();
    drawer->removeRow(drawer->rowOfFile(bad), true);
    tick();
    EXPECT_EQ(drawer->rowOfFile(bad), -1);
    EXPECT_EQ(drawer->messageText(), "");
}

// A large take loads in the background with its progress shown; a new selection cancels that load, and only the
// take selected last is loaded.
TEST_F(VaultDrawerOps, ANewSelectionCancelsALargeTakesLoad)
{
    const auto large = [](const char* name, juce::int64 frames)
    {
        const auto file = vaulttest::HostileFolder::take(captures(), name, 1000);
        juce::MemoryBlock bytes;
        EXPECT_TRUE(file.loadFileAsData(bytes));
        const auto dataStart = vaulttest::HostileFolder::chunkSizeOffset(bytes, "data") + 4;
        vaulttest::HostileFolder::patch(file, "data", 0, static_cast<juce::uint32>(frames * 6));
        EXPECT_EQ(::truncate(file.getFullPathName().toRawUTF8(), dataStart + frames * 6), 0); // sparse silence
        return file;
    };
    const auto a = large("a.wav", 5000000);
    const auto b = large("b.wav", 4500000);
    ASSERT_GT(a.getSize(), VaultDrawer::kInlineLoadBytes);
    ASSERT_GT(b.getSize(), VaultDrawer::kInlineLoadBytes);
    makeDrawer();
    select(drawer->rowOfFile(a));
    EXPECT_TRUE(drawer->isLoading());
    EXPECT_TRUE(drawer->messageText().startsWith("LOADING a.wav")) << drawer->messageText();
    select(drawer->rowOfFile(b));
    EXPECT_TRUE(drawer->messageText().startsWith("LOADING b.wav")) << drawer->messageText();
    drawer->finishLoading();
    EXPECT_FALSE(drawer->isLoading());
    EXPECT_EQ(drawer->getCurrentFile(), b);
    ASSERT_GT(testutil::internals(*drawer).loadedLength(), 0);
    EXPECT_NEAR(testutil::internals(*drawer).loadedLength() / testutil::internals(*drawer).loadedSampleRate(),
                4500000 / 44100.0, 1e-3);
    EXPECT_EQ(testutil::internals(*drawer).waveform().source, &testutil::internals(*drawer).loadedBuffer());
    // The audition copy made on the loading thread is the one the processor plays, all of the take's region.
    const int auditioned = std::min(proc->vaultAuditionLimit(), testutil::internals(*drawer).loadedLength());
    EXPECT_EQ(proc->auditionLength.load(), auditioned);
    EXPECT_EQ(proc->auditionBuffer.getNumSamples(), auditioned);
    EXPECT_EQ(proc->auditionRegionEnd.load(), auditioned);
    EXPECT_TRUE(proc->vaultPlayAudition());
}
} // namespace
