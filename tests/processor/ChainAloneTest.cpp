// The chain run on its own (as the SIMD-off comparison and its renderer run it) against the processor that
// hosts it: the benchmarked states' raw values made from the parameter table alone are the ones the processor
// holds, and the chain alone renders them as the processor does, bit for bit.

#include "PlainStates.h"
#include "StageSettings.h"
#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace
{
// Puts a fresh processor into the state that plainBenchStates() lists at index: the default, each program in
// order, then each stage setting.
std::unique_ptr<SordelProcessor> processorInBenchState(std::size_t index)
{
    auto processor = std::make_unique<SordelProcessor>();
    const int programs = processor->getNumPrograms();
    if (index == 0)
        return processor;
    if (index <= static_cast<std::size_t>(programs))
        testutil::selectState(*processor, static_cast<int>(index) - 1);
    else
        testutil::applyStageSetting(*processor, testutil::stageSettings()[index - 1 - programs]);
    return processor;
}

// Two channels of a tone with noise, loud enough to drive every stage.
juce::AudioBuffer<float> testInput(double rate, int n)
{
    juce::AudioBuffer<float> input(2, n);
    const auto left = testsignal::sine(110.0, rate, n, 0.5f), right = testsignal::sine(165.0, rate, n, 0.4f, 1.0);
    const auto hiss = testsignal::noise(n, 0.2f, 11);
    for (int i = 0; i < n; ++i)
    {
        const auto k = static_cast<std::size_t>(i);
        input.setSample(0, i, left[k] + hiss[k]);
        input.setSample(1, i, right[k] - hiss[k]);
    }
    return input;
}

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(ChainAlone, PlainStatesHoldTheProcessorsValues)
{
    const auto states = testutil::plainBenchStates();
    ASSERT_EQ(states.size(), 1 + makeFactoryPresets().size() + testutil::stageSettings().size());
    for (std::size_t s = 0; s < states.size(); ++s)
    {
        const auto processor = processorInBenchState(s);
        for (int k = 0; k < kNumParams; ++k)
        {
            const float held = processor->rawParams[static_cast<std::size_t>(k)]->load();
            const float plain = states[s].values.v[static_cast<std::size_t>(k)];
            EXPECT_TRUE(sameBits(held, plain))
                << states[s].name << " " << parameterTable()[k].id << ": processor " << held << ", plain " << plain;
        }
    }
}

TEST(ChainAlone, RendersEachBenchStateAsTheProcessor)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    constexpr int kBlocks = 24;
    const auto input = testInput(kRate, kBlock * kBlocks);
    const auto states = testutil::plainBenchStates();
    for (std::size_t s = 0; s < states.size(); ++s)
    {
        auto processor = processorInBenchState(s);
        processor->prepareToPlay(kRate, kBlock);
        ChainMeters meters;
        testutil::QuietHost host;
        auto chain = std::make_unique<SordelChain>(meters);
        EXPECT_EQ(chain->prepare(kRate, kBlock, states[s].values), processor->getLatencySamples());

        juce::AudioBuffer<float> viaProcessor(2, kBlock), alone(2, kBlock);
        juce::MidiBuffer midi;
        bool same = true;
        for (int b = 0; b < kBlocks && same; ++b)
        {
            for (int c = 0; c < 2; ++c)
            {
                viaProcessor.copyFrom(c, 0, input, c, b * kBlock, kBlock);
                alone.copyFrom(c, 0, input, c, b * kBlock, kBlock);
            }
            processor->processBlock(viaProcessor, midi);
            chain->process(alone, 2, 2, kBlock, states[s].values, host, true);
            for (int c = 0; c < 2 && same; ++c)
                for (int i = 0; i < kBlock && same; ++i)
                    if (!sameBits(viaProcessor.getSample(c, i), alone.getSample(c, i)))
                    {
                        ADD_FAILURE() << states[s].name << ": block " << b << ", channel " << c << ", sample " << i
                                      << ": processor " << viaProcessor.getSample(c, i) << ", chain "
                                      << alone.getSample(c, i);
                        same = false;
                    }
        }
        EXPECT_EQ(meters.nonFiniteCount.load(), processor->nonFiniteCount.load()) << states[s].name;
    }
}
} // namespace
