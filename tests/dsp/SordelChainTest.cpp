// The chain run on its own: what it asks of its host and when. (That the processor renders as the chain does is
// checked in the processor's tests.)

#include "dsp/SordelChain.h"
#include "TestSignals.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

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

// Every stage set to leave the signal alone as far as it can, the output fully wet, gain match off.
ParamValues neutralWetValues()
{
    ParamValues p = defaultValues();
    const std::pair<Param, float> settings[] = {
        {Param::bitDepth, 16.0f},     {Param::sampleRate, 44100.0f},
        {Param::crunch, 0.0f},        {Param::drive, 0.0f},
        {Param::jitter, 0.0f},        {Param::noise, 0.0f},
        {Param::machineDrift, 0.0f},  {Param::driftTone, 0.0f},
        {Param::lpf, 20000.0f},       {Param::hpf, 20.0f},
        {Param::tone, 0.0f},          {Param::autoGain, 0.0f},
        {Param::gateEnable, 0.0f},    {Param::gateDelayEnable, 0.0f},
        {Param::filterEnabled, 0.0f}, {Param::toneAmount, 0.0f},
        {Param::samplerLink, 0.0f},   {Param::driftStereo, 50.0f},
        {Param::mix, 100.0f},
    };
    for (const auto& [id, v] : settings)
        p[id] = v;
    return p;
}

// The lag, within maxLag of guess, at which the output lines up best with the input (largest correlation).
int bestLag(const std::vector<float>& in, const std::vector<float>& out, int guess, int maxLag)
{
    int best = guess;
    double bestSum = -1.0e300;
    for (int lag = guess - maxLag; lag <= guess + maxLag; ++lag)
    {
        double sum = 0.0;
        for (std::size_t i = static_cast<std::size_t>(lag); i < out.size(); ++i)
            sum += static_cast<double>(out[i]) * in[i - static_cast<std::size_t>(lag)];
        if (sum > bestSum)
        {
            bestSum = sum;
            best = lag;
        }
    }
    return best;
}

// The latency at each rate is what the stages on the wet path delay it by: the chain reports it whatever the
// state, and the neutral wet path comes out that late where the rate reducer holds no sample (up to its highest
// rate; above it the hold adds a few samples of its own, which the dry path does not follow).
TEST(SordelChain, ReportsTheDelayOfItsWetPathAtEveryRate)
{
    struct Case
    {
        double rate;
        int latency;
    };
    const Case cases[] = {{22050, 1210}, {32000, 1524}, {44100, 1905},  {48000, 2028},
                          {88200, 3294}, {96000, 3540}, {176400, 6073}, {192000, 6564}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        EXPECT_EQ(SordelChain::latencyForSampleRate(c.rate), c.latency);
        ChainMeters meters;
        SordelChain busy(meters);
        ParamValues p = defaultValues();
        for (const Param on : {Param::gateEnable, Param::gateDelayEnable, Param::filterEnabled, Param::stutterEnable})
            p[on] = 1.0f;
        p[Param::machineDrift] = p[Param::jitter] = 100.0f;
        EXPECT_EQ(busy.prepare(c.rate, kBlock, p), c.latency);

        const double highestReducedRate = parameterTable()[static_cast<std::size_t>(Param::sampleRate)].max;
        if (c.rate > highestReducedRate)
            continue;
        const int n = c.latency + 4096;
        const auto input = testsignal::noise(n, 0.25f, 99u);
        ChainMeters neutralMeters;
        SordelChain neutral(neutralMeters);
        const ParamValues wet = neutralWetValues();
        ASSERT_EQ(neutral.prepare(c.rate, kBlock, wet), c.latency);
        RecordingHost host;
        juce::AudioBuffer<float> block(2, kBlock);
        std::vector<float> output;
        for (int start = 0; start < n; start += kBlock)
        {
            const int len = std::min(kBlock, n - start);
            for (int ch = 0; ch < 2; ++ch)
                block.copyFrom(ch, 0, input.data() + start, len);
            neutral.process(block, 2, 2, len, wet, host, true);
            output.insert(output.end(), block.getReadPointer(0), block.getReadPointer(0) + len);
        }
        EXPECT_EQ(bestLag(input, output, c.latency, 8), c.latency);
    }
}
// Every stage on and busy, so that each engine's rings and windows are read at the rate.
ParamValues busyValues()
{
    ParamValues p = defaultValues();
    for (const Param on : {Param::gateEnable, Param::gateDelayEnable, Param::filterEnabled, Param::stutterEnable})
        p[on] = 1.0f;
    p[Param::machineDrift] = p[Param::jitter] = p[Param::jitterTrans] = 100.0f;
    p[Param::samplerSpeed] = 5.0f;
    p[Param::modernPitch] = -7.0f;
    p[Param::noise] = 20.0f;
    return p;
}

// Runs n frames of noise through the chain in blocks; the largest magnitude out, or -1 for a non-finite sample.
float renderPeak(SordelChain& chain, const ParamValues& p, int n)
{
    RecordingHost host;
    juce::AudioBuffer<float> block(2, kBlock);
    const auto input = testsignal::noise(n, 0.25f, 7u);
    float peak = 0.0f;
    for (int start = 0; start < n; start += kBlock)
    {
        const int len = std::min(kBlock, n - start);
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input.data() + start, len);
        chain.process(block, 2, 2, len, p, host, true);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < len; ++i)
            {
                const float y = block.getSample(ch, i);
                if (!std::isfinite(y))
                    return -1.0f;
                peak = std::max(peak, std::abs(y));
            }
    }
    return peak;
}

// A host may process before it prepares, and prepare at any rate (a VST3 set-up of 0 Hz passes JUCE's wrapper):
// the chain runs only at 8 to 768 kHz, and otherwise every block is silence and nothing is read or allocated.
TEST(SordelChain, IsSilentUnpreparedAndAtRatesItDoesNotRunAt)
{
    const ParamValues p = busyValues();
    {
        SCOPED_TRACE("never prepared");
        ChainMeters meters;
        SordelChain chain(meters);
        EXPECT_FALSE(chain.isPrepared());
        EXPECT_EQ(chain.preparedBlockSize(), 0);
        chain.reset();
        EXPECT_EQ(renderPeak(chain, p, 4 * kBlock), 0.0f);
    }
    constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double refused[] = {
        0.0,   -48000.0, kNan,   -kNan,  kInf,     -kInf, 1.0,     100.0,
        300.0, 500.0,    1000.0, 7999.0, 768001.0, 1.0e7, 1.0e300, std::numeric_limits<double>::denorm_min()};
    const int latency48k = SordelChain::latencyForSampleRate(48000.0);
    for (const double rate : refused)
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        EXPECT_FALSE(SordelChain::runsAtSampleRate(rate));
        EXPECT_EQ(SordelChain::latencyForSampleRate(rate), 0);
        ChainMeters meters;
        SordelChain chain(meters);
        EXPECT_EQ(chain.prepare(rate, kBlock, p), 0); // nothing reported before
        EXPECT_FALSE(chain.isPrepared());
        EXPECT_EQ(renderPeak(chain, p, 4 * kBlock), 0.0f);

        // Prepared at a rate it runs at, then at this one: silent, and the latency it reported stays.
        ASSERT_EQ(chain.prepare(48000.0, kBlock, p), latency48k);
        EXPECT_GT(renderPeak(chain, p, latency48k + 4 * kBlock), 0.0f);
        EXPECT_EQ(chain.prepare(rate, kBlock, p), latency48k);
        EXPECT_FALSE(chain.isPrepared());
        chain.reset();
        EXPECT_EQ(renderPeak(chain, p, 4 * kBlock), 0.0f);
        ASSERT_EQ(chain.prepare(48000.0, kBlock, p), latency48k);
        EXPECT_GT(renderPeak(chain, p, latency48k + 4 * kBlock), 0.0f);
    }
}

TEST(SordelChain, RunsAtTheLowestAndHighestRates)
{
    const ParamValues p = busyValues();
    for (const double rate : {SordelChain::kLowestSampleRate, 11025.0, 384000.0, SordelChain::kHighestSampleRate})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        EXPECT_TRUE(SordelChain::runsAtSampleRate(rate));
        ChainMeters meters;
        SordelChain chain(meters);
        const int latency = chain.prepare(rate, kBlock, p);
        EXPECT_EQ(latency, SordelChain::latencyForSampleRate(rate));
        EXPECT_GT(latency, 0);
        EXPECT_TRUE(chain.isPrepared());
        const float peak = renderPeak(chain, p, latency + 16 * kBlock);
        EXPECT_GT(peak, 0.0f);
        EXPECT_LT(peak, 4.0f);
        EXPECT_EQ(meters.nonFiniteCount.load(), 0);
    }
}

// A host's maximum block beyond what the chain prepares for is held to it.
TEST(SordelChain, PreparesForAtMostItsLargestBlock)
{
    ChainMeters meters;
    SordelChain chain(meters);
    const ParamValues p = defaultValues();
    const struct
    {
        int hostMaximum, prepared;
    } cases[] = {{0, 1},
                 {-5, 1},
                 {512, 512},
                 {SordelChain::kLargestPreparedBlock, SordelChain::kLargestPreparedBlock},
                 {SordelChain::kLargestPreparedBlock + 1, SordelChain::kLargestPreparedBlock},
                 {std::numeric_limits<int>::max(), SordelChain::kLargestPreparedBlock}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.hostMaximum);
        chain.prepare(48000.0, c.hostMaximum, p);
        EXPECT_EQ(chain.preparedBlockSize(), c.prepared);
    }
}
} // namespace
