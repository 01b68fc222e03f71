// The take edits belong to the vault's owner, not to the strip: a failed save is retried by the processor's own
// timer with no editor open and never lost to a rescan, and a rename moves the entry as the edits file holds it
// now, so a second instance's stale view never undoes the first one's trim.

#include "MessagePump.h"
#include "vault/EditsLock.h"
#include "vault/VaultTestSupport.h"

#include <atomic>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
class VaultEditsOwner : public vaulttest::VaultTest
{
protected:
    juce::File writeTake(const char* name)
    {
        captures().createDirectory();
        return VaultStore::writeStereoWav(captures().getChildFile(name), vaulttest::rampTake(2, 800), 0, 800, 44100.0);
    }
    static void trim(VaultCapture& take, float start, float end)
    {
        take.regionStart = start;
        take.regionEnd = end;
        take.hasEdits = true;
    }
    juce::var entryOf(const juce::String& name) const
    {
        return juce::JSON::parse(
            captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString())[juce::Identifier(name)];
    }
};

TEST_F(VaultEditsOwner, AFailedSaveIsRetriedWithoutAnEditorAndSurvivesARescan)
{
    writeTake("a.wav");
    auto proc = vaulttest::preparedProcessor();
    proc->vaultRescanFromDisk();
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    trim(proc->vaultCaptures()[0], 0.25f, 0.75f);
    proc->vaultNoteEdited();

    const auto blocker = captures().getChildFile(VaultStore::kEditsFileName).getChildFile("inside");
    ASSERT_TRUE(blocker.create()); // a folder that is not empty where the edits file belongs: no save can succeed
    proc->vaultSaveEditsToDisk();
    EXPECT_TRUE(proc->vaultEditsPending());
    EXPECT_TRUE(proc->vaultEditsSaveFailed());
    EXPECT_TRUE(proc->isVaultTimerRunning()) << "the processor's timer retries, with no editor";

    proc->vaultRescanFromDisk(); // a rescan while the save fails keeps the edits (and tries them again, and fails)
    ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    EXPECT_FLOAT_EQ(proc->vaultCaptures()[0].regionStart, 0.25f);
    EXPECT_TRUE(proc->vaultEditsPending());
    EXPECT_TRUE(proc->vaultEditsSaveFailed());

    ASSERT_TRUE(blocker.getParentDirectory().deleteRecursively());
    juce::Thread::sleep(CaptureVault::retryDelayMs(2) + 50);
    proc->vaultTimerTick(); // the retry falls due and runs on the vault's library thread
    ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    EXPECT_FALSE(proc->vaultEditsPending());
    EXPECT_FALSE(proc->vaultEditsSaveFailed());
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.25, 1e-6);
    proc->vaultRescanFromDisk();
    EXPECT_FLOAT_EQ(proc->vaultCaptures()[0].regionStart, 0.25f);
}

TEST_F(VaultEditsOwner, ASecondInstancesRenameKeepsTheFirstInstancesTrim)
{
    writeTake("t1.wav");
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    a->vaultRescanFromDisk();
    b->vaultRescanFromDisk(); // B reads the vault before A's trim

    trim(a->vaultCaptures()[0], 0.4f, 0.6f);
    a->vaultSaveEditsToDisk();
    ASSERT_NEAR(static_cast<double>(entryOf("t1.wav")["s"]), 0.4, 1e-6);

    auto& stale = b->vaultCaptures()[0];
    const auto old = stale.file;
    const auto moved = VaultStore::moveWithoutOverwrite(old, old.getSiblingFile("renamed.wav"));
    ASSERT_NE(moved, juce::File());
    stale.file = moved;
    stale.name = moved.getFileNameWithoutExtension();
    EXPECT_TRUE(b->vaultRenameEdits(old, stale));
    EXPECT_FALSE(entryOf("t1.wav").hasProperty("s"));
    EXPECT_EQ(entryOf("t1.wav")["to"].toString(), "renamed.wav");
    EXPECT_NEAR(static_cast<double>(entryOf("renamed.wav")["s"]), 0.4, 1e-6) << "A's trim moved with the take";
    EXPECT_NEAR(static_cast<double>(entryOf("renamed.wav")["e"]), 0.6, 1e-6);
    EXPECT_FLOAT_EQ(stale.regionStart, 0.4f) << "B's record takes the entry as the file held it";
    EXPECT_FALSE(b->vaultEditsPending());
}

// An edit made while the folder refused the save is written when the host exits before the next retry.
TEST_F(VaultEditsOwner, PendingEditsAreWrittenAtShutdown)
{
    writeTake("a.wav");
    {
        auto proc = vaulttest::preparedProcessor();
        proc->vaultRescanFromDisk();
        trim(proc->vaultCaptures()[0], 0.3f, 0.7f);
        const auto blocker = captures().getChildFile(VaultStore::kEditsFileName).getChildFile("inside");
        ASSERT_TRUE(blocker.create());
        proc->vaultSaveEditsToDisk();
        ASSERT_TRUE(proc->vaultEditsSaveFailed());
        ASSERT_TRUE(blocker.getParentDirectory().deleteRecursively()); // the folder takes the file again
    }                                                                  // the host exits long before the retry is due
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.3, 1e-6);
}

// Edits the folder still refuses when the host exits (another program holds the edits file's lock the whole time)
// are kept in the user's private folder and written into the edits file at the next start, which lists them.
TEST_F(VaultEditsOwner, EditsTheFolderRefusesAtExitAreKeptAndWrittenAtTheNextStart)
{
    writeTake("a.wav");
    writeTake("b.wav");
    auto gone = VaultStore::makeTake(captures().getChildFile("b.wav"), 1.0);
    trim(gone, 0.1f, 0.2f);
    ASSERT_TRUE(VaultStore::saveEdits(captures(), {gone}).ok);
    {
        const vaulttest::LockHeldElsewhere held(captures()); // past every wait of the exit
        ASSERT_TRUE(held.held);
        auto proc = vaulttest::preparedProcessor();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
        ASSERT_EQ(proc->vaultCaptures().size(), 2u);
        for (auto& take : proc->vaultCaptures())
        {
            if (take.file.getFileName() == "a.wav")
                trim(take, 0.3f, 0.7f);
            else
                take.hasEdits = false; // the trim of b is undone: its entry goes
        }
        proc->vaultNoteEdited();
    } // the host exits while the lock is held
    EXPECT_TRUE(entryOf("a.wav").isVoid()) << "nothing written without the lock";
    const auto keptIn = CaptureVault::keptEditsFolder();
    EXPECT_EQ(keptIn.findChildFiles(juce::File::findFiles, false, "*").size(), 1) << "kept, not dropped";

    auto proc = vaulttest::preparedProcessor(); // the next start
    ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.3, 1e-6);
    EXPECT_TRUE(entryOf("b.wav").isVoid()) << "the removal was kept too";
    EXPECT_EQ(keptIn.findChildFiles(juce::File::findFiles, false, "*").size(), 0) << "written, then removed";
    proc->vaultRescanFromDisk();
    const auto* a = proc->vault().findTake(captures().getChildFile("a.wav"));
    ASSERT_NE(a, nullptr);
    EXPECT_FLOAT_EQ(a->regionStart, 0.3f);
}

// The scan of a small folder on the message thread takes no lock (it makes no lock file) and reads an edits file
// only when it is small; a large one, or content only a scan under the lock may set aside, is read on the library
// thread, which the strip's opening then uses.
TEST_F(VaultEditsOwner, TheMessageThreadsScanTakesNoLockAndLeavesLargeEditsFilesToTheLibrary)
{
    const auto editsFile = captures().getChildFile(VaultStore::kEditsFileName);
    const auto lockFile = captures().getChildFile(VaultStore::kEditsLockFileName);
    const auto manyNames = [](int n)
    {
        std::string text = R"({"a.wav":{"s":0.5,"e":1})";
        for (int i = 0; i < n; ++i)
            text += ",\"" + std::to_string(i) + ".wav\":{}";
        return juce::String(text + "}");
    };
    struct Case
    {
        const char* what;
        juce::String edits;
        bool scansAtOnce; // the strip scans the folder at once
        bool readAtOnce;  // that scan reads the edits file
    };
    const Case cases[] = {
        {"a small edits file", R"({"a.wav":{"s":0.5,"e":1}})", true, true},
        {"80000 names", manyNames(80000), false, false},
        {"200000 names", manyNames(200000), false, false},
        {"content to set aside", juce::String("[") + R"({"a.wav":{"s":0.5,"e":1}})", true, false},
    };
    writeTake("a.wav");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(editsFile.replaceWithText(c.edits));
        auto proc = vaulttest::preparedProcessor();
        ASSERT_TRUE(
            proc->vault().waitForLibrary(testpump::kGenerousWaitMs)); // what the start does on the library thread
        lockFile.deleteFile();

        EXPECT_EQ(CaptureVault::rescansAtOnce(captures()), c.scansAtOnce);
        proc->vaultRescanFromDisk(); // on this thread all the same
        EXPECT_FALSE(lockFile.exists()) << "no lock was taken on the message thread";
        ASSERT_EQ(proc->vaultCaptures().size(), 1u);
        EXPECT_EQ(proc->vaultCaptures()[0].hasEdits, c.readAtOnce) << "read at once only when small";

        proc->vaultTimerTick(); // the file is read on the library thread
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        const bool setAside = c.edits.startsWith("[");
        EXPECT_EQ(proc->vaultCaptures()[0].hasEdits, !setAside);
        if (!setAside)
        {
            EXPECT_FLOAT_EQ(proc->vaultCaptures()[0].regionStart, 0.5f);
        }
        EXPECT_EQ(editsFile.exists(), !setAside) << "set aside under the lock";
        captures()
            .getChildFile(juce::String(VaultStore::kEditsFileName) + VaultStore::kUnreadableEditsSuffix)
            .deleteFile();
    }
}

// A folder at the lock file's name, where older versions' lock could never be taken: the edits are saved.
TEST_F(VaultEditsOwner, AFolderAtTheLockFilesNameDoesNotStopTheSave)
{
    writeTake("a.wav");
    ASSERT_TRUE(captures().getChildFile(VaultStore::kEditsLockFileName).getChildFile("inside").create());
    {
        auto proc = vaulttest::preparedProcessor();
        proc->vaultRescanFromDisk();
        trim(proc->vaultCaptures()[0], 0.3f, 0.7f);
        proc->vaultSaveEditsToDisk();
        EXPECT_FALSE(proc->vaultEditsSaveFailed()) << proc->vault().editsSaveReason();
        trim(proc->vaultCaptures()[0], 0.4f, 0.7f);
        proc->vaultNoteEdited();
    } // and at exit
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.4, 1e-6);
    EXPECT_TRUE(captures().getChildFile(VaultStore::kEditsLockFileName).isDirectory()) << "left as it is";
}

// The edits of a take belong to the folder it was listed from, even when the Music folder moves meanwhile.
TEST_F(VaultEditsOwner, EditsGoToTheFolderTheTakeWasListedFrom)
{
    const auto config = homeFolder().getChildFile(".config");
    ASSERT_TRUE(config.createDirectory());
    const auto pointMusicAt = [&](const char* folder)
    {
        ASSERT_TRUE(homeFolder().getChildFile(folder).createDirectory()); // the setting counts for a folder only
        ASSERT_TRUE(config.getChildFile("user-dirs.dirs")
                        .replaceWithText(juce::String("XDG_MUSIC_DIR=\"$HOME/") + folder + "\"\n"));
    };
    pointMusicAt("MusicA");
    const auto listedFrom = captures();
    writeTake("a.wav");
    auto proc = vaulttest::preparedProcessor();
    proc->vaultRescanFromDisk();
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);

    pointMusicAt("MusicB");
    ASSERT_NE(captures(), listedFrom);
    captures().createDirectory();
    trim(proc->vaultCaptures()[0], 0.2f, 0.4f);
    proc->vaultSaveEditsToDisk();
    const auto edits = juce::JSON::parse(listedFrom.getChildFile(VaultStore::kEditsFileName).loadFileAsString());
    EXPECT_NEAR(static_cast<double>(edits["a.wav"]["s"]), 0.2, 1e-6);
    EXPECT_FALSE(captures().getChildFile(VaultStore::kEditsFileName).exists());
}

// Takes an earlier shutdown had to save outside the captures folder are announced where the strip shows notices.
TEST_F(VaultEditsOwner, TakesSavedToTheFallbackFolderAreAnnounced)
{
    writeTake("a.wav");
    auto proc = vaulttest::preparedProcessor();
    proc->vaultRescanFromDisk();
    EXPECT_EQ(proc->vaultNotice(), "");

    const auto fallback = VaultStore::privateFolder(SordelProcessor::vaultFallbackDir());
    ASSERT_NE(fallback, juce::File());
    ASSERT_NE(VaultStore::writeStereoWav(fallback.getChildFile("lost.wav"), vaulttest::rampTake(2, 100), 0, 100,
                                         44100.0, {}, nullptr, true),
              juce::File());
    proc->vaultRescanFromDisk();
    EXPECT_TRUE(proc->vaultNotice().contains("1 TAKE")) << proc->vaultNotice();
    EXPECT_TRUE(proc->vaultNotice().contains(fallback.getFullPathName())) << proc->vaultNotice();

    ASSERT_TRUE(fallback.getChildFile("lost.wav").deleteFile()); // the user moved it home
    proc->vaultRescanFromDisk();
    EXPECT_EQ(proc->vaultNotice(), "");
}

// A host killed in the middle of an edits save (its new file written, not yet in place) leaves the old file whole
// and the lock free; the next start removes the half-done save's temporary.
TEST_F(VaultEditsOwner, AKillMidSaveKeepsTheOldFileAndTheNextStartCleansUp)
{
    writeTake("a.wav");
    {
        auto proc = vaulttest::preparedProcessor();
        proc->vaultRescanFromDisk();
        trim(proc->vaultCaptures()[0], 0.1f, 0.9f);
        proc->vaultSaveEditsToDisk();
    }
    const auto saved = captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString();
    ASSERT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.1, 1e-6);

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        VaultStore::testhooks::beforeEditsReplace = [] { ::raise(SIGKILL); };
        auto take = VaultStore::makeTake(captures().getChildFile("a.wav"), 1.0);
        take.hasEdits = true;
        take.regionStart = 0.5f;
        (void)VaultStore::saveEdits(captures(), {take});
        ::_exit(0); // not reached: the save is killed before its file replaces the old one
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString(), saved) << "the old file whole";
    const auto temporaries = []
    {
        int n = 0;
        for (const auto& f : captures().findChildFiles(juce::File::findFiles, false, "*"))
            n += VaultStore::isEditsTemporaryName(f.getFileName()) ? 1 : 0;
        return n;
    };
    ASSERT_EQ(temporaries(), 1) << "the killed save's temporary is left";

    auto restarted = vaulttest::preparedProcessor();
    ASSERT_TRUE(restarted->vault().waitForLibrary(testpump::kGenerousWaitMs));
    EXPECT_EQ(temporaries(), 0);
    restarted->vaultRescanFromDisk();
    ASSERT_EQ(restarted->vaultCaptures().size(), 1u);
    EXPECT_FLOAT_EQ(restarted->vaultCaptures()[0].regionStart, 0.1f);
    trim(restarted->vaultCaptures()[0], 0.2f, 0.8f); // the lock the killed save held is free
    restarted->vaultSaveEditsToDisk();
    EXPECT_FALSE(restarted->vaultEditsSaveFailed());
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.2, 1e-6);
}

// A rename whose entry cannot be moved at once (another instance holds the edits file's lock past the wait) leaves
// the entry under its old name, as the other instance may have changed it, and moves it later as the file holds it.
TEST_F(VaultEditsOwner, ARenameWhoseEntryCannotMoveYetMovesItLaterAsTheFileHoldsIt)
{
    const auto file = writeTake("a.wav");
    auto other = VaultStore::makeTake(file, 1.0);
    trim(other, 0.4f, 0.9f);
    ASSERT_TRUE(VaultStore::saveEdits(captures(), {other}).ok);
    auto proc = vaulttest::preparedProcessor();
    proc->vaultRescanFromDisk();
    ASSERT_FLOAT_EQ(proc->vaultCaptures()[0].regionStart, 0.4f);
    trim(other, 0.6f, 0.9f); // another instance trims the take after this one read it
    ASSERT_TRUE(VaultStore::saveEdits(captures(), {other}).ok);

    {
        const VaultStore::EditsLock held(captures()); // the other instance is busy with the file
        ASSERT_TRUE(held.held());
        ASSERT_TRUE(proc->vault().renameTake(file, "b").ok());
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.6, 1e-6) << "not written over with a stale copy";
    EXPECT_TRUE(entryOf("b.wav").isVoid());
    EXPECT_TRUE(proc->vaultEditsPending());

    juce::Thread::sleep(CaptureVault::retryDelayMs(1) + 50);
    proc->vaultTimerTick();
    ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
    EXPECT_EQ(entryOf("a.wav")["to"].toString(), "b.wav") << "the old name says where the take went";
    EXPECT_FALSE(entryOf("a.wav").hasProperty("s"));
    EXPECT_NEAR(static_cast<double>(entryOf("b.wav")["s"]), 0.6, 1e-6) << "moved as the file held it";
    EXPECT_FLOAT_EQ(proc->vaultCaptures()[0].regionStart, 0.6f);
    EXPECT_FALSE(proc->vaultEditsPending());
}
} // namespace
