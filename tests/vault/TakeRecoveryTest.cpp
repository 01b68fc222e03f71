// The start-up recovery of a captures folder after a crash: a child process writing a take is killed with SIGKILL
// before the rename and in the middle of the samples, and a fresh recovery finds every take once, with every
// whole frame, and leaves no debris.

#include "VaultTestSupport.h"

#include "vault/TakeFile.h"
#include "vault/TakeRecovery.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"
#include "vault/WriteHooks.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr int kFrames = 100000;
constexpr double kRate = 44100.0;
constexpr int kPartsBeforeKill = 3;

std::atomic<int> partsLeft{0};

void killBeforeRename(WriteHooks::Point point)
{
    if (point == WriteHooks::Point::beforeRename)
        ::raise(SIGKILL);
}

void killAfterParts(WriteHooks::Point point)
{
    if (point == WriteHooks::Point::partWritten && --partsLeft == 0)
        ::raise(SIGKILL);
}

std::int64_t modifiedMs(const juce::File& file)
{
    struct stat info;
    if (::stat(file.getFullPathName().toRawUTF8(), &info) != 0)
        return -1;
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

using vaulttest::age;

juce::Array<juce::File> partialFiles(const juce::File& folder)
{
    juce::Array<juce::File> found;
    for (const auto& f : vaulttest::filesIn(folder))
        if (f.getFileName().startsWith(VaultPaths::kPartialPrefix))
            found.add(f);
    return found;
}

class Recovery : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        folder = captures();
        ASSERT_TRUE(folder.createDirectory());
        source = vaulttest::rampTake(2, kFrames);
        // What the writer makes of the samples when nothing stops it.
        const auto model = homeFolder().getChildFile("model.wav");
        ASSERT_EQ(VaultStore::writeStereoWav(model, source, 0, kFrames, kRate), model);
        reference = vaulttest::readWav(model);
        ASSERT_TRUE(model.loadFileAsData(referenceBytes));
        ASSERT_TRUE(model.deleteFile());
    }

    // Writes the take in a child process with the hook set; the child must die of SIGKILL there.
    void writeInAChildKilledBy(WriteHooks::Hook hook)
    {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            partsLeft = kPartsBeforeKill;
            WriteHooks::set(hook);
            VaultStore::writeStereoWav(folder.getChildFile("take.wav"), source, 0, kFrames, kRate);
            ::_exit(3); // the hook never fired
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    }

    static TakeRecovery::Options now() // every file counts as old enough
    {
        TakeRecovery::Options options;
        options.minAgeMs = 0;
        return options;
    }

    juce::File folder;
    juce::AudioBuffer<float> source;
    vaulttest::WavContents reference;
    juce::MemoryBlock referenceBytes;
};
} // namespace

TEST_F(Recovery, AKillBeforeTheRenameLeavesACompleteTakeThatIsRecoveredWholeUnderAFreeName)
{
    writeInAChildKilledBy(killBeforeRename);
    const auto partials = partialFiles(folder);
    ASSERT_EQ(partials.size(), 1);
    EXPECT_TRUE(VaultStore::scanFolder(folder).empty()) << "a hidden partial file is no take";
    const auto timeMs = modifiedMs(partials[0]);
    // A file under the name the recovery wants is never replaced.
    const auto wantedName = "SORDEL_Capture_" + juce::Time(timeMs).formatted("%Y-%m-%d_%H%M%S") + "_recovered.wav";
    vaulttest::writeText(folder.getChildFile(wantedName), "keep");

    const auto report = TakeRecovery::recover(folder, now());
    ASSERT_EQ(report.recovered.size(), 1);
    EXPECT_TRUE(report.incomplete.isEmpty());
    EXPECT_EQ(report.removedPartials, 0);
    EXPECT_TRUE(report.notice().isNotEmpty());
    const auto take = report.recovered[0];
    EXPECT_EQ(take.getParentDirectory(), folder);
    EXPECT_NE(take.getFileName(), wantedName);
    EXPECT_TRUE(take.getFileName().startsWith(wantedName.upToLastOccurrenceOf(".wav", false, false)));
    EXPECT_EQ(folder.getChildFile(wantedName).loadFileAsString(), "keep");
    juce::MemoryBlock bytes;
    ASSERT_TRUE(take.loadFileAsData(bytes));
    EXPECT_EQ(bytes, referenceBytes) << "the take is what a finished write gives";
    EXPECT_EQ(modifiedMs(take), timeMs);

    EXPECT_TRUE(partialFiles(folder).isEmpty());
    const auto listed = VaultStore::scanFolder(folder);
    ASSERT_EQ(listed.size(), 2u); // the recovered take and the file that held the name
    EXPECT_EQ(std::count_if(listed.begin(), listed.end(), [&](const auto& t) { return t.file == take; }), 1);
    EXPECT_FALSE(TakeRecovery::recover(folder, now()).anything()) << "a second recovery finds nothing";
}

TEST_F(Recovery, AKillMidWriteKeepsEveryWholeFrameAsATakeWithAFixedHeader)
{
    writeInAChildKilledBy(killAfterParts);
    const auto partials = partialFiles(folder);
    ASSERT_EQ(partials.size(), 1);
    const auto partialBytes = partials[0].getSize();
    const auto timeMs = modifiedMs(partials[0]);
    EXPECT_FALSE(TakeFile::readLayout(partials[0]).readable) << "the header's sizes were never patched";

    const auto report = TakeRecovery::recover(folder, now());
    EXPECT_TRUE(report.recovered.isEmpty());
    ASSERT_EQ(report.incomplete.size(), 1);
    const auto take = report.incomplete[0];
    EXPECT_EQ(take.getFileName(),
              "SORDEL_Capture_" + juce::Time(timeMs).formatted("%Y-%m-%d_%H%M%S") + "_recovered-incomplete.wav");
    EXPECT_EQ(modifiedMs(take), timeMs) << "listed at the time of its capture";

    const auto layout = TakeFile::readLayout(take);
    ASSERT_TRUE(layout.readable);
    const auto wholeFrames = (partialBytes - layout.dataOffset) / layout.frameBytes();
    EXPECT_GT(wholeFrames, 0);
    EXPECT_LT(wholeFrames, kFrames);
    EXPECT_EQ(layout.frames, wholeFrames) << "every whole frame the file held is kept";
    const auto wav = vaulttest::readWav(take); // a general reader takes the fixed header too
    ASSERT_TRUE(wav.read);
    ASSERT_EQ(wav.frames, wholeFrames);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < static_cast<int>(wholeFrames); ++i)
            ASSERT_EQ(wav.samples.getSample(c, i), reference.samples.getSample(c, i)) << c << " " << i;

    EXPECT_TRUE(partialFiles(folder).isEmpty());
    const auto listed = VaultStore::scanFolder(folder);
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].file, take);
    EXPECT_FALSE(TakeRecovery::recover(folder, now()).anything());
}

TEST_F(Recovery, YoungOrLockedFilesStayAndDebrisWithoutAudioGoes)
{
    constexpr int kOldSeconds = 600;
    TakeRecovery::Options options;
    options.minAgeMs = 60 * 1000;

    // A complete partial file: the child's, copied under new names.
    writeInAChildKilledBy(killBeforeRename);
    const auto complete = partialFiles(folder)[0];
    juce::MemoryBlock header(referenceBytes.getData(),
                             static_cast<std::size_t>(TakeFile::readLayout(complete).dataOffset));
    const auto makePartial = [&](const char* hex, const juce::MemoryBlock& content, int seconds)
    {
        const auto f =
            folder.getChildFile(VaultPaths::kPartialPrefix + juce::String(hex) + VaultPaths::kPartialExtension);
        const int fd = ::open(f.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, content.getData(), content.getSize()), static_cast<ssize_t>(content.getSize()));
        ::close(fd);
        age(f, seconds);
        return f;
    };
    const auto young = makePartial("a1", referenceBytes, 0);
    const auto locked = makePartial("b2", referenceBytes, kOldSeconds);
    const auto headerOnly = makePartial("c3", header, kOldSeconds);
    const auto empty = makePartial("d4", {}, kOldSeconds);
    ASSERT_TRUE(complete.deleteFile());
    // Names the recovery must not touch: not its pattern, a link, a take with the temporaries' prefix.
    const auto foreign = folder.getChildFile(".sordel_partial_notahexname.tmp");
    ASSERT_TRUE(foreign.replaceWithData(referenceBytes.getData(), referenceBytes.getSize()));
    age(foreign, kOldSeconds);
    const auto link =
        folder.getChildFile(juce::String(VaultPaths::kPartialPrefix) + "e5" + VaultPaths::kPartialExtension);
    ASSERT_EQ(::symlink(foreign.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()), 0);
    const auto oldTemp = folder.getChildFile(".sordel_edits_temp5f3a.json");
    const auto youngTemp = folder.getChildFile(".sordel_edits_temp77.json");
    const auto takeWithPrefix = folder.getChildFile(".sordel_edits_temp_take.wav");
    // The user's own files that merely begin like a temporary.
    const auto notesWithPrefix = folder.getChildFile(".sordel_edits_temporary-notes.txt");
    const auto backupWithPrefix = folder.getChildFile(".sordel_edits_temp.bak");
    const auto hexThenMore = folder.getChildFile(".sordel_edits_temp5f3a.json.bak");
    for (const auto& f : {oldTemp, youngTemp, takeWithPrefix, notesWithPrefix, backupWithPrefix, hexThenMore})
        vaulttest::writeText(f, "{}");
    for (const auto& f : {oldTemp, takeWithPrefix, notesWithPrefix, backupWithPrefix, hexThenMore})
        age(f, kOldSeconds);

    // A live writer holds its partial file's flock.
    const int held = ::open(locked.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const auto report = TakeRecovery::recover(folder, options);
    ::close(held);

    EXPECT_TRUE(report.recovered.isEmpty());
    EXPECT_TRUE(report.incomplete.isEmpty());
    EXPECT_EQ(report.removedPartials, 2); // the header alone and the empty file
    EXPECT_EQ(report.leftInUse, 2);       // the young one and the locked one
    EXPECT_EQ(report.removedTemporaries, 1);
    for (const auto& f :
         {young, locked, foreign, youngTemp, takeWithPrefix, notesWithPrefix, backupWithPrefix, hexThenMore})
        EXPECT_TRUE(f.existsAsFile()) << f.getFileName();
    EXPECT_TRUE(link.isSymbolicLink());
    for (const auto& f : {headerOnly, empty, oldTemp})
        EXPECT_FALSE(f.exists()) << f.getFileName();
    juce::MemoryBlock youngBytes;
    ASSERT_TRUE(young.loadFileAsData(youngBytes));
    EXPECT_EQ(youngBytes, referenceBytes);

    // Once no one holds it and it is old enough, the locked one is a take; an empty prefix removes no temporary.
    age(young, kOldSeconds);
    age(youngTemp, kOldSeconds);
    options.editsTempPrefix.clear();
    const auto later = TakeRecovery::recover(folder, options);
    EXPECT_EQ(later.recovered.size(), 2);
    EXPECT_EQ(later.removedTemporaries, 0);
    EXPECT_TRUE(youngTemp.existsAsFile());
    EXPECT_TRUE(TakeRecovery::recover(juce::File(), options).recovered.isEmpty());
}

namespace
{
constexpr int kOldSeconds = 120;
constexpr std::size_t kRiffSizeAt = 4;
constexpr std::size_t kFirstChunkAt = 12;
constexpr uid_t kOtherUser = 65534; // "nobody"

void putLe32(juce::MemoryBlock& bytes, std::size_t at, std::uint32_t value)
{
    for (std::size_t b = 0; b < 4; ++b)
        bytes[at + b] = static_cast<char>((value >> (8 * b)) & 0xff);
}
void putLe64(juce::MemoryBlock& bytes, std::size_t at, std::uint64_t value)
{
    putLe32(bytes, at, static_cast<std::uint32_t>(value));
    putLe32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}
void putId(juce::MemoryBlock& bytes, std::size_t at, const char* id) { std::memcpy(bytes.begin() + at, id, 4); }

// What the writer leaves when it is stopped before it closes: its first header, whose sizes say no samples.
juce::MemoryBlock unpatched(const juce::MemoryBlock& take, std::size_t dataOffset)
{
    auto bytes = take;
    putLe32(bytes, kRiffSizeAt, static_cast<std::uint32_t>(dataOffset - 8));
    putLe32(bytes, dataOffset - 4, 0);
    return bytes;
}

// A finished take as another program would leave it: a LIST chunk after its samples, the RIFF size covering it.
juce::MemoryBlock withListAfterData(const juce::MemoryBlock& take)
{
    static constexpr char kList[] = "LIST\x22\0\0\0INFOISFT\x16\0\0\0Another program 1.0\0\0";
    auto bytes = take;
    bytes.append(kList, sizeof(kList) - 1);
    putLe32(bytes, kRiffSizeAt, static_cast<std::uint32_t>(bytes.getSize() - 8));
    return bytes;
}

// Where a chunk's body begins in a WAV file's bytes.
std::size_t bodyOf(const juce::MemoryBlock& bytes, const char* id)
{
    const auto at = vaulttest::HostileFolder::chunkSizeOffset(bytes, id);
    EXPECT_GE(at, 0) << id;
    return static_cast<std::size_t>(at + 4);
}

// The same take as the writer writes one of more than 4 GiB: "RF64" with its sizes in a ds64 chunk, the format
// as WAVE_FORMAT_EXTENSIBLE (PCM subformat), the data chunk's size field all ones; its samples begin where a RIFF
// take's do.
juce::MemoryBlock asRf64(const juce::MemoryBlock& take, std::size_t dataOffset)
{
    static constexpr unsigned char kPcmGuid[16] = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                   0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
    const auto fmt = bodyOf(take, "fmt ");
    juce::MemoryBlock bytes(take);
    bytes.fillWith(0);
    bytes.copyFrom(take.begin() + dataOffset, static_cast<int>(dataOffset), take.getSize() - dataOffset);
    putId(bytes, 0, "RF64");
    putLe32(bytes, kRiffSizeAt, 0xFFFFFFFFu);
    putId(bytes, 8, "WAVE");
    putId(bytes, kFirstChunkAt, "ds64");
    putLe32(bytes, kFirstChunkAt + 4, 28);
    putLe64(bytes, kFirstChunkAt + 8, bytes.getSize() - 8);
    putLe64(bytes, kFirstChunkAt + 16, bytes.getSize() - dataOffset);
    constexpr std::size_t kFmtAt = kFirstChunkAt + 8 + 28;
    putId(bytes, kFmtAt, "fmt ");
    putLe32(bytes, kFmtAt + 4, 40);
    bytes.copyFrom(take.begin() + fmt, static_cast<int>(kFmtAt + 8), 16); // tag, channels, rate, ... bits
    putLe32(bytes, kFmtAt + 8, 0x0002FFFEu);                              // extensible, two channels
    putLe32(bytes, kFmtAt + 24, 0x00180016u);                             // 22 bytes more, 24 valid bits
    bytes.copyFrom(kPcmGuid, static_cast<int>(kFmtAt + 32), sizeof(kPcmGuid));
    putId(bytes, dataOffset - 8, "data");
    putLe32(bytes, dataOffset - 4, 0xFFFFFFFFu);
    return bytes;
}

juce::File partialName(const juce::File& folder, const char* hex)
{
    return folder.getChildFile(VaultPaths::kPartialPrefix + juce::String(hex) + VaultPaths::kPartialExtension);
}

juce::File plant(const juce::File& file, const juce::MemoryBlock& bytes, int seconds)
{
    EXPECT_TRUE(file.replaceWithData(bytes.getData(), bytes.getSize())) << file.getFullPathName();
    age(file, seconds);
    return file;
}

juce::MemoryBlock bytesOf(const juce::File& file)
{
    juce::MemoryBlock bytes;
    EXPECT_TRUE(file.loadFileAsData(bytes)) << file.getFullPathName();
    return bytes;
}

// A file named like a partial take that recovery must leave as it is, and how it is made from the writer's bytes.
struct ForeignCase
{
    const char* what;
    enum class Where
    {
        inTheFolder,
        linkedInFromOutside // a hard link to a file outside the folder (a cp -al snapshot, a dedup tool)
    } where;
    bool otherOwner; // needs root to plant
    juce::MemoryBlock (*bytes)(const juce::MemoryBlock& take, std::size_t dataOffset);
};

const ForeignCase kForeignCases[] = {
    {"a finished WAV with a LIST chunk after its data, hard-linked in", ForeignCase::Where::linkedInFromOutside, false,
     [](const juce::MemoryBlock& take, std::size_t) { return withListAfterData(take); }},
    {"a finished WAV with a LIST chunk after its data", ForeignCase::Where::inTheFolder, false,
     [](const juce::MemoryBlock& take, std::size_t) { return withListAfterData(take); }},
    {"a complete take hard-linked in", ForeignCase::Where::linkedInFromOutside, false,
     [](const juce::MemoryBlock& take, std::size_t) { return take; }},
    {"an unpatched take hard-linked in", ForeignCase::Where::linkedInFromOutside, false, unpatched},
    {"an unpatched file whose format is 0x55 (MPEG layer 3)", ForeignCase::Where::inTheFolder, false,
     [](const juce::MemoryBlock& take, std::size_t dataOffset)
     {
         auto bytes = unpatched(take, dataOffset);
         bytes[bodyOf(bytes, "fmt ")] = 0x55; // the format tag
         return bytes;
     }},
    {"2300 bytes of text", ForeignCase::Where::inTheFolder, false,
     [](const juce::MemoryBlock&, std::size_t)
     {
         const auto text = juce::String::repeatedString("notes of a session, not a take\n", 74).substring(0, 2300);
         return juce::MemoryBlock(text.toRawUTF8(), text.getNumBytesAsUTF8());
     }},
    {"another user's unpatched take", ForeignCase::Where::inTheFolder, true, unpatched},
};

class RecoveryOfForeignFiles : public Recovery, public ::testing::WithParamInterface<ForeignCase>
{
};

TEST_P(RecoveryOfForeignFiles, IsLeftByteForByteAndSaidAsWhatItIs)
{
    const auto& c = GetParam();
    if (c.otherOwner && ::geteuid() != 0)
        GTEST_SKIP() << "planting another user's file needs root";
    const auto dataOffset = static_cast<std::size_t>(
        TakeFile::readLayout(plant(homeFolder().getChildFile("probe.wav"), referenceBytes, 0)).dataOffset);
    const auto bytes = c.bytes(referenceBytes, dataOffset);
    const auto partial = partialName(folder, "a1");
    const auto outside = homeFolder().getChildFile("elsewhere").getChildFile("finished.wav");
    if (c.where == ForeignCase::Where::linkedInFromOutside)
    {
        ASSERT_TRUE(outside.getParentDirectory().createDirectory());
        plant(outside, bytes, kOldSeconds);
        ASSERT_EQ(::link(outside.getFullPathName().toRawUTF8(), partial.getFullPathName().toRawUTF8()), 0);
    }
    else
        plant(partial, bytes, kOldSeconds);
    if (c.otherOwner)
    {
        ASSERT_EQ(::chown(partial.getFullPathName().toRawUTF8(), kOtherUser, kOtherUser), 0);
    }
    const auto timeMs = modifiedMs(partial);

    const auto report = TakeRecovery::recover(folder, now());
    EXPECT_EQ(report.keptForeign, 1) << c.what;
    EXPECT_EQ(report.keptUnreadable, 0);
    EXPECT_TRUE(report.recovered.isEmpty());
    EXPECT_TRUE(report.incomplete.isEmpty());
    EXPECT_EQ(report.removedPartials, 0);
    EXPECT_EQ(report.leftInUse, 0);
    EXPECT_TRUE(report.notice().contains("LEFT AS IT IS")) << report.notice();
    EXPECT_FALSE(report.notice().contains("REMOVED") || report.notice().contains("RECOVERED")) << report.notice();
    for (const auto& f : {partial, outside})
    {
        if (f == outside && c.where != ForeignCase::Where::linkedInFromOutside)
            continue;
        EXPECT_EQ(bytesOf(f), bytes) << f.getFullPathName() << ": " << c.what;
        EXPECT_EQ(modifiedMs(f), timeMs) << f.getFullPathName();
    }
    EXPECT_TRUE(VaultStore::scanFolder(folder).empty()) << "no take was made of it";
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryOfForeignFiles, ::testing::ValuesIn(kForeignCases));

// Partial takes in the writer's layout that a crash left: each is recovered with every whole frame it holds.
TEST_F(Recovery, TheWritersRf64AndCutShortTakesAreRecovered)
{
    const auto dataOffset = static_cast<std::size_t>(
        TakeFile::readLayout(plant(homeFolder().getChildFile("probe.wav"), referenceBytes, 0)).dataOffset);
    constexpr int kKeptFrames = 1000;
    constexpr std::size_t kFrameBytes = 6;
    const auto rf64 = asRf64(referenceBytes, dataOffset);
    // A finished take a crash of the file system cut inside its samples (its sizes were patched), a partial last
    // frame included.
    juce::MemoryBlock cut(referenceBytes.getData(), dataOffset + kKeptFrames * kFrameBytes + 3);
    plant(partialName(folder, "f64"), rf64, kOldSeconds);
    plant(partialName(folder, "c07"), cut, kOldSeconds);

    const auto report = TakeRecovery::recover(folder, now());
    ASSERT_EQ(report.recovered.size(), 1) << report.notice();
    ASSERT_EQ(report.incomplete.size(), 1) << report.notice();
    EXPECT_EQ(report.keptForeign + report.keptUnreadable + report.removedPartials, 0);
    EXPECT_EQ(bytesOf(report.recovered[0]), rf64) << "a complete take is recovered as it is";
    EXPECT_TRUE(report.recovered[0].getFileName().endsWith("_recovered.wav"));
    EXPECT_EQ(TakeFile::readLayout(report.recovered[0]).frames, kFrames);
    const auto layout = TakeFile::readLayout(report.incomplete[0]);
    ASSERT_TRUE(layout.readable);
    EXPECT_EQ(layout.frames, kKeptFrames);
    EXPECT_EQ(report.incomplete[0].getSize(), static_cast<juce::int64>(dataOffset + kKeptFrames * kFrameBytes));
    EXPECT_EQ(vaulttest::readWav(report.incomplete[0]).frames, kKeptFrames);
    EXPECT_TRUE(partialFiles(folder).isEmpty());
}
} // namespace

namespace
{
// A recovery killed between the steps of its fix of a cut-short take (its header written, the file cut to its whole
// frames, its modification time set back), as a crash or a host killed at exit would stop it: the next recovery
// finishes the work, and the take is the one an uninterrupted recovery makes, with its name, every whole frame and
// the capture's time.
WriteHooks::Point killPoint = WriteHooks::Point::headerPatched;
void killRecoveryAt(WriteHooks::Point point)
{
    if (point == killPoint)
        ::raise(SIGKILL);
}

TEST_F(Recovery, ARecoveryKilledBetweenTheStepsOfAFixIsFinishedByTheNext)
{
    writeInAChildKilledBy(killAfterParts);
    const auto partials = partialFiles(folder);
    ASSERT_EQ(partials.size(), 1);
    const auto cutBytes = bytesOf(partials[0]);
    ASSERT_TRUE(partials[0].deleteFile());
    const auto restore = [&]
    {
        const auto f = plant(partialName(folder, "c5"), cutBytes, kOldSeconds);
        return modifiedMs(f);
    };

    // What an uninterrupted recovery makes of it.
    const auto timeMs = restore();
    const auto whole = TakeRecovery::recover(folder, now());
    ASSERT_EQ(whole.incomplete.size(), 1) << whole.notice();
    const auto expectedName = whole.incomplete[0].getFileName();
    const auto expectedBytes = bytesOf(whole.incomplete[0]);
    ASSERT_TRUE(whole.incomplete[0].deleteFile());

    for (const auto point :
         {WriteHooks::Point::headerPatched, WriteHooks::Point::cutToFrames, WriteHooks::Point::timeKept})
    {
        SCOPED_TRACE(static_cast<int>(point));
        ASSERT_EQ(restore(), timeMs);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0)
        {
            killPoint = point;
            WriteHooks::set(killRecoveryAt);
            TakeRecovery::recover(folder, now());
            ::_exit(3); // the point was never reached
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
        ASSERT_EQ(partialFiles(folder).size(), 1) << "killed before the take got its name";

        const auto report = TakeRecovery::recover(folder, now());
        EXPECT_EQ(report.keptForeign + report.keptUnreadable + report.leftInUse, 0) << report.notice();
        ASSERT_EQ(report.incomplete.size(), 1) << report.notice();
        EXPECT_TRUE(report.recovered.isEmpty()) << "still said to be cut short";
        const auto take = report.incomplete[0];
        EXPECT_EQ(take.getFileName(), expectedName);
        EXPECT_EQ(modifiedMs(take), timeMs) << "listed at the time of its capture";
        EXPECT_EQ(bytesOf(take), expectedBytes);
        EXPECT_TRUE(partialFiles(folder).isEmpty());
        ASSERT_TRUE(take.deleteFile());
    }
}

// The states an older recovery left when it was stopped between its two four-byte patches (the data size first, then
// the RIFF size), or a patch made in the other order: one size says what the file holds, the other does not yet.
enum class Size
{
    file,  // what the file holds
    first, // the writer's first one (the RIFF size of a header alone, a data size of 0)
    whole, // the whole take's (a take cut after the writer patched it)
    less,  // less than the file holds, and none of the writer's
    part   // what the file holds and part of a frame more (a fix without room for its mark cuts the file first)
};
struct HalfPatch
{
    const char* what;
    Size riff, data;
    bool recovered; // recognised and recovered; else left as a file that is none of the vault's
};

const HalfPatch kHalfPatches[] = {
    {"the data size patched, the RIFF size the writer's first", Size::first, Size::file, true},
    {"the data size patched, the RIFF size the whole take's", Size::whole, Size::file, true},
    {"the RIFF size patched, the data size the writer's first", Size::file, Size::first, true},
    {"the RIFF size patched, the data size the whole take's", Size::file, Size::whole, true},
    {"cut to whole frames, the data size part of a frame more, the RIFF size the writer's first", Size::first,
     Size::part, true},
    {"cut to whole frames, the data size part of a frame more, the RIFF size the whole take's", Size::whole, Size::part,
     true},
    {"the data size the file's, the RIFF size less than the file", Size::less, Size::file, false},
    {"the RIFF size the file's, the data size less than the file holds", Size::file, Size::less, false},
};

void PrintTo(const HalfPatch& c, std::ostream* os) { *os << c.what; }

class RecoveryOfHalfPatchedTakes : public Recovery, public ::testing::WithParamInterface<HalfPatch>
{
};

TEST_P(RecoveryOfHalfPatchedTakes, IsRecognisedAsTheRecoverysOwnWorkAndFinished)
{
    const auto& c = GetParam();
    const auto dataOffset = static_cast<std::size_t>(
        TakeFile::readLayout(plant(homeFolder().getChildFile("probe.wav"), referenceBytes, 0)).dataOffset);
    constexpr std::size_t kKeptFrames = 777, kFrameBytes = 6;
    juce::MemoryBlock bytes(referenceBytes.getData(), dataOffset + kKeptFrames * kFrameBytes);
    const auto sizeOf = [&](Size size, std::size_t file, std::size_t first, std::size_t whole)
    {
        switch (size)
        {
        case Size::file:
            return static_cast<std::uint32_t>(file);
        case Size::first:
            return static_cast<std::uint32_t>(first);
        case Size::whole:
            return static_cast<std::uint32_t>(whole);
        case Size::part:
            return static_cast<std::uint32_t>(file + 3);
        case Size::less:
            break;
        }
        return static_cast<std::uint32_t>(file - 600);
    };
    putLe32(bytes, kRiffSizeAt, sizeOf(c.riff, bytes.getSize() - 8, dataOffset - 8, referenceBytes.getSize() - 8));
    putLe32(bytes, dataOffset - 4, sizeOf(c.data, kKeptFrames * kFrameBytes, 0, referenceBytes.getSize() - dataOffset));
    const auto partial = plant(partialName(folder, "b7"), bytes, kOldSeconds);
    const auto timeMs = modifiedMs(partial);

    const auto report = TakeRecovery::recover(folder, now());
    if (!c.recovered)
    {
        EXPECT_EQ(report.keptForeign, 1) << report.notice();
        EXPECT_EQ(bytesOf(partial), bytes);
        return;
    }
    EXPECT_EQ(report.keptForeign + report.keptUnreadable, 0) << report.notice();
    ASSERT_EQ(report.incomplete.size(), 1) << report.notice();
    const auto take = report.incomplete[0];
    EXPECT_EQ(modifiedMs(take), timeMs);
    const auto layout = TakeFile::readLayout(take);
    ASSERT_TRUE(layout.readable);
    EXPECT_EQ(layout.frames, static_cast<juce::int64>(kKeptFrames));
    const auto wav = vaulttest::readWav(take);
    ASSERT_EQ(wav.frames, static_cast<juce::int64>(kKeptFrames));
    for (int c2 = 0; c2 < 2; ++c2)
        for (int i = 0; i < static_cast<int>(kKeptFrames); ++i)
            ASSERT_EQ(wav.samples.getSample(c2, i), reference.samples.getSample(c2, i)) << c2 << " " << i;
    EXPECT_TRUE(partialFiles(folder).isEmpty());
}

INSTANTIATE_TEST_SUITE_P(Cases, RecoveryOfHalfPatchedTakes, ::testing::ValuesIn(kHalfPatches));
} // namespace
