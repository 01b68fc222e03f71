// The strip's message line when several things need telling at once: none of them hides another, and paths are
// shown as they are spelt.

#include "MessagePump.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/VaultDrawerTestSupport.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace
{
using vaulttest::DrawerTest;
using vaulttest::rampTake;

class VaultDrawerNotices : public DrawerTest
{
};

// Files written by this process may grow to limitBytes at most for the object's lifetime, as on a full disk (the
// limit holds for root too, unlike permissions); a write past it fails with EFBIG instead of raising SIGXFSZ.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t limitBytes)
    {
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous);
        rlimit limited = previous;
        limited.rlim_cur = limitBytes;
        set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, previousHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool held() const { return set; }

private:
    rlimit previous{};
    void (*previousHandler)(int) = SIG_DFL;
    bool set = false;
};

// An earlier exit left changes it kept in a file that cannot be read, and a take it saved outside the captures
// folder: the strip tells both, each path as it is spelt (the user looks for it by that name).
TEST_F(VaultDrawerNotices, KeptEditsThatCannotBeReadAndTakesSavedOutsideAreBothTold)
{
    writeRampTake("a.wav", 500, 10);
    const auto keepFolder = CaptureVault::keptEditsFolder();
    ASSERT_TRUE(keepFolder.createDirectory());
    ASSERT_EQ(::chmod(keepFolder.getFullPathName().toRawUTF8(), 0700), 0);
    const auto kept = keepFolder.getChildFile("edits-0123456789abcdef.json");
    vaulttest::writeText(kept, "{\"folder\": \"half written");
    ASSERT_EQ(::chmod(kept.getFullPathName().toRawUTF8(), 0600), 0);

    const auto fallback = VaultStore::privateFolder(CaptureVault::fallbackFolder());
    ASSERT_NE(fallback, juce::File());
    ASSERT_NE(VaultStore::writeStereoWav(fallback.getChildFile("lost.wav"), rampTake(2, 100), 0, 100, kRate, {},
                                         nullptr, true),
              juce::File());
    ASSERT_TRUE(kept.getFullPathName().containsAnyOf("abcdefghijklmnopqrstuvwxyz")) << "a path in lower case";

    proc = vaulttest::preparedProcessor(kRate); // a start after that exit
    makeDrawer();
    const auto both = [&]
    {
        tick();
        settle();
        const auto text = drawer->messageText();
        return text.contains("SAVED OUTSIDE THE CAPTURES FOLDER") && text.contains("EDITS KEPT AT AN EARLIER EXIT");
    };
    EXPECT_TRUE(testpump::pumpUntil(both)) << drawer->messageText();
    const auto text = drawer->messageText();
    EXPECT_TRUE(text.contains(kept.getFullPathName())) << "the kept file's path as it is spelt: " << text;
    EXPECT_TRUE(text.contains(fallback.getFullPathName())) << text;
    EXPECT_TRUE(kept.existsAsFile()) << "the file that cannot be read is left for the user";

    // The file that cannot be read is told, not looked at again and again: the vault's library thread goes idle and
    // leaves the edits file alone.
    EXPECT_TRUE(proc->vault().waitForLibrary(testpump::kGenerousWaitMs)) << "the library thread never rests";
    EXPECT_FALSE(captures().getChildFile(VaultStore::kEditsFileName).exists()) << "no edits, nothing written";

    // A rescan (the strip closed and opened) tells both still.
    drawer->rescanKeepingSelection();
    settle();
    EXPECT_TRUE(drawer->messageText().contains("SAVED OUTSIDE THE CAPTURES FOLDER")) << drawer->messageText();
    EXPECT_TRUE(drawer->messageText().contains(kept.getFullPathName())) << drawer->messageText();
}

// On a full disk a take waits to be written, and a Delete (a move to the Trash) fails: the strip says both, the
// failed Delete beside the take that is not saved.
TEST_F(VaultDrawerNotices, AFailedDeleteIsToldBesideATakeThatIsNotSaved)
{
    writeRampTake("a.wav", 500, 10);
    writeRampTake("b.wav", 500, 20);
    makeDrawer();
    select(0);
    // A file where the Trash folder belongs: nothing can be moved there.
    vaulttest::writeText(homeFolder().getChildFile(".local/share/Trash"), "not a folder");

    struct Case
    {
        const char* what;
        bool deleteFirst; // the Delete fails before the take is stopped, else after
    };
    const Case cases[] = {{"a Delete fails, then a take cannot be written", true},
                          {"a take cannot be written, then a Delete fails", false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        const auto target = captures().getChildFile(c.deleteFirst ? "a.wav" : "b.wav");
        ASSERT_GE(drawer->rowOfFile(target), 0);
        {
            const FileSizeLimit fullDisk(16 * 1024);
            ASSERT_TRUE(fullDisk.held());
            if (c.deleteFirst)
                drawer->removeRow(drawer->rowOfFile(target), true);
            vaulttest::setWaitingTake(*proc, rampTake(2, 6000)); // 36 kB of samples: more than the disk takes
            tick();
            if (!c.deleteFirst)
                drawer->removeRow(drawer->rowOfFile(target), true);
            tick();
            EXPECT_TRUE(proc->vaultTakeWaiting());
            EXPECT_TRUE(target.existsAsFile());
            const auto text = drawer->messageText();
            EXPECT_TRUE(text.contains("DELETE FAILED")) << text;
            EXPECT_TRUE(text.contains("1 TAKE NOT SAVED")) << text;
        }
        // Space again: the take is written, and its notice goes with its cause.
        drawer->rescanKeepingSelection();
        ASSERT_TRUE(testpump::pumpUntil(
            [&]
            {
                tick();
                return !proc->vaultTakeWaiting();
            }));
        EXPECT_FALSE(drawer->messageText().contains("NOT SAVED")) << drawer->messageText();
        drawer->renameRow(drawer->rowOfFile(target), c.deleteFirst ? "first" : "second"); // an action that succeeds
        settle();
        ASSERT_FALSE(drawer->messageText().contains("DELETE FAILED")) << drawer->messageText();
    }
}
} // namespace
