// The engines' frame steps (both channels side by side) against their per-channel steps: the output of every
// frame must be the same bits, with busy settings that reach each engine's moving parts.

#include "dsp/ChannelFilter.h"
#include "dsp/DcBlocker.h"
#include "dsp/JitterEngine.h"
#include "dsp/MachineDrift.h"
#include "dsp/NoiseEngine.h"

#include "TestSignals.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace
{
// 20000 frames cover several silent blocks and bursts.
constexpr int kFrames = 20000;
constexpr double kRates[] = {44100.0, 96000.0};

std::uint32_t bits(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Runs one engine pair: frame(x) steps the first engine's frame in place, channel(c, x) the second engine's
// channel c; both see the same stereo input (two unlike noises, with silences and a loud burst).
void expectFrameMatchesChannels(const std::string& name, const std::function<void(int, float (&)[2])>& frame,
                                const std::function<float(int, int, float)>& channel)
{
    // Different seeds and levels make the two channels unlike, so a channel mix-up would show.
    const auto left = testsignal::noise(kFrames, 0.5f, 11u);
    const auto right = testsignal::noise(kFrames, 0.2f, 23u);
    for (int i = 0; i < kFrames; ++i)
    {
        // Frames 3000–5999 and 12000–14999 are silent on both channels.
        const bool quiet = (i / 3000) % 3 == 1;
        // The first 40 frames of every 5000 are tripled on the left channel only.
        const float gain = i % 5000 < 40 ? 3.0f : 1.0f;
        float x[2] = {quiet ? 0.0f : left[static_cast<std::size_t>(i)] * gain,
                      quiet ? 0.0f : right[static_cast<std::size_t>(i)]};
        // The per-channel results are taken first, channel 0 then 1, because frame overwrites x in
        // place.
        const float expected[2] = {channel(i, 0, x[0]), channel(i, 1, x[1])};
        frame(i, x);
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(bits(x[c]), bits(expected[c])) << name << ", frame " << i << ", channel " << c;
    }
}

// Only the listed parameters are set; every other parameter keeps the value a default ParamValues
// gives it.
ParamValues busyParams()
{
    const std::pair<Param, float> values[] = {
        {Param::jitter, 90.0f},      {Param::jitterRate, 80.0f},   {Param::jitterTrans, 60.0f},
        {Param::jitterBlend, 70.0f}, {Param::machineDrift, 80.0f}, {Param::driftMotion, 60.0f},
        {Param::driftTone, 50.0f},   {Param::noiseHP, 300.0f},     {Param::noiseLP, 6000.0f}};
    ParamValues p;
    for (const auto& [param, value] : values)
        p[param] = value;
    return p;
}
} // namespace

TEST(FrameStep, FiltersAndDelaysMatchTheirPerChannelSteps)
{
    const auto p = busyParams();
    for (const double rate : kRates)
    {
        const std::string at = " at " + std::to_string(static_cast<int>(rate));
        ChannelFilter filterA, filterB;
        for (auto* f : {&filterA, &filterB})
            f->prepare(rate);
        expectFrameMatchesChannels(
            "channel filter" + at,
            [&](int i, float(&x)[2])
            {
                // The cutoff is updated every 32 frames and swept with i % 700.
                if (i % 32 == 0)
                    filterA.updateCutoffs(2000.0f + static_cast<float>(i % 700), -0.3f, 0.2f, 150.0f);
                filterA.processFrame(x);
            },
            [&](int i, int c, float x)
            {
                // The twin is updated once per frame, on the channel 0 call, so both filters
                // change before that frame's samples.
                if (i % 32 == 0 && c == 0)
                    filterB.updateCutoffs(2000.0f + static_cast<float>(i % 700), -0.3f, 0.2f, 150.0f);
                return filterB.process(x, c);
            });

        DcBlocker dcA, dcB;
        dcA.prepare(rate);
        dcB.prepare(rate);
        expectFrameMatchesChannels(
            "DC blocker" + at, [&](int, float(&x)[2]) { dcA.processFrame(x); },
            [&](int, int c, float x) { return dcB.process(x, c); });

        MachineDrift driftA, driftB;
        for (auto* d : {&driftA, &driftB})
        {
            d->prepare(rate);
            d->setup(p);
        }
        expectFrameMatchesChannels(
            "drift" + at,
            [&](int, float(&x)[2])
            {
                // The drift advances once per frame; the twin does so only on channel 0 so that
                // the counts match.
                driftA.advance();
                driftA.processFrame(x);
            },
            [&](int, int c, float x)
            {
                if (c == 0)
                    driftB.advance();
                return driftB.process(c, x);
            });

        // Both settings of the gate side-chain parameter are run.
        for (const bool gateSideChain : {false, true})
        {
            auto q = p;
            q[Param::gateJitterSC] = gateSideChain ? 1.0f : 0.0f;
            JitterEngine jitterA, jitterB;
            for (auto* j : {&jitterA, &jitterB})
            {
                j->prepare(rate);
                j->setup(q, 0.3f, 0.8f);
            }
            expectFrameMatchesChannels(
                "jitter" + at, [&](int, float(&x)[2]) { jitterA.processFrame(x); },
                [&](int, int c, float x) { return jitterB.processSample(c, x); });
        }
    }
}

TEST(FrameStep, NoiseFloorMatchesItsPerChannelSteps)
{
    for (int colour = 0; colour < NoiseEngine::numColours; ++colour)
    {
        auto p = busyParams();
        p[Param::noiseType] = static_cast<float>(colour);
        NoiseEngine a, b;
        for (auto* e : {&a, &b})
        {
            e->prepare(48000.0);
            e->setup(p);
        }
        const std::array<float, 2> gateGains{0.25f, 0.75f};
        for (int i = 0; i < kFrames; ++i)
        {
            // Every fourth 2000-frame block is silent, and the ramp alternates between 0 and 0.5
            // every 1000 frames.
            const float level = (i / 2000) % 4 == 3 ? 0.0f : 0.6f;
            const float ramp = (i / 1000) % 2 == 0 ? 0.0f : 0.5f;
            NoiseEngine::FloorSample frame[2];
            a.floorFrame(level, 0.9f, gateGains, ramp, frame);
            for (int c = 0; c < 2; ++c)
            {
                // The per-channel engine gets that channel's own gate gain. Both the noise and the
                // detector outputs are compared bit for bit.
                const auto s = b.floorSample(c, level, 0.9f, gateGains[static_cast<std::size_t>(c)], ramp);
                ASSERT_EQ(bits(frame[c].noise), bits(s.noise)) << "colour " << colour << ", frame " << i;
                ASSERT_EQ(bits(frame[c].detector), bits(s.detector)) << "colour " << colour << ", frame " << i;
            }
        }
    }
}
