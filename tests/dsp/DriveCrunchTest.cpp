/*
 * Checks a saturator that multiplies the input by a drive gain and passes it through tanh, with a
 * crunch amount that bends the curve asymmetrically. makeDrive turns decibels into the gain that
 * update takes. The tests check that at zero or tiny crunch the output is tanh of the driven
 * input, that with crunch the curve stays rising, bounded and zero at zero, that crunch adds a
 * second harmonic which grows with the amount, and, with SSE2, that the four-lane path matches the
 * per-sample one bit for bit.
 */
#include "dsp/DriveCrunch.h"

#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
DriveCrunch makeDrive(float driveDb, float crunch)
{
    DriveCrunch d;
    d.update(dsp::dbToGain(driveDb), crunch);
    return d;
}
} // namespace

TEST(DriveCrunch, WithoutCrunchItIsTanhOfTheDrivenInput)
{
    struct Case
    {
        float driveDb, crunch;
    };
    // Crunch values of 0.001 and 0.0005 are expected to give plain tanh too, so amounts this small
    // leave the curve unchanged.
    const Case cases[] = {{0, 0}, {0, 0.001f}, {12, 0}, {-12, 0.0005f}, {24, 0}};
    for (const auto& c : cases)
    {
        const auto d = makeDrive(c.driveDb, c.crunch);
        const float g = std::pow(10.0f, 0.05f * c.driveDb);
        for (float x = -2.0f; x <= 2.0f; x += 0.01f)
            ASSERT_FLOAT_EQ(d.process(x), std::tanh(x * g)) << c.driveDb << " dB, crunch " << c.crunch;
    }
}

TEST(DriveCrunch, CrunchStaysMonotonicAndKeepsSilenceSilent)
{
    for (float crunch : {0.2f, 0.45f, 0.46f, 0.8f, 1.0f})
    {
        const auto d = makeDrive(0.0f, crunch);
        EXPECT_NEAR(d.process(0.0f), 0.0f, 1e-6f) << crunch;
        // Starting from the value at -3, each step of 0.01 up to 3 must give a strictly larger
        // output, and its magnitude may pass 1 but not 1.2.
        float previous = d.process(-3.0f);
        for (float x = -2.99f; x <= 3.0f; x += 0.01f)
        {
            const float y = d.process(x);
            ASSERT_GT(y, previous) << "crunch " << crunch << " x " << x;
            ASSERT_LE(std::fabs(y), 1.2f) << crunch;
            previous = y;
        }
    }
}

TEST(DriveCrunch, CrunchAddsEvenHarmonicsThatGrowWithTheAmount)
{
    // Second harmonic of a half-scale sine relative to its fundamental, by a single-bin DFT.
    const auto secondHarmonicDb = [](float crunch)
    {
        const auto d = makeDrive(0.0f, crunch);
        // 64 samples a period over 50 whole periods puts the fundamental and its double exactly on
        // DFT bins, so neither leaks into the other's sum.
        constexpr int kPeriod = 64, kPeriods = 50;
        double re1 = 0, im1 = 0, re2 = 0, im2 = 0;
        for (int n = 0; n < kPeriod * kPeriods; ++n)
        {
            const double phase = 2.0 * M_PI * n / kPeriod;
            const double y = d.process(0.5f * static_cast<float>(std::sin(phase)));
            re1 += y * std::cos(phase);
            im1 += y * std::sin(phase);
            re2 += y * std::cos(2.0 * phase);
            im2 += y * std::sin(2.0 * phase);
        }
        // The tiny added term keeps the log finite when the second harmonic sums to exactly zero.
        return 10.0 * std::log10((re2 * re2 + im2 * im2) / (re1 * re1 + im1 * im1) + 1e-30);
    };
    // tanh is odd, so a sine through it yields only odd harmonics; the second must sit near the
    // rounding floor.
    EXPECT_LT(secondHarmonicDb(0.0f), -100.0); // tanh alone is odd-symmetric
    double previous = secondHarmonicDb(0.05f);
    EXPECT_GT(previous, -70.0);
    for (float crunch : {0.2f, 0.45f, 0.7f, 1.0f})
    {
        const double h2 = secondHarmonicDb(crunch);
        EXPECT_GT(h2, previous) << crunch;
        previous = h2;
    }
}

#if SORDEL_SSE2
// The block path saturates four samples at once: each lane must be bit for bit what the per-sample step gives, in
// every crunch region (none, asymmetric, biased) and for inputs at the edges of the tanh fit (0, signed zero,
// tiny, clamped, infinite, NaN).
TEST(DriveCrunch, FourLanesMatchThePerSampleStepBitForBit)
{
    const auto bitsOf = [](float v)
    {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const float special[] = {0.0f,
                             -0.0f,
                             1.0e-30f,
                             -3.0e-4f,
                             5.0e-4f,
                             7.9f,
                             -8.0f,
                             std::numeric_limits<float>::infinity(),
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN()};
    for (float driveDb : {-12.0f, 0.0f, 18.0f})
        for (float crunch : {0.0f, 0.3f, 0.45f, 0.7f, 1.0f})
        {
            const auto d = makeDrive(driveDb, crunch);
            std::vector<float> in(std::begin(special), std::end(special));
            for (float x = -3.0f; x <= 3.0f; x += 0.0137f)
                in.push_back(x);
            // Padding with 0.25 fills the last group of four so every sample runs through the lane
            // path.
            while (in.size() % 4 != 0)
                in.push_back(0.25f);
            for (std::size_t i = 0; i < in.size(); i += 4)
            {
                alignas(16) float out[4];
                _mm_store_ps(out, d.processLanes(dsp::Lanes4{_mm_loadu_ps(in.data() + i)}).v);
                for (std::size_t lane = 0; lane < 4; ++lane)
                {
                    const float expected = d.process(in[i + lane]);
                    // NaNs are compared by kind only, since their payload bits need not agree;
                    // every other value, signed zero included, must match bit for bit.
                    if (std::isnan(expected))
                        EXPECT_TRUE(std::isnan(out[lane])) << in[i + lane];
                    else
                        EXPECT_EQ(bitsOf(expected), bitsOf(out[lane]))
                            << in[i + lane] << " at " << driveDb << " dB, crunch " << crunch;
                }
            }
        }
}
#endif
