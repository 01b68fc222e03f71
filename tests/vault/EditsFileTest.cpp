// What becomes of the edits file as scans and saves meet it: what they report, what they set aside, that an I/O
// error is never taken for bad content, and the save's temporary file and its clean-up.

#include "vault/VaultTestSupport.h"

#include "vault/BoundedJson.h"

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
using VaultStore::EditsStatus;

class EditsFileTest : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        ASSERT_TRUE(captures().createDirectory());
        vaulttest::writeText(captures().getChildFile("a.wav"), "x");
    }
    void TearDown() override
    {
        VaultStore::testhooks::beforeEditsReplace = nullptr;
        VaultTest::TearDown();
    }

    static juce::File editsFile() { return captures().getChildFile(VaultStore::kEditsFileName); }
    static juce::File asideFile()
    {
        return captures().getChildFile(juce::String(VaultStore::kEditsFileName) + VaultStore::kUnreadableEditsSuffix);
    }
    static std::vector<VaultStore::Take> editedA(float start)
    {
        auto take = VaultStore::makeTake(captures().getChildFile("a.wav"), 1.0);
        take.regionStart = start;
        take.hasEdits = true;
        return {take};
    }
    static void writeBytes(const juce::File& file, const std::string& bytes)
    {
        ASSERT_TRUE(file.replaceWithData(bytes.data(), bytes.size()) || bytes.empty());
        if (bytes.empty())
            vaulttest::writeText(file, "");
    }
};

std::string repeated(const std::string& s, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += s;
    return out;
}

// Each kind of edits file gives its status, its edits and its words; what cannot be read is set aside whole and
// the message names where it went and why.
TEST_F(EditsFileTest, AScanReportsWhatBecameOfTheEditsFile)
{
    struct Case
    {
        const char* what;
        std::string bytes; // "\x01" alone: no edits file at all; "\x02" alone: a FIFO
        EditsStatus status;
        bool hasEdits;
        const char* reason; // in the message, when it is set aside
    };
    const std::string good = R"({"a.wav":{"s":0.25,"e":0.75}})";
    const Case cases[] = {
        {"no edits file", "\x01", EditsStatus::none, false, nullptr},
        {"an empty file", "", EditsStatus::none, false, nullptr},
        {"white space", " \n", EditsStatus::none, false, nullptr},
        {"entries", good, EditsStatus::read, true, nullptr},
        {"entries after a UTF-8 byte-order mark", "\xef\xbb\xbf" + good, EditsStatus::read, true, nullptr},
        {"not JSON", R"({"a.wav":{"s":0.25})", EditsStatus::setAside, false, "not JSON"},
        {"not an object", "[" + good + "]", EditsStatus::setAside, false, "not a JSON object"},
        {"UTF-16", std::string("\xff\xfe{\0}\0", 6), EditsStatus::setAside, false, "UTF-16"},
        {"too deep", R"({"a.wav":{"s":0.25,"x":)" + repeated("[", 40) + repeated("]", 40) + "}}", EditsStatus::setAside,
         false, "nested deeper"},
        {"too large", good + std::string(VaultStore::kMaxEditsFileBytes, ' '), EditsStatus::setAside, false, "larger"},
        {"a FIFO", "\x02", EditsStatus::setAside, false, "not a regular file"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.bytes == "\x02")
            ASSERT_EQ(::mkfifo(editsFile().getFullPathName().toRawUTF8(), 0644), 0);
        else if (c.bytes != "\x01")
            writeBytes(editsFile(), c.bytes);
        const auto scan = VaultStore::scanFolderReport(captures());
        EXPECT_EQ(scan.edits, c.status);
        ASSERT_EQ(scan.takes.size(), 1u);
        EXPECT_EQ(scan.takes[0].hasEdits, c.hasEdits);
        if (c.hasEdits)
        {
            EXPECT_FLOAT_EQ(scan.takes[0].regionStart, 0.25f);
        }
        if (c.status == EditsStatus::setAside)
        {
            EXPECT_EQ(scan.editsSetAside, asideFile());
            EXPECT_FALSE(editsFile().exists());
            EXPECT_TRUE(scan.editsMessage.contains(asideFile().getFullPathName())) << scan.editsMessage;
            EXPECT_TRUE(scan.editsMessage.contains(c.reason)) << scan.editsMessage;
            if (c.bytes != "\x02")
            {
                juce::MemoryBlock kept;
                ASSERT_TRUE(asideFile().loadFileAsData(kept));
                EXPECT_EQ(std::string(static_cast<const char*>(kept.getData()), kept.getSize()), c.bytes);
            }
            ASSERT_TRUE(asideFile().deleteFile());
        }
        else
        {
            EXPECT_EQ(scan.editsSetAside, juce::File());
            EXPECT_TRUE(scan.editsMessage.isEmpty()) << scan.editsMessage;
        }
        EXPECT_EQ(VaultStore::scanFolder(captures()).size(), 1u);
        editsFile().deleteFile();
    }
}

// A save that meets unreadable content sets it aside, says so, and writes a new file with its own entries.
TEST_F(EditsFileTest, ASaveReportsWhatItSetAside)
{
    vaulttest::writeText(editsFile(), "{broken");
    const auto saved = VaultStore::saveEdits(captures(), editedA(0.5f));
    EXPECT_TRUE(saved.ok) << saved.why;
    EXPECT_EQ(saved.edits, EditsStatus::setAside);
    EXPECT_EQ(saved.editsSetAside, asideFile());
    EXPECT_EQ(asideFile().loadFileAsString(), "{broken");
    const auto scan = VaultStore::scanFolderReport(captures());
    EXPECT_EQ(scan.edits, EditsStatus::read);
    EXPECT_FLOAT_EQ(scan.takes[0].regionStart, 0.5f);
}

// An edits file the user may not open is an I/O error, not bad content: a scan reports it and leaves it where it
// is, and a save fails rather than write over it. Root opens every file, so as root a child process that has
// become another user meets the file; any other user meets it with its permissions taken away.
TEST_F(EditsFileTest, AnEditsFileThatCannotBeOpenedIsNeverSetAsideNorWrittenOver)
{
    const std::string original = R"({"a.wav":{"s":0.25},"other.wav":{"s":0.5}})";
    writeBytes(editsFile(), original);
    const auto check = []() -> std::string
    {
        const auto scan = VaultStore::scanFolderReport(captures());
        if (scan.edits != EditsStatus::ioError)
            return "the scan did not report an I/O error";
        if (!scan.editsMessage.contains("cannot be opened"))
            return "the scan's message does not say why: " + scan.editsMessage.toStdString();
        if (scan.takes.size() != 1 || scan.takes[0].hasEdits)
            return "the scan gave edits";
        if (asideFile().exists() || !editsFile().exists())
            return "the edits file was set aside";
        const auto saved = VaultStore::saveEdits(captures(), editedA(0.75f));
        if (saved.ok)
            return "the save wrote over a file it could not read";
        if (saved.why.isEmpty())
            return "the failed save does not say why";
        return {};
    };
    std::string failure;
    if (::getuid() == 0)
    {
        ASSERT_EQ(::chmod(editsFile().getFullPathName().toRawUTF8(), 0600), 0);
        // The other user may pass through the folders and write in the captures folder, but not read the file.
        for (auto f = captures(); f != homeFolder().getParentDirectory(); f = f.getParentDirectory())
            ASSERT_EQ(::chmod(f.getFullPathName().toRawUTF8(), f == captures() ? 0777 : 0755), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0)
        {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(2);
            ::_exit(check().empty() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            failure = "the check failed as another user (run it as that user to see which)";
        for (auto f = captures(); f != homeFolder().getParentDirectory(); f = f.getParentDirectory())
            ::chmod(f.getFullPathName().toRawUTF8(), 0700);
        captures().getChildFile(VaultStore::kEditsLockFileName).deleteFile(); // the other user's
    }
    else
    {
        ASSERT_EQ(::chmod(editsFile().getFullPathName().toRawUTF8(), 0), 0);
        failure = check();
        ASSERT_EQ(::chmod(editsFile().getFullPathName().toRawUTF8(), 0644), 0);
    }
    EXPECT_EQ(failure, "");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(editsFile().loadFileAsData(bytes));
    EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), bytes.getSize()), original);
    EXPECT_FALSE(asideFile().exists());
}

// Content that cannot be set aside (a folder in the edits file's place) is reported as an I/O error, and a save
// does not go on.
TEST_F(EditsFileTest, ContentThatCannotBeSetAsideIsAnIoError)
{
    ASSERT_TRUE(editsFile().createDirectory());
    const auto scan = VaultStore::scanFolderReport(captures());
    EXPECT_EQ(scan.edits, EditsStatus::ioError);
    EXPECT_TRUE(scan.editsMessage.contains("could not be set aside")) << scan.editsMessage;
    EXPECT_FALSE(VaultStore::saveEdits(captures(), editedA(0.5f)).ok);
    EXPECT_TRUE(editsFile().isDirectory());
}

juce::StringArray temporariesIn(const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : vaulttest::filesIn(folder))
        if (VaultStore::isEditsTemporaryName(f.getFileName()))
            names.add(f.getFileName());
    return names;
}

juce::StringArray temporariesSeenDuringTheSave;

void noteTemporaries() { temporariesSeenDuringTheSave = temporariesIn(VaultStore::capturesFolder()); }

// The save writes its new file under a name of the temporaries' form and leaves none behind.
TEST_F(EditsFileTest, TheSavesTemporaryHasANameOfItsOwn)
{
    temporariesSeenDuringTheSave.clear();
    VaultStore::testhooks::beforeEditsReplace = noteTemporaries;
    ASSERT_TRUE(VaultStore::saveEdits(captures(), editedA(0.5f)));
    ASSERT_EQ(temporariesSeenDuringTheSave.size(), 1);
    EXPECT_TRUE(temporariesSeenDuringTheSave[0].startsWith(VaultStore::kEditsTemporaryPrefix));
    EXPECT_TRUE(temporariesIn(captures()).isEmpty());

    const juce::String prefix(VaultStore::kEditsTemporaryPrefix), suffix(VaultStore::kEditsTemporarySuffix);
    const std::pair<juce::String, bool> names[] = {
        {prefix + "0123456789abcdef" + suffix, true},
        {prefix + "00000000000000ff" + suffix, true},
        {prefix + "0123456789ABCDEF" + suffix, false},
        {prefix + "0123456789abcde" + suffix, false},
        {prefix + "0123456789abcdef0" + suffix, false},
        {prefix + "0123456789abcdeg" + suffix, false},
        {prefix + "0123456789abcdef" + suffix + ".wav", false},
        {"x" + prefix + "0123456789abcdef" + suffix, false},
        {VaultStore::kEditsFileName, false},
        {VaultStore::kEditsLockFileName, false},
        {".sordel_partial_0123456789abcdef.tmp", false},
    };
    for (const auto& [name, isTemporary] : names)
        EXPECT_EQ(VaultStore::isEditsTemporaryName(name), isTemporary) << name;
}

// The clean-up removes the debris of stopped saves under the lock and nothing else.
TEST_F(EditsFileTest, TheCleanUpRemovesOnlyLeftoverTemporaries)
{
    const juce::String prefix(VaultStore::kEditsTemporaryPrefix), suffix(VaultStore::kEditsTemporarySuffix);
    const juce::StringArray debris{prefix + "0123456789abcdef" + suffix, prefix + "fedcba9876543210" + suffix};
    const juce::StringArray kept{prefix + "notes" + suffix, prefix + "0123456789abcdef.json", "b.wav",
                                 VaultStore::kEditsFileName};
    for (const auto& name : debris)
        vaulttest::writeText(captures().getChildFile(name), "{}");
    for (const auto& name : kept)
        vaulttest::writeText(captures().getChildFile(name), "{}");
    {
        const VaultStore::EditsLock held(captures());
        ASSERT_TRUE(held.held());
        std::thread([] { EXPECT_EQ(VaultStore::removeEditsTemporaries(VaultStore::capturesFolder()), 0); }).join();
    }
    EXPECT_EQ(temporariesIn(captures()).size(), debris.size()) << "nothing is removed without the lock";
    EXPECT_EQ(VaultStore::removeEditsTemporaries(captures()), debris.size());
    for (const auto& name : debris)
        EXPECT_FALSE(captures().getChildFile(name).exists()) << name;
    for (const auto& name : kept)
        EXPECT_TRUE(captures().getChildFile(name).existsAsFile()) << name;
}
} // namespace

namespace
{
// Edited takes of long names, as many as make an edits file larger than a reader reads.
std::vector<VaultStore::Take> manyEditedTakes()
{
    constexpr int kNameBytes = 200;
    const auto stem = juce::String::repeatedString("n", kNameBytes);
    const int count = static_cast<int>(VaultStore::kMaxEditsFileBytes / kNameBytes) + 1;
    std::vector<VaultStore::Take> takes;
    takes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
    {
        auto take =
            VaultStore::makeTake(VaultStore::capturesFolder().getChildFile(stem + juce::String(i) + ".wav"), 1.0);
        take.regionStart = 0.25f;
        take.hasEdits = true;
        takes.push_back(std::move(take));
    }
    return takes;
}
} // namespace

// A save never writes an edits file larger than a scan or the next save reads: that file would be set aside whole
// at the next read, and every edit it held with it. The save fails, says why, and the file it found stays.
TEST_F(EditsFileTest, ASaveNeverWritesAnEditsFileLargerThanAReaderReads)
{
    ASSERT_TRUE(VaultStore::saveEdits(captures(), editedA(0.5f)));
    const auto saved = VaultStore::saveEdits(captures(), manyEditedTakes());
    EXPECT_FALSE(saved.ok);
    EXPECT_TRUE(saved.why.contains("larger")) << saved.why;
    EXPECT_LE(static_cast<std::size_t>(editsFile().getSize()), VaultStore::kMaxEditsFileBytes);
    const auto scan = VaultStore::scanFolderReport(captures());
    EXPECT_EQ(scan.edits, EditsStatus::read) << scan.editsMessage;
    EXPECT_FALSE(asideFile().exists());
    ASSERT_EQ(scan.takes.size(), 1u);
    EXPECT_FLOAT_EQ(scan.takes[0].regionStart, 0.5f);
}

// A time that no clock made yet (an entry stamped far in the future, by a broken clock or a hostile file) wins over
// no change of the user's: the trim saved now is the one the file then holds, and the next one replaces it again.
TEST_F(EditsFileTest, AnEntryStampedInTheFarFutureDoesNotOutliveTheUsersTrims)
{
    const auto now = juce::Time::currentTimeMillis();
    const juce::String stamps[] = {"1e308", "9007199254740992", juce::String(now + 10LL * 365 * 24 * 3600 * 1000), "-5",
                                   "1.7976931348623157e308"};
    for (const auto& stamp : stamps)
    {
        SCOPED_TRACE(stamp.toStdString());
        vaulttest::writeText(editsFile(), R"({"a.wav":{"s":0.5,"e":1,"t":)" + stamp + "}}");
        for (const float start : {0.25f, 0.125f})
        {
            const auto saved = VaultStore::saveEdits(captures(), editedA(start));
            ASSERT_TRUE(saved.ok) << saved.why;
            const auto scan = VaultStore::scanFolderReport(captures());
            ASSERT_EQ(scan.edits, EditsStatus::read);
            ASSERT_EQ(scan.takes.size(), 1u);
            EXPECT_FLOAT_EQ(scan.takes[0].regionStart, start) << editsFile().loadFileAsString();
        }
    }
}

// So does a change kept at an exit: one that says it was made far in the future, or a kept file of the older form
// whose modification time (the time its changes count as made) lies there, counts as made at no time.
TEST_F(EditsFileTest, AKeptChangeStampedInTheFarFutureCountsAsMadeAtNoTime)
{
    const auto keep = VaultStore::privateFolder(captures().getSiblingFile("Kept"));
    ASSERT_NE(keep, juce::File());
    const auto folder = juce::JSON::toString(captures().getFullPathName());
    vaulttest::writeText(keep.getChildFile("edits-0.json"),
                         R"({"folder":)" + folder +
                             R"(,"changes":[{"name":"a.wav","from":"a.wav","sets":true,"edits":{"s":0.5,"e":1},)"
                             R"("stamp":1e308}]})");
    const auto older = keep.getChildFile("edits-1.json");
    vaulttest::writeText(older, R"({"folder":)" + folder + R"(,"edits":{"a.wav":{"s":0.5,"e":1}}})");
    ASSERT_TRUE(
        older.setLastModificationTime(juce::Time(juce::Time::currentTimeMillis() + 10LL * 365 * 24 * 3600 * 1000)));
    const auto found = VaultStore::claimKeptEdits({keep}, captures());
    ASSERT_EQ(found.claims.size(), 2u) << found.why;
    for (const auto& claim : found.claims)
    {
        ASSERT_EQ(claim->changes().size(), 1u) << claim->file().getFullPathName();
        EXPECT_EQ(claim->changes()[0].stamp, 0) << claim->file().getFullPathName();
    }
}
