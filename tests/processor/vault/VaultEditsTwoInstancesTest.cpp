// Renames and changes of one take by two instances: an instance whose view still shows a take under the name another
// instance renamed it from makes every change there follow the rename, the second as the first (none is written
// under the old name, over its forward); a take renamed twice before its first rename was written keeps a change
// another instance made meanwhile under the name between; and changes an exit kept keep the time they were made.

#include "MessagePump.h"
#include "vault/EditsLock.h"
#include "vault/VaultTestSupport.h"

#include <algorithm>

namespace
{
class VaultEditsTwoInstances : public vaulttest::VaultTest
{
protected:
    static VaultCapture& recordOf(SordelProcessor& proc, const juce::String& name)
    {
        auto& takes = proc.vaultCaptures();
        const auto it = std::find_if(takes.begin(), takes.end(),
                                     [&](const VaultCapture& t) { return t.file.getFileName() == name; });
        EXPECT_NE(it, takes.end()) << name;
        return it != takes.end() ? *it : takes.front();
    }
    static void trim(SordelProcessor& proc, VaultCapture& take, float start, float end)
    {
        take.regionStart = start;
        take.regionEnd = end;
        take.hasEdits = true;
        proc.vaultNoteEdited(take);
        ASSERT_TRUE(proc.vault().saveEdits());
    }
    static juce::var entryOf(const juce::String& name)
    {
        return juce::JSON::parse(
            captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString())[juce::Identifier(name)];
    }
};

TEST_F(VaultEditsTwoInstances, EveryChangeOfAStaleNameFollowsTheRename)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    for (auto* proc : {a.get(), b.get()})
    {
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
    }
    ASSERT_TRUE(b->vault().renameTake(captures().getChildFile("t.wav"), "r").ok());
    ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    ASSERT_EQ(entryOf("t.wav")["to"].toString(), "r.wav");

    const float trims[][2] = {{0.2f, 0.8f}, {0.3f, 0.7f}, {0.4f, 0.6f}};
    for (const auto& t : trims)
    {
        SCOPED_TRACE(t[0]);
        trim(*a, recordOf(*a, "t.wav"), t[0], t[1]); // A still shows the old name
        EXPECT_EQ(entryOf("t.wav")["to"].toString(), "r.wav") << "the forward stays";
        EXPECT_NEAR(static_cast<double>(entryOf("r.wav")["s"]), t[0], 1e-6);
        EXPECT_NEAR(static_cast<double>(entryOf("r.wav")["e"]), t[1], 1e-6);
        EXPECT_FALSE(a->vaultEditsPending());
    }
    for (auto* proc : {a.get(), b.get()})
    {
        proc->vaultRescanFromDisk();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        EXPECT_FLOAT_EQ(recordOf(*proc, "r.wav").regionStart, 0.4f);
        EXPECT_FLOAT_EQ(recordOf(*proc, "r.wav").regionEnd, 0.6f);
    }
}

// B trims t and renames it to m while another program holds the lock (nothing of it is written); A, seeing m, trims
// it (later) and saves; B then renames m to z. The take at z holds A's trim, the change made last.
TEST_F(VaultEditsTwoInstances, AChangeUnderTheNameBetweenTwoRenamesIsKept)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    for (auto* proc : {a.get(), b.get()})
    {
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
    }
    {
        const VaultStore::EditsLock elsewhere(captures());
        ASSERT_TRUE(elsewhere.held());
        auto& take = recordOf(*b, "t.wav");
        take.regionStart = 0.4f;
        take.regionEnd = 0.9f;
        take.hasEdits = true;
        b->vaultNoteEdited(take);
        ASSERT_TRUE(b->vault().renameTake(captures().getChildFile("t.wav"), "m").ok());
        ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
        ASSERT_TRUE(b->vaultEditsPending()) << "the lock was held: nothing written";
    }
    a->vaultRescanFromDisk();
    trim(*a, recordOf(*a, "m.wav"), 0.0f, 0.7f);
    ASSERT_NEAR(static_cast<double>(entryOf("m.wav")["e"]), 0.7, 1e-6);

    ASSERT_TRUE(b->vault().renameTake(captures().getChildFile("m.wav"), "z").ok());
    ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    for (int i = 0; i < 20 && b->vaultEditsPending(); ++i)
    {
        b->vault().saveEditsSoon();
        ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    EXPECT_FALSE(b->vaultEditsPending());
    EXPECT_NEAR(static_cast<double>(entryOf("z.wav")["s"]), 0.0, 1e-6)
        << captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString();
    EXPECT_NEAR(static_cast<double>(entryOf("z.wav")["e"]), 0.7, 1e-6);
    EXPECT_FALSE(entryOf("m.wav").hasProperty("s")) << "no edits left under the name between";
    for (auto* proc : {a.get(), b.get()})
    {
        proc->vaultRescanFromDisk();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        EXPECT_FLOAT_EQ(recordOf(*proc, "z.wav").regionStart, 0.0f);
        EXPECT_FLOAT_EQ(recordOf(*proc, "z.wav").regionEnd, 0.7f);
    }
}

// A renames t to m while another program holds the lock (the rename is not written); B, still showing t, trims it and
// saves (under t: there is no forward yet); A's rename is written, taking B's trim along. B trims t again: the change
// follows the rename (the forward is newer than what B wrote there, though the rename was made before).
TEST_F(VaultEditsTwoInstances, ARenameWrittenAfterAnotherInstancesChangeIsFollowedByItsNextChange)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    for (auto* proc : {a.get(), b.get()})
    {
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
    }
    {
        const VaultStore::EditsLock elsewhere(captures());
        ASSERT_TRUE(elsewhere.held());
        ASSERT_TRUE(a->vault().renameTake(captures().getChildFile("t.wav"), "m").ok());
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
        ASSERT_TRUE(a->vaultEditsPending()) << "the lock was held: nothing written";
    }
    trim(*b, recordOf(*b, "t.wav"), 0.2f, 0.8f);
    ASSERT_NEAR(static_cast<double>(entryOf("t.wav")["s"]), 0.2, 1e-6);
    for (int i = 0; i < 20 && a->vaultEditsPending(); ++i)
    {
        a->vault().saveEditsSoon();
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    ASSERT_FALSE(a->vaultEditsPending());
    ASSERT_EQ(entryOf("t.wav")["to"].toString(), "m.wav");
    ASSERT_NEAR(static_cast<double>(entryOf("m.wav")["s"]), 0.2, 1e-6) << "the rename took B's trim along";

    trim(*b, recordOf(*b, "t.wav"), 0.3f, 0.7f);
    EXPECT_EQ(entryOf("t.wav")["to"].toString(), "m.wav")
        << captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString();
    EXPECT_NEAR(static_cast<double>(entryOf("m.wav")["s"]), 0.3, 1e-6);
    EXPECT_NEAR(static_cast<double>(entryOf("m.wav")["e"]), 0.7, 1e-6);
}

// A renames t (trimmed) to m while another program holds the lock (the rename is not written); B, seeing m, renames
// it to z, written at once. A's rename, written last, takes the trim where the take is now, z, and leaves B's forward
// at m as it is.
TEST_F(VaultEditsTwoInstances, ARenameWrittenAfterAnotherInstanceRenamedTheTakeOnFollowsIt)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    for (auto* proc : {a.get(), b.get()})
    {
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
    }
    trim(*a, recordOf(*a, "t.wav"), 0.2f, 0.8f);
    {
        const VaultStore::EditsLock elsewhere(captures());
        ASSERT_TRUE(elsewhere.held());
        ASSERT_TRUE(a->vault().renameTake(captures().getChildFile("t.wav"), "m").ok());
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
        ASSERT_TRUE(a->vaultEditsPending()) << "the lock was held: nothing written";
    }
    b->vaultRescanFromDisk(); // B sees m (its edits are still under t in the file)
    ASSERT_TRUE(b->vault().renameTake(captures().getChildFile("m.wav"), "z").ok());
    ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    ASSERT_EQ(entryOf("m.wav")["to"].toString(), "z.wav");

    for (int i = 0; i < 20 && a->vaultEditsPending(); ++i)
    {
        a->vault().saveEditsSoon();
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    ASSERT_FALSE(a->vaultEditsPending());
    const auto file = captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString();
    EXPECT_EQ(entryOf("m.wav")["to"].toString(), "z.wav") << file;
    EXPECT_NEAR(static_cast<double>(entryOf("z.wav")["s"]), 0.2, 1e-6) << file;
    EXPECT_NEAR(static_cast<double>(entryOf("z.wav")["e"]), 0.8, 1e-6) << file;
    for (auto* proc : {a.get(), b.get()})
    {
        proc->vaultRescanFromDisk();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        EXPECT_FLOAT_EQ(recordOf(*proc, "z.wav").regionStart, 0.2f);
        EXPECT_FLOAT_EQ(recordOf(*proc, "z.wav").regionEnd, 0.8f);
    }
}

// A trims t and exits while another program holds the lock: its change is kept. A starts again (the lock still held:
// the kept change stays pending with it); B then trims t (later) and saves. A's kept change, made first, loses to B's
// when A saves: it is not taken for a change made now.
TEST_F(VaultEditsTwoInstances, KeptChangesClaimedAtAStartKeepTheTimeTheyWereMade)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
    a->vaultRescanFromDisk();
    std::unique_ptr<SordelProcessor> b;
    {
        const VaultStore::EditsLock elsewhere(captures());
        ASSERT_TRUE(elsewhere.held());
        auto& take = recordOf(*a, "t.wav");
        take.regionStart = 0.2f;
        take.regionEnd = 0.8f;
        take.hasEdits = true;
        a->vaultNoteEdited(take);
        a.reset(); // its last save cannot take the lock: the change is kept
        ASSERT_EQ(CaptureVault::keptEditsFolder().getNumberOfChildFiles(juce::File::findFiles), 1);
        a = vaulttest::preparedProcessor(); // claims the kept change, cannot write it yet
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
        a->vaultRescanFromDisk();
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
        ASSERT_TRUE(a->vaultEditsPending());
    }
    b = vaulttest::preparedProcessor();
    ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    b->vaultRescanFromDisk();
    trim(*b, recordOf(*b, "t.wav"), 0.4f, 0.6f);

    for (int i = 0; i < 20 && a->vaultEditsPending(); ++i)
    {
        ASSERT_TRUE(a->vault().saveEdits() || i < 19);
        ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    EXPECT_FALSE(a->vaultEditsPending());
    EXPECT_NEAR(static_cast<double>(entryOf("t.wav")["s"]), 0.4, 1e-6)
        << captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString();
    EXPECT_NEAR(static_cast<double>(entryOf("t.wav")["e"]), 0.6, 1e-6);
    for (auto* proc : {a.get(), b.get()})
    {
        proc->vaultRescanFromDisk();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        EXPECT_FLOAT_EQ(recordOf(*proc, "t.wav").regionStart, 0.4f);
        EXPECT_FLOAT_EQ(recordOf(*proc, "t.wav").regionEnd, 0.6f);
    }
    EXPECT_EQ(CaptureVault::keptEditsFolder().getNumberOfChildFiles(juce::File::findFiles), 0)
        << "the kept file goes once its change was written (or lost to a later one)";
}

// B renames t to m while another program holds the lock; A, still showing t, trims it after that and exits, its
// change kept. Once the lock is free B's rename is written, and A starts again: its kept trim, the change made last,
// follows the rename to m.
TEST_F(VaultEditsTwoInstances, AKeptChangeOfARenamedTakeFollowsTheRename)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    for (auto* proc : {a.get(), b.get()})
    {
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
    }
    trim(*b, recordOf(*b, "t.wav"), 0.1f, 0.9f);
    a->vaultRescanFromDisk();
    {
        const VaultStore::EditsLock elsewhere(captures());
        ASSERT_TRUE(elsewhere.held());
        ASSERT_TRUE(b->vault().renameTake(captures().getChildFile("t.wav"), "m").ok());
        ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
        auto& take = recordOf(*a, "t.wav");
        take.regionStart = 0.3f;
        take.regionEnd = 0.6f;
        take.hasEdits = true;
        a->vaultNoteEdited(take);
        a.reset(); // its last save cannot take the lock: the change is kept
    }
    for (int i = 0; i < 20 && b->vaultEditsPending(); ++i)
    {
        b->vault().saveEditsSoon();
        ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    }
    ASSERT_EQ(entryOf("t.wav")["to"].toString(), "m.wav");
    a = vaulttest::preparedProcessor();
    ASSERT_TRUE(a->vault().waitForLibrary(testpump::kGenerousWaitMs));
    const auto file = captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString();
    EXPECT_NEAR(static_cast<double>(entryOf("m.wav")["s"]), 0.3, 1e-6) << file;
    EXPECT_NEAR(static_cast<double>(entryOf("m.wav")["e"]), 0.6, 1e-6) << file;
    EXPECT_EQ(entryOf("t.wav")["to"].toString(), "m.wav") << file;
}
} // namespace
