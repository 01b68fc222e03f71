// Writing a take or the edits file when the disk will not take it: the take keeps waiting with all its
// samples, nothing half-written is listed or left behind, the failure is reported, the processor's timer
// keeps trying (more slowly) for as long as a take waits, a new capture never discards a waiting take,
// and a release or the processor's end writes what waits.

#include "MessagePump.h"
#include "vault/VaultPaths.h"
#include "vault/VaultTestSupport.h"
#include "vault/WriteHooks.h"

#include <unistd.h>

namespace
{
using vaulttest::preparedProcessor;
using vaulttest::process;
using vaulttest::rampTake;
using vaulttest::setWaitingTake;

class VaultFaults : public vaulttest::VaultTest
{
protected:
    // Every file under the Music folder, recursively, hidden ones included.
    juce::Array<juce::File> filesUnderMusic() const
    {
        return musicFolder().isDirectory() ? musicFolder().findChildFiles(juce::File::findFiles, true, "*")
                                           : juce::Array<juce::File>();
    }
};

// Before a fork: the vault's library and writer threads are idle and out of their locks (the library thread's
// start-up look done, the writer's last step, which the wait itself wakes, ended), so that the child, in which only
// the forking thread runs, inherits no lock one of them held at that moment.
constexpr int kStepEndsMs = 100;
void settleBeforeFork(SordelProcessor& proc)
{
    ASSERT_TRUE(proc.vault().waitForLibrary(testpump::kGenerousWaitMs));
    ASSERT_TRUE(proc.vaultWaitForWriter(testpump::kGenerousWaitMs));
    juce::Thread::sleep(kStepEndsMs);
}

// The take still waits, whole and unchanged, and nothing was listed.
std::string waitingUnchanged(const SordelProcessor& proc, const juce::AudioBuffer<float>& take)
{
    if (proc.vaultWaitingTakeCount() != 1 || proc.vaultCapturing.load() || take.getNumSamples() < 1)
        return "the take no longer waits";
    if (!proc.vaultCaptures().empty())
        return "a take was listed";
    return {};
}

std::string writtenWhole(const juce::File& file, const juce::AudioBuffer<float>& take)
{
    if (!file.existsAsFile())
        return "the take was not written";
    const auto wav = vaulttest::readWav(file);
    if (wav.frames != take.getNumSamples() || wav.channels != 2)
        return "the written take is not whole";
    for (int i = 0; i < take.getNumSamples(); ++i)
        if (std::abs(wav.samples.getSample(1, i) - take.getSample(1, i)) > 1e-6f)
            return "the written samples differ";
    return {};
}

TEST_F(VaultFaults, AFileWhereAFolderShouldBeLeavesTheTakeWaitingUntilTheFolderCanBeMade)
{
    for (const char* blocked : {"Sordel Vault", "Sordel Vault/Captures"})
    {
        SCOPED_TRACE(blocked);
        const auto blocker = musicFolder().getChildFile(blocked);
        vaulttest::writeText(blocker, "not a folder");
        auto proc = preparedProcessor();
        const auto take = rampTake(2, 1000);
        setWaitingTake(*proc, take);

        EXPECT_EQ(proc->vaultFinalizeCapture(), juce::File());
        EXPECT_EQ(waitingUnchanged(*proc, take), "");
        EXPECT_EQ(filesUnderMusic().size(), 1); // only the blocker itself

        ASSERT_TRUE(blocker.deleteFile());
        const auto file = proc->vaultFinalizeCapture();
        EXPECT_EQ(writtenWhole(file, take), "");
        EXPECT_EQ(proc->capturedSamples.load(), 0);
        ASSERT_EQ(proc->vaultCaptures().size(), 1u);
        EXPECT_TRUE(musicFolder().getChildFile("Sordel Vault").deleteRecursively());
    }
}

constexpr int kWriterSettleMs = 20;

TEST_F(VaultFaults, AFullDiskLeavesNoTakeListedAndNoPartialFileAndTheNextAttemptWritesItAll)
{
    // 48000 stereo frames of 24 bits need 288000 bytes of samples; each limit stops the file short,
    // in the header or in the samples.
    for (const rlim_t limit : {rlim_t{20}, rlim_t{65536}, rlim_t{287000}})
    {
        SCOPED_TRACE(static_cast<long>(limit));
        auto proc = preparedProcessor();
        settleBeforeFork(*proc);
        // Only the child writes: this process's writer thread is asleep before the take waits, so that it does not
        // write the take into the folder the child checks (it would, had its first look come after), nor hold the
        // vault's mutex when the child is forked (the child would wait for it for ever). The first wait may wake
        // the writer once more; the second finds it asleep without waking it.
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        juce::Thread::sleep(kWriterSettleMs);
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        const auto take = rampTake(2, 48000);
        // The take waits only in the child (which has no writer thread of its own): this process's writer must
        // not write it beside the child meanwhile.
        const auto failure =
            vaulttest::runWithFileSizeLimit(limit,
                                            [&]() -> std::string
                                            {
                                                setWaitingTake(*proc, take);
                                                if (proc->vaultFinalizeCapture() != juce::File())
                                                    return "a short file was reported as written";
                                                if (auto problem = waitingUnchanged(*proc, take); !problem.empty())
                                                    return problem;
                                                if (!vaulttest::filesIn(captures()).isEmpty())
                                                    return "a partial file was left in the captures folder";
                                                if (!vaulttest::liftFileSizeLimit())
                                                    return "could not lift the limit";
                                                return writtenWhole(proc->vaultFinalizeCapture(), take);
                                            });
        EXPECT_EQ(failure, "");
        proc->capturedSamples = 0; // the child wrote the take; this copy of the processor has nothing to write
        const auto files = vaulttest::filesIn(captures());
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(writtenWhole(files[0], take), "");
        EXPECT_TRUE(captures().deleteRecursively());
    }
}

TEST_F(VaultFaults, AFailedWriteOfTheEditsFileKeepsTheOldFile)
{
    auto proc = preparedProcessor();
    settleBeforeFork(*proc);
    captures().createDirectory();
    auto edited = VaultStore::makeTake(captures().getChildFile("old.wav"), 1.0);
    edited.hasEdits = true;
    edited.regionStart = 0.25f;
    proc->vaultCaptures() = {edited};
    proc->vaultSaveEditsToDisk();
    const auto editsFile = captures().getChildFile(VaultStore::kEditsFileName);
    const auto before = editsFile.loadFileAsString();
    ASSERT_TRUE(before.contains("old.wav"));

    // Enough takes that the new file cannot be written within the limit.
    for (int i = 0; i < 50; ++i)
    {
        auto take = VaultStore::makeTake(captures().getChildFile("take " + juce::String(i) + ".wav"), 1.0);
        take.hasEdits = true;
        proc->vaultCaptures().push_back(take);
    }
    const auto failure =
        vaulttest::runWithFileSizeLimit(1024,
                                        [&]() -> std::string
                                        {
                                            if (VaultStore::saveEdits(captures(), proc->vaultCaptures()))
                                                return "a short edits file was reported as written";
                                            return {};
                                        });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(editsFile.loadFileAsString(), before);
    // No temporary file left behind: only the edits file and its lock file.
    EXPECT_EQ(vaulttest::filesIn(captures()).size(), 2);
    EXPECT_TRUE(captures().getChildFile(VaultStore::kEditsLockFileName).existsAsFile());

    // Written whole, it replaces the old one.
    EXPECT_TRUE(VaultStore::saveEdits(captures(), proc->vaultCaptures()));
    EXPECT_TRUE(editsFile.loadFileAsString().contains("take 49.wav"));
}

TEST_F(VaultFaults, TheWriterKeepsTryingWhileATakeWaitsAndWritesItOnceTheFolderCanBeMade)
{
    auto proc = preparedProcessor(44100, 512);
    ASSERT_TRUE(proc->vaultStartCapture());
    juce::AudioBuffer<float> block(2, 512);
    for (int b = 0; b < 3; ++b)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                block.setSample(c, i, 0.001f * static_cast<float>((b * 512 + i) % 97) * (c ? -1.0f : 1.0f));
        process(*proc, block);
    }
    proc->vaultTimerTick(); // while capturing the timer only waits
    EXPECT_TRUE(proc->isVaultTimerRunning());
    juce::AudioBuffer<float> taken;
    taken.makeCopyOf(proc->captureBuffer);
    taken.setSize(2, proc->capturedSamples.load(), true);
    ASSERT_EQ(taken.getNumSamples(), 1536);
    const auto blocker = musicFolder().getChildFile("Sordel Vault");
    vaulttest::writeText(blocker, "not a folder");
    proc->vaultStopCapture();
    proc->vaultRetryNow();
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    juce::Thread::sleep(CaptureVault::retryDelayMs(1) + 200); // the writer tries again after a second
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    proc->vaultTimerTick();
    EXPECT_TRUE(proc->isVaultTimerRunning()) << "the timer does not give up while a take waits";
    ASSERT_EQ(waitingUnchanged(*proc, taken), "");
    EXPECT_FALSE(proc->vaultWriteError().isEmpty()) << "the reason is kept for the strip";

    ASSERT_TRUE(blocker.deleteFile());
    proc->vaultRetryNow();
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    proc->vaultTimerTick();
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    EXPECT_EQ(writtenWhole(proc->vaultCaptures().front().file, taken), "");
    EXPECT_FALSE(proc->isVaultTimerRunning());
    EXPECT_TRUE(proc->vaultWriteError().isEmpty());
}

// A take and a capture left in the processor when it is released or goes: written to the captures folder,
// else to the fallback folder, which the notice names.
TEST_F(VaultFaults, AReleaseOrTheEndOfTheProcessorWritesTheWaitingTakeAndTheRunningCapture)
{
    struct Case
    {
        const char* name;
        bool running; // a capture still runs at the end
        bool destroy; // the processor is destroyed rather than released
        bool blocked; // the captures folder cannot be made
    };
    const Case cases[] = {
        {"waiting take, release", false, false, false},       {"running capture, release", true, false, false},
        {"waiting take, destroyed", false, true, false},      {"running capture, destroyed", true, true, false},
        {"waiting take, blocked folder", false, false, true}, {"running capture, destroyed, blocked", true, true, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto blocker = musicFolder().getChildFile("Sordel Vault");
        if (c.blocked)
            vaulttest::writeText(blocker, "not a folder");
        auto proc = preparedProcessor(48000, 512);
        ASSERT_TRUE(proc->vaultStartCapture());
        juce::AudioBuffer<float> block(2, 512);
        for (int i = 0; i < 512; ++i)
            block.setSample(0, i, 0.25f), block.setSample(1, i, -0.25f);
        process(*proc, block);
        process(*proc, block);
        if (!c.running)
            proc->vaultStopCapture();
        if (!c.destroy)
        {
            // The host's release hands the samples to the writer (a running capture goes on after the next
            // prepare); the writer writes them, or keeps them waiting while the folder is blocked.
            proc->releaseResources();
            EXPECT_EQ(proc->vaultCapturing.load(), c.running);
            ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
            EXPECT_EQ(proc->vaultTakeWaiting(), c.blocked);
            if (c.running)
                proc->vaultStopCapture();
        }
        proc.reset();
        const auto folder = c.blocked ? SordelProcessor::vaultFallbackDir() : captures();
        const auto files = folder.findChildFiles(juce::File::findFiles, false, "*.wav");
        ASSERT_EQ(files.size(), 1);
        const auto wav = vaulttest::readWav(files[0]);
        EXPECT_EQ(wav.frames, 1024);
        EXPECT_EQ(wav.sampleRate, 48000.0);
        folder.deleteRecursively();
        blocker.deleteRecursively();
        captures().deleteRecursively();
    }
}

// CAPTURE with a take waiting writes it first, and when it cannot be written keeps it queued with its
// samples and its rate while the new capture runs: no take is discarded.
TEST_F(VaultFaults, ANewCaptureNeverDiscardsAWaitingTake)
{
    for (const bool writable : {true, false})
    {
        SCOPED_TRACE(writable ? "writable" : "blocked");
        const auto blocker = musicFolder().getChildFile("Sordel Vault");
        if (!writable)
            vaulttest::writeText(blocker, "not a folder");
        auto proc = preparedProcessor(44100);
        const auto first = rampTake(2, 900);
        setWaitingTake(*proc, first);
        ASSERT_TRUE(proc->vaultStartCapture());
        EXPECT_TRUE(proc->vaultCapturing.load());
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        proc->vaultTimerTick();
        EXPECT_EQ(proc->vaultCaptures().size(), writable ? 1u : 0u);
        EXPECT_EQ(proc->vaultWaitingTakeCount(), writable ? 0 : 1);
        EXPECT_EQ(proc->vaultTakeWaiting(), !writable);

        juce::AudioBuffer<float> block(2, 256);
        block.clear();
        process(*proc, block);
        proc->vaultStopCapture();
        ASSERT_TRUE(proc->vaultStartCapture()); // a third capture: both earlier takes still wait or are written
        process(*proc, block);
        proc->vaultStopCapture();
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        EXPECT_EQ(proc->vaultWaitingTakeCount(), writable ? 0 : 3);

        blocker.deleteFile();
        proc->vaultFinalizeCapture();
        EXPECT_FALSE(proc->vaultTakeWaiting());
        ASSERT_EQ(proc->vaultCaptures().size(), 3u);
        // Oldest last; the first take is whole.
        EXPECT_EQ(writtenWhole(proc->vaultCaptures().back().file, first), "");
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(vaulttest::readWav(proc->vaultCaptures()[static_cast<size_t>(i)].file).frames, 256);
        proc.reset();
        captures().deleteRecursively();
    }
}

TEST_F(VaultFaults, TheTimerStopsWhenTheTakeIsWrittenOrNothingWaits)
{
    auto proc = preparedProcessor();
    ASSERT_TRUE(proc->vaultStartCapture());
    proc->vaultStopCapture();
    proc->vaultTimerTick(); // nothing was captured
    EXPECT_FALSE(proc->isVaultTimerRunning());
    EXPECT_FALSE(captures().exists());

    ASSERT_TRUE(proc->vaultStartCapture());
    juce::AudioBuffer<float> block(2, 512);
    block.clear();
    process(*proc, block);
    proc->vaultStopCapture();
    {
        // An open editor changes nothing: the vault writes and lists its takes itself.
        std::unique_ptr<juce::AudioProcessorEditor> editor(proc->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
        proc->vaultTimerTick();
    }
    EXPECT_FALSE(proc->isVaultTimerRunning());
    EXPECT_FALSE(proc->vaultTakeWaiting());
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    EXPECT_TRUE(proc->vaultCaptures().front().file.existsAsFile());
}

// On a full disk a new capture keeps the waiting take queued, the reason is kept for the strip, a release that
// cannot write anywhere says so and keeps the samples, and once the disk has room every take is written.
TEST_F(VaultFaults, AFullDiskKeepsTakesAcrossCaptureAndReleaseUntilThereIsRoom)
{
    auto proc = preparedProcessor(44100, 256);
    settleBeforeFork(*proc);
    const auto take = rampTake(2, 48000);
    setWaitingTake(*proc, take);
    const auto failure = vaulttest::runWithFileSizeLimit(
        4096,
        [&]() -> std::string
        {
            // In this child process only this thread runs: every write is one asked for here.
            if (!proc->vaultStartCapture())
                return "CAPTURE did not start";
            proc->vaultFinalizeCapture();
            if (proc->vaultWaitingTakeCount() != 1 || !proc->vaultCaptures().empty())
                return "the waiting take was not kept queued";
            if (proc->vaultWriteError().isEmpty())
                return "no reason kept for the strip";
            juce::AudioBuffer<float> block(2, 256);
            block.clear();
            process(*proc, block);
            proc->releaseResources(); // the part captured so far waits as a take of its own; the capture goes on
            if (proc->vaultWaitingTakeCount() != 2)
                return "a release on a full disk lost a take";
            if (!vaulttest::liftFileSizeLimit())
                return "could not lift the limit";
            proc->vaultFinalizeCapture();
            if (proc->vaultTakeWaiting() || proc->vaultCaptures().size() != 2)
                return "the takes were not written once there was room";
            return writtenWhole(proc->vaultCaptures().back().file, take);
        });
    EXPECT_EQ(failure, "");
    proc->capturedSamples = 0; // the child wrote the takes
}

TEST_F(VaultFaults, AWaitingTakeKeepsItsSamplesAndItsRateAcrossANewRateAndIsWrittenAtARelease)
{
    auto proc = preparedProcessor(44100);
    const auto take = rampTake(2, 700);
    setWaitingTake(*proc, take);
    proc->prepareToPlay(48000, 512);
    EXPECT_EQ(proc->captureCapacity, 48000 * 60 + 8);
    proc->releaseResources();
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    proc->vaultTimerTick();
    EXPECT_FALSE(proc->vaultTakeWaiting());
    ASSERT_EQ(proc->vaultCaptures().size(), 1u);
    const auto file = proc->vaultCaptures().front().file;
    EXPECT_EQ(writtenWhole(file, take), "");
    EXPECT_EQ(vaulttest::readWav(file).sampleRate, 44100.0);

    // The next capture runs at the new rate.
    ASSERT_TRUE(proc->vaultStartCapture());
    EXPECT_EQ(proc->captureSampleRate, 48000.0);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 48000 * 60 + 8);
}

// A capture across a rate change: the part at the old rate is a take of its own at that rate, and the
// capture goes on into a new take at the new rate, each playing at its pitch.
TEST_F(VaultFaults, ACaptureAcrossARateChangeBecomesOneTakePerRate)
{
    auto proc = preparedProcessor(44100, 512);
    ASSERT_TRUE(proc->vaultStartCapture());
    proc->vaultStopCapture();        // nothing captured: the buffer is idle
    proc->prepareToPlay(44100, 256); // the same rate changes nothing
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 44100 * 60 + 8);
    proc->prepareToPlay(96000, 512);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 0); // an idle buffer is freed at a new rate

    ASSERT_TRUE(proc->vaultStartCapture());
    juce::AudioBuffer<float> block(1, 512);
    block.clear();
    for (int i = 0; i < 512; ++i)
        block.setSample(0, i, 0.5f);
    process(*proc, block);
    process(*proc, block);
    proc->prepareToPlay(48000, 512);
    EXPECT_TRUE(proc->vaultCapturing.load()) << "the capture goes on";
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 48000 * 60 + 8);
    EXPECT_EQ(proc->captureSampleRate, 48000.0);
    block.clear();
    process(*proc, block);
    proc->vaultStopCapture();
    proc->vaultFinalizeCapture();
    ASSERT_TRUE(proc->vaultWaitForWriter(testpump::kGenerousWaitMs));
    proc->vaultTimerTick();
    ASSERT_EQ(proc->vaultCaptures().size(), 2u);
    const auto newer = vaulttest::readWav(proc->vaultCaptures()[0].file);
    const auto older = vaulttest::readWav(proc->vaultCaptures()[1].file);
    EXPECT_EQ(older.sampleRate, 96000.0);
    EXPECT_EQ(older.frames, 1024);
    EXPECT_EQ(newer.sampleRate, 48000.0);
    EXPECT_EQ(newer.frames, 512);
    EXPECT_NEAR(proc->vaultCaptures()[1].lengthSeconds, 1024 / 96000.0, 1e-9);
    proc->releaseResources();
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 0); // nothing waits: released
}

// What another program puts at the name of the file being written, just before it would get the take's name: a
// link to a file of the user's elsewhere, or a file of its own. The write fails and says so (a capture is then
// written elsewhere); what was put there is neither named as the take nor removed, and the file outside is
// unchanged.
juce::File outsideFile;
bool putLink = true;

void replacePartialBeforeRename(WriteHooks::Point point)
{
    if (point != WriteHooks::Point::beforeRename)
        return;
    for (const auto& partial : VaultStore::capturesFolder().findChildFiles(
             juce::File::findFiles, false, juce::String(VaultPaths::kPartialPrefix) + "*"))
    {
        const auto path = partial.getFullPathName();
        ASSERT_EQ(::unlink(path.toRawUTF8()), 0);
        if (putLink)
            ASSERT_EQ(::symlink(outsideFile.getFullPathName().toRawUTF8(), path.toRawUTF8()), 0);
        else
            ASSERT_TRUE(partial.replaceWithText("another program's"));
    }
}

TEST_F(VaultFaults, AFileAnotherProgramPutAtTheNameBeingWrittenNeverBecomesTheTake)
{
    ASSERT_TRUE(captures().createDirectory());
    outsideFile = homeFolder().getChildFile("notes.txt");
    for (const bool link : {true, false})
    {
        SCOPED_TRACE(link ? "a link to a file outside" : "a file of another program's");
        vaulttest::writeText(outsideFile, "my notes");
        putLink = link;
        WriteHooks::set(replacePartialBeforeRename);
        juce::String why;
        const auto take =
            VaultStore::writeStereoWav(captures().getChildFile("t.wav"), rampTake(2, 1000), 0, 1000, 44100.0, {}, &why);
        WriteHooks::set(nullptr);
        EXPECT_EQ(take, juce::File());
        EXPECT_TRUE(why.contains("replaced")) << why;
        EXPECT_FALSE(captures().getChildFile("t.wav").exists() || captures().getChildFile("t.wav").isSymbolicLink());
        const auto left =
            captures().findChildFiles(juce::File::findFiles, false, juce::String(VaultPaths::kPartialPrefix) + "*");
        ASSERT_EQ(left.size(), 1) << "what was put there stays";
        EXPECT_EQ(left[0].isSymbolicLink(), link);
        EXPECT_EQ(left[0].loadFileAsString(), link ? "my notes" : "another program's");
        EXPECT_EQ(outsideFile.loadFileAsString(), "my notes");
        ASSERT_TRUE(left[0].deleteFile());
    }
}
} // namespace
