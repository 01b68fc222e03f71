// What other programs and crashes leave in the captures folder, as the strip meets it: takes whose names are not
// text (shown safely, renamed only to valid names inside the folder, trashed), and a take a crash left half done
// (recovered when the vault starts, and said so).

#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/MountTable.h"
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

// Another program changed what stands at a listed take's name before "Move to Trash": a folder, a FIFO or nothing
// (the take renamed or removed). Nothing of it is moved, the row leaves the list, the strip says the take is no
// longer there, and a rescan lists what the folder holds now: the renamed take under its new name, nothing else.
TEST_F(VaultDrawerForeignFiles, ATakeNoLongerThereIsSaidAndNothingElseGoesToTheTrash)
{
    enum class Change
    {
        folder,
        fifo,
        renamed,
        removed
    };
    struct Case
    {
        const char* what;
        Change change;
    };
    const Case cases[] = {{"replaced by a folder of files", Change::folder},
                          {"replaced by a FIFO", Change::fifo},
                          {"renamed by another program", Change::renamed},
                          {"removed by another program", Change::removed}};
    const auto trashFiles = DesktopServices::homeTrashFolder().getChildFile("files");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        drawer.reset();
        proc = vaulttest::preparedProcessor(kRate);
        captures().deleteRecursively();
        writeRampTake("keep.wav", 400, 40);
        const auto take = writeRampTake("take.wav", 400, 30);
        makeDrawer();
        ASSERT_EQ(rows(), 2);
        select(drawer->rowOfFile(take));

        const auto renamed = captures().getChildFile("renamed elsewhere.wav");
        const auto path = take.getFullPathName().toStdString();
        switch (c.change)
        {
        case Change::folder:
            ASSERT_TRUE(take.deleteFile());
            vaulttest::writeText(take.getChildFile("notes.txt"), "the user's notes");
            vaulttest::writeText(take.getChildFile("stem.wav"), "a stem");
            break;
        case Change::fifo:
            ASSERT_TRUE(take.deleteFile());
            ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
            break;
        case Change::renamed:
            ASSERT_TRUE(take.moveFileTo(renamed));
            break;
        case Change::removed:
            ASSERT_TRUE(take.deleteFile());
            break;
        }

        drawer->removeRow(drawer->rowOfFile(take), true);
        EXPECT_EQ(rows(), 1) << "the take leaves the list";
        EXPECT_EQ(drawer->getCurrentFile(), juce::File());
        EXPECT_TRUE(drawer->messageText().contains("THE TAKE take.wav IS NO LONGER THERE")) << drawer->messageText();
        tick();
        EXPECT_TRUE(drawer->messageText().contains("NO LONGER THERE")) << "the notice stays";
        EXPECT_FALSE(existsRaw(trashFiles.getChildFile("take.wav").getFullPathName().toStdString()))
            << "nothing went to the Trash";
        EXPECT_FALSE(trashFiles.getChildFile("renamed elsewhere.wav").exists());
        if (c.change == Change::folder)
        {
            EXPECT_EQ(take.getChildFile("notes.txt").loadFileAsString(), "the user's notes");
            EXPECT_EQ(take.getChildFile("stem.wav").loadFileAsString(), "a stem");
        }
        if (c.change == Change::fifo)
        {
            struct stat info;
            ASSERT_EQ(::lstat(path.c_str(), &info), 0);
            EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is left where it is";
        }

        drawer->rescanKeepingSelection();
        settle();
        EXPECT_EQ(drawer->rowOfFile(take), -1) << "the old name does not come back";
        EXPECT_NE(drawer->rowOfFile(captures().getChildFile("keep.wav")), -1);
        EXPECT_EQ(rows(), c.change == Change::renamed ? 2 : 1);
        if (c.change == Change::renamed)
        {
            EXPECT_NE(drawer->rowOfFile(renamed), -1) << "the renamed file is listed under its new name";
        }
        ::unlink(path.c_str());
        take.deleteRecursively();
    }
}

namespace
{
// The mounts a sandboxed host may see, written as a mount table the vault reads instead of the kernel's.
class FixtureMountTable
{
public:
    FixtureMountTable(const juce::File& file, const juce::StringArray& tops) : file(file)
    {
        juce::String text;
        int id = 30;
        for (const auto& top : tops)
            text << id++ << " 1 254:0 / " << top.replace(" ", "\\040") << " rw - ext4 /dev/vda rw\n";
        EXPECT_TRUE(file.replaceWithText(text));
        MountTable::setPath(file.getFullPathName().toStdString());
    }
    ~FixtureMountTable() { MountTable::setPath({}); }

private:
    juce::File file;
};
} // namespace

// ~/Music a bind mount of another folder (the mount table says so): Delete puts the take into the trash at the bind
// mount's own top, where a rename from it can go. Where the table and the folders disagree (the Music folder links
// to another file system the table does not list), the move fails across mounts: the row stays and the strip says
// the delete failed.
TEST_F(VaultDrawerForeignFiles, DeleteOnABindMountedMusicFolderUsesTheTrashAtItsTop)
{
    const auto uid = juce::String(static_cast<int>(::getuid()));
    const auto far = juce::File("/dev/shm").getChildFile("sordel-music-" + juce::Uuid().toString());
    struct stat shmStat, homeStat;
    const bool secondFileSystem = ::stat("/dev/shm", &shmStat) == 0 &&
                                  ::stat(homeFolder().getFullPathName().toRawUTF8(), &homeStat) == 0 &&
                                  shmStat.st_dev != homeStat.st_dev && ::access("/dev/shm", W_OK) == 0;
    struct Case
    {
        const char* what;
        bool musicLinkedFar; // ~/Music a link to a folder on another file system
        bool moved;
    };
    const Case cases[] = {{"Music a bind mount", false, true},
                          {"Music on a mount the table does not list", true, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.musicLinkedFar && !secondFileSystem)
            continue;
        drawer.reset();
        musicFolder().deleteRecursively();
        if (c.musicLinkedFar)
        {
            ASSERT_TRUE(far.createDirectory());
            ASSERT_EQ(::symlink(far.getFullPathName().toRawUTF8(), musicFolder().getFullPathName().toRawUTF8()), 0);
        }
        const FixtureMountTable mounts(homeFolder().getChildFile("mountinfo"),
                                       c.musicLinkedFar ? juce::StringArray{"/"}
                                                        : juce::StringArray{"/", musicFolder().getFullPathName()});
        proc = vaulttest::preparedProcessor(kRate);
        const auto take = writeRampTake("take.wav", 400, 30);
        makeDrawer();
        ASSERT_EQ(rows(), 1);
        drawer->removeRow(0, true);
        const auto bindTrash = musicFolder().getChildFile(".Trash-" + uid);
        if (c.moved)
        {
            EXPECT_EQ(rows(), 0);
            EXPECT_FALSE(take.exists());
            EXPECT_TRUE(bindTrash.getChildFile("files/take.wav").existsAsFile());
            EXPECT_EQ(drawer->messageText(), "");
        }
        else
        {
            EXPECT_EQ(rows(), 1) << "the row stays";
            EXPECT_TRUE(take.existsAsFile());
            EXPECT_TRUE(drawer->messageText().contains("DELETE FAILED: take.wav COULD NOT BE MOVED TO THE TRASH (ITS "
                                                       "TRASH IS ON ANOTHER MOUNT)"))
                << drawer->messageText();
        }
        EXPECT_FALSE(DesktopServices::homeTrashFolder().getChildFile("files/take.wav").exists());
        EXPECT_FALSE(juce::File("/.Trash-" + uid).getChildFile("files/take.wav").exists());
        drawer.reset();
        ::unlink(musicFolder().getFullPathName().toRawUTF8());
    }
    far.deleteRecursively();
}
