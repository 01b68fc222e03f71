// Another program swapping a file in at a name between the vault's check that the name gives its own file and
// the act on that name: the writer naming a take, the recovery renaming or removing a partial file, the removal
// of the edits file's stale temporaries, and a rename without RENAME_NOREPLACE (a link, then the old name removed).
// What was swapped in is never given the take's name nor removed, the act fails and says so, and only the user's
// own regular files of one link are ever removed.

#include "vault/TakeRecovery.h"
#include "vault/VaultPaths.h"
#include "vault/VaultTestSupport.h"
#include "vault/WriteHooks.h"

#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr int kFrames = 1000;
constexpr double kRate = 44100.0;
constexpr int kOldSeconds = 120;
constexpr uid_t kOtherUser = 65534; // "nobody"
const char* const kForeignText = "another program's file";

// What the hook does, once, at its point: the file at the watched name is moved away (another program keeps it)
// and a file of another program's is put at the name.
struct Swap
{
    WriteHooks::Point at = WriteHooks::Point::nameChecked;
    juce::File folder;       // the name watched is the first entry of this folder whose name starts so
    juce::String namePrefix; // ...
    juce::File movedTo;      // where the vault's own file goes (empty: it is removed)
    bool done = false;
    juce::File swapped; // the name at which the foreign file was put
};
Swap swap;

void swapAtPoint(WriteHooks::Point point)
{
    if (point != swap.at || swap.done)
        return;
    for (const auto& f : vaulttest::filesIn(swap.folder))
        if (f.getFileName().startsWith(swap.namePrefix))
        {
            swap.done = true;
            swap.swapped = f;
            const auto path = f.getFullPathName();
            if (swap.movedTo != juce::File())
                ASSERT_EQ(::rename(path.toRawUTF8(), swap.movedTo.getFullPathName().toRawUTF8()), 0);
            else
                ASSERT_EQ(::unlink(path.toRawUTF8()), 0);
            // Written beside it and renamed over the name, as a program that replaces a file does.
            const auto beside = swap.folder.getParentDirectory().getChildFile("foreign.tmp");
            vaulttest::writeText(beside, kForeignText);
            ASSERT_EQ(::rename(beside.getFullPathName().toRawUTF8(), path.toRawUTF8()), 0);
            return;
        }
}

class SwappedNames : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        folder = captures();
        ASSERT_TRUE(folder.createDirectory());
        swap = Swap();
        swap.folder = folder;
        swap.movedTo = homeFolder().getChildFile("moved-away.bin");
    }
    void TearDown() override
    {
        WriteHooks::set(nullptr);
        WriteHooks::forceLinkRename(false);
        VaultTest::TearDown();
    }

    // The names in the folder that hold the foreign file's text.
    juce::StringArray foreignNames() const
    {
        juce::StringArray names;
        for (const auto& f : vaulttest::filesIn(folder))
            if (f.existsAsFile() && f.loadFileAsString() == kForeignText)
                names.add(f.getFileName());
        return names;
    }

    juce::File folder;
};

// The bytes as the whole of a new file (an empty one too, which juce::File::replaceWithData would not make).
void writeBytes(const juce::File& file, const juce::MemoryBlock& bytes)
{
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << file.getFullPathName();
    EXPECT_EQ(::write(fd, bytes.getData(), bytes.getSize()), static_cast<ssize_t>(bytes.getSize()));
    ::close(fd);
}

juce::File partialName(const juce::File& folder, const char* hex)
{
    return folder.getChildFile(VaultPaths::kPartialPrefix + juce::String(hex) + VaultPaths::kPartialExtension);
}

TEST_F(SwappedNames, AFileSwappedInJustBeforeTheWriterNamesItsTakeKeepsItsNameAndTheWriteFails)
{
    for (const bool linkRename : {false, true})
    {
        SCOPED_TRACE(linkRename ? "without RENAME_NOREPLACE" : "with RENAME_NOREPLACE");
        swap.done = false;
        swap.namePrefix = VaultPaths::kPartialPrefix;
        WriteHooks::forceLinkRename(linkRename);
        WriteHooks::set(swapAtPoint);
        juce::String why;
        const auto wanted = folder.getChildFile("t.wav");
        const auto take =
            VaultStore::writeStereoWav(wanted, vaulttest::rampTake(2, kFrames), 0, kFrames, kRate, {}, &why);
        WriteHooks::set(nullptr);
        ASSERT_TRUE(swap.done) << "the writer checks the name before it gives the take its name";
        EXPECT_EQ(take, juce::File());
        EXPECT_TRUE(why.contains("another program")) << why;
        EXPECT_FALSE(wanted.exists() || folder.getChildFile("t(2).wav").exists()) << "no take was named";
        EXPECT_EQ(foreignNames(), juce::StringArray(swap.swapped.getFileName()))
            << "the foreign file keeps the name it was put at";
        EXPECT_EQ(vaulttest::readWav(swap.movedTo).frames, kFrames) << "the writer's own file is where it was moved";
        ASSERT_TRUE(swap.swapped.deleteFile());
        ASSERT_TRUE(swap.movedTo.deleteFile());
    }
}

TEST_F(SwappedNames, WithoutRenameNoReplaceAFileSwappedInAtTheOldNameAfterTheLinkIsNotRemoved)
{
    // The writer's take and a rename of a listed take (the library's), each by a hard link and then the removal of
    // the old name, with the hook between the two.
    WriteHooks::forceLinkRename(true);
    swap.at = WriteHooks::Point::linkedBeforeUnlink;
    swap.movedTo = juce::File();
    swap.namePrefix = VaultPaths::kPartialPrefix;
    WriteHooks::set(swapAtPoint);
    juce::String why;
    const auto wanted = folder.getChildFile("t.wav");
    const auto source = vaulttest::rampTake(2, kFrames);
    EXPECT_EQ(VaultStore::writeStereoWav(wanted, source, 0, kFrames, kRate, {}, &why), wanted) << why;
    ASSERT_TRUE(swap.done);
    EXPECT_EQ(vaulttest::readWav(wanted).frames, kFrames) << "the take has its name";
    EXPECT_EQ(foreignNames(), juce::StringArray(swap.swapped.getFileName())) << "the foreign file was not removed";
    ASSERT_TRUE(swap.swapped.deleteFile());

    swap = Swap();
    swap.folder = folder;
    swap.at = WriteHooks::Point::linkedBeforeUnlink;
    swap.namePrefix = "t.wav";
    const auto renamed = VaultStore::moveWithoutOverwrite(wanted, folder.getChildFile("renamed.wav"));
    ASSERT_TRUE(swap.done);
    EXPECT_EQ(renamed, folder.getChildFile("renamed.wav"));
    EXPECT_EQ(vaulttest::readWav(renamed).frames, kFrames);
    EXPECT_EQ(foreignNames(), juce::StringArray("t.wav")) << "the foreign file was not removed";

    // With nothing swapped in, the fallback names and removes as a rename does.
    WriteHooks::set(nullptr);
    ASSERT_TRUE(wanted.deleteFile());
    EXPECT_EQ(VaultStore::writeStereoWav(wanted, source, 0, kFrames, kRate, {}, &why), wanted) << why;
    EXPECT_EQ(vaulttest::filesIn(folder).size(), 2) << "the take and the renamed one, no partial file";
}

// The recovery's partial files of each plan, and what another program swaps in at their names.
struct RecoveryCase
{
    const char* what;
    bool linkRename;
    juce::MemoryBlock (*bytes)(const juce::MemoryBlock& take);
};

const RecoveryCase kRecoveryCases[] = {
    {"a complete take (renamed)", false, [](const juce::MemoryBlock& take) { return take; }},
    {"a complete take (renamed by a link)", true, [](const juce::MemoryBlock& take) { return take; }},
    {"a take cut short (fixed and renamed)", false,
     [](const juce::MemoryBlock& take) { return juce::MemoryBlock(take.getData(), take.getSize() - 1003); }},
    {"an empty file (removed)", false, [](const juce::MemoryBlock&) { return juce::MemoryBlock(); }},
    {"an empty file (removed, by a link aside)", true, [](const juce::MemoryBlock&) { return juce::MemoryBlock(); }},
};

void PrintTo(const RecoveryCase& c, std::ostream* os) { *os << c.what; }

class SwappedRecovery : public SwappedNames, public ::testing::WithParamInterface<RecoveryCase>
{
};

TEST_P(SwappedRecovery, NeverRenamesNorRemovesTheFileSwappedInAndSaysSo)
{
    const auto& c = GetParam();
    const auto model = homeFolder().getChildFile("model.wav");
    ASSERT_EQ(VaultStore::writeStereoWav(model, vaulttest::rampTake(2, kFrames), 0, kFrames, kRate), model);
    juce::MemoryBlock take;
    ASSERT_TRUE(model.loadFileAsData(take));
    const auto bytes = c.bytes(take);
    const auto partial = partialName(folder, "5a");
    writeBytes(partial, bytes);
    vaulttest::age(partial, kOldSeconds);

    WriteHooks::forceLinkRename(c.linkRename);
    swap.namePrefix = VaultPaths::kPartialPrefix;
    WriteHooks::set(swapAtPoint);
    TakeRecovery::Options options;
    options.minAgeMs = 0;
    const auto report = TakeRecovery::recover(folder, options);
    WriteHooks::set(nullptr);

    ASSERT_TRUE(swap.done) << c.what << ": the recovery checks the name before it acts on it";
    EXPECT_EQ(foreignNames(), juce::StringArray(partial.getFileName()))
        << c.what << ": the foreign file keeps its name";
    EXPECT_TRUE(report.recovered.isEmpty() && report.incomplete.isEmpty()) << report.notice();
    EXPECT_EQ(report.removedPartials, 0) << report.notice();
    EXPECT_TRUE(report.notice().contains("ANOTHER PROGRAM")) << report.notice();
    EXPECT_TRUE(VaultStore::scanFolder(folder).empty()) << "no take was made of it";
    juce::MemoryBlock moved;
    ASSERT_TRUE(swap.movedTo.loadFileAsData(moved));
    EXPECT_EQ(moved.getSize() == 0, bytes.getSize() == 0) << "the partial file went where it was moved";

    // Nothing swapped in: the same partial file is recovered (or removed) as ever.
    ASSERT_TRUE(partial.deleteFile());
    writeBytes(partial, bytes);
    vaulttest::age(partial, kOldSeconds);
    const auto again = TakeRecovery::recover(folder, options);
    EXPECT_EQ(again.recovered.size() + again.incomplete.size() + again.removedPartials, 1) << again.notice();
    EXPECT_FALSE(partial.exists());
}

INSTANTIATE_TEST_SUITE_P(Cases, SwappedRecovery, ::testing::ValuesIn(kRecoveryCases));

// A stale temporary of the edits file's saves, and what stands at such a name.
juce::File editsTemporary(const juce::File& folder, const char* digits)
{
    return folder.getChildFile(juce::String(VaultStore::kEditsTemporaryPrefix) + digits +
                               VaultStore::kEditsTemporarySuffix);
}

TEST_F(SwappedNames, OnlyTheUsersOwnSingleFilesAreRemovedAsEditsTemporaries)
{
    const auto outside = homeFolder().getChildFile("my-notes.txt");
    vaulttest::writeText(outside, "my notes");
    const auto own = editsTemporary(folder, "0123456789abcdef");
    const auto hardLink = editsTemporary(folder, "1111111111111111");
    const auto symlink = editsTemporary(folder, "2222222222222222");
    const auto otherUsers = editsTemporary(folder, "3333333333333333");
    const auto fifo = editsTemporary(folder, "4444444444444444");
    vaulttest::writeText(own, "{}");
    ASSERT_EQ(::link(outside.getFullPathName().toRawUTF8(), hardLink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::symlink(outside.getFullPathName().toRawUTF8(), symlink.getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ(::mkfifo(fifo.getFullPathName().toRawUTF8(), 0600), 0);
    const bool root = ::geteuid() == 0;
    if (root)
    {
        vaulttest::writeText(otherUsers, "{}");
        ASSERT_EQ(::chown(otherUsers.getFullPathName().toRawUTF8(), kOtherUser, kOtherUser), 0);
    }

    EXPECT_EQ(VaultStore::removeEditsTemporaries(folder), 1);
    EXPECT_FALSE(own.exists());
    struct stat info;
    ASSERT_EQ(::lstat(hardLink.getFullPathName().toRawUTF8(), &info), 0) << "a hard link is not removed";
    EXPECT_EQ(info.st_nlink, 2u);
    EXPECT_TRUE(symlink.isSymbolicLink()) << "a symbolic link is not removed";
    EXPECT_EQ(::lstat(fifo.getFullPathName().toRawUTF8(), &info), 0) << "a FIFO is not removed";
    if (root)
    {
        EXPECT_TRUE(otherUsers.existsAsFile()) << "another user's file is not removed";
    }
    EXPECT_EQ(outside.loadFileAsString(), "my notes");
}

TEST_F(SwappedNames, AFileSwappedInAtAnEditsTemporarysNameBeforeItsRemovalStays)
{
    for (const bool linkRename : {false, true})
    {
        SCOPED_TRACE(linkRename ? "without RENAME_NOREPLACE" : "with RENAME_NOREPLACE");
        const auto own = editsTemporary(folder, "00000000000000aa");
        vaulttest::writeText(own, "{}");
        swap.done = false;
        swap.namePrefix = VaultStore::kEditsTemporaryPrefix;
        swap.movedTo = juce::File();
        WriteHooks::forceLinkRename(linkRename);
        WriteHooks::set(swapAtPoint);
        EXPECT_EQ(VaultStore::removeEditsTemporaries(folder), 0);
        WriteHooks::set(nullptr);
        ASSERT_TRUE(swap.done) << "the removal checks the name before it acts on it";
        EXPECT_EQ(foreignNames(), juce::StringArray(own.getFileName())) << "the foreign file was not removed";
        ASSERT_TRUE(own.deleteFile());
    }
}

// The recovery's own removal of the edits file's older temporaries (".sordel_edits_temp<hex>.json").
TEST_F(SwappedNames, TheRecoveryRemovesNoOlderTemporaryOtherThanTheOneItChecked)
{
    const auto temp = folder.getChildFile(juce::String(TakeRecovery::kDefaultEditsTempPrefix) + "5f3a.json");
    vaulttest::writeText(temp, "{}");
    vaulttest::age(temp, kOldSeconds);
    swap.namePrefix = TakeRecovery::kDefaultEditsTempPrefix;
    swap.movedTo = juce::File();
    WriteHooks::set(swapAtPoint);
    TakeRecovery::Options options;
    options.minAgeMs = 0;
    const auto report = TakeRecovery::recover(folder, options);
    WriteHooks::set(nullptr);
    ASSERT_TRUE(swap.done);
    EXPECT_EQ(report.removedTemporaries, 0);
    EXPECT_EQ(foreignNames(), juce::StringArray(temp.getFileName())) << "the foreign file was not removed";
}
} // namespace
