/*
 * Exercises a stereo widener that rescales the side of a stereo buffer while keeping its mid, with
 * the width taken from driftStereo and weighted by mix. Each test builds a widener, calls prepare
 * with a rate and then setup with parameters, and runs settle when the width has to reach its
 * target. process then works in place on a juce::AudioBuffer. Neutral settings must leave the
 * samples bit-identical, zero width must fold to a plain average, and the diffuser lengths must
 * track the rate.
 */
#include "dsp/StereoWidener.h"
#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace
{
// Block size for every buffer. settle pushes 8 of these, 4096 samples, which is about 85 ms at 48
// kHz and 43 ms at 96 kHz, both longer than the 20 ms ramp.
constexpr int kBlock = 512;

// Only mix and driftStereo are set; every other parameter keeps whatever a default ParamValues
// holds.
ParamValues widthParams(float mix, float stereo)
{
    ParamValues p;
    p[Param::mix] = mix;
    p[Param::driftStereo] = stereo;
    return p;
}

void fillNoise(juce::AudioBuffer<float>& buffer, std::uint32_t seed)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample(ch, i, 0.5f * dsp::nextRandom(seed));
}

// memcmp compares raw bits, so a -0.0 against a +0.0, or one differently rounded bit, counts as a
// change. The channel count and length come from a, so both buffers must share them.
bool bitEqual(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        if (std::memcmp(a.getReadPointer(ch), b.getReadPointer(ch), sizeof(float) * (size_t)a.getNumSamples()) != 0)
            return false;
    return true;
}

// Runs blocks of noise until the width ramp (20 ms) is over.
void settle(StereoWidener& widener, int numChannels)
{
    juce::AudioBuffer<float> buffer(numChannels, kBlock);
    for (int k = 0; k < 8; ++k)
    {
        // Each block gets a fresh seed, so the ramp runs on changing noise rather than on one
        // repeated block.
        fillNoise(buffer, 99u + (std::uint32_t)k);
        widener.process(buffer);
    }
}
} // namespace

TEST(StereoWidener, NeutralWidthLeavesTheBufferBitExact)
{
    struct Case
    {
        int channels;
        float mix, stereo;
    };
    // Width 50 on the 0 to 100 scale is the neutral point: by the gains in ShapesMidAndSide the
    // side is scaled by 2w, and w = 0.5 gives 1.
    const Case cases[] = {
        {2, 100.0f, 50.0f},                     // width 50
        {2, 0.0f, 0.0f},                        // no wet signal: neutral whatever the width
        {2, 0.0f, 100.0f},   {1, 100.0f, 0.0f}, // a mono buffer is never touched
        {1, 100.0f, 100.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.channels << " ch, mix " << c.mix << " width " << c.stereo);
        // Each case gets a fresh widener so no ramp or diffuser state carries over. No settle is
        // run, so the neutral width must hold from the very first block.
        StereoWidener widener;
        widener.prepare(44100.0);
        widener.setup(widthParams(c.mix, c.stereo));
        // Six blocks, each compared with its own copy, so a change in any later block also fails.
        for (int k = 0; k < 6; ++k)
        {
            juce::AudioBuffer<float> buffer(c.channels, kBlock);
            fillNoise(buffer, 7u + (std::uint32_t)k);
            juce::AudioBuffer<float> original(buffer);
            widener.process(buffer);
            EXPECT_TRUE(bitEqual(buffer, original)) << "block " << k;
        }
    }
}

TEST(StereoWidener, ReturnsToBitExactAfterRampingBackToNeutral)
{
    StereoWidener widener;
    widener.prepare(48000.0);
    // The width starts wide at 90 and the ramp is allowed to finish, then it returns to 50.
    // Bit-exactness after the second ramp shows the neutral path is taken again, not a gain that
    // is merely close to unity.
    widener.setup(widthParams(100.0f, 90.0f));
    settle(widener, 2);
    widener.setup(widthParams(100.0f, 50.0f));
    settle(widener, 2);
    juce::AudioBuffer<float> buffer(2, kBlock);
    fillNoise(buffer, 3u);
    juce::AudioBuffer<float> original(buffer);
    widener.process(buffer);
    EXPECT_TRUE(bitEqual(buffer, original));
}

TEST(StereoWidener, ShapesMidAndSide)
{
    // Expected gains once the width has settled: the mid is kept (x norm), the side scaled by 2w (x norm).
    struct Case
    {
        float mix, stereo;
        double midGain, sideGain;
    };
    // Worked: stereo 25 gives w = 0.25, so the side is 2 × 0.25 = 0.5. Mix 50 with stereo 0 halves
    // the move from 50 towards 0, landing at 25 and again 0.5. Stereo 100 gives 2 × 0.92 = 1.84
    // with the 0.92 norm.
    const Case cases[] = {
        {100.0f, 0.0f, 1.0, 0.0}, // mono
        {100.0f, 25.0f, 1.0, 0.5},
        {50.0f, 0.0f, 1.0, 0.5},      // the width follows the mix: 50 % mix halves the narrowing
        {100.0f, 100.0f, 0.92, 1.84}, // doubled side, both channels at 0.92
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "mix " << c.mix << " width " << c.stereo);
        StereoWidener widener;
        widener.prepare(44100.0);
        widener.setup(widthParams(c.mix, c.stereo));
        settle(widener, 2);
        widener.reset(); // clears the diffusers, keeps the width

        // Pure side: the diffused mid stays silent, so the side gain shows alone.
        juce::AudioBuffer<float> side(2, kBlock);
        std::uint32_t seed = 5u;
        // L = s and R = -s make the mid zero, so each output channel shows the side gain alone,
        // checked to 1e-6.
        for (int i = 0; i < kBlock; ++i)
        {
            const float s = 0.5f * dsp::nextRandom(seed);
            side.setSample(0, i, s);
            side.setSample(1, i, -s);
        }
        juce::AudioBuffer<float> in(side);
        widener.process(side);
        for (int i = 0; i < kBlock; ++i)
        {
            const double s = in.getSample(0, i);
            EXPECT_NEAR(side.getSample(0, i), c.sideGain * s, 1e-6);
            EXPECT_NEAR(side.getSample(1, i), -c.sideGain * s, 1e-6);
        }

        // Pure mid: the sum keeps the mid (x norm); only widening adds a side, made from the diffused mid.
        juce::AudioBuffer<float> mid(2, kBlock);
        fillNoise(mid, 11u);
        // Copying the left channel into the right makes a pure mid: L = R and no side at all.
        mid.copyFrom(1, 0, mid, 0, 0, kBlock);
        juce::AudioBuffer<float> midIn(mid);
        widener.process(mid);
        double sideEnergy = 0.0;
        for (int i = 0; i < kBlock; ++i)
        {
            const double l = mid.getSample(0, i), r = mid.getSample(1, i);
            // The average of L and R recovers the mid. It must equal the input scaled by midGain,
            // whatever side the widener adds.
            EXPECT_NEAR(0.5 * (l + r), c.midGain * midIn.getSample(0, i), 1e-6);
            sideEnergy += (l - r) * (l - r);
        }
        // Only the stereo 100 case lies above 50. At or below neutral the side must be exactly
        // zero, not merely small, so narrowing may add no diffused signal.
        if (c.stereo > 50.0f)
        {
            EXPECT_GT(sideEnergy, 1.0) << "widening adds the decorrelated mid to the side";
        }
        else
        {
            EXPECT_EQ(sideEnergy, 0.0);
        }
    }
}

TEST(StereoWidener, ZeroWidthFoldsToExactMono)
{
    StereoWidener widener;
    widener.prepare(96000.0);
    // Mix 100 with stereo 0 is full narrowing. Both channels must equal (L + R) × 0.5 computed in
    // float, and they are compared with EXPECT_EQ, not with a tolerance.
    widener.setup(widthParams(100.0f, 0.0f));
    settle(widener, 2);
    juce::AudioBuffer<float> buffer(2, kBlock);
    fillNoise(buffer, 21u);
    juce::AudioBuffer<float> in(buffer);
    widener.process(buffer);
    for (int i = 0; i < kBlock; ++i)
    {
        const float expected = (in.getSample(0, i) + in.getSample(1, i)) * 0.5f;
        EXPECT_EQ(buffer.getSample(0, i), expected);
        EXPECT_EQ(buffer.getSample(1, i), expected);
    }
}

TEST(StereoWidener, DiffuserLengthsFollowTheRate)
{
    struct Case
    {
        double rate;
        int lengths[3];
    };
    // Lengths scale with the rate: 142 at 44.1 kHz becomes 71 at 22.05 kHz and 155 at 48 kHz,
    // close to 142 × 48000 / 44100 ≈ 154.6.
    const Case cases[] = {{44100.0, {142, 277, 379}}, {48000.0, {155, 301, 413}}, {22050.0, {71, 138, 190}}};
    for (const auto& c : cases)
    {
        StereoWidener widener;
        // Only prepare is called, so the lengths must depend on the rate alone, before any setup.
        widener.prepare(c.rate);
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(widener.getDiffuserLength(k), c.lengths[k]) << c.rate << " Hz, diffuser " << k + 1;
    }
}
