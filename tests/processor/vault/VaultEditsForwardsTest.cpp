// An instance whose view still shows a take under the name another instance renamed it from: every change it makes
// there follows the rename, the second as the first (none is written under the old name, over its forward).

#include "MessagePump.h"
#include "vault/VaultTestSupport.h"

#include <algorithm>

namespace
{
class VaultEditsForwards : public vaulttest::VaultTest
{
protected:
    // Finds the take by file name in the processor's view; when none matches, the EXPECT records
    // the failure and the first record is returned so the test can go on.
    static VaultCapture& recordOf(SordelProcessor& proc, const juce::String& name)
    {
        auto& takes = proc.vaultCaptures();
        const auto it = std::find_if(takes.begin(), takes.end(),
                                     [&](const VaultCapture& t) { return t.file.getFileName() == name; });
        EXPECT_NE(it, takes.end()) << name;
        return it != takes.end() ? *it : takes.front();
    }
    // Sets the region the way a user trim does, then saves at once, so the edits file can be read
    // right after the call.
    static void trim(SordelProcessor& proc, VaultCapture& take, float start, float end)
    {
        take.regionStart = start;
        take.regionEnd = end;
        take.hasEdits = true;
        proc.vaultNoteEdited(take);
        ASSERT_TRUE(proc.vault().saveEdits());
    }
    // Parses the whole edits file and returns the entry under that take name, where "to" holds a
    // forward and "s"/"e" hold a region.
    static juce::var entryOf(const juce::String& name)
    {
        return juce::JSON::parse(
            captures().getChildFile(VaultStore::kEditsFileName).loadFileAsString())[juce::Identifier(name)];
    }
};

TEST_F(VaultEditsForwards, EveryChangeOfAStaleNameFollowsTheRename)
{
    captures().createDirectory();
    ASSERT_NE(
        VaultStore::writeStereoWav(captures().getChildFile("t.wav"), vaulttest::rampTake(2, 400), 0, 400, 44100.0),
        juce::File());
    auto a = vaulttest::preparedProcessor();
    auto b = vaulttest::preparedProcessor();
    // Both views must list t.wav before B renames it, so A's view is stale afterwards.
    for (auto* proc : {a.get(), b.get()})
    {
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        proc->vaultRescanFromDisk();
    }
    ASSERT_TRUE(b->vault().renameTake(captures().getChildFile("t.wav"), "r").ok());
    ASSERT_TRUE(b->vault().waitForLibrary(testpump::kGenerousWaitMs));
    // B's rename leaves a forward under the old name pointing at the new one.
    ASSERT_EQ(entryOf("t.wav")["to"].toString(), "r.wav");

    // Each trim differs from the last, so every pass shows the newest values replacing the older
    // ones under r.wav.
    const float trims[][2] = {{0.2f, 0.8f}, {0.3f, 0.7f}, {0.4f, 0.6f}};
    for (const auto& t : trims)
    {
        SCOPED_TRACE(t[0]);
        trim(*a, recordOf(*a, "t.wav"), t[0], t[1]); // A still shows the old name
        EXPECT_EQ(entryOf("t.wav")["to"].toString(), "r.wav") << "the forward stays";
        EXPECT_NEAR(static_cast<double>(entryOf("r.wav")["s"]), t[0], 1e-6);
        EXPECT_NEAR(static_cast<double>(entryOf("r.wav")["e"]), t[1], 1e-6);
        // The save went through, so A keeps nothing to retry.
        EXPECT_FALSE(a->vaultEditsPending());
    }
    // After a rescan both instances must show only the last trim, 0.4 to 0.6, under the new name.
    for (auto* proc : {a.get(), b.get()})
    {
        proc->vaultRescanFromDisk();
        ASSERT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs));
        EXPECT_FLOAT_EQ(recordOf(*proc, "r.wav").regionStart, 0.4f);
        EXPECT_FLOAT_EQ(recordOf(*proc, "r.wav").regionEnd, 0.6f);
    }
}
} // namespace
