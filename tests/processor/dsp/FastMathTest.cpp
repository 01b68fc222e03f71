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

// libmTanh reproduces glibc's tanhf: every float of a strided walk over all bit patterns (both signs, every
// exponent, the reduction's branch points in between) and the special values give the very same float.
TEST(LibmTanh, GivesTheFloatsOfStdTanh)
{
    const auto same = [](float a, float b)
    { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); };
    for (std::uint32_t bits = 0; bits < 0x7f800000u; bits += 997)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        for (const float v : {x, -x})
            ASSERT_TRUE(same(dsp::libmTanh(v), std::tanh(v))) << std::hexfloat << v;
    }
    constexpr float kInf = std::numeric_limits<float>::infinity();
    for (const float v : {0.0f, -0.0f, 1.0e-40f, 0.17328679f, 0.34657359f, 0.5f, 0.51986038f, 1.0f, 8.6643398f, 11.5f,
                          21.999998f, 22.0f, 1.0e30f, kInf, -kInf, std::numeric_limits<float>::quiet_NaN()})
        for (const float s : {v, -v, std::nextafter(v, kInf), std::nextafter(v, -kInf)})
            EXPECT_TRUE(same(dsp::libmTanh(s), std::tanh(s))) << std::hexfloat << s;
}
