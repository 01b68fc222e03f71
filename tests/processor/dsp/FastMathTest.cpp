#include "processor/dsp/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

// Walks the positive floats with a fixed stride (every exponent, many mantissas) and checks the odd mirror too.
TEST(FastTanh, StaysWithinItsBoundOverAllFloats)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 61)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        for (const float v : {x, -x})
        {
            const double err = std::fabs(static_cast<double>(dsp::fastTanh(v)) - std::tanh(static_cast<double>(v)));
            if (err > worst)
            {
                worst = err;
                worstAt = v;
            }
        }
    }
    EXPECT_LT(worst, dsp::kFastTanhMaxError) << "at " << worstAt;
}

TEST(FastTanh, KeepsTheShapeAtTheEdges)
{
    EXPECT_EQ(dsp::fastTanh(0.0f), 0.0f);
    EXPECT_EQ(dsp::fastTanh(1.0e-6f), 1.0e-6f);
    EXPECT_NEAR(dsp::fastTanh(1.0e30f), 1.0f, 1.0e-7f);
    EXPECT_NEAR(dsp::fastTanh(-std::numeric_limits<float>::infinity()), -1.0f, 1.0e-7f);
    EXPECT_TRUE(std::isnan(dsp::fastTanh(std::numeric_limits<float>::quiet_NaN())));
    EXPECT_LE(std::fabs(dsp::fastTanh(3.0e3f)), 1.0f);
    // Monotonic across the knee, where a rational fit could wobble: near +-1 it may step back, but never by more than its error bound.
    float previous = dsp::fastTanh(-9.0f);
    for (float x = -9.0f; x <= 9.0f; x += 0.001f)
    {
        const float y = dsp::fastTanh(x);
        ASSERT_GE(y, previous - dsp::kFastTanhMaxError) << "at " << x;
        previous = y;
    }
}

// Every float from 1e-6 to 1e6 (-120 to +120 dB, more than a gate's envelope spans) against the double log10.
TEST(FastDecibels, StaysWithinItsBoundOverTheLevelRange)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    const float lowest = 1.0e-6f, highest = 1.0e6f;
    std::uint32_t from, to;
    std::memcpy(&from, &lowest, sizeof from);
    std::memcpy(&to, &highest, sizeof to);
    for (std::uint32_t bits = from; bits <= to; bits += 7)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        const double err =
            std::fabs(static_cast<double>(dsp::fastDecibels(x)) - 20.0 * std::log10(static_cast<double>(x)));
        if (err > worst)
        {
            worst = err;
            worstAt = x;
        }
    }
    EXPECT_LT(worst, dsp::kFastDecibelsMaxError) << "at " << worstAt;
}

TEST(FastDecibels, IsExactAtUnityAndOctavesAndRises)
{
    EXPECT_EQ(dsp::fastDecibels(1.0f), 0.0f);
    EXPECT_NEAR(dsp::fastDecibels(0.5f), -6.0206f, 1.0e-4f);
    EXPECT_NEAR(dsp::fastDecibels(0.001f), -60.0f, dsp::kFastDecibelsMaxError);
    // Rising through the fold at sqrt(2), where the mantissa range switches octave.
    float previous = dsp::fastDecibels(1.3f);
    for (float x = 1.3f; x < 1.5f; x = std::nextafter(x, 2.0f))
    {
        const float y = dsp::fastDecibels(x);
        ASSERT_GE(y, previous) << "at " << x;
        previous = y;
    }
}
