// Host calls outside the usual order and values: blocks before any prepare, a prepare at a rate the chain does not
// run at, blocks longer than the prepared maximum, and NaN parameter values from a host. (The built VST3 driven by a
// raw host through the same calls is tested in tests/host/.)

#include "ChainTestUtils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace
{
constexpr float kNanF = std::numeric_limits<float>::quiet_NaN();
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<std::vector<float>> stereoNoise(int n)
{
    return {testsignal::noise(n, 0.3f, 21u), testsignal::noise(n, 0.3f, 22u)};
}

// The largest magnitude, or -1 when a sample is not finite.
float peakOf(const std::vector<std::vector<float>>& x)
{
    float peak = 0.0f;
    for (const auto& channel : x)
        for (const float v : channel)
        {
            if (!std::isfinite(v))
                return -1.0f;
            peak = std::max(peak, std::abs(v));
        }
    return peak;
}

TEST(HostCalls, AProcessorNeverPreparedIsSilentAndPassesItsInputWhenBypassed)
{
    auto proc = testutil::makeProcessor();
    proc->reset();
    proc->releaseResources();
    for (const int channels : {2, 1})
    {
        SCOPED_TRACE(testing::Message() << channels << " ch");
        std::vector<std::vector<float>> input(static_cast<std::size_t>(channels), testsignal::noise(2048, 0.5f, 3u));
        EXPECT_EQ(peakOf(testutil::runBlocks(*proc, input, {512, 1, 300})), 0.0f);
        EXPECT_EQ(testutil::runBlocks(*proc, input, {512, 7}, true), input);
    }
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> none(2, 0), noChannels(0, 64);
    proc->processBlock(none, midi);
    proc->processBlock(noChannels, midi);
    proc->processBlockBypassed(noChannels, midi);
    EXPECT_EQ(proc->outputPeakL.load(), 0.0f);
    EXPECT_EQ(proc->getLatencySamples(), 0);

    // Once prepared it runs.
    proc->prepareToPlay(48000.0, 512);
    EXPECT_GT(peakOf(testutil::runBlocks(*proc, stereoNoise(12000), {512})), 0.0f);
}

TEST(HostCalls, APrepareAtARateTheChainDoesNotRunAtSilencesItUntilTheNextOne)
{
    const double refused[] = {0.0, -44100.0, kNan, kInf, -kInf, 100.0, 300.0, 1000.0, 7999.0, 1.0e7};
    for (const double rate : refused)
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        auto proc = testutil::makeProcessor();
        proc->prepareToPlay(rate, 512);
        EXPECT_EQ(proc->getLatencySamples(), 0);
        EXPECT_EQ(peakOf(testutil::runBlocks(*proc, stereoNoise(4096), {512, 100})), 0.0f);

        proc->prepareToPlay(48000.0, 512);
        const int latency = proc->getLatencySamples();
        EXPECT_EQ(latency, SordelProcessor::latencyForSampleRate(48000.0));
        EXPECT_GT(peakOf(testutil::runBlocks(*proc, stereoNoise(12000), {512})), 0.0f);

        proc->prepareToPlay(rate, 0);
        EXPECT_EQ(proc->getLatencySamples(), latency); // nothing a host should follow changed
        proc->reset();
        const auto input = stereoNoise(4096);
        EXPECT_EQ(peakOf(testutil::runBlocks(*proc, input, {512, 33})), 0.0f);
        EXPECT_EQ(testutil::runBlocks(*proc, input, {512}, true), input); // bypassed: the input as it is

        proc->prepareToPlay(44100.0, 256);
        EXPECT_GT(peakOf(testutil::runBlocks(*proc, stereoNoise(12000), {256})), 0.0f);
    }
}

// A block longer than the prepared maximum sounds exactly as the same audio in blocks of that maximum.
TEST(HostCalls, ABlockLongerThanPreparedGoesThroughInPiecesOfThePreparedSize)
{
    struct Case
    {
        int prepared;
        std::vector<int> hostBlocks, pieces; // the pieces the host blocks are cut into
        int program;
        bool bypassed;
    };
    const Case cases[] = {
        {64, {1000}, {64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 64, 40}, 3, false},
        {512, {4097, 512}, {512, 512, 512, 512, 512, 512, 512, 512, 1, 512}, 9, false},
        {1, {3}, {1}, -1, false},
        {100, {250}, {100, 100, 50}, 4, true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "prepared " << c.prepared << ", program " << c.program);
        auto whole = testutil::makeProcessor();
        auto pieces = testutil::makeProcessor();
        for (auto* proc : {whole.get(), pieces.get()})
        {
            if (c.program >= 0)
            {
                proc->currentProgram = c.program == 0 ? 1 : 0;
                proc->setCurrentProgram(c.program);
            }
            proc->prepareToPlay(48000.0, c.prepared);
        }
        const auto input = stereoNoise(48000);
        const auto out = testutil::runBlocks(*whole, input, c.hostBlocks, c.bypassed);
        EXPECT_EQ(out, testutil::runBlocks(*pieces, input, c.pieces, c.bypassed));
        EXPECT_GT(peakOf(out), 0.0f);
    }
}

// What a host can hand a parameter: NaN through a VST3 edit or a block's changes (a normalised value), through an
// LV2 patch message (a plain value, converted), or a direct call. Each parameter keeps its value, the state saves
// no "nan", and the output is the same bit for bit as a twin's that never saw the NaNs.
TEST(HostCalls, ANanFromTheHostLeavesEveryParameterAsItWas)
{
    auto proc = testutil::makeProcessor();
    auto twin = testutil::makeProcessor();
    for (auto* p : {proc.get(), twin.get()})
    {
        p->currentProgram = 0;
        p->setCurrentProgram(6);
        testutil::setParam(*p, "mix", 70.0f);
        testutil::setParam(*p, "noiseType", 3.0f);
        testutil::setParam(*p, "gateEnable", 0.0f);
        p->prepareToPlay(48000.0, 256);
    }
    const auto input = stereoNoise(48000);
    const auto first = input[0].size() / 2;
    const std::vector<std::vector<float>> head = {{input[0].begin(), input[0].begin() + first},
                                                  {input[1].begin(), input[1].begin() + first}};
    const std::vector<std::vector<float>> tail = {{input[0].begin() + first, input[0].end()},
                                                  {input[1].begin() + first, input[1].end()}};
    EXPECT_EQ(testutil::runBlocks(*proc, head, {256}), testutil::runBlocks(*twin, head, {256}));

    const auto& params = proc->getParameters();
    const auto& twinParams = twin->getParameters();
    ASSERT_EQ(params.size(), kNumParams);
    for (int k = 0; k < kNumParams; ++k)
    {
        auto* param = dynamic_cast<juce::RangedAudioParameter*>(params[k]);
        ASSERT_NE(param, nullptr);
        SCOPED_TRACE(param->paramID);
        const float before = param->getValue();
        const juce::String textBefore = param->getCurrentValueAsText();
        param->setValueNotifyingHost(kNanF);                                 // a VST3 host's edit
        param->setValueNotifyingHost(param->convertTo0to1(kNanF));           // an LV2 host's plain value
        static_cast<juce::AudioProcessorParameter*>(param)->setValue(kNanF); // a direct call
        EXPECT_EQ(param->getValue(), before);
        EXPECT_EQ(param->getValue(), twinParams[k]->getValue());
        EXPECT_EQ(proc->rawParams[static_cast<std::size_t>(k)]->load(),
                  twin->rawParams[static_cast<std::size_t>(k)]->load());
        EXPECT_EQ(param->convertFrom0to1(kNanF), param->convertFrom0to1(before));
        EXPECT_EQ(param->getText(kNanF, 64), textBefore);
    }
    EXPECT_EQ(testutil::runBlocks(*proc, tail, {256}), testutil::runBlocks(*twin, tail, {256}));

    juce::MemoryBlock saved, twinSaved;
    proc->getStateInformation(saved);
    twin->getStateInformation(twinSaved);
    EXPECT_EQ(saved, twinSaved);
    EXPECT_FALSE(saved.toString().containsIgnoreCase("nan"));
}

// Values beyond the normalised range are held to it, and a NaN after one keeps what it set.
TEST(HostCalls, OutOfRangeValuesAreHeldToTheRangeAndANanAfterThemKeepsIt)
{
    auto proc = testutil::makeProcessor();
    const struct
    {
        const char* id;
        float normalised, expectedPlain;
    } cases[] = {{"mix", 7.0f, 100.0f},
                 {"mix", -std::numeric_limits<float>::infinity(), 0.0f},
                 {"drive", std::numeric_limits<float>::infinity(), 24.0f},
                 {"noiseType", 2.0f, 4.0f},
                 {"noiseType", -1.0f, 0.0f},
                 {"gateEnable", 5.0f, 1.0f},
                 {"gateEnable", -std::numeric_limits<float>::infinity(), 0.0f},
                 {"snap", 0.75f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.id << " " << c.normalised);
        auto* param = proc->parameters.getParameter(c.id);
        param->setValueNotifyingHost(c.normalised);
        EXPECT_EQ(testutil::raw(*proc, c.id), c.expectedPlain);
        param->setValueNotifyingHost(kNanF);
        EXPECT_EQ(testutil::raw(*proc, c.id), c.expectedPlain);
    }
}
// A state that holds NaN in any spelling for every parameter loads finite values, and saves no "nan" again.
TEST(HostCalls, AStateHoldingNanForEveryParameterLoadsFiniteValues)
{
    for (const char* spelling : {"nan", "NaN", "NAN", "-nan", "+nan", " nan", "nan(0x7)", "inf", "-Infinity"})
    {
        SCOPED_TRACE(spelling);
        auto proc = testutil::makeProcessor();
        juce::XmlElement root("PARAMETERS");
        root.setAttribute("stateVersion", 2);
        for (int k = 0; k < kNumParams; ++k)
        {
            auto* entry = root.createNewChildElement("PARAM");
            entry->setAttribute("id", paramId(static_cast<Param>(k)));
            entry->setAttribute("value", spelling);
        }
        proc->setStateFromXml(root);
        for (int k = 0; k < kNumParams; ++k)
        {
            const auto& spec = parameterTable()[static_cast<std::size_t>(k)];
            const float v = proc->rawParams[static_cast<std::size_t>(k)]->load();
            EXPECT_TRUE(std::isfinite(v)) << spec.id;
            EXPECT_GE(v, spec.kind == ParamKind::continuous ? spec.min : 0.0f) << spec.id;
        }
        juce::MemoryBlock saved;
        proc->getStateInformation(saved);
        EXPECT_FALSE(saved.toString().containsIgnoreCase("nan"));
    }
}
} // namespace
