/*
 * Checks that each pitch engine's frame step, which runs one sample of one or two channels in
 * place, gives the same floats bit for bit as its per-channel sample step called for channel 0
 * then channel 1. Each test builds two identical engines or chains and feeds both the same
 * parameters, setups, resets and per-sample nextRatio calls, so that only the processing call
 * differs. After every sample it compares the output of every stage that ran. The sampler and
 * shifter take nextRatio once per sample before any channel is processed, and both sides keep that
 * order.
 */
#include "dsp/ModernPitchShifter.h"

#include "TestSignals.h"
#include "dsp/PitchMeasure.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

using namespace pitchtest;

namespace
{
// The three pitch engines in chain order, as the wet stages run them.
struct PitchChain
{
    SamplerPitchEngine sampler;
    ModernPitchShifter shifter;
    PitchCharacter character;
    // Glide records passed by reference to the sampler's and shifter's setup on every call; both
    // chains start them at -1, so their records stay identical from the first setup on.
    float lastSpeedGlideMs = -1.0f;
    float lastPitchGlideMs = -1.0f;

    // All three stages are prepared at the same rate, so the two chains built from one rate start
    // in the same state.
    explicit PitchChain(double rate)
    {
        sampler.prepare(rate);
        shifter.prepare(rate);
        character.prepare(rate);
    }

    void setup(const ParamValues& p, const BlockContext& ctx)
    {
        // The targets are computed once and shared, so every stage sees the same speed and pitch
        // targets for the block, in the order the wet stages run them.
        const auto targets = computeSpeedPitchTargets(p);
        sampler.setup(p, ctx, targets, lastSpeedGlideMs);
        shifter.setup(p, targets, lastPitchGlideMs);
        character.setup(p, targets);
    }

    // Resets every stage together; both chains are reset at the same block, so their states stay
    // in step.
    void reset()
    {
        sampler.reset();
        shifter.reset();
        character.reset();
    }
};

// memcmp compares the bit patterns, so +0 and -0 count as different, and two NaNs count as equal
// only when their bits match, unlike ==.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof(float)) == 0; }
} // namespace

// Each engine's frame step gives exactly the floats of its per-channel calls, channel 0 then channel 1, for
// stereo, mono and blocks alternating between the two (which leaves the channels' states apart), over a varied signal and random parameter changes (quality, stutter, glides, resets).
TEST(PitchFrameStep, MatchesPerChannelCallsBitForBit)
{
    constexpr double kRate = 48000.0;
    // A layout tag rather than a channel count: with it, each block picks one or two channels.
    constexpr int kAlternating = 0;
    for (const int layout : {2, 1, kAlternating})
    {
        SCOPED_TRACE(testing::Message() << layout << " channel(s) (0: alternating)");
        PitchChain perChannel(kRate), frame(kRate);
        ParamValues p = defaultParams();
        BlockContext ctx;
        ctx.sampleRate = kRate;
        std::uint32_t seed = 4711u;
        auto uniform = [&seed](float lo, float hi)
        {
            // A 32-bit linear congruential step; unsigned overflow wraps modulo 2^32, so the
            // sequence is the same on every run.
            seed = seed * 1664525u + 1013904223u;
            // The top 24 bits divided by 2^24 give a value in [0, 1); for example, seed >> 8 =
            // 8388608 maps to the midpoint of [lo, hi).
            return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        // Returns 1.0f or 0.0f, so the result can be stored directly in a switch parameter or
        // tested with > 0.
        auto chance = [&uniform](float probability) { return uniform(0.0f, 1.0f) < probability ? 1.0f : 0.0f; };
        // Channel 0 gets noise and channel 1 a 173 Hz sine, both 32768 samples long; the read
        // index wraps with & 0x7fff.
        const auto left = testsignal::noise(1 << 15, 0.8f, 3u);
        const auto right = testsignal::sine(173.0, kRate, 1 << 15, 0.9f);
        int sampleIndex = 0;
        for (int block = 0; block < 160; ++block)
        {
            // About one block in five holds speed and pitch at zero.
            const bool rest = chance(0.2f) > 0.0f; // speed and pitch at zero: the engines at rest
            p[Param::samplerSpeed] = rest ? 0.0f : uniform(-24.0f, 24.0f);
            p[Param::modernPitch] = rest ? 0.0f : uniform(-24.0f, 24.0f);
            p[Param::speedPitchLink] = chance(0.2f);
            p[Param::snap] = chance(0.3f);
            // Half the blocks glide for 0 ms, so target jumps land at once, while the other half
            // ramp for up to 300 ms.
            p[Param::speedGlide] = chance(0.5f) > 0.0f ? 0.0f : uniform(0.0f, 300.0f);
            p[Param::pitchGlide] = chance(0.5f) > 0.0f ? 0.0f : uniform(0.0f, 300.0f);
            p[Param::speedBlend] = uniform(0.0f, 100.0f);
            p[Param::pitchBlend] = uniform(0.0f, 100.0f);
            // The floor of [0, 2.99) gives quality mode 0, 1 or 2 with near-equal odds.
            p[Param::sliderQualityMode] = std::floor(uniform(0.0f, 2.99f));
            p[Param::stutterEnable] = chance(0.3f);
            p[Param::stutterSync] = chance(0.5f);
            p[Param::stutterRateMs] = uniform(5.0f, 400.0f);
            p[Param::recycleMode] = chance(0.5f);
            p[Param::recycleBlend] = uniform(0.0f, 100.0f);
            // Each of the five character amounts is zero one time in five, so some steps are
            // switched off while others are on.
            for (const Param a :
                 {Param::pitchBody, Param::antiThin, Param::pitchSmooth, Param::analogRecover, Param::transientHold})
                p[a] = chance(0.2f) > 0.0f ? 0.0f : uniform(0.0f, 100.0f);
            ctx.tempoBpm = uniform(40.0f, 200.0f);
            perChannel.setup(p, ctx);
            frame.setup(p, ctx);
            // Blocks 36, 73, 110, ... reset both chains mid-run, so the frame step must also match
            // from a cleared state.
            if (block % 37 == 36)
            {
                perChannel.reset();
                frame.reset();
            }
            // When alternating, even blocks run one channel and odd blocks two, so channel 1's
            // state advances only in the odd blocks and the channels' states drift apart.
            const int numChannels = layout == kAlternating ? 1 + block % 2 : layout;
            // Block lengths run from 1 to 2500 samples, so glides and splices cross block
            // boundaries at varied points.
            const int n = 1 + static_cast<int>(uniform(0.0f, 2500.0f));
            for (int i = 0; i < n; ++i, ++sampleIndex)
            {
                const auto idx = static_cast<size_t>(sampleIndex & 0x7fff);
                const float in[2] = {left[idx], right[idx]};
                // The outputs are indexed by stage (sampler, shifter, character) and then by
                // channel; each stage feeds the next per channel.
                float expected[3][2]{};
                perChannel.sampler.nextRatio();
                perChannel.shifter.nextRatio();
                for (int ch = 0; ch < numChannels; ++ch)
                {
                    const auto c = static_cast<size_t>(ch);
                    expected[0][c] = perChannel.sampler.processSample(ch, in[c]);
                    expected[1][c] = perChannel.shifter.processSample(ch, expected[0][c]);
                    expected[2][c] = perChannel.character.processSample(ch, expected[1][c]);
                }
                // In mono the second slot is zeroed and never compared; only channel 0 is checked.
                float x[2] = {in[0], numChannels > 1 ? in[1] : 0.0f};
                float got[3][2]{};
                frame.sampler.nextRatio();
                frame.shifter.nextRatio();
                // processFrame overwrites x in place, so x is copied after each stage to keep
                // every stage's output for the comparison.
                frame.sampler.processFrame(x, numChannels);
                std::memcpy(got[0], x, sizeof(x));
                frame.shifter.processFrame(x, numChannels);
                std::memcpy(got[1], x, sizeof(x));
                frame.character.processFrame(x, numChannels);
                std::memcpy(got[2], x, sizeof(x));
                // Only the channels that ran are compared, which is one in mono blocks.
                for (int stage = 0; stage < 3; ++stage)
                    for (int ch = 0; ch < numChannels; ++ch)
                        ASSERT_TRUE(sameBits(got[stage][ch], expected[stage][ch]))
                            << "stage " << stage << " channel " << ch << " block " << block << " sample " << i << ": "
                            << got[stage][ch] << " vs " << expected[stage][ch];
            }
        }
    }
}

// The character with one channel's envelopes ahead of the other's, so that one channel is active while the
// other is not as the shift fades in and out.
TEST(PitchFrameStep, CharacterMatchesWithOneChannelActive)
{
    constexpr double kRate = 48000.0;
    // Two bare characters, with no sampler or shifter in front, so the input goes straight into
    // the character's envelopes.
    PitchCharacter perChannel, frame;
    perChannel.prepare(kRate);
    frame.prepare(kRate);
    ParamValues p = defaultParams();
    const auto signal = testsignal::noise(1 << 14, 0.8f, 11u);
    int sampleIndex = 0;
    // (pitch, samples, channels): channel 0 alone ahead of channel 1 on the way up, then on the way down.
    const struct
    {
        float pitch;
        int samples;
        int numChannels;
    } phases[] = {{12.0f, 200, 1},   {12.0f, 3000, 2}, {0.0f, 12000, 2}, {-12.0f, 150, 1},
                  {-12.0f, 3000, 2}, {0.0f, 300, 1},   {0.0f, 12000, 2}};
    // The phases with one channel run only channel 0, leaving channel 1's envelope behind. For
    // example, after the first 200 samples at +12, channel 0 has faded in further than channel 1
    // when both run again.
    for (const auto& phase : phases)
    {
        p[Param::modernPitch] = phase.pitch;
        // With speed held at zero, only the pitch setting moves the character's targets.
        p[Param::samplerSpeed] = 0.0f;
        perChannel.setup(p, computeSpeedPitchTargets(p));
        frame.setup(p, computeSpeedPitchTargets(p));
        for (int i = 0; i < phase.samples; ++i, ++sampleIndex)
        {
            // Channel 1 reads the same noise 5000 samples later, so the two channels get different
            // input; & 0x3fff wraps at 16384.
            const float in[2] = {signal[static_cast<size_t>(sampleIndex & 0x3fff)],
                                 signal[static_cast<size_t>((sampleIndex + 5000) & 0x3fff)]};
            float x[2] = {in[0], in[1]};
            // The frame step runs first and overwrites x, so the per-channel calls that follow
            // take the saved inputs in in[].
            frame.processFrame(x, phase.numChannels);
            for (int ch = 0; ch < phase.numChannels; ++ch)
            {
                const float expected = perChannel.processSample(ch, in[ch]);
                ASSERT_TRUE(sameBits(x[ch], expected))
                    << "pitch " << phase.pitch << " sample " << i << " channel " << ch;
            }
        }
    }
}

// Settled states, held block after block as a preset holds them: the sampler's plain varispeed frames while the
// ring fills and after, the shifter's settled sweep and the character's still envelopes (all steps, or some)
// give exactly the floats of the per-channel calls.
TEST(PitchFrameStep, SettledStatesMatchPerChannelCalls)
{
    constexpr double kRate = 48000.0;
    constexpr int kBlock = 512;
    // Four held presets, each run for 320 blocks of 512 samples, which is about 3.4 s at 48 kHz.
    const struct
    {
        float speed, pitch;
        int quality;
        float character; // the five character amounts, or 0 for body and smooth alone
    } states[] = {{5.0f, -3.0f, 1, 40.0f}, {-12.0f, 12.0f, 2, 30.0f}, {12.0f, -12.0f, 0, 0.0f}, {-3.0f, 7.0f, 1, 0.0f}};
    const auto left = testsignal::noise(1 << 15, 0.8f, 5u);
    const auto right = testsignal::sine(311.0, kRate, 1 << 15, 0.7f);
    for (const auto& state : states)
    {
        SCOPED_TRACE(testing::Message() << "speed " << state.speed << " pitch " << state.pitch << " quality "
                                        << state.quality << " character " << state.character);
        PitchChain perChannel(kRate), frame(kRate);
        ParamValues p = defaultParams();
        p[Param::samplerSpeed] = state.speed;
        p[Param::modernPitch] = state.pitch;
        p[Param::sliderQualityMode] = static_cast<float>(state.quality);
        // Only these three amounts follow the row's value; body and smooth keep their defaults.
        for (const Param a : {Param::antiThin, Param::analogRecover, Param::transientHold})
            p[a] = state.character;
        BlockContext ctx;
        ctx.sampleRate = kRate;
        // Long enough for the envelopes to stand still and for the 3 s ring to fill.
        for (int block = 0, sampleIndex = 0; block < 320; ++block)
        {
            // Setup is repeated every block with unchanged parameters, as a host would call it, so
            // a setup that repeats the same values must leave settled state alone.
            perChannel.setup(p, ctx);
            frame.setup(p, ctx);
            for (int i = 0; i < kBlock; ++i, ++sampleIndex)
            {
                const auto idx = static_cast<size_t>(sampleIndex & 0x7fff);
                float x[2] = {left[idx], right[idx]};
                // The expected values start as copies of the input and then pass through the three
                // per-channel stages nested in chain order.
                float expected[2] = {left[idx], right[idx]};
                perChannel.sampler.nextRatio();
                perChannel.shifter.nextRatio();
                for (int ch = 0; ch < 2; ++ch)
                {
                    float& y = expected[ch];
                    y = perChannel.character.processSample(
                        ch, perChannel.shifter.processSample(ch, perChannel.sampler.processSample(ch, y)));
                }
                frame.sampler.nextRatio();
                frame.shifter.nextRatio();
                frame.sampler.processFrame(x, 2);
                frame.shifter.processFrame(x, 2);
                // All three frame steps run on the same two-float frame, so any difference in any
                // stage shows in the final comparison.
                frame.character.processFrame(x, 2);
                for (int ch = 0; ch < 2; ++ch)
                    ASSERT_TRUE(sameBits(x[ch], expected[ch])) << "block " << block << " sample " << i << " channel "
                                                               << ch << ": " << x[ch] << " vs " << expected[ch];
            }
        }
    }
}
