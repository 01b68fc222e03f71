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

// Sets a file's modification time this many seconds into the past.
void age(const juce::File& file, int seconds)
{
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - seconds, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.getFullPathName().toRawUTF8(), times, 0), 0);
}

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
    for (const auto& f : {oldTemp, youngTemp, takeWithPrefix})
        vaulttest::writeText(f, "{}");
    age(oldTemp, kOldSeconds);
    age(takeWithPrefix, kOldSeconds);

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
    for (const auto& f : {young, locked, foreign, youngTemp, takeWithPrefix})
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
