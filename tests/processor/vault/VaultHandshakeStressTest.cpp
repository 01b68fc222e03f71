// The busy-flag handshake under load: an audio thread runs processBlock (capture tap and audition in
// both places) without pause while this thread starts and stops captures, loads auditions of changing
// lengths, writes takes and frees both buffers. Meant to run under ThreadSanitizer as well; it counts
// blocks, not time.

#include "MessagePump.h"
#include "processor/vault/VaultHandshake.h"
#include "vault/VaultTestSupport.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
constexpr int kCycles = 150;
constexpr int kBlockSize = 64;
constexpr float kSentinel = 7.0f; // a value the chain's output never has

// Lets the audio thread run at least `count` more blocks.
void letBlocksRun(const std::atomic<int>& blocks, int count)
{
    const int target = blocks.load() + count;
    while (blocks.load() < target)
        std::this_thread::yield();
}

TEST(VaultHandshakeStress, BuffersChangeHandsSafelyWhileTheAudioThreadRuns)
{
    testutil::TemporaryHome home;
    auto proc = vaulttest::preparedProcessor(44100, kBlockSize);
    proc->captureCapacity = 3000; // small buffers; set before the audio thread starts
    proc->auditionLoop = true;
    const juce::AudioBuffer<float> takes[] = {vaulttest::rampTake(2, 500), vaulttest::rampTake(1, 4000),
                                              vaulttest::rampTake(2, 1500)};

    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread audio(
        [&]
        {
            juce::AudioBuffer<float> buffer(2, kBlockSize);
            juce::MidiBuffer midi;
            for (int n = 1; !stop.load(); ++n)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < kBlockSize; ++i)
                        buffer.setSample(c, i, 0.1f * std::sin(0.01f * static_cast<float>(n * kBlockSize + i)));
                proc->processBlock(buffer, midi);
                blocks.store(n);
            }
        });

    int sentinelsOverwritten = 0;
    for (int cycle = 0; cycle < kCycles; ++cycle)
    {
        proc->auditionPreFx = cycle % 2 == 0;
        proc->vaultLoadAudition(takes[cycle % 3]);
        proc->auditionFadeInSamples = 16;
        proc->auditionFadeOutCurve = cycle % 5;
        proc->vaultPlayAudition();

        // (No ASSERT here: leaving the loop early must still stop the audio thread.)
        if (!proc->vaultStartCapture())
        {
            ADD_FAILURE() << "the tap did not leave the capture buffer";
            break;
        }
        letBlocksRun(blocks, 2);
        proc->vaultStopCapture();
        EXPECT_TRUE(waitWhileBusy(proc->captureWriteBusy));
        EXPECT_TRUE(
            proc->vaultWaitForWriter(testpump::kGenerousWaitMs)); // the vault's writer has taken the stopped take
        EXPECT_LE(proc->capturedSamples.load(), proc->captureBuffer.getNumSamples());

        // With the run flag clear the tap keeps its hands off the buffer: its next write position
        // keeps what this thread put there.
        const int next = proc->capturedSamples.load();
        if (next < proc->captureBuffer.getNumSamples())
        {
            proc->captureBuffer.setSample(0, next, kSentinel);
            letBlocksRun(blocks, 2);
            sentinelsOverwritten += proc->captureBuffer.getSample(0, next) != kSentinel ? 1 : 0;
            proc->captureBuffer.setSample(0, next, 0.0f);
        }

        if (cycle % 15 == 0)
            proc->vaultFinalizeCapture();

        // Free the audition buffer the way the message thread may: clear the run flag, wait, then touch. (The
        // capture buffer is the vault owner's to free.)
        proc->auditionPlaying.exchange(false);
        if (waitWhileBusy(proc->auditionRendering))
        {
            proc->auditionBuffer.setSize(0, 0);
            proc->auditionLength.exchange(0);
        }
    }
    stop = true;
    audio.join();

    EXPECT_EQ(sentinelsOverwritten, 0);
    ASSERT_TRUE(proc->vaultWaitForWriter(20000));
    proc->vaultTimerTick();
    EXPECT_EQ(proc->vaultCaptures().size(), static_cast<size_t>(kCycles)) << "every capture written once";
    EXPECT_GE(blocks.load(), 4 * kCycles);
    EXPECT_FALSE(proc->captureWriteBusy.load());
    EXPECT_FALSE(proc->auditionRendering.load());
}
} // namespace
