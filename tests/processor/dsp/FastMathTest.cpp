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

// Every float phase from 0 up to 1 in a fine stride, against the double cosine of the same phase.
TEST(FastCosTwoPi, StaysWithinItsBoundOverTheTurn)
{
    double worst = 0.0;
    float worstAt = 0.0f;
    for (float phase = 0.0f; phase < 1.0f; phase = std::nextafter(phase + 1.0e-6f, 2.0f))
    {
        const double exact = std::cos(2.0 * 3.14159265358979323846 * static_cast<double>(phase));
        const double err = std::fabs(static_cast<double>(dsp::fastCosTwoPi(phase)) - exact);
        if (err > worst)
        {
            worst = err;
            worstAt = phase;
        }
    }
    EXPECT_LT(worst, dsp::kFastCosTwoPiMaxError) << "at " << worstAt;
    EXPECT_EQ(dsp::fastCosTwoPi(0.0f), 1.0f);
    EXPECT_EQ(dsp::fastCosTwoPi(0.5f), -1.0f);
    EXPECT_NEAR(dsp::fastCosTwoPi(0.25f), 0.0f, dsp::kFastCosTwoPiMaxError);
    EXPECT_NEAR(dsp::fastCosTwoPi(std::nextafter(1.0f, 0.0f)), 1.0f, dsp::kFastCosTwoPiMaxError);
}

// The pair form is the scalar function lane by lane, bit for bit: both signs over the strided floats, the
// infinities and a NaN, in either lane.
TEST(FastTanhPair, MatchesTheScalarFunctionBitForBit)
{
    const auto same = [](float a, float b)
    {
        std::uint32_t ua, ub;
        std::memcpy(&ua, &a, sizeof ua);
        std::memcpy(&ub, &b, sizeof ub);
        return ua == ub;
    };
    const auto check = [&](float a, float b)
    {
        float pair[2] = {a, b};
        dsp::fastTanhPair(pair);
        const float ya = dsp::fastTanh(a);
        const float yb = dsp::fastTanh(b);
        return (same(pair[0], ya) || (std::isnan(pair[0]) && std::isnan(ya))) &&
               (same(pair[1], yb) || (std::isnan(pair[1]) && std::isnan(yb)));
    };
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 4099)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        ASSERT_TRUE(check(x, -x)) << "at " << x;
        ASSERT_TRUE(check(-x, 0.5f * x)) << "at " << x;
    }
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(check(inf, -inf));
    EXPECT_TRUE(check(nan, 0.25f));
    EXPECT_TRUE(check(-0.0f, nan));
}
