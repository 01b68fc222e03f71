// The private folders for takes that cannot go to the captures folder, and the modes of the takes written
// into them: whatever was planted at the usual path beforehand, nothing reaches a folder others can open.

#include "processor/vault/CaptureVault.h"
#include "vault/VaultTestSupport.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <tuple>

namespace
{
using vaulttest::rampTake;

constexpr uid_t kOtherUser = 65534; // "nobody"

// What the lstat of a path says, or nothing (valid false).
struct PathState
{
    bool valid = false;
    mode_t type = 0;
    mode_t permissions = 0;
    uid_t owner = 0;
    ino_t inode = 0;
};

PathState stateOf(const juce::File& f)
{
    PathState state;
    struct stat info;
    if (::lstat(f.getFullPathName().toRawUTF8(), &info) != 0)
        return state;
    state.valid = true;
    state.type = info.st_mode & S_IFMT;
    state.permissions = info.st_mode & 07777;
    state.owner = info.st_uid;
    state.inode = info.st_ino;
    return state;
}

// Every test has its own HOME, a temporary folder inside it as TMPDIR and the usual umask.
class PrivateFolder : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        if (const char* old = std::getenv("TMPDIR"))
            previousTmp = old;
        tmp = homeFolder().getChildFile("tmp");
        ASSERT_TRUE(tmp.createDirectory());
        setenv("TMPDIR", tmp.getFullPathName().toRawUTF8(), 1);
        previousMask = ::umask(022);
    }
    void TearDown() override
    {
        ::umask(previousMask);
        if (previousTmp.has_value())
            setenv("TMPDIR", previousTmp->c_str(), 1);
        else
            unsetenv("TMPDIR");
        VaultTest::TearDown();
    }

    juce::File tmp;

private:
    std::optional<std::string> previousTmp;
    mode_t previousMask = 0;
};

TEST_F(PrivateFolder, TheTemporaryFallbackIsSordelVaultInTmpdir)
{
    EXPECT_EQ(VaultStore::temporaryFallbackFolder(), tmp.getChildFile("Sordel Vault"));
    EXPECT_FALSE(VaultStore::temporaryFallbackFolder().exists()); // creates nothing
}

// A TMPDIR that names no folder by an absolute path in UTF-8 text is no temporary folder: the fallback (and the
// kept edits beside it) goes to /tmp, never to the root or to wherever the host was started.
TEST_F(PrivateFolder, ATmpdirThatIsNoAbsolutePathFallsBackToTmp)
{
    for (const char* value : {"", "relative/tmp", "./tmp", "/tmp/\xff\xfe"})
    {
        setenv("TMPDIR", value, 1);
        EXPECT_EQ(VaultStore::temporaryFallbackFolder().getFullPathName(), "/tmp/Sordel Vault") << value;
        EXPECT_EQ(CaptureVault::keptEditsFallbackFolder().getFullPathName(), "/tmp/Sordel Unsaved Edits") << value;
    }
}

// What is at the usual path before the folder is asked for.
enum class Planted
{
    nothing,
    ourLooseFolder, // a folder of ours with mode 0755 and a file in it
    regularFile,    // a file with text
    linkToFolder,   // a symbolic link to another folder of ours
    fifo,           // a named pipe
    othersFolder,   // a folder of another user, 0755 (needs root to plant)
    danglingLink    // a symbolic link to a path that does not exist
};

enum class Place
{
    temporary,    // temporaryFallbackFolder(): a shared temporary folder
    deepUnderHome // a folder under HOME whose parents do not exist yet
};

struct Planting
{
    juce::File usual;
    juce::File linkTarget; // the folder the link points at (linkToFolder), or where it would (danglingLink)
    PathState before;
    PathState targetBefore;
};

class PrivateFolderCases : public PrivateFolder, public ::testing::WithParamInterface<std::tuple<Planted, Place>>
{
protected:
    static constexpr const char* kPlantedText = "planted by someone else";

    juce::File usualPath() const
    {
        if (std::get<1>(GetParam()) == Place::temporary)
            return VaultStore::temporaryFallbackFolder();
        return homeFolder().getChildFile(".config/Vantrel Sordel/Unsaved Takes");
    }

    // Plants the case's thing at the usual path; false (after a skip) when this system cannot.
    bool plant(Planting& p)
    {
        p.usual = usualPath();
        p.linkTarget = homeFolder().getChildFile("elsewhere");
        const std::string pathText = p.usual.getFullPathName().toStdString();
        const char* path = pathText.c_str();
        const auto kind = std::get<0>(GetParam());
        if (kind != Planted::nothing)
        {
            EXPECT_TRUE(p.usual.getParentDirectory().createDirectory());
        }
        switch (kind)
        {
        case Planted::nothing:
            break;
        case Planted::ourLooseFolder:
            EXPECT_EQ(::mkdir(path, 0755), 0);
            EXPECT_EQ(::chmod(path, 0755), 0);
            EXPECT_TRUE(p.usual.getChildFile("kept.txt").replaceWithText(kPlantedText));
            break;
        case Planted::regularFile:
            EXPECT_TRUE(p.usual.replaceWithText(kPlantedText));
            break;
        case Planted::linkToFolder:
            EXPECT_TRUE(p.linkTarget.createDirectory());
            EXPECT_EQ(::chmod(p.linkTarget.getFullPathName().toRawUTF8(), 0755), 0);
            EXPECT_EQ(::symlink(p.linkTarget.getFullPathName().toRawUTF8(), path), 0);
            break;
        case Planted::fifo:
            EXPECT_EQ(::mkfifo(path, 0666), 0);
            break;
        case Planted::othersFolder:
            EXPECT_EQ(::mkdir(path, 0755), 0);
            EXPECT_EQ(::chmod(path, 0755), 0);
            if (::chown(path, kOtherUser, kOtherUser) != 0)
            {
                ::rmdir(path);
                return false;
            }
            break;
        case Planted::danglingLink:
            EXPECT_EQ(::symlink(p.linkTarget.getFullPathName().toRawUTF8(), path), 0);
            break;
        }
        p.before = stateOf(p.usual);
        p.targetBefore = stateOf(p.linkTarget);
        return true;
    }

    static bool usesUsual(Planted kind) { return kind == Planted::nothing || kind == Planted::ourLooseFolder; }
};

TEST_P(PrivateFolderCases, GivesAFolderOnlyTheUserMayOpenAndLeavesWhatWasPlanted)
{
    const auto kind = std::get<0>(GetParam());
    Planting p;
    if (!plant(p))
        GTEST_SKIP() << "another user's folder can only be planted by root";

    juce::String error;
    const auto folder = VaultStore::privateFolder(p.usual, &error);
    ASSERT_NE(folder, juce::File()) << error;

    const auto got = stateOf(folder);
    ASSERT_TRUE(got.valid);
    EXPECT_EQ(got.type, static_cast<mode_t>(S_IFDIR)); // a folder itself, not a link to one
    EXPECT_EQ(got.permissions, static_cast<mode_t>(0700));
    EXPECT_EQ(got.owner, ::getuid());

    if (usesUsual(kind))
    {
        EXPECT_EQ(folder, p.usual);
        if (kind == Planted::ourLooseFolder)
        {
            EXPECT_EQ(got.inode, p.before.inode); // the same folder, tightened
            EXPECT_EQ(p.usual.getChildFile("kept.txt").loadFileAsString(), kPlantedText);
        }
    }
    else
    {
        EXPECT_NE(folder, p.usual);
        EXPECT_EQ(folder.getParentDirectory(), p.usual.getParentDirectory());
        EXPECT_TRUE(folder.getFileName().startsWith(p.usual.getFileName() + "-")) << folder.getFullPathName();

        // What was planted is as it was.
        const auto after = stateOf(p.usual);
        ASSERT_TRUE(after.valid);
        EXPECT_EQ(after.type, p.before.type);
        EXPECT_EQ(after.permissions, p.before.permissions);
        EXPECT_EQ(after.owner, p.before.owner);
        EXPECT_EQ(after.inode, p.before.inode);
        if (kind == Planted::regularFile)
        {
            EXPECT_EQ(p.usual.loadFileAsString(), kPlantedText);
        }

        // A second call makes another folder: the name is never guessable from the first.
        const auto second = VaultStore::privateFolder(p.usual);
        EXPECT_NE(second, juce::File());
        EXPECT_NE(second, folder);
        EXPECT_TRUE(folder.isDirectory());
    }

    // A private take written into it is the user's alone; a link's target gets nothing.
    const auto take = VaultStore::writeStereoWav(folder.getChildFile("take.wav"), rampTake(2, 441), 0, 441, 44100.0, {},
                                                 &error, true);
    ASSERT_EQ(take, folder.getChildFile("take.wav")) << error;
    EXPECT_EQ(stateOf(take).permissions, static_cast<mode_t>(0600));
    EXPECT_EQ(stateOf(folder).permissions, static_cast<mode_t>(0700));
    EXPECT_EQ(vaulttest::readWav(take).frames, 441);

    const auto target = stateOf(p.linkTarget);
    EXPECT_EQ(target.valid, p.targetBefore.valid);
    if (kind == Planted::linkToFolder)
    {
        EXPECT_EQ(target.permissions, static_cast<mode_t>(0755));
        EXPECT_TRUE(vaulttest::filesIn(p.linkTarget).isEmpty());
        EXPECT_TRUE(p.linkTarget.findChildFiles(juce::File::findDirectories, false, "*").isEmpty());
    }
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Planted, Place>>& info)
{
    static const char* const planted[] = {"Nothing", "OurLooseFolder", "RegularFile", "LinkToFolder",
                                          "Fifo",    "OthersFolder",   "DanglingLink"};
    static const char* const place[] = {"InTmpdir", "DeepUnderHome"};
    return std::string(planted[static_cast<int>(std::get<0>(info.param))]) +
           place[static_cast<int>(std::get<1>(info.param))];
}

INSTANTIATE_TEST_SUITE_P(WhatWasThere, PrivateFolderCases,
                         ::testing::Combine(::testing::Values(Planted::nothing, Planted::ourLooseFolder,
                                                              Planted::regularFile, Planted::linkToFolder,
                                                              Planted::fifo, Planted::othersFolder,
                                                              Planted::danglingLink),
                                            ::testing::Values(Place::temporary, Place::deepUnderHome)),
                         caseName);

TEST_F(PrivateFolder, NoFolderWhenNoneCanBeMadeAndSaysWhy)
{
    const auto blocker = homeFolder().getChildFile("not a folder");
    ASSERT_TRUE(blocker.replaceWithText("x"));
    juce::String error;
    EXPECT_EQ(VaultStore::privateFolder(blocker.getChildFile("Unsaved Takes"), &error), juce::File());
    EXPECT_TRUE(error.isNotEmpty());
    EXPECT_EQ(VaultStore::privateFolder(juce::File(), &error), juce::File());
    EXPECT_TRUE(error.isNotEmpty());
}

TEST_F(PrivateFolder, ANormalTakeIsStillReadableByEveryone)
{
    const auto folder = captures();
    const auto take = VaultStore::writeStereoWav(folder.getChildFile("normal.wav"), rampTake(2, 441), 0, 441, 44100.0);
    ASSERT_EQ(take, folder.getChildFile("normal.wav"));
    EXPECT_EQ(stateOf(take).permissions, static_cast<mode_t>(0644));
}

TEST_F(PrivateFolder, APrivateTakeTakesAFreeNameAndLeavesNoPartialFile)
{
    const auto folder = VaultStore::privateFolder(VaultStore::temporaryFallbackFolder());
    ASSERT_NE(folder, juce::File());
    const auto wanted = folder.getChildFile("take.wav");
    ASSERT_TRUE(wanted.replaceWithText("an older take"));
    const auto take = VaultStore::writeStereoWav(wanted, rampTake(1, 100), 0, 100, 44100.0, {}, nullptr, true);
    ASSERT_NE(take, juce::File());
    EXPECT_NE(take, wanted);
    EXPECT_EQ(wanted.loadFileAsString(), "an older take");
    EXPECT_EQ(stateOf(take).permissions, static_cast<mode_t>(0600));
    EXPECT_EQ(vaulttest::filesIn(folder).size(), 2);
}

// The notice of takes saved outside the captures folder, with the temporary folder shared by everyone (1777).
class SavedOutside : public PrivateFolder
{
protected:
    void SetUp() override
    {
        PrivateFolder::SetUp();
        ASSERT_EQ(::chmod(tmp.getFullPathName().toRawUTF8(), 01777), 0);
        ASSERT_TRUE(captures().createDirectory());
    }

    static juce::String announced()
    {
        auto proc = vaulttest::preparedProcessor();
        proc->vaultRescanFromDisk();
        return proc->vaultNotice();
    }
    static juce::File folderIn(const juce::File& parent, const char* name, mode_t mode)
    {
        const auto folder = parent.getChildFile(name);
        EXPECT_EQ(::mkdir(folder.getFullPathName().toRawUTF8(), mode), 0) << name;
        EXPECT_EQ(::chmod(folder.getFullPathName().toRawUTF8(), mode), 0);
        return folder;
    }
    static void takesIn(const juce::File& folder, int n, const char* stem = "take")
    {
        for (int i = 0; i < n; ++i)
            EXPECT_TRUE(folder.getChildFile(stem + juce::String(i) + ".wav").create());
    }
    static void giveAway(const juce::File& f)
    {
        ASSERT_EQ(::lchown(f.getFullPathName().toRawUTF8(), kOtherUser, kOtherUser), 0) << f.getFullPathName();
    }
};

TEST_F(SavedOutside, OnlyTheVaultsOwnFoldersAndTheUsersOwnTakesAreCounted)
{
    const auto own = VaultStore::privateFolder(VaultStore::temporaryFallbackFolder());
    ASSERT_EQ(own, tmp.getChildFile("Sordel Vault"));
    takesIn(own, 2);
    // In the vault's folder: things named like takes that are none.
    ASSERT_EQ(::mkfifo(own.getChildFile("fifo.wav").getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE(own.getChildFile("folder.wav").createDirectory());
    const auto elsewhere = homeFolder().getChildFile("elsewhere");
    ASSERT_TRUE(elsewhere.createDirectory());
    takesIn(elsewhere, 4);
    ASSERT_TRUE(elsewhere.getChildFile("take0.wav").createSymbolicLink(own.getChildFile("link.wav"), false));
    // Beside it: folders the vault never made.
    takesIn(folderIn(tmp, "Sordel Vault-loose1", 0755), 3); // opened to others
    takesIn(folderIn(tmp, "Sordel Vault Extra", 0700), 5);  // not a name privateFolder gives
    ASSERT_TRUE(elsewhere.createSymbolicLink(tmp.getChildFile("Sordel Vault-link01"), false));
    ASSERT_EQ(::chmod(elsewhere.getFullPathName().toRawUTF8(), 0700), 0);

    EXPECT_EQ(announced(), "SAVED OUTSIDE THE CAPTURES FOLDER: 2 TAKES IN " + own.getFullPathName());
}

TEST_F(SavedOutside, AnotherUsersFolderInTheSharedTemporaryFolderIsNotAnnounced)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "another user's folder and files can only be planted by root";
    constexpr int kTheirTakes = 100;
    for (const char* name : {"Sordel Vault-x", "Sordel Vault-Ab12Cd"})
    {
        const auto theirs = folderIn(tmp, name, 0700);
        takesIn(theirs, kTheirTakes);
        for (const auto& f : vaulttest::filesIn(theirs))
            giveAway(f);
        giveAway(theirs);
    }
    // The user's own folder holding a file another user put there.
    const auto own = VaultStore::privateFolder(VaultStore::temporaryFallbackFolder());
    ASSERT_NE(own, juce::File());
    takesIn(own, 1, "theirs");
    giveAway(own.getChildFile("theirs0.wav"));

    EXPECT_EQ(announced(), "");
}

TEST_F(SavedOutside, AFolderOfManyNamesIsCountedOnlyAsFarAsTheBound)
{
    const auto own = VaultStore::privateFolder(VaultStore::temporaryFallbackFolder());
    ASSERT_NE(own, juce::File());
    takesIn(own, static_cast<int>(VaultStore::kMaxListedEntries) + 10);
    const auto notice = announced();
    EXPECT_TRUE(notice.startsWith("SAVED OUTSIDE THE CAPTURES FOLDER: AT LEAST ")) << notice;
    const auto counted = notice.fromFirstOccurrenceOf("AT LEAST ", false, false).getIntValue();
    EXPECT_GT(counted, 0);
    EXPECT_LE(counted, static_cast<int>(VaultStore::kMaxListedEntries));
}
} // namespace
