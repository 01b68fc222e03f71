// The audition player and the capture tap, as the processor runs them inside processBlock.

#include "processor/ChainTestUtils.h"

#include <gtest/gtest.h>

namespace
{
// Sample i of channel 0 is (i+1)/(n+1) and the other channels carry its negative, so no sample is
// zero and each output value shows which take index played; for n = 1000, sample 0 is 1/1001.
juce::AudioBuffer<float> rampTake(int channels, int n)
{
    juce::AudioBuffer<float> take(channels, n);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < n; ++i)
            take.setSample(c, i, (c == 0 ? 1.0f : -1.0f) * static_cast<float>(i + 1) / static_cast<float>(n + 1));
    return take;
}

std::unique_ptr<SordelProcessor> preparedProcessor(int block = 256)
{
    auto proc = testutil::makeProcessor();
    proc->prepareToPlay(44100, block);
    return proc;
}

void process(SordelProcessor& proc, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    proc.processBlock(buffer, midi);
}

TEST(Audition, AfterTheChainTheTakeReplacesTheOutputWithItsFades)
{
    auto proc = preparedProcessor();
    proc->vaultLoadAudition(rampTake(2, 1000));
    EXPECT_EQ(proc->auditionLength.load(), 1000);
    // With 4 fade-in samples the gains are 1/4, 2/4, 3/4 and 4/4, and each multiplies that
    // sample's ramp value.
    proc->auditionFadeInSamples = 4;
    proc->auditionPlaying = true;
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    process(*proc, buffer);
    const float fadeIn[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(buffer.getSample(0, i), fadeIn[i] * (i + 1) / 1001.0f) << i;
    for (int i = 4; i < 256; ++i)
    {
        ASSERT_FLOAT_EQ(buffer.getSample(0, i), (i + 1) / 1001.0f) << i;
        ASSERT_FLOAT_EQ(buffer.getSample(1, i), -(i + 1) / 1001.0f) << i;
    }
    // The position moves on by the whole 256-sample block.
    EXPECT_EQ(proc->auditionPosition.load(), 256);
    // The last value on channel 0 is 256/1001, about 0.256, so the meter can only pass 0.25 if it
    // measures the audition rather than the cleared input.
    EXPECT_GT(proc->outputPeakL.load(), 0.25f); // the meters show the audition
}

TEST(Audition, RegionEndStopsOrLoops)
{
    struct Case
    {
        bool loop;
        bool playingAfter;
    };
    // Without looping the player stops at the region end. With looping it stays on.
    for (const auto& c : {Case{false, false}, Case{true, true}})
    {
        auto proc = preparedProcessor();
        proc->vaultLoadAudition(rampTake(1, 1000));
        // The region is 200 samples long, so a 256-sample block crosses its end at output sample
        // 200. Output sample 0 plays take index 100, which has the value 101/1001.
        proc->auditionRegionStart = 100;
        proc->auditionRegionEnd = 300;
        proc->auditionLoop = c.loop;
        proc->auditionPlaying = true;
        juce::AudioBuffer<float> buffer(2, 256);
        buffer.clear();
        process(*proc, buffer);
        EXPECT_EQ(proc->auditionPlaying.load(), c.playingAfter);
        EXPECT_FLOAT_EQ(buffer.getSample(1, 0), 101.0f / 1001.0f); // a one-channel take plays on both sides
        const float afterEnd = buffer.getSample(0, 200);
        // Past the end the output is silent. When looping, it wraps back to index 100 and shows
        // 101/1001 again.
        EXPECT_FLOAT_EQ(afterEnd, c.loop ? 101.0f / 1001.0f : 0.0f);
    }
}

TEST(Audition, ShortRegionStopsWithoutTouchingTheBlock)
{
    auto proc = preparedProcessor();
    proc->vaultLoadAudition(rampTake(2, 1000));
    proc->auditionRegionStart = 10;
    // The 50-sample region ends inside the first 64-sample block, with the take routed before the
    // chain.
    proc->auditionRegionEnd = 60;
    proc->auditionPreFx = true;
    proc->auditionPlaying = true;
    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    process(*proc, buffer);
    EXPECT_FALSE(proc->auditionPlaying.load());
}

TEST(Audition, BeforeTheChainTheTakeIsTheInputAndTheMetersStillShowTheHost)
{
    auto proc = testutil::makeProcessor();
    testutil::neutralise(*proc);
    testutil::setParam(*proc, "mix", 0);
    proc->prepareToPlay(44100, 512);
    proc->vaultLoadAudition(rampTake(2, 8000));
    proc->auditionPreFx = true;
    proc->auditionPlaying = true;
    // 4096 silent samples go through in 512-sample blocks, so the host input is silence all along.
    std::vector<std::vector<float>> silence(2, std::vector<float>(4096, 0.0f));
    const auto out = testutil::runBlocks(*proc, silence, {512});
    // The input meter reads the host's silence, not the take put in its place.
    EXPECT_EQ(proc->inputPeak.load(), 0.0f);
    // With the chain fully dry, the take comes out after the latency (through the DC blocker).
    const int latency = proc->getLatencySamples();
    // The take's first sample, 1/8001, arrives exactly at the reported latency. The tolerance
    // allows for the DC blocker.
    EXPECT_EQ(out[0][static_cast<std::size_t>(latency - 1)], 0.0f);
    EXPECT_NEAR(out[0][static_cast<std::size_t>(latency)], 1.0f / 8001.0f, 1e-6f);
}

TEST(CaptureTap, AppendsTheFinalOutputUntilTheBufferIsFull)
{
    struct Case
    {
        const char* what;
        int channels;
        int capacity;
        int blocks;
        int expectedSamples;
        bool stillCapturing;
    };
    // Three blocks are 768 samples. That fits a 2000-sample capacity, but a 600-sample capacity
    // fills in the third block and the capture stops.
    const Case cases[] = {{"stereo", 2, 2000, 3, 768, true},
                          {"mono copies its channel to both", 1, 2000, 2, 512, true},
                          {"a full buffer stops the capture", 2, 600, 3, 600, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = preparedProcessor();
        // The buffer and capacity are set here, so a small capacity can be reached in a few
        // blocks.
        proc->captureBuffer.setSize(2, c.capacity);
        proc->captureBuffer.clear();
        proc->captureCapacity = c.capacity;
        proc->vaultCapturing = true;
        std::vector<std::vector<float>> out;
        for (int b = 0; b < c.blocks; ++b)
        {
            juce::AudioBuffer<float> buffer(c.channels, 256);
            for (int ch = 0; ch < c.channels; ++ch)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample(ch, i,
                                     0.3f * std::sin(0.05f * static_cast<float>(b * 256 + i)) * (ch ? -1.f : 1.f));
            process(*proc, buffer);
            // Only positions inside the capacity are checked. Channel 1 of the capture is compared
            // with the buffer's last channel, so a mono block must appear on both.
            for (int i = 0; i < 256 && b * 256 + i < c.capacity; ++i)
            {
                ASSERT_EQ(proc->captureBuffer.getSample(0, b * 256 + i), buffer.getSample(0, i));
                ASSERT_EQ(proc->captureBuffer.getSample(1, b * 256 + i), buffer.getSample(c.channels - 1, i));
            }
        }
        EXPECT_EQ(proc->capturedSamples.load(), c.expectedSamples);
        EXPECT_EQ(proc->vaultCapturing.load(), c.stillCapturing);
        EXPECT_FALSE(proc->captureWriteBusy.load());
    }
}

TEST(CaptureTap, PrepareAtANewRateFreesAnIdleCaptureButKeepsARunningOne)
{
    auto proc = preparedProcessor();
    // The capacity is 60 seconds at the prepared rate plus 8 samples.
    EXPECT_EQ(proc->captureCapacity, 44100 * 60 + 8);
    proc->captureBuffer.setSize(2, 1000);
    proc->capturedSamples = 10;
    proc->prepareToPlay(44100, 512); // same rate: the waiting take survives
    EXPECT_EQ(proc->capturedSamples.load(), 10);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 1000);
    proc->vaultCapturing = true;
    // A running capture keeps its buffer at the new rate, while the capacity follows that rate.
    proc->prepareToPlay(48000, 512);
    EXPECT_EQ(proc->captureCapacity, 48000 * 60 + 8);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 1000);
    proc->vaultCapturing = false;
    // With no capture running, a new rate frees the buffer and drops the count of captured
    // samples.
    proc->prepareToPlay(96000, 512);
    EXPECT_EQ(proc->captureBuffer.getNumSamples(), 0);
    EXPECT_EQ(proc->capturedSamples.load(), 0);
}
} // namespace
