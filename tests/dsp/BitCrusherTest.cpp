/*
 * Checks BitCrusher's two quantising modes: Hard, with uniform steps, and Warm, whose step
 * boundaries follow (256^t - 1) / 255 and so are finer near zero. Crushers built by makeCrusher
 * are probed with a fine ramp that collects the distinct output levels, or with seeded random
 * samples whose RMS error gives a noise floor in dB. applyCrushBits is tested as the path from a
 * fractional depth to a pair of crushers. It rounds the depth, records it in lastBits, and leaves
 * the crushers alone when the rounded depth is unchanged. The last tests require a prepared
 * crusher's table to reproduce the unprepared formula exactly, and Hard rounding to go half away
 * from zero.
 */
#include "dsp/BitCrusher.h"

#include "EngineTestAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <set>
#include <vector>

namespace
{
BitCrusher makeCrusher(int mode, int bits)
{
    BitCrusher c;
    c.setMode(static_cast<float>(mode));
    c.setBits(bits);
    return c;
}

// Distinct outputs of a fine ramp across (and beyond) the full scale.
std::set<float> outputLevels(const BitCrusher& c, int points)
{
    std::set<float> levels;
    for (int k = 0; k <= points; ++k)
        levels.insert(c.processSample(-1.5f + 3.0f * static_cast<float>(k) / static_cast<float>(points)));
    return levels;
}

// RMS quantisation error of uniform random samples within +-amplitude, in dB.
double errorDb(const BitCrusher& c, float amplitude)
{
    // A fixed seed gives every call the same 200000 samples, so the gap between two depths is not
    // noise of the draw.
    double sum = 0.0;
    constexpr int kSamples = 200000;
    std::uint32_t seed = 12345u;
    for (int n = 0; n < kSamples; ++n)
    {
        const float x = amplitude * dsp::nextRandom(seed);
        const double e = static_cast<double>(c.processSample(x)) - x;
        sum += e * e;
    }
    return 10.0 * std::log10(sum / kSamples);
}
} // namespace

TEST(BitCrusher, TwoBitsGiveTheExpectedOutputLevels)
{
    // With 2 bits there is one level between zero and full scale on each side. Warm places it at t
    // = 0.5, giving (16 - 1) / 255.
    const float warmStep = 15.0f / 255.0f; // (256^0.5 - 1) / 255
    struct Case
    {
        int mode;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {BitCrusher::kHard, {-1.0f, -0.5f, 0.0f, 0.5f, 1.0f}},
        {BitCrusher::kWarm, {-1.0f, -warmStep, 0.0f, warmStep, 1.0f}},
    };
    for (const auto& c : cases)
    {
        // 30000 points over 3 units are 1e-4 apart, far finer than any 2-bit step.
        const auto levels = outputLevels(makeCrusher(c.mode, 2), 30000);
        ASSERT_EQ(levels.size(), c.expected.size()) << "mode " << c.mode;
        auto it = levels.begin();
        for (float e : c.expected)
            EXPECT_NEAR(*it++, e, 1e-6f) << "mode " << c.mode;
    }
}

TEST(BitCrusher, OutputNeverLeavesFullScale)
{
    for (int mode : {BitCrusher::kHard, BitCrusher::kWarm})
        for (int bits : {2, 8, 16})
        {
            const auto c = makeCrusher(mode, bits);
            // Inputs just past and far past full scale must all come out with magnitude at most 1.
            for (float x : {-24.0f, -1.0001f, 1.0001f, 24.0f})
                EXPECT_LE(std::fabs(c.processSample(x)), 1.0f);
        }
}

TEST(BitCrusher, FractionalDepthsRoundToWholeBits)
{
    struct Case
    {
        float depth;
        int bits;
    };
    // Depths round half up: 12.5 gives 13 and 3.49 gives 3, while 1.3 ends at 2.
    const Case cases[] = {{12.4f, 12}, {12.5f, 13}, {2.0f, 2}, {1.3f, 2}, {3.49f, 3}, {15.5f, 16}, {16.0f, 16}};
    for (const auto& c : cases)
    {
        std::array<BitCrusher, 2> crushers;
        for (auto& cr : crushers)
            cr.setMode(1.0f);
        int lastBits = -1;
        applyCrushBits(crushers, lastBits, c.depth);
        EXPECT_EQ(lastBits, c.bits) << "depth " << c.depth;
        // Hard mode has 2^(bits - 1) steps per unit: 2^bits + 1 levels from -1 to 1.
        const size_t expectedLevels = (size_t{1} << c.bits) + 1;
        // 400000 points are 7.5e-6 apart, below the 16-bit step of 1/32768, so no level is
        // skipped.
        for (const auto& cr : crushers)
            EXPECT_EQ(outputLevels(cr, 400000).size(), expectedLevels) << "depth " << c.depth;
    }
}

TEST(BitCrusher, UnchangedBitsLeaveTheCrushersAlone)
{
    std::array<BitCrusher, 2> crushers;
    int lastBits = 12;
    applyCrushBits(crushers, lastBits, 4.2f); // different: applied
    // 4.2 rounds to 4 bits, and levels() reports 2^(4 - 1) = 8.
    EXPECT_EQ(BitCrusherTestAccess{crushers[1]}.levels(), 8.0f);
    crushers[1].setBits(10);
    applyCrushBits(crushers, lastBits, 3.8f); // still 4 bits: nothing to apply
    // 3.8 also rounds to 4, equal to lastBits, so the manually set 10 bits (2^9 = 512) remain.
    EXPECT_EQ(BitCrusherTestAccess{crushers[1]}.levels(), 512.0f);
}

TEST(BitCrusher, NoiseFloorFallsAboutSixDecibelsPerBit)
{
    struct Case
    {
        int mode;
        float amplitude;
        int fromBits, toBits;
    };
    const Case cases[] = {
        {BitCrusher::kHard, 0.9f, 4, 12},
        {BitCrusher::kWarm, 0.9f, 6, 14},
        {BitCrusher::kWarm, 0.1f, 6, 14},
    };
    for (const auto& c : cases)
        for (int bits = c.fromBits; bits < c.toBits; ++bits)
        {
            // Each extra bit halves the step, lowering the error power by 20·log10(2), about 6.02
            // dB. The tolerance of 0.6 allows for the random draw and for Warm's uneven steps.
            const double drop =
                errorDb(makeCrusher(c.mode, bits), c.amplitude) - errorDb(makeCrusher(c.mode, bits + 1), c.amplitude);
            EXPECT_NEAR(drop, 6.02, 0.6) << "mode " << c.mode << " bits " << bits;
        }
}

TEST(BitCrusher, WarmModeIsFinerForQuietSignals)
{
    // At 8 bits a quiet sine loses far less to Warm's mu-law steps than to Hard's uniform ones.
    const double warm = errorDb(makeCrusher(BitCrusher::kWarm, 8), 0.02f);
    const double hard = errorDb(makeCrusher(BitCrusher::kHard, 8), 0.02f);
    EXPECT_LT(warm, hard - 15.0);
}

// The prepared crusher looks Warm's expansion up in a table; it must give the very samples that the
// direct formula of an unprepared crusher gives, at every depth.
TEST(BitCrusher, TabulatedWarmExpansionEqualsTheFormulaAtEveryDepth)
{
    BitCrusher tabulated;
    // After prepare the crusher works from its table; the unprepared crushers built per depth use
    // the formula.
    tabulated.prepare();
    for (int bits = BitCrusher::kMinBits; bits <= BitCrusher::kMaxBits; ++bits)
    {
        SCOPED_TRACE(bits);
        const BitCrusher direct = makeCrusher(BitCrusher::kWarm, bits);
        tabulated.setMode(static_cast<float>(BitCrusher::kWarm));
        tabulated.setBits(bits);
        constexpr int kPoints = 60000;
        for (int k = 0; k <= kPoints; ++k)
        {
            const float x = -1.2f + 2.4f * static_cast<float>(k) / static_cast<float>(kPoints);
            const float expected = direct.processSample(x);
            const float got = tabulated.processSample(x);
            // Sign bits are compared first, because == treats -0 and +0 as equal.
            ASSERT_EQ(std::signbit(got), std::signbit(expected)) << x;
            ASSERT_EQ(got, expected) << x;
        }
        for (const float x : {0.0f, -0.0f, 1e-9f, -1e-9f, 1.0f, -1.0f})
            ASSERT_EQ(tabulated.processSample(x), direct.processSample(x)) << x;
        // Every exponent of the magnitude, tiny ones included, on a strided walk over the bit patterns.
        for (std::uint32_t pattern = 0; pattern <= 0x3f800000u; pattern += 65537u)
        {
            // Reinterprets the bit pattern as a float. Each exponent spans 2^23 patterns, so a
            // stride of 65537 visits every exponent about 128 times.
            float x;
            std::memcpy(&x, &pattern, sizeof x);
            for (const float s : {x, -x})
                ASSERT_EQ(tabulated.processSample(s), direct.processSample(s)) << s;
        }
        // A few ulps either side of every step boundary, where the step index is decided.
        const int count = 1 << (bits - 1);
        for (int k = 1; k <= count; ++k)
        {
            // Step k begins where t crosses (k - 0.5) / count; with 2 bits, step 1 begins at t =
            // 0.25. x starts at that boundary, moves 3 ulps toward zero, then walks 7 values
            // upward across it.
            const double t = (k - 0.5) / count;
            float x = static_cast<float>((std::pow(256.0, t) - 1.0) / 255.0);
            for (int ulp = 0; ulp < 3; ++ulp)
                x = std::nextafter(x, 0.0f);
            for (int ulp = 0; ulp < 7; ++ulp, x = std::nextafter(x, 2.0f))
                for (const float s : {x, -x})
                    ASSERT_EQ(tabulated.processSample(s), direct.processSample(s)) << s << " step " << k;
        }
    }
}

TEST(BitCrusher, HardRoundingIsHalfAwayFromZero)
{
    const BitCrusher c = makeCrusher(BitCrusher::kHard, 3); // 4 steps per unit
    struct Case
    {
        float in, out;
    };
    // 0.125 is half of the 0.25 step and rounds up to 0.25, while one ulp below rounds to 0.
    // 0.62500006 is just over 2.5 steps, giving 0.75, and 0.6 is 2.4 steps, giving 0.5.
    const Case cases[] = {{0.125f, 0.25f},       {-0.125f, -0.25f}, {0.12499999f, 0.0f},
                          {-0.12499999f, -0.0f}, {0.375f, 0.5f},    {0.6f, 0.5f},
                          {1.0f, 1.0f},          {-1.0f, -1.0f},    {0.62500006f, 0.75f}};
    for (const auto& c2 : cases)
        EXPECT_EQ(c.processSample(c2.in), c2.out) << c2.in;
    // NaN passes through as NaN instead of being clamped.
    EXPECT_TRUE(std::isnan(c.processSample(std::numeric_limits<float>::quiet_NaN())));
}
