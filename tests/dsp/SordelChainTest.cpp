// The chain run on its own: what it asks of its host and when. (That the processor renders as the chain does is
// checked in the processor's tests.)

#include "dsp/SordelChain.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

ParamValues defaultValues()
{
    ParamValues p;
    for (int i = 0; i < kNumParams; ++i)
        p.v[static_cast<std::size_t>(i)] = parameterTable()[static_cast<std::size_t>(i)].defaultValue;
    return p;
}

// Answers with set values and counts what it is asked; a feed, when set, replaces the block with a tone.
class RecordingHost final : public ChainHost
{
public:
    float tempo = 0.0f;
    bool noiseFloor = true;
    bool replaceWithTone = false;
    int feeds = 0, fedChannels = 0, fedSamples = 0;

    void feedInput(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples) override
    {
        ++feeds;
        fedChannels = numChannels;
        fedSamples = numSamples;
        if (replaceWithTone)
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < numSamples; ++i)
                    buffer.setSample(c, i, toneAt(position + i));
        position += numSamples;
    }
    bool noiseFloorActive() override { return noiseFloor; }
    float hostTempo() override { return tempo; }

    static float toneAt(int i) { return 0.5f * std::sin(0.05f * static_cast<float>(i)); }

private:
    int position = 0;
};

struct ChainRig
{
    ChainMeters meters;
    std::unique_ptr<SordelChain> chain = std::make_unique<SordelChain>(meters);
    ParamValues p = defaultValues();
    juce::AudioBuffer<float> block{2, kBlock};

    void prepare() { chain->prepare(kRate, kBlock, p); }
    // One block of the given constant input (or of what the host feeds in); the block's output level.
    float run(RecordingHost& host, bool live, float input = 0.0f)
    {
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(block.getWritePointer(c), input, kBlock);
        chain->process(block, 2, 2, kBlock, p, host, live);
        return block.getRMSLevel(0, 0, kBlock);
    }
};

TEST(SordelChain, FeedsAndPublishesTheTempoOnlyInHeardBlocks)
{
    ChainRig rig;
    rig.prepare();
    RecordingHost host;
    host.tempo = 140.0f;
    rig.run(host, true);
    EXPECT_EQ(host.feeds, 1);
    EXPECT_EQ(host.fedChannels, 2);
    EXPECT_EQ(host.fedSamples, kBlock);
    EXPECT_EQ(rig.meters.hostBpm.load(), 140.0f);

    host.tempo = 90.0f;
    rig.run(host, false, 0.25f);
    EXPECT_EQ(host.feeds, 1) << "a block behind the host's bypass takes no feed";
    EXPECT_EQ(rig.meters.hostBpm.load(), 140.0f) << "nor publishes the tempo";
    EXPECT_EQ(rig.meters.inputPeak.load(), 0.0f) << "nor meters the input";
    rig.run(host, true, 0.25f);
    EXPECT_EQ(rig.meters.hostBpm.load(), 90.0f);
    EXPECT_EQ(rig.meters.inputPeak.load(), 0.25f);
}

TEST(SordelChain, WhatTheHostFeedsInIsWhatTheChainProcesses)
{
    // Without gain match the chain reads nothing of the block before the feed but its meter.
    ChainRig fed, direct;
    fed.p[Param::autoGain] = direct.p[Param::autoGain] = 0.0f;
    fed.p[Param::mix] = direct.p[Param::mix] = 50.0f; // the dry path heard too
    fed.prepare();
    direct.prepare();
    RecordingHost feeding, plain;
    feeding.replaceWithTone = true;
    int position = 0;
    for (int b = 0; b < 40; ++b)
    {
        fed.run(feeding, true, 0.9f);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                direct.block.setSample(c, i, RecordingHost::toneAt(position + i));
        position += kBlock;
        direct.chain->process(direct.block, 2, 2, kBlock, direct.p, plain, true);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < kBlock; ++i)
                ASSERT_EQ(fed.block.getSample(c, i), direct.block.getSample(c, i)) << b << " " << c << " " << i;
    }
    EXPECT_GT(fed.block.getRMSLevel(0, 0, kBlock), 0.01f);
}

TEST(SordelChain, TheNoiseFloorPlaysOnlyWhileTheHostSaysSo)
{
    ChainRig rig;
    rig.p[Param::noise] = 60.0f;
    rig.prepare();
    RecordingHost host;
    float playing = 0.0f;
    for (int b = 0; b < 40; ++b)
        playing = rig.run(host, true);
    host.noiseFloor = false;
    float stopped = 1.0f;
    for (int b = 0; b < 40; ++b)
        stopped = rig.run(host, true);
    EXPECT_GT(playing, 1e-3f);
    EXPECT_LT(stopped, playing * 1e-2f);
}
} // namespace
