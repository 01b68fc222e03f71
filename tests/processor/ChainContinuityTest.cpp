// The chain heard as a listener would: music must keep sounding through the start of a render, a fault
// recovery, a host reset and every switch of the bypass, with no stretch of silence and no replay of
// audio from another moment.

#include "ChainTestUtils.h"
#include "SyntheticMusic.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;
using Stereo = std::vector<std::vector<float>>;

constexpr float kSilenceLevel = 1e-4f; // -80 dBFS
constexpr double kAllowedGapSeconds = 0.005;

// Longest run of samples, in any channel from sample `from` on, whose magnitude stays below -80 dBFS.
int longestSilence(const Stereo& out, std::size_t from)
{
    int longest = 0;
    for (const auto& ch : out)
    {
        int run = 0;
        for (std::size_t i = from; i < ch.size(); ++i)
        {
            run = std::abs(ch[i]) < kSilenceLevel ? run + 1 : 0;
            longest = std::max(longest, run);
        }
    }
    return longest;
}

enum class Event
{
    none,
    fault,    // one NaN input sample
    hostReset // the host's reset between two blocks
};

// Renders in blocks of 512; the event happens at the block that starts at eventAt (a multiple of 512).
Stereo render(SordelProcessor& p, const Stereo& in, Event event, int eventAt)
{
    constexpr int kBlock = 512;
    const int total = static_cast<int>(in[0].size());
    Stereo out(2, std::vector<float>(in[0].size()));
    juce::MidiBuffer midi;
    for (int pos = 0; pos < total; pos += kBlock)
    {
        const int n = std::min(kBlock, total - pos);
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, in[static_cast<std::size_t>(c)].data() + pos, n);
        if (pos == eventAt && event == Event::fault)
            buffer.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
        if (pos == eventAt && event == Event::hostReset)
            p.reset();
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      out[static_cast<std::size_t>(c)].begin() + pos);
    }
    return out;
}

struct ContinuityCase
{
    std::string what;
    Settings settings;
    int program;          // factory program to load first, or -1
    double renderSeconds; // long enough for the stage to show its steady behaviour twice
};

// The sampler speed a factory program sets (none: it leaves the speed where it is).
std::optional<float> speedSetBy(const Preset& preset)
{
    for (const auto& setting : preset.settings)
        if (setting.param == Param::samplerSpeed)
            return setting.value;
    return std::nullopt;
}

// Speed changes from the first block, each factory program that speeds up, and the stutter switched on
// from the first block at every division (no host tempo: 120 bpm).
std::vector<ContinuityCase> continuityCases()
{
    std::vector<ContinuityCase> cases;
    for (float speed : {5.0f, 12.0f, 24.0f, -12.0f, -24.0f})
        cases.push_back({"speed " + std::to_string(static_cast<int>(speed)),
                         {{"samplerSpeed", speed}, {"speedGlide", 0}},
                         -1,
                         1.5});
    SordelProcessor probe;
    for (int i = 0; i < probe.getNumPrograms(); ++i)
        if (speedSetBy(probe.presets[static_cast<std::size_t>(i)]).value_or(0.0f) > 0.0f)
            cases.push_back({"program " + probe.getProgramName(i).toStdString(), {}, i, 1.5});
    for (int d = 0; d < SyncGear::kNumDivisions; ++d)
    {
        const double slice = 0.5 * SamplerPitchEngine::frac[static_cast<std::size_t>(d)];
        cases.push_back({"stutter " + std::string(SyncGear::kNames[static_cast<std::size_t>(d)]),
                         {{"stutterEnable", 1}, {"stutterDivision", static_cast<float>(d)}},
                         -1,
                         std::max(1.0, 1.5 * slice + 0.5)});
    }
    return cases;
}

std::unique_ptr<SordelProcessor> makeConfigured(const ContinuityCase& c, double rate)
{
    auto proc = testutil::makeProcessor();
    if (c.program >= 0)
    {
        proc->currentProgram = c.program == 0 ? 1 : 0;
        proc->setCurrentProgram(c.program);
    }
    for (const auto& [id, v] : c.settings)
        testutil::setParam(*proc, id, v);
    proc->prepareToPlay(rate, 512);
    return proc;
}

TEST(ChainContinuity, MusicKeepsSoundingFromTheStartAfterARecoveryAndAfterAHostReset)
{
    struct Scenario
    {
        const char* what;
        Event event;
        double allowedGapSeconds; // beyond the few milliseconds every case may have
    };
    constexpr double rate = 44100.0;
    const int latency = SordelProcessor::latencyForSampleRate(rate);
    const int eventAt = 512 * 50; // about 0.58 s in, once the start-up has passed
    const Scenario scenarios[] = {
        {"start-up", Event::none, 0.0},
        {"fault recovery", Event::fault, 0.06},                                // the recovery mute
        {"host reset", Event::hostReset, static_cast<double>(latency) / rate}, // the emptied delays
    };
    for (const auto& c : continuityCases())
        for (const auto& s : scenarios)
        {
            SCOPED_TRACE(c.what + ", " + s.what);
            const double seconds = c.renderSeconds + (s.event == Event::none ? 0.0 : eventAt / rate);
            const auto in = testsignal::music(rate, static_cast<int>(seconds * rate));
            auto proc = makeConfigured(c, rate);
            const auto out = render(*proc, in, s.event, eventAt);
            const int gap = longestSilence(out, static_cast<std::size_t>(latency));
            EXPECT_LE(gap, static_cast<int>((s.allowedGapSeconds + kAllowedGapSeconds) * rate));
        }
}

const std::vector<int> kSwitchingBlocks{512, 100, 1, 411, 256};

// Renders with the bypass engaged and released in turn: live first, switching at the first block that
// starts at or after each time in switchAt. Returns the output and the samples where the switches fell.
std::pair<Stereo, std::vector<std::size_t>> renderSwitching(SordelProcessor& p, const Stereo& in,
                                                            const std::vector<int>& switchAt)
{
    const auto& blockSizes = kSwitchingBlocks;
    const int total = static_cast<int>(in[0].size());
    Stereo out(2, std::vector<float>(in[0].size()));
    std::vector<std::size_t> switches;
    juce::MidiBuffer midi;
    bool bypassed = false;
    std::size_t b = 0;
    for (int pos = 0; pos < total;)
    {
        if (switches.size() < switchAt.size() && pos >= switchAt[switches.size()])
        {
            bypassed = !bypassed;
            switches.push_back(static_cast<std::size_t>(pos));
        }
        const int n = std::min(blockSizes[b++ % blockSizes.size()], total - pos);
        juce::AudioBuffer<float> buffer(2, n);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, in[static_cast<std::size_t>(c)].data() + pos, n);
        if (bypassed)
            p.processBlockBypassed(buffer, midi);
        else
            p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      out[static_cast<std::size_t>(c)].begin() + pos);
        pos += n;
    }
    return {out, switches};
}

TEST(ChainContinuity, BypassSwitchesCrossfadeBetweenTheChainAndTheExactlyDelayedInput)
{
    struct Case
    {
        double rate;
        Settings settings;
    };
    const Case cases[] = {
        {44100.0, {}},
        {96000.0, {}},
        {44100.0, {{"samplerSpeed", -12}, {"speedGlide", 0}}},
        {96000.0, {{"stutterEnable", 1}, {"stutterDivision", 4}}},
    };
    constexpr double kCrossfadeAllowance = 0.02; // the output is one source exactly again after this
    constexpr double kShortestCrossfade = 0.004; // a switch may not step faster than this fade would
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.settings.size() << " settings");
        const auto rate = c.rate;
        const int n = static_cast<int>(2.4 * rate);
        const auto in = testsignal::music(rate, n);
        const auto prepared = [&]
        {
            auto proc = testutil::makeProcessor();
            for (const auto& [id, v] : c.settings)
                testutil::setParam(*proc, id, v);
            proc->prepareToPlay(rate, 512);
            return proc;
        };
        // The chain never bypassed, and the input delayed by the reported latency.
        auto reference = prepared();
        const auto chain = testutil::runBlocks(*reference, in, kSwitchingBlocks);
        const int latency = reference->getLatencySamples();
        Stereo delayed(2, std::vector<float>(static_cast<std::size_t>(n), 0.0f));
        for (std::size_t ch = 0; ch < 2; ++ch)
            std::copy(in[ch].begin(), in[ch].end() - latency, delayed[ch].begin() + latency);

        auto proc = prepared();
        // Engage, release, engage.
        const auto [out, switches] = renderSwitching(
            *proc, in, {static_cast<int>(0.6 * rate), static_cast<int>(1.2 * rate), static_cast<int>(1.8 * rate)});
        ASSERT_EQ(switches.size(), 3u);

        const auto allowance = static_cast<std::size_t>(kCrossfadeAllowance * rate);
        for (std::size_t ch = 0; ch < 2; ++ch)
        {
            std::size_t segmentStart = 0;
            for (std::size_t k = 0; k <= switches.size(); ++k)
            {
                const bool bypassed = k % 2 == 1;
                const std::size_t segmentEnd = k < switches.size() ? switches[k] : static_cast<std::size_t>(n);
                const auto& expected = bypassed ? delayed[ch] : chain[ch];
                const auto& other = bypassed ? chain[ch] : delayed[ch];
                // Before the crossfade has ended: every step stays within the material's own change plus
                // a short fade's share of the distance between the two sources.
                const std::size_t fadeEnd = std::min(segmentEnd, k == 0 ? 0 : segmentStart + allowance);
                float distance = 0.0f;
                for (std::size_t i = segmentStart; i < fadeEnd; ++i)
                    distance = std::max(distance, std::abs(expected[i] - other[i]));
                const float fadeShare = distance / static_cast<float>(kShortestCrossfade * rate);
                for (std::size_t i = segmentStart; i < fadeEnd; ++i)
                {
                    const float own =
                        std::max(std::abs(expected[i] - expected[i - 1]), std::abs(other[i] - other[i - 1]));
                    ASSERT_LE(std::abs(out[ch][i] - out[ch][i - 1]), own + fadeShare + 1e-6f)
                        << "segment " << k << ", sample " << i;
                }
                // Then exactly the chain (with its history current, nothing from before the switch) or
                // exactly the delayed input.
                for (std::size_t i = fadeEnd; i < segmentEnd; ++i)
                    ASSERT_EQ(out[ch][i], expected[i]) << "segment " << k << ", sample " << i;
                segmentStart = segmentEnd;
            }
        }
        EXPECT_LE(longestSilence(out, static_cast<std::size_t>(latency)), static_cast<int>(kAllowedGapSeconds * rate));
    }
}
} // namespace
