// Two threads on the vault's busy-flag handshake: an audio thread runs processBlock with an audition playing
// (before and after the chain) and a capture running, while the message thread keeps loading, replacing and
// freeing the audition buffer and sizing, reading and freeing the capture buffer, each only after the
// handshake let it. Built with ThreadSanitizer (`ctest -L tsan`) any access to a buffer that the handshake
// does not order is reported; in the other builds the test checks what the audio thread produced.

#include "TemporaryHome.h"
#include "processor/ChainTestUtils.h"
#include "processor/vault/VaultHandshake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 64;
constexpr int kAudioBlocks = 4000;                     // at least; then on until the message thread met it every way
constexpr auto kLongestRun = std::chrono::seconds(60); // a loaded machine may give the message thread few turns

// The message thread's steps, in the order the vault drawer and the processor take them.
struct MessageThread
{
    SordelProcessor& proc;
    juce::Random random{42};
    // Takes made up front, so that the message thread's steps come fast and meet the audio thread often.
    std::vector<juce::AudioBuffer<float>> takes = makeTakes();
    int loads = 0, frees = 0, captures = 0, reads = 0;
    bool capturedWithinBuffer = true, capturedFinite = true;

    // Mono and stereo takes of different lengths, large enough that a freed copy goes back to the system.
    static std::vector<juce::AudioBuffer<float>> makeTakes()
    {
        std::vector<juce::AudioBuffer<float>> made;
        for (const auto& [channels, length] : {std::pair{2, 60000}, std::pair{1, 35000}, std::pair{2, 21000}})
        {
            juce::AudioBuffer<float> take(channels, length);
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < length; ++i)
                    take.setSample(c, i, 0.5f * std::sin(0.01f * static_cast<float>(i + 1000 * c)));
            made.push_back(std::move(take));
        }
        return made;
    }

    void loadAndPlay()
    {
        proc.vaultLoadAudition(takes[static_cast<std::size_t>(random.nextInt(static_cast<int>(takes.size())))]);
        const int length = proc.auditionLength.load();
        if (length <= 0)
            return; // the audio thread held the buffer: the load was refused
        ++loads;
        proc.auditionRegionStart = random.nextInt(length / 2);
        proc.auditionRegionEnd = length / 2 + random.nextInt(length / 2);
        proc.auditionFadeInSamples = random.nextInt(2000);
        proc.auditionFadeOutSamples = random.nextInt(2000);
        proc.auditionFadeInCurve = random.nextInt(5);
        proc.auditionFadeOutCurve = random.nextInt(5);
        proc.auditionLoop = random.nextBool();
        proc.auditionPreFx = random.nextBool();
        proc.auditionPlaying = true;
    }

    void stopAndFreeAudition()
    {
        proc.auditionPlaying = false;
        if (!waitWhileBusy(proc.auditionRendering))
            return;
        proc.auditionBuffer.setSize(0, 0);
        proc.auditionLength = 0;
        proc.auditionRegionStart = 0;
        proc.auditionRegionEnd = 0;
        proc.auditionPosition = 0;
        ++frees;
    }

    void startCapture()
    {
        proc.vaultCapturing = false;
        if (!waitWhileBusy(proc.captureWriteBusy))
            return;
        proc.captureBuffer.setSize(2, 8000 + random.nextInt(40000));
        proc.capturedSamples = 0;
        proc.vaultCapturing = true;
        ++captures;
    }

    void stopReadAndFreeCapture()
    {
        proc.vaultCapturing = false;
        if (!waitWhileBusy(proc.captureWriteBusy))
            return;
        const int count = proc.capturedSamples.load();
        capturedWithinBuffer = capturedWithinBuffer && count <= proc.captureBuffer.getNumSamples();
        for (int c = 0; c < proc.captureBuffer.getNumChannels(); ++c)
            for (int i = 0; i < std::min(count, proc.captureBuffer.getNumSamples()); ++i)
                capturedFinite = capturedFinite && std::isfinite(proc.captureBuffer.getSample(c, i));
        proc.captureBuffer.setSize(0, 0);
        proc.capturedSamples = 0;
        ++reads;
    }

    void step()
    {
        switch (random.nextInt(4))
        {
        case 0:
            loadAndPlay();
            break;
        case 1:
            stopAndFreeAudition();
            break;
        case 2:
            startCapture();
            break;
        default:
            stopReadAndFreeCapture();
            break;
        }
    }
};

TEST(VaultBufferSwapStress, AuditionAndCaptureRunWhileTheMessageThreadSwapsAndFreesTheirBuffers)
{
    // The processor writes the capture left running when it goes: into this HOME, not the user's.
    const testutil::TemporaryHome home;
    auto proc = testutil::makeProcessor();
    proc->prepareToPlay(kRate, kBlock);

    std::atomic<bool> audioDone{false}, everyStepMet{false};
    std::atomic<int> blocksDone{0};
    bool outputFinite = true;
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlock);
            juce::MidiBuffer midi;
            const auto end = std::chrono::steady_clock::now() + kLongestRun;
            for (int b = 0; b < kAudioBlocks || (!everyStepMet.load() && std::chrono::steady_clock::now() < end); ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        buffer.setSample(c, i, 0.25f * std::sin(0.02f * static_cast<float>(b * kBlock + i)));
                proc->processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlock; ++i)
                        outputFinite = outputFinite && std::isfinite(buffer.getSample(c, i));
                blocksDone.store(b + 1);
            }
            audioDone = true;
        });

    MessageThread message{*proc};
    while (!audioDone.load())
    {
        message.step();
        everyStepMet.store(message.loads > 0 && message.frees > 0 && message.captures > 0 && message.reads > 0);
    }
    audio.join();

    EXPECT_GE(blocksDone.load(), kAudioBlocks);
    EXPECT_TRUE(outputFinite);
    EXPECT_TRUE(message.capturedWithinBuffer);
    EXPECT_TRUE(message.capturedFinite);
    // Both sides really met: the message thread got the buffers many times while the audio thread ran.
    EXPECT_GT(message.loads, 0);
    EXPECT_GT(message.frees, 0);
    EXPECT_GT(message.captures, 0);
    EXPECT_GT(message.reads, 0);
}
} // namespace
