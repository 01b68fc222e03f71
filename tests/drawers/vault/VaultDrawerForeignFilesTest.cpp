// What other programs and crashes leave in the captures folder, as the strip meets it: takes whose names are not
// text (shown safely, renamed only to valid names inside the folder, trashed), and a take a crash left half done
// (recovered when the vault starts, and said so).

#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/VaultDrawerTestSupport.h"
#include "vault/VaultPaths.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using vaulttest::DrawerTest;

class VaultDrawerForeignFiles : public DrawerTest
{
protected:
    // Writes a take, then gives it a name of raw bytes (as another program could).
    void plantTake(const std::string& rawName)
    {
        const auto written = writeRampTake("plain.wav", 400, 30);
        const auto target = captures().getFullPathName().toStdString() + "/" + rawName;
        ASSERT_EQ(::rename(written.getFullPathName().toRawUTF8(), target.c_str()), 0);
    }
    int rowShowing(const juce::String& text) const
    {
        for (int i = 0; i < rows(); ++i)
            if (proc->vaultCaptures()[static_cast<size_t>(i)].name.contains(text))
                return i;
        return -1;
    }
    static bool existsRaw(const std::string& path)
    {
        struct stat info;
        return ::lstat(path.c_str(), &info) == 0;
    }
};

TEST_F(VaultDrawerForeignFiles, ANameThatIsNotTextIsShownRenamedInsideTheFolderAndTrashed)
{
    struct Case
    {
        const char* what;
        std::string rawName;
    };
    const Case cases[] = {{"overlong '/' twice", "..\xC0\xAF..\xC0\xAF"
                                                 "escape.wav"},
                          {"overlong '/' into a folder", "over_\xC0\xAF.wav"},
                          {"a stray byte", "take \xFF.wav"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        proc = vaulttest::preparedProcessor(kRate);
        captures().deleteRecursively();
        captures().createDirectory();
        ASSERT_TRUE(captures().getChildFile("over_").createDirectory());
        plantTake(c.rawName);
        makeDrawer();
        ASSERT_EQ(rows(), 1);
        EXPECT_EQ(take(0).file, juce::File()) << "no path is made of the name";
        select(0);
        EXPECT_EQ(testutil::internals(*drawer).loadedLength(), 0);
        EXPECT_TRUE(drawer->messageText().contains("NOT VALID TEXT")) << drawer->messageText();

        drawer->renameRow(0, "moved_out");
        settle();
        const auto renamed = captures().getChildFile("moved_out.wav");
        EXPECT_TRUE(renamed.existsAsFile()) << "renamed to a valid name in the folder";
        EXPECT_FALSE(musicFolder().getChildFile("moved_out.wav").exists());
        EXPECT_FALSE(captures().getChildFile("over_").getChildFile("moved_out.wav").exists());
        EXPECT_EQ(take(0).file, renamed);

        plantTake(c.rawName);
        drawer->rescanKeepingSelection();
        const int row = rowShowing(juce::String::fromUTF8("\xEF\xBF\xBD")); // the replacement character
        ASSERT_GE(row, 0);
        drawer->removeRow(row, true);
        EXPECT_FALSE(existsRaw(captures().getFullPathName().toStdString() + "/" + c.rawName)) << "moved to the Trash";
        EXPECT_TRUE(renamed.existsAsFile());
        EXPECT_EQ(rows(), 1);
    }
}

// A take whose write a crash stopped before its rename is a whole take under a hidden name: the vault lists it
// again when it starts, and the strip says so.
TEST_F(VaultDrawerForeignFiles, ATakeACrashLeftBeforeItsRenameIsListedAtStart)
{
    const auto written = writeRampTake("whole.wav", 4410, 60);
    const auto partial =
        captures().getChildFile(juce::String(VaultPaths::kPartialPrefix) + "0123abcd" + VaultPaths::kPartialExtension);
    ASSERT_TRUE(written.moveFileTo(partial));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - 600, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, partial.getFullPathName().toRawUTF8(), times, 0), 0);

    proc = vaulttest::preparedProcessor(kRate); // a host starting after the crash
    makeDrawer();
    settle();
    settle();
    EXPECT_FALSE(partial.exists());
    ASSERT_EQ(rows(), 1);
    EXPECT_TRUE(take(0).file.getFileName().startsWith("SORDEL_Capture_")) << take(0).file.getFileName();
    EXPECT_EQ(vaulttest::readWav(take(0).file).frames, 4410);
    EXPECT_NE(drawer->messageText(), "") << "the strip tells what was recovered";
}

// A take whose write another instance held locked when the vault started is looked at again while the strip is
// open: once its writer lets go it is listed, and the strip says what was recovered as at the start.
TEST_F(VaultDrawerForeignFiles, ATakeLockedAtTheStartIsListedAndSaidOnceItsWriterLetsGo)
{
    struct QuickLooks
    {
        QuickLooks() { CaptureVault::recoveryTiming.lookAgainMs = 20; }
        ~QuickLooks() { CaptureVault::recoveryTiming = {}; }
    } quickLooks;
    const auto written = writeRampTake("whole.wav", 4410, 60);
    const auto partial =
        captures().getChildFile(juce::String(VaultPaths::kPartialPrefix) + "4b1d" + VaultPaths::kPartialExtension);
    ASSERT_TRUE(written.moveFileTo(partial));
    vaulttest::age(partial, 600);
    const int held = ::open(partial.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);

    proc = vaulttest::preparedProcessor(kRate);
    makeDrawer();
    settle();
    EXPECT_EQ(rows(), 0);
    EXPECT_EQ(drawer->messageText(), "");
    ::close(held);

    for (int i = 0; i < 2000 && rows() == 0; ++i)
    {
        juce::Thread::sleep(10);
        settle();
    }
    settle();
    ASSERT_EQ(rows(), 1) << "looked at again while the strip is open";
    EXPECT_FALSE(partial.exists());
    EXPECT_TRUE(take(0).file.getFileName().endsWith("_recovered.wav")) << take(0).file.getFileName();
    EXPECT_EQ(drawer->messageText(), "AFTER A CRASH: 1 TAKE RECOVERED");
}
} // namespace
