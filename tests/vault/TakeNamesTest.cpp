// Take names another program put in the captures folder: names that are not valid UTF-8 (overlong forms of '/',
// stray bytes) and valid ones. Listing, renaming and trashing such takes never reaches outside the folder.

#include "VaultTestSupport.h"

#include "vault/DesktopServices.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Gives the path as its UTF-8 bytes so the POSIX calls below can reach names that juce::File
// cannot hold.
std::string bytesOf(const juce::File& f) { return f.getFullPathName().toRawUTF8(); }

// Every entry below a folder (raw names, recursively) with its size, for comparing before and after.
void snapshotInto(const std::string& path, const std::string& relative, std::map<std::string, long long>& out)
{
    // A folder that cannot be opened adds nothing, so a missing folder snapshots as empty.
    DIR* dir = ::opendir(path.c_str());
    if (dir == nullptr)
        return;
    while (const dirent* entry = ::readdir(dir))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        struct stat info;
        const auto child = path + "/" + name;
        // lstat rather than stat records a symlink as itself. S_ISDIR is then false for it, so the
        // walk never follows a link into the folder it points at.
        if (::lstat(child.c_str(), &info) != 0)
            continue;
        // Keys are paths relative to the snapshot root, such as "/Music/x.wav". A folder maps to
        // -1, so a folder appearing, vanishing or becoming a file shows up when two maps are
        // compared. Files map to their size.
        out[relative + "/" + name] = S_ISDIR(info.st_mode) ? -1 : static_cast<long long>(info.st_size);
        if (S_ISDIR(info.st_mode))
            snapshotInto(child, relative + "/" + name, out);
    }
    ::closedir(dir);
}

std::map<std::string, long long> snapshot(const juce::File& folder)
{
    std::map<std::string, long long> out;
    // The root's relative path is empty, so every key starts with "/". The prefix checks in the
    // fixtures rely on this.
    snapshotInto(bytesOf(folder), "", out);
    return out;
}

// Writes a file under a raw name (any bytes) in a folder.
void writeRaw(const juce::File& folder, const std::string& rawName, const juce::MemoryBlock& content)
{
    const auto path = bytesOf(folder) + "/" + rawName;
    // O_EXCL makes a name that already exists fail instead of being overwritten. A gtest ASSERT
    // here returns only from this helper, not from the calling test.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0) << rawName;
    // A short write counts as a failure, so every planted take holds the whole model WAV.
    ASSERT_EQ(::write(fd, content.getData(), content.getSize()), static_cast<ssize_t>(content.getSize()));
    ::close(fd);
}

bool rawExists(const juce::File& folder, const std::string& rawName)
{
    struct stat info;
    // lstat counts a dangling symlink under that name as present.
    return ::lstat((bytesOf(folder) + "/" + rawName).c_str(), &info) == 0;
}

// One planted take whose name is not a juce-friendly path, with what the tests expect the scan to
// report for it.
struct HostileName
{
    const char* what;
    std::string raw;         // the name's bytes
    // Only the last entry of kNames sets this, so only that take may come back with a non-empty
    // juce::File.
    bool juceFile;           // a juce::File may carry it (juce reads it as its bytes are)
    const char* displayStem; // the name shown, UTF-8
};

// SetUp writes each entry under its raw bytes. The fixture tests expect exactly std::size(kNames)
// takes, so adding an entry changes every count they check.
const HostileName kNames[] = {
    {"overlong slashes up two folders",
     "..\xC0\xAF..\xC0\xAF"
     "escape.wav",
     false,
     "..\xEF\xBF\xBD\xEF\xBF\xBD..\xEF\xBF\xBD\xEF\xBF\xBD"
     "escape"},
    {"overlong slash into a subfolder", "over_\xC0\xAF.wav", false, "over_\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"stray bytes", "take \xFF\xFE mix.wav", false, "take \xEF\xBF\xBD\xEF\xBF\xBD mix"},
    {"a cut sequence", "cut \xE2\x82.WAV", false, "cut \xEF\xBF\xBD"},
    {"an encoded surrogate", "half \xED\xA0\x80.wav", false, "half \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"valid UTF-8", "caf\xC3\xA9 \xF0\x9F\x8E\xB5.wav", true, "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
};

// Fixture that fills the captures folder with kNames takes and records everything else under the
// home folder. Tests can then prove that nothing outside it changed.
class TakeNames : public vaulttest::VaultTest
{
protected:
    // At the 44100 Hz used below, 2205 frames make each take 0.05 seconds long. The listing test
    // checks that length.
    static constexpr int kFrames = 2205;

    void SetUp() override
    {
        VaultTest::SetUp();
        folder = captures();
        ASSERT_TRUE(folder.createDirectory());
        // An empty subfolder named "over_" gives a misread "overlong slash into a subfolder" name
        // a real place to land. expectNothingOutsideChanged checks that it stays empty.
        ASSERT_TRUE(folder.getChildFile("over_").createDirectory());
        const auto model = folder.getChildFile("model.wav");
        // The store writes one real take, and its bytes become the content of every raw-named
        // file. It is deleted so that only the planted names remain. writeStereoWav must return
        // the file it was given.
        ASSERT_EQ(VaultStore::writeStereoWav(model, vaulttest::rampTake(2, kFrames), 0, kFrames, 44100.0), model);
        ASSERT_TRUE(model.loadFileAsData(wav));
        ASSERT_TRUE(model.deleteFile());
        for (const auto& n : kNames)
            writeRaw(folder, n.raw, wav);
        // The baseline leaves out the captures subtree, since the tests are allowed to change it.
        outside = snapshot(homeFolder());
        for (auto it = outside.begin(); it != outside.end();)
            it = it->first.rfind("/Music/Sordel Vault/Captures", 0) == 0 ? outside.erase(it) : std::next(it);
    }

    // What lies outside the captures folder and the Trash is as it was.
    void expectNothingOutsideChanged()
    {
        // Also drops keys starting with "/.local", where the comment above treats the Trash as
        // free to change. Renames and trashing may touch it.
        auto now = snapshot(homeFolder());
        for (auto it = now.begin(); it != now.end();)
            it = it->first.rfind("/Music/Sordel Vault/Captures", 0) == 0 || it->first.rfind("/.local", 0) == 0
                     ? now.erase(it)
                     : std::next(it);
        EXPECT_EQ(now, outside);
        // Nothing may have been written into the "over_" decoy.
        EXPECT_TRUE(folder.getChildFile("over_").getNumberOfChildFiles(juce::File::findFilesAndDirectories) == 0);
    }

    // Matches a scanned take to its planted entry by raw bytes. nullptr means the scan reported a
    // name that was never planted.
    const HostileName* nameOf(const VaultStore::Take& take) const
    {
        for (const auto& n : kNames)
            if (take.rawName == n.raw)
                return &n;
        return nullptr;
    }

    juce::File folder;
    juce::MemoryBlock wav;
    std::map<std::string, long long> outside;
};
} // namespace

// The scan must list each planted name once, give a readable display name, and read the WAV
// length. It must leave juce::File empty for names juce cannot carry.
TEST_F(TakeNames, EveryNameIsListedOnceAsItsBytesWithAShownNameAndItsLength)
{
    const auto takes = VaultStore::scanFolder(folder);
    ASSERT_EQ(takes.size(), std::size(kNames));
    for (const auto& take : takes)
    {
        const auto* n = nameOf(take);
        ASSERT_NE(n, nullptr) << take.name;
        EXPECT_EQ(take.name, juce::String::fromUTF8(n->displayStem)) << n->what;
        EXPECT_TRUE(take.readable) << n->what;
        // Expected length is 2205 / 44100 = 0.05 s.
        EXPECT_NEAR(take.lengthSeconds, kFrames / 44100.0, 1e-9) << n->what;
        if (n->juceFile)
        {
            // For the valid name, juce's view of the file must agree with the raw bytes.
            EXPECT_EQ(take.file, folder.getChildFile(juce::String::fromUTF8(n->raw.c_str())));
            EXPECT_TRUE(take.file.existsAsFile());
        }
        else
            EXPECT_EQ(take.file, juce::File()) << n->what << ": no juce::File may carry these bytes";
    }
}

TEST_F(TakeNames, RenamingAListedTakeThroughItsFileNeverLeavesTheFolder)
{
    // What the strip does with a listed take: a sibling of its file under the typed name.
    for (const auto& take : VaultStore::scanFolder(folder))
    {
        // For non-UTF-8 names take.file is empty, so the move may fail. Only a successful move is
        // checked for where it landed.
        const auto moved = VaultStore::moveWithoutOverwrite(take.file, take.file.getSiblingFile("renamed.wav"));
        if (moved != juce::File())
        {
            EXPECT_TRUE(VaultPaths::liesDirectlyIn(folder, moved)) << moved.getFullPathName();
        }
    }
    // A move read as going up out of the folder would land here.
    EXPECT_FALSE(musicFolder().getChildFile("renamed.wav").exists());
    expectNothingOutsideChanged();
}

// renameEntry works from the folder and the raw name, so it reaches every take, valid or not.
TEST_F(TakeNames, RenamingByTheRawNameGivesAValidNameInTheFolder)
{
    int renamed = 0;
    for (const auto& take : VaultStore::scanFolder(folder))
    {
        const auto* n = nameOf(take);
        ASSERT_NE(n, nullptr);
        // All six takes target the same "fixed.wav". Since nothing is overwritten, later renames
        // must land under other names. That is why the check below only tests the prefix.
        const auto moved = VaultPaths::renameEntry(folder, take.rawName, folder.getChildFile("fixed.wav"));
        ASSERT_NE(moved, juce::File()) << n->what;
        EXPECT_EQ(moved.getParentDirectory(), folder);
        EXPECT_TRUE(moved.getFileName().startsWith("fixed")) << moved.getFileName();
        // The old raw name must be gone: a move, not a copy.
        EXPECT_FALSE(rawExists(folder, n->raw)) << n->what;
        juce::MemoryBlock content;
        ASSERT_TRUE(moved.loadFileAsData(content));
        EXPECT_EQ(content, wav);
        ++renamed;
    }
    EXPECT_EQ(renamed, static_cast<int>(std::size(kNames)));
    // Six distinct .wav files must remain, showing that no rename replaced another.
    EXPECT_EQ(folder.getNumberOfChildFiles(juce::File::findFiles, "*.wav"), renamed) << "besides the edits lock";
    expectNothingOutsideChanged();
}

TEST_F(TakeNames, ARenameOrAWriteToAPlaceOutsideTheFolderIsRefused)
{
    const auto take = folder.getChildFile("plain.wav");
    // A plain, valid take to try moving out of the folder.
    ASSERT_TRUE(take.replaceWithData(wav.getData(), wav.getSize()));
    // Files juce::File makes of the hostile names: its view of their folder and name is not their bytes'.
    const juce::File hostile[] = {
        folder.getChildFile(juce::String::fromUTF8("over_\xC0\xAF.wav")),
        juce::File::createFileWithoutCheckingPath(juce::String::fromUTF8((bytesOf(folder) + "/..\xC0\xAF..\xC0\xAF"
                                                                                            "escape.wav")
                                                                             .c_str())),
    };
    // Writing a take to either juce-made path must be refused, returning an empty File.
    for (const auto& target : hostile)
        EXPECT_EQ(VaultStore::writeStereoWav(target, vaulttest::rampTake(2, 10), 0, 10, 44100.0), juce::File())
            << target.getFullPathName();
    // Places outside the folder, those files, and a name in it that is not valid UTF-8, as targets of a rename.
    const juce::File outsideTargets[] = {
        juce::File(folder.getFullPathName() + "/../../escape.wav"),
        folder.getChildFile("over_").getChildFile(".wav"),
        musicFolder().getChildFile("plain.wav"),
        hostile[0],
        hostile[1],
        folder.getChildFile(juce::String::fromUTF8("half \xED\xA0\x80 new.wav")),
    };
    // Each target is tried through both rename paths. Both must refuse, and plain.wav must stay
    // put.
    for (const auto& target : outsideTargets)
    {
        EXPECT_EQ(VaultStore::moveWithoutOverwrite(take, target), juce::File()) << target.getFullPathName();
        EXPECT_EQ(VaultPaths::renameEntry(folder, "plain.wav", target), juce::File()) << target.getFullPathName();
    }
    EXPECT_FALSE(musicFolder().getChildFile("escape.wav").exists());
    EXPECT_TRUE(take.existsAsFile());
    // The six planted names plus plain.wav: nothing was added or lost.
    EXPECT_EQ(VaultPaths::listTakes(folder).size(), std::size(kNames) + 1);
    expectNothingOutsideChanged();
}

TEST_F(TakeNames, TrashingAListedTakeMovesOnlyThatFileToTheTrash)
{
    // The home Trash's files/ folder, where trashed takes are expected under their own bytes.
    const auto trashFiles = DesktopServices::homeTrashFolder().getChildFile("files");
    for (const auto& take : VaultStore::scanFolder(folder))
    {
        const auto* n = nameOf(take);
        ASSERT_NE(n, nullptr);
        // The valid name goes through its juce::File. The others can only be trashed by raw name.
        if (n->juceFile)
            EXPECT_NE(DesktopServices::moveToTrash(take.file, folder), juce::File()) << n->what;
        else
            EXPECT_TRUE(DesktopServices::moveEntryToTrash(folder, take.rawName)) << n->what;
        EXPECT_FALSE(rawExists(folder, n->raw)) << n->what;
        EXPECT_TRUE(rawExists(trashFiles, n->raw)) << n->what;
    }
    // A file whose path leads out of the folder, or a folder entry that is no plain name, is refused.
    const auto elsewhere = musicFolder().getChildFile("elsewhere.wav");
    // A take outside the captures folder that must survive the trash attempts below.
    ASSERT_TRUE(elsewhere.replaceWithData(wav.getData(), wav.getSize()));
    outside = snapshot(homeFolder());
    // Drops every key starting with "/.local". "/.locam" is the first string after that prefix,
    // since 'l' + 1 is 'm', so the range covers exactly those keys. The baseline is retaken
    // because the trashing above and the new file changed the home folder.
    outside.erase(outside.lower_bound("/.local"), outside.lower_bound("/.locam"));
    for (auto it = outside.begin(); it != outside.end();)
        it = it->first.rfind("/Music/Sordel Vault/Captures", 0) == 0 ? outside.erase(it) : std::next(it);
    EXPECT_EQ(DesktopServices::moveToTrash(elsewhere, folder), juce::File());
    EXPECT_EQ(DesktopServices::moveToTrash(juce::File(folder.getFullPathName() + "/../../elsewhere.wav"), folder),
              juce::File());
    // Raw names that are empty, "." or "..", or that hold a '/' are not plain names and must be
    // refused.
    for (const char* raw : {"../../elsewhere.wav", "..", ".", ""})
        EXPECT_FALSE(DesktopServices::moveEntryToTrash(folder, raw)) << raw;
    EXPECT_TRUE(elsewhere.existsAsFile());
    expectNothingOutsideChanged();
}

// Table test of the name checks. juceKeeps must equal isPlainName && isValidUtf8 for each case.
TEST(VaultPathsNames, TheChecksAndTheShownText)
{
    struct Case
    {
        std::string bytes;
        bool plain, valid;
        const char* shown;
    };
    // Per this table, a name is plain unless it is empty, "." or "..", or contains '/'. "..."
    // counts as plain. Invalid sequences are shown with U+FFFD replacement characters.
    const Case cases[] = {
        {"take.wav", true, true, "take.wav"},
        {"", false, true, ""},
        {".", false, true, "."},
        {"..", false, true, ".."},
        {"...", true, true, "..."},
        {"a/b", false, true, "a/b"},
        {"\xC0\xAF", true, false, "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xE0\x80\xAF", true, false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"\xF4\x90\x80\x80", true, false, "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"ok \xE2\x82\xAC", true, true, "ok \xE2\x82\xAC"},
        {"end \xE2\x82", true, false, "end \xEF\xBF\xBD"},
        {"\xF0\x9F\x8E\xB5", true, true, "\xF0\x9F\x8E\xB5"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(VaultPaths::isPlainName(c.bytes), c.plain) << c.bytes;
        EXPECT_EQ(VaultPaths::isValidUtf8(c.bytes), c.valid) << c.bytes;
        EXPECT_EQ(std::string(VaultPaths::displayText(c.bytes).toRawUTF8()), std::string(c.shown)) << c.bytes;
        EXPECT_EQ(VaultPaths::juceKeeps(c.bytes), c.plain && c.valid) << c.bytes;
    }
    // Overlong forms read as other characters ('/' above all) are never kept, nor is an encoded surrogate.
    for (const char* overlong : {"a\xC0\xAF"
                                 "b",
                                 "\xE0\x80\xAF", "x\xC1\xBF"})
        EXPECT_FALSE(VaultPaths::juceKeeps(overlong)) << overlong;
    // An encoded surrogate is invalid UTF-8, so juceKeeps must refuse it.
    EXPECT_FALSE(VaultPaths::juceKeeps("half \xED\xA0\x80"));
}

TEST_F(TakeNames, APathLiesDirectlyInTheFolderOnlyAsResolved)
{
    const auto link = homeFolder().getChildFile("captures link");
    // A symlink to the captures folder, made after the SetUp baseline. This test never calls
    // expectNothingOutsideChanged, so the new link does not fail it.
    ASSERT_EQ(::symlink(bytesOf(folder).c_str(), bytesOf(link).c_str()), 0);
    struct Case
    {
        juce::File file;
        bool inside;
    };
    // A path counts as inside only when it resolves to a direct child of the folder. Reaching it
    // through the link or through "../Captures" still counts. The folder itself, a subfolder
    // entry, an empty File, and paths that resolve elsewhere do not.
    const Case cases[] = {
        {folder.getChildFile("a.wav"), true},
        {link.getChildFile("a.wav"), true},
        {juce::File(folder.getFullPathName() + "/../Captures/a.wav"), true},
        {folder.getChildFile("over_").getChildFile("a.wav"), false},
        {juce::File(folder.getFullPathName() + "/../../a.wav"), false},
        {musicFolder().getChildFile("a.wav"), false},
        {folder, false},
        {juce::File(), false},
        {juce::File::createFileWithoutCheckingPath(juce::String::fromUTF8((bytesOf(folder) + "/x\xC0\xAF"
                                                                                             "a.wav")
                                                                              .c_str())),
         false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VaultPaths::liesDirectlyIn(folder, c.file), c.inside) << c.file.getFullPathName();
    // The check also holds with the link as the folder, so both sides are resolved.
    EXPECT_TRUE(VaultPaths::liesDirectlyIn(link, folder.getChildFile("a.wav")));
}

namespace
{
// Names other programs and old archives leave: bytes that are not UTF-8 (some of which JUCE's own decoder overruns
// its buffers on), Latin-1, encoded surrogates, forms past U+10FFFF, and valid names up to the longest a folder
// takes.
struct ForeignName
{
    const char* what;
    std::string raw;
};

// Returns part concatenated times times; times of zero or less gives an empty string.
std::string repeated(const std::string& part, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += part;
    return out;
}

const ForeignName kForeignNames[] = {
    {"a valid character and eleven stray continuation bytes", "\x4e\xe2\x82\x96" + repeated("\x96", 11) + ".wav"},
    {"a two-byte character and stray continuation bytes", "\x74\xc3\xab\x9f\xa9\x9f.wav"},
    {"a five-byte form after an emoji", "t\xf0\x9f\x8e\xa4 \xf8\x9f\x8e\xa4.wav"},
    {"a six-byte form", "six \xfc\x84\x80\x80\x80\x80.wav"},
    {"Latin-1", "Caf\xe9.wav"},
    {"Latin-1 before the extension", "na\xefve\xe9.wav"},
    {"a lone high surrogate", "hi \xed\xa0\x80.wav"},
    {"a lone low surrogate", "lo \xed\xbf\xbf.wav"},
    {"a pair of surrogates encoded one by one", "pair \xed\xa0\xbc\xed\xbe\xa4.wav"},
    {"an overlong slash", "over \xc0\xaf.wav"},
    {"an overlong three-byte slash", "over3 \xe0\x80\xaf.wav"},
    {"past U+10FFFF", "far \xf4\x90\x80\x80.wav"},
    {"a sequence cut short", "cut \xf0\x9f\x8e.wav"},
    {"a lead byte before the extension", "lead\xe2.wav"},
    {"a byte 0xFF", "ff \xff.wav"},
    {"255 bytes ending in a cut sequence", repeated("a", 246) + "\xe2\x82\xe2\x82\xe2" + ".wav"},
    {"valid emoji", "mic \xf0\x9f\x8e\xa4 \xf0\x9f\x8e\xb5.wav"},
    {"valid, 255 bytes", repeated("a", 251) + ".wav"},
    {"valid, 255 bytes of two-byte characters", repeated("\xc3\xa9", 125) + "x.wav"},
    {"valid, 255 bytes with a four-byte character last", repeated("b", 247) + "\xf0\x9f\x8e\xb9.wav"},
    {"valid, with control characters and quotes", "q \"\\\x01\x1f\x7f.wav"},
    {"valid, a tilde first (juce::File::getChildFile reads it as a home)", "~take.wav"},
    {"valid, a tilde alone", "~.wav"},
};

// Fixture like TakeNames but without the decoy subfolder or the home snapshot. Its tests check
// listing, edits, renaming and trashing by raw bytes.
class ForeignNames : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        folder = captures();
        ASSERT_TRUE(folder.createDirectory());
        const auto model = folder.getChildFile("model.wav");
        // 441 frames at 44100 Hz: a 0.01 s take.
        ASSERT_EQ(VaultStore::writeStereoWav(model, vaulttest::rampTake(2, 441), 0, 441, 44100.0), model);
        ASSERT_TRUE(model.loadFileAsData(wav));
        ASSERT_TRUE(model.deleteFile());
        for (const auto& n : kForeignNames)
            writeRaw(folder, n.raw, wav);
    }

    static const ForeignName* nameOf(const VaultStore::Take& take)
    {
        for (const auto& n : kForeignNames)
            if (take.rawName == n.raw)
                return &n;
        return nullptr;
    }

    juce::File folder;
    juce::MemoryBlock wav;
};
} // namespace

// Display text must always be valid UTF-8. It may equal the raw bytes only when they are valid, so
// invalid names are never passed through unchanged.
TEST(VaultPathsNames, JuceIsHandedOnlyStrictUtf8)
{
    for (const auto& n : kForeignNames)
    {
        const bool valid = VaultPaths::isValidUtf8(n.raw);
        EXPECT_EQ(VaultPaths::juceKeeps(n.raw), valid) << n.what;
        const auto shown = VaultPaths::displayText(n.raw);
        EXPECT_TRUE(VaultPaths::isValidUtf8(shown.toStdString())) << n.what;
        EXPECT_EQ(shown.toStdString() == n.raw, valid) << n.what;
    }
    EXPECT_EQ(std::count_if(std::begin(kForeignNames), std::end(kForeignNames),
                            [](const ForeignName& n) { return VaultPaths::isValidUtf8(n.raw); }),
              7);
}

TEST_F(ForeignNames, EveryTakeIsListedAndTheEditsOfTheValidNamesReadBack)
{
    // scanFolderReport is used for its edits status as well as its takes.
    auto takes = VaultStore::scanFolderReport(folder).takes;
    ASSERT_EQ(takes.size(), std::size(kForeignNames));
    // Each take gets its own region start, 0.01 apart (0.01 up to 0.23 over 23 takes), so a mix-up
    // between takes shows when reading back.
    float start = 0.01f;
    for (auto& take : takes)
    {
        const auto* n = nameOf(take);
        ASSERT_NE(n, nullptr) << take.name;
        EXPECT_TRUE(take.readable) << n->what;
        EXPECT_EQ(take.file != juce::File(), VaultPaths::isValidUtf8(n->raw)) << n->what;
        if (take.file != juce::File())
        {
            EXPECT_EQ(bytesOf(take.file), bytesOf(folder) + "/" + n->raw) << n->what;
        }
        take.regionStart = start;
        take.regionEnd = 0.9f;
        take.hasEdits = true;
        start += 0.01f;
    }
    // Edits for every take are saved, including those juce cannot carry. Saving must still
    // succeed.
    const auto saved = VaultStore::saveEdits(folder, takes);
    ASSERT_TRUE(saved.ok) << saved.why;

    const auto again = VaultStore::scanFolderReport(folder);
    // The saved edits file must read back cleanly, without being set aside as unreadable.
    EXPECT_EQ(again.edits, VaultStore::EditsStatus::read) << again.editsMessage;
    EXPECT_FALSE(
        folder.getChildFile(juce::String(VaultStore::kEditsFileName) + VaultStore::kUnreadableEditsSuffix).exists());
    ASSERT_EQ(again.takes.size(), takes.size());
    for (const auto& take : again.takes)
    {
        const auto* n = nameOf(take);
        ASSERT_NE(n, nullptr);
        // Pairs each reread take with its saved state by raw name, since display names of invalid
        // names can collide.
        const auto before = std::find_if(takes.begin(), takes.end(),
                                         [&take](const VaultStore::Take& t) { return t.rawName == take.rawName; });
        ASSERT_NE(before, takes.end());
        if (take.file != juce::File())
        {
            EXPECT_TRUE(take.hasEdits) << n->what;
            EXPECT_EQ(take.regionStart, before->regionStart) << n->what;
            EXPECT_EQ(take.regionEnd, before->regionEnd) << n->what;
        }
        else
            EXPECT_FALSE(take.hasEdits) << n->what << ": edits are kept by a name a juce::File carries";
    }
}

TEST_F(ForeignNames, EveryTakeIsRenamedAndTrashedByItsBytes)
{
    const auto trashFiles = DesktopServices::homeTrashFolder().getChildFile("files");
    for (const auto& take : VaultStore::scanFolder(folder))
    {
        const auto* n = nameOf(take);
        ASSERT_NE(n, nullptr);
        const auto moved = VaultPaths::renameEntry(folder, take.rawName, folder.getChildFile("renamed.wav"));
        ASSERT_NE(moved, juce::File()) << n->what;
        EXPECT_FALSE(rawExists(folder, n->raw)) << n->what;
        // And back to its own bytes, through the folder, then to the Trash under them.
        ASSERT_EQ(VaultPaths::renameNoReplaceAt(VaultPaths::OpenFolder(folder).descriptor(),
                                                VaultPaths::rawNameOf(moved).c_str(),
                                                VaultPaths::OpenFolder(folder).descriptor(), n->raw.c_str()),
                  0);
        // trashEntry reports a status and the path it moved the take to.
        const auto trashed = DesktopServices::trashEntry(folder, n->raw);
        ASSERT_EQ(trashed.status, DesktopServices::TrashStatus::moved) << n->what;
        EXPECT_FALSE(rawExists(folder, n->raw)) << n->what;
        // In files/ under its own bytes, or (a name too long for its info entry's) under its stem cut short.
        const auto trashedName = trashed.trashedPath.substr(trashed.trashedPath.find_last_of('/') + 1);
        EXPECT_EQ(trashed.trashedPath, bytesOf(trashFiles) + "/" + trashedName);
        EXPECT_TRUE(rawExists(trashFiles, trashedName)) << n->what;
        // The info file's name is the trashed name plus ".trashinfo" (10 bytes). A 255-byte name
        // would need 265, past NAME_MAX (255 on Linux), so the four 255-byte entries take the else
        // branch.
        if (n->raw.size() + std::strlen(".trashinfo") <= NAME_MAX)
        {
            EXPECT_EQ(trashedName, n->raw) << n->what;
        }
        else
        {
            // Cut between two characters of a valid name: at most three bytes short of the room.
            EXPECT_LE(trashedName.size(), NAME_MAX - std::strlen(".trashinfo")) << n->what;
            // With NAME_MAX 255 the room is 245, so a shortened name has 242 to 245 bytes. A cut
            // between characters of a valid name loses at most three bytes.
            EXPECT_GE(trashedName.size(), NAME_MAX - std::strlen(".trashinfo") - 3) << n->what;
            // Only the stem is shortened; the extension stays.
            EXPECT_EQ(trashedName.substr(trashedName.size() - 4), ".wav") << n->what;
            // Only valid names must stay valid after the cut; invalid ones may be cut anywhere.
            if (VaultPaths::isValidUtf8(n->raw))
            {
                EXPECT_TRUE(VaultPaths::isValidUtf8(trashedName)) << n->what;
            }
        }
        std::string recorded;
        // The info entry must record the take's original full path as raw bytes, so the take can
        // be put back where it was.
        EXPECT_TRUE(DesktopServices::trashInfoPath(
            bytesOf(DesktopServices::homeTrashFolder()) + "/info/" + trashedName + ".trashinfo", recorded));
        EXPECT_EQ(recorded, bytesOf(folder) + "/" + n->raw) << n->what;
    }
    // Every take was trashed, so the folder lists none.
    EXPECT_EQ(VaultPaths::listTakes(folder).size(), 0u);
}
