// Writing a take or the edits file when the disk will not take it: the take keeps waiting with all its
// samples, nothing half-written is listed or left behind, the failure is reported, and the processor's
// timer gives up after five attempts.

#include "vault/VaultTestSupport.h"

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

// The take still waits, whole and unchanged, and nothing was listed.
std::string waitingUnchanged(const SordelProcessor& proc, const juce::AudioBuffer<float>& take)
{
    if (proc.capturedSamples.load() != take.getNumSamples() || proc.vaultCapturing.load())
        return "the take no longer waits";
    if (!proc.vaultCaptures.empty())
        return "a take was listed";
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < take.getNumSamples(); ++i)
            if (proc.captureBuffer.getSample(c, i) != take.getSample(c, i))
                return "the waiting samples changed";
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
        ASSERT_EQ(proc->vaultCaptures.size(), 1u);
        EXPECT_TRUE(musicFolder().getChildFile("Sordel Vault").deleteRecursively());
    }
}

TEST_F(VaultFaults, AFullDiskLeavesNoTakeListedAndNoPartialFileAndTheNextAttemptWritesItAll)
{
    // 48000 stereo frames of 24 bits need 288000 bytes of samples; each limit stops the file short,
    // in the header or in the samples.
    for (const rlim_t limit : {rlim_t{20}, rlim_t{65536}, rlim_t{287000}})
    {
        SCOPED_TRACE(static_cast<long>(limit));
        auto proc = preparedProcessor();
        const auto take = rampTake(2, 48000);
        setWaitingTake(*proc, take);
        const auto failure =
            vaulttest::runWithFileSizeLimit(limit,
                                            [&]() -> std::string
                                            {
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
        const auto files = vaulttest::filesIn(captures());
        ASSERT_EQ(files.size(), 1);
        EXPECT_EQ(writtenWhole(files[0], take), "");
        EXPECT_TRUE(captures().deleteRecursively());
    }
}

TEST_F(VaultFaults, AFailedWriteOfTheEditsFileKeepsTheOldFile)
{
    auto proc = preparedProcessor();
    captures().createDirectory();
    auto edited = VaultStore::makeTake(captures().getChildFile("old.wav"), 1.0);
    edited.hasEdits = true;
    edited.regionStart = 0.25f;
    proc->vaultCaptures = {edited};
    proc->vaultSaveEditsToDisk();
    const auto editsFile = captures().getChildFile(VaultStore::kEditsFileName);
    const auto before = editsFile.loadFileAsString();
    ASSERT_TRUE(before.contains("old.wav"));

    // Enough takes that the new file cannot be written within the limit.
    for (int i = 0; i < 50; ++i)
    {
        auto take = VaultStore::makeTake(captures().getChildFile("take " + juce::String(i) + ".wav"), 1.0);
        take.hasEdits = true;
        proc->vaultCaptures.push_back(take);
    }
    const auto failure = vaulttest::runWithFileSizeLimit(1024,
                                                         [&]() -> std::string
                                                         {
                                                             if (VaultStore::saveEdits(captures(), proc->vaultCaptures))
                                                                 return "a short edits file was reported as written";
                                                             return {};
                                                         });
    EXPECT_EQ(failure, "");
    EXPECT_EQ(editsFile.loadFileAsString(), before);
    EXPECT_EQ(vaulttest::filesIn(captures()).size(), 1); // no temporary file left behind

    // Written whole, it replaces the old one.
    EXPECT_TRUE(VaultStore::saveEdits(captures(), proc->vaultCaptures));
    EXPECT_TRUE(editsFile.loadFileAsString().contains("take 49.wav"));
}

TEST_F(VaultFaults, TheTimerMakesFiveAttemptsAndTheTakeStillWaitsForTheDrawer)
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
    proc->vaultStopCapture();
    juce::AudioBuffer<float> taken;
    taken.makeCopyOf(proc->captureBuffer);
    taken.setSize(2, proc->capturedSamples.load(), true);
    ASSERT_EQ(taken.getNumSamples(), 1536);

    const auto blocker = musicFolder().getChildFile("Sordel Vault");
    vaulttest::writeText(blocker, "not a folder");
    for (int attempt = 1; attempt <= 5; ++attempt)
    {
        SCOPED_TRACE(attempt);
        proc->vaultTimerTick();
        EXPECT_EQ(proc->finalizeRetries, attempt);
        EXPECT_EQ(proc->isVaultTimerRunning(), attempt < 5);
        EXPECT_EQ(waitingUnchanged(*proc, taken), "");
    }

    // The vault drawer writes it later, whole.
    ASSERT_TRUE(blocker.deleteFile());
    EXPECT_EQ(writtenWhole(proc->vaultFinalizeCapture(), taken), "");
}

TEST_F(VaultFaults, TheTimerStopsWhenTheTakeIsWrittenOrNothingWaitsAndLeavesTakesToAnOpenEditor)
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
        std::unique_ptr<juce::AudioProcessorEditor> editor(proc->createEditorIfNeeded());
        ASSERT_NE(editor, nullptr);
        proc->vaultTimerTick();
        EXPECT_TRUE(proc->isVaultTimerRunning());
        EXPECT_TRUE(proc->vaultTakeWaiting());
    }
    proc->vaultTimerTick();
    EXPECT_FALSE(proc->isVaultTimerRunning());
    EXPECT_FALSE(proc->vaultTakeWaiting());
    ASSERT_EQ(proc->vaultCaptures.size(), 1u);
    EXPECT_TRUE(proc->vaultCaptures.front().file.existsAsFile());
}

TEST_F(VaultFaults, AWaitingTakeKeepsItsSamplesAndItsRateAcrossANewRateAndARelease)
{
    auto proc = preparedProcessor(44100);
    const auto take = rampTake(2, 700);
    setWaitingTake(*proc, take);
    proc->prepareToPlay(48000, 512);
    proc->releaseResources();
    EXPECT_EQ(proc->captureCapacity, 48000 * 60 + 8);
    EXPECT_EQ(waitingUnchanged(*proc, take), "");
    const auto file = proc->vaultFinalizeCapture();
    EXPECT_EQ(writtenWhole(file, take), "");
    EXPECT_EQ(vaulttest::readWav(file).sampleRate, 44100.0);

    // The next capture runs at the new rate.
    ASSERT_TRUE(proc->vaultStartCapture());
    EXPECT_EQ(proc->captureSampleRate, 48000.0);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 48000 * 60 + 8);
}

TEST_F(VaultFaults, IdleAndRunningCapturesAcrossANewRate)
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
    process(*proc, block);
    proc->prepareToPlay(48000, 512); // a running capture goes on in its buffer
    EXPECT_TRUE(proc->vaultCapturing.load());
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 96000 * 60 + 8);
    EXPECT_EQ(proc->captureCapacity, 48000 * 60 + 8);
    process(*proc, block);
    proc->vaultStopCapture();
    const auto file = proc->vaultFinalizeCapture();
    EXPECT_EQ(vaulttest::readWav(file).sampleRate, 48000.0); // and is written at the new rate
    EXPECT_EQ(vaulttest::readWav(file).frames, 1024);
    proc->releaseResources();
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 0); // nothing waits: released
}
} // namespace
