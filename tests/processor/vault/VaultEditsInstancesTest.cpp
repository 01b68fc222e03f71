// Instances sharing one captures folder never lose a trim between them: edits kept at an exit go in only over what
// they were made against, renames carry a take's edits through any chain of failures, closing waits once, a
// replaced folder is no success, edits that cannot be kept in the usual place are kept elsewhere, and a folder that
// refuses this user says so once and keeps the trims where the user sees them.

#include "MessagePump.h"
#include "vault/EditsLock.h"
#include "vault/VaultTestSupport.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <string>
#include <sys/stat.h>

namespace
{
// An environment variable set to a folder (made) for the lifetime of the object, then as it was.
class FolderInEnvironment
{
public:
    FolderInEnvironment(const char* name, const juce::File& folder) : variable(name)
    {
        if (const char* old = std::getenv(name))
            previous = old, hadPrevious = true;
        folder.createDirectory();
        ::setenv(name, folder.getFullPathName().toRawUTF8(), 1);
    }
    ~FolderInEnvironment()
    {
        if (hadPrevious)
            ::setenv(variable, previous.c_str(), 1);
        else
            ::unsetenv(variable);
    }

private:
    const char* variable;
    std::string previous;
    bool hadPrevious = false;
};

class VaultEditsInstances : public vaulttest::VaultTest
{
protected:
    juce::File writeTake(const char* name)
    {
        captures().createDirectory();
        return VaultStore::writeStereoWav(captures().getChildFile(name), vaulttest::rampTake(2, 800), 0, 800, 44100.0);
    }
    static std::unique_ptr<SordelProcessor> started()
    {
        auto proc = vaulttest::preparedProcessor();
        proc->vault().waitForLibrary(testpump::kGenerousWaitMs); // what the start looks for is taken in
        proc->vaultRescanFromDisk();
        proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
        return proc;
    }
    // The user trims a take in an instance: its record and a note of the change, as the strip does.
    static void trim(SordelProcessor& proc, const char* name, float start, float end)
    {
        auto* take = proc.vault().findTake(captures().getChildFile(name));
        ASSERT_NE(take, nullptr) << name;
        take->regionStart = start;
        take->regionEnd = end;
        take->hasEdits = true;
        proc.vaultNoteEdited(*take);
    }
    static void saveNow(SordelProcessor& proc)
    {
        proc.vault().saveEditsSoon();
        ASSERT_TRUE(proc.vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    static juce::var entryOf(const juce::String& name)
    {
        return juce::JSON::parse(
            captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString())[juce::Identifier(name)];
    }
    static float shownStart(SordelProcessor& proc, const char* name)
    {
        const auto* take = proc.vault().findTake(captures().getChildFile(name));
        return take != nullptr && take->hasEdits ? take->regionStart : -1.0f;
    }
    static int keptFiles()
    {
        int n = 0;
        for (const auto& folder : CaptureVault::keptEditsFolders())
            n += folder.getNumberOfChildFiles(juce::File::findFiles, "*");
        return n;
    }
};

// Edits kept at an exit (the lock was held elsewhere) are written at the next start only where no later change
// was made meanwhile; one start that cannot write them yet keeps trying while it runs.
TEST_F(VaultEditsInstances, KeptEditsGoInOnlyOverWhatTheyWereMadeAgainstAndAreRetriedWhileTheInstanceRuns)
{
    writeTake("x.wav");
    writeTake("y.wav");
    {
        auto a = started();
        const vaulttest::LockHeldElsewhere held(captures());
        trim(*a, "x.wav", 0.25f, 0.75f);
        trim(*a, "y.wav", 0.1f, 0.2f);
        a.reset(); // A exits while another program holds the lock: kept
    }
    ASSERT_EQ(keptFiles(), 1);
    {
        auto b = started(); // B claims A's kept changes and writes them
        EXPECT_NEAR(static_cast<double>(entryOf("x.wav")["s"]), 0.25, 1e-6);
        trim(*b, "x.wav", 0.4f, 1.0f); // a later trim
        saveNow(*b);
    }
    EXPECT_EQ(keptFiles(), 0) << "written once, then gone";
    EXPECT_NEAR(static_cast<double>(entryOf("x.wav")["s"]), 0.4, 1e-6);

    // Kept again by an exit, then a start while the lock is held: the start cannot write them yet, and keeps them.
    {
        auto a = started();
        const vaulttest::LockHeldElsewhere held(captures());
        trim(*a, "y.wav", 0.3f, 0.6f);
        a.reset();
    }
    ASSERT_EQ(keptFiles(), 1);
    std::unique_ptr<SordelProcessor> c;
    {
        const vaulttest::LockHeldElsewhere held(captures());
        VaultStore::testhooks::lockWaitCapMs = 5;
        c = started();
        VaultStore::testhooks::lockWaitCapMs = -1;
        EXPECT_NEAR(static_cast<double>(entryOf("y.wav")["s"]), 0.1, 1e-6) << "not written yet";
        EXPECT_FLOAT_EQ(shownStart(*c, "y.wav"), 0.3f) << "shown as the user left it";
        EXPECT_TRUE(c->vaultEditsPending());
    }
    saveNow(*c); // the retry the vault schedules
    EXPECT_NEAR(static_cast<double>(entryOf("y.wav")["s"]), 0.3, 1e-6);
    EXPECT_NEAR(static_cast<double>(entryOf("x.wav")["s"]), 0.4, 1e-6) << "B's later trim stays";
    EXPECT_FALSE(c->vaultEditsPending());
    c.reset();
    EXPECT_EQ(keptFiles(), 0);
}

// Two instances that start together never both replay one kept file: one claims it, the other leaves it.
TEST_F(VaultEditsInstances, AKeptFileIsClaimedByOneStartingInstanceOnly)
{
    writeTake("x.wav");
    {
        auto a = started();
        const vaulttest::LockHeldElsewhere held(captures());
        trim(*a, "x.wav", 0.25f, 0.75f);
        a.reset();
    }
    ASSERT_EQ(keptFiles(), 1);
    const auto folders = CaptureVault::keptEditsFolders();
    auto first = VaultStore::claimKeptEdits(folders, captures());
    auto second = VaultStore::claimKeptEdits(folders, captures());
    ASSERT_EQ(first.claims.size(), 1u);
    EXPECT_EQ(second.claims.size(), 0u) << "claimed by the first";
    first.claims[0]->release(false); // the first one crashed: the file is there for the next start
    auto third = VaultStore::claimKeptEdits(folders, captures());
    EXPECT_EQ(third.claims.size(), 1u);
}

// A take renamed twice while the lock is busy ends with its trim under its last name, on screen and on disk; no
// entry is left under the name between.
TEST_F(VaultEditsInstances, RenamesWhileTheLockIsBusyCarryTheTrimThroughEveryName)
{
    writeTake("a.wav");
    auto proc = started();
    trim(*proc, "a.wav", 0.25f, 0.5f);
    saveNow(*proc);
    {
        const vaulttest::LockHeldElsewhere held(captures());
        VaultStore::testhooks::lockWaitCapMs = 5;
        ASSERT_TRUE(proc->vault().renameTake(captures().getChildFile("a.wav"), "b").ok());
        proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
        ASSERT_TRUE(proc->vault().renameTake(captures().getChildFile("b.wav"), "c").ok());
        proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
        VaultStore::testhooks::lockWaitCapMs = -1;
        EXPECT_TRUE(proc->vaultEditsPending());
    }
    saveNow(*proc);
    EXPECT_NEAR(static_cast<double>(entryOf("c.wav")["s"]), 0.25, 1e-6);
    EXPECT_FALSE(entryOf("b.wav").hasProperty("s")) << "no entry under a name no take has";
    proc->vaultRescanFromDisk();
    EXPECT_FLOAT_EQ(shownStart(*proc, "c.wav"), 0.25f);
    EXPECT_FALSE(proc->vaultEditsPending());
}

// A rename just before closing, with the lock held elsewhere past every wait, keeps the trim for the next start,
// which writes it under the new name; closing waits for the lock once, not once per queued rename.
TEST_F(VaultEditsInstances, ClosingWaitsOnceAndKeepsWhatTheLockDidNotLetThrough)
{
    for (int i = 0; i < 12; ++i)
        writeTake(("t" + juce::String(i) + ".wav").toRawUTF8());
    auto proc = started();
    for (int i = 0; i < 12; ++i)
        trim(*proc, ("t" + juce::String(i) + ".wav").toRawUTF8(), 0.05f * static_cast<float>(i), 0.9f);
    saveNow(*proc);
    std::chrono::steady_clock::duration closing{};
    {
        const vaulttest::LockHeldElsewhere held(captures());
        for (int i = 0; i < 12; ++i)
            ASSERT_TRUE(
                proc->vault()
                    .renameTake(captures().getChildFile("t" + juce::String(i) + ".wav"), "renamed" + juce::String(i))
                    .ok());
        const auto start = std::chrono::steady_clock::now();
        proc.reset();
        closing = std::chrono::steady_clock::now() - start;
    }
    // One wait of the lock's (500 ms) and the work around it; each rename waiting its own would take 6 s.
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(closing).count(),
              3 * VaultStore::kEditsLockTimeoutMs);
    EXPECT_EQ(keptFiles(), 1);
    auto next = started();
    for (int i = 0; i < 12; ++i)
    {
        const auto name = "renamed" + juce::String(i) + ".wav";
        EXPECT_NEAR(static_cast<double>(entryOf(name)["s"]), 0.05 * i, 1e-6) << name;
        EXPECT_FLOAT_EQ(shownStart(*next, name.toRawUTF8()), 0.05f * static_cast<float>(i)) << name;
    }
}

// A captures folder put in place of the locked one while a save runs: the save lands in the folder it locked, which
// is no longer the user's, so it counts as failed and is tried again in the new one.
TEST_F(VaultEditsInstances, AFolderReplacedDuringASaveIsNoSuccess)
{
    writeTake("a.wav");
    auto proc = started();
    trim(*proc, "a.wav", 0.25f, 0.5f);
    static juce::File moved;
    moved = captures().getSiblingFile("Captures-old");
    VaultStore::testhooks::beforeEditsReplace = []
    {
        VaultStore::testhooks::beforeEditsReplace = nullptr;
        captures().moveFileTo(moved);
        captures().createDirectory();
        moved.getChildFile("a.wav").copyFileTo(captures().getChildFile("a.wav"));
    };
    EXPECT_FALSE(proc->vault().saveEdits());
    VaultStore::testhooks::beforeEditsReplace = nullptr;
    EXPECT_TRUE(proc->vault().editsSaveReason().contains("replaced")) << proc->vault().editsSaveReason();
    EXPECT_TRUE(proc->vaultEditsPending());
    EXPECT_TRUE(proc->vault().saveEdits());
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.25, 1e-6) << "in the folder the user has now";
}

// When the usual folder for kept edits cannot be made (a file stands where its parent belongs), edits that cannot
// be saved at exit are kept in the temporary folder, and the next start writes them.
TEST_F(VaultEditsInstances, EditsAreKeptElsewhereWhenTheUsualFolderCannotBeMade)
{
    writeTake("a.wav");
    const auto config = CaptureVault::keptEditsFolder().getParentDirectory();
    ASSERT_TRUE(config.getParentDirectory().createDirectory());
    ASSERT_TRUE(config.replaceWithText("not a folder"));
    const FolderInEnvironment tmp("TMPDIR", homeFolder().getChildFile("tmp"));
    {
        auto a = started();
        const vaulttest::LockHeldElsewhere held(captures());
        trim(*a, "a.wav", 0.25f, 0.75f);
        a.reset();
    }
    EXPECT_EQ(keptFiles(), 1) << "kept in the temporary folder";
    auto b = started();
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.25, 1e-6);
    EXPECT_EQ(keptFiles(), 0);
}

// A folder that refuses this user the edits file for good (a sticky folder where another user's file holds the name)
// says why once, keeps the trims where the user sees them, does not retry on every tick, and does not pile up kept
// files exit after exit.
TEST_F(VaultEditsInstances, AFolderThatRefusesTheSaveForGoodKeepsTheTrimsAndSaysSoOnce)
{
    writeTake("a.wav");
    VaultStore::testhooks::editsReplaceError = EPERM;
    for (int exit = 0; exit < 3; ++exit)
    {
        auto proc = started();
        EXPECT_FLOAT_EQ(shownStart(*proc, "a.wav"), exit == 0 ? -1.0f : 0.25f) << "the kept trim is shown";
        if (exit == 0)
            trim(*proc, "a.wav", 0.25f, 0.75f);
        saveNow(*proc);
        EXPECT_TRUE(proc->vault().editsSaveRefused());
        EXPECT_TRUE(proc->vault().editsSaveReason().contains("Operation not permitted"))
            << proc->vault().editsSaveReason();
        EXPECT_FALSE(proc->vault().needsTicks()) << "no retry on every tick: the next edit or rescan tries again";
        EXPECT_FLOAT_EQ(shownStart(*proc, "a.wav"), 0.25f);
    }
    EXPECT_EQ(keptFiles(), 1) << "one kept file, not one per exit";
    VaultStore::testhooks::editsReplaceError = 0;
    auto proc = started();
    EXPECT_NEAR(static_cast<double>(entryOf("a.wav")["s"]), 0.25, 1e-6);
}

// The folders the vault makes itself are the user's alone.
TEST_F(VaultEditsInstances, TheFoldersTheVaultMakesAreTheUsersAlone)
{
    auto proc = vaulttest::preparedProcessor();
    const auto folder = proc->vault().makeCapturesFolder();
    ASSERT_NE(folder, juce::File());
    for (const auto& made : {folder, folder.getParentDirectory()})
    {
        struct stat info;
        ASSERT_EQ(::stat(made.getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u) << made.getFullPathName();
    }
}
} // namespace
