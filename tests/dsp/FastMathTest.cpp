#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

namespace
{
struct WorstError
{
    double error = 0.0;
    float at = 0.0f;
    void note(double e, float x)
    {
        if (e > error)
        {
            error = e;
            at = x;
        }
    }
};

// Walks the floats from lowest to highest (both positive) in steps of stride bit patterns.
template <typename Check>
WorstError walkFloats(float lowest, float highest, std::uint32_t stride, Check check)
{
    WorstError worst;
    std::uint32_t from, to;
    std::memcpy(&from, &lowest, sizeof from);
    std::memcpy(&to, &highest, sizeof to);
    for (std::uint32_t bits = from; bits <= to && bits >= from; bits += stride)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        check(x, worst);
    }
    return worst;
}

#if SORDEL_SSE2
// y is fastTanh(x) bit for bit, or a NaN where that is one (for the lane forms' tests).
bool isScalarTanh(float x, float y)
{
    const float expected = dsp::fastTanh(x);
    return std::isnan(expected) ? std::isnan(y) : std::memcmp(&y, &expected, sizeof(float)) == 0;
}
#endif
} // namespace

// Walks the positive floats with a fixed stride (every exponent, many mantissas) and checks the odd mirror too.
TEST(FastTanh, StaysWithinItsBoundOverAllFloats)
{
    const auto worst = walkFloats(
        0.0f, std::numeric_limits<float>::max(), 61,
        [](float x, WorstError& w)
        {
            for (const float v : {x, -x})
                w.note(std::fabs(static_cast<double>(dsp::fastTanh(v)) - std::tanh(static_cast<double>(v))), v);
        });
    EXPECT_LT(worst.error, dsp::kFastTanhMaxError) << "at " << worst.at;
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

// Every float from 1e-6 to 1e6 (-120 to +120 dB, more than a gate's envelope spans) against the double log10.
TEST(FastDecibels, StaysWithinItsBoundOverTheLevelRange)
{
    const auto worst = walkFloats(
        1.0e-6f, 1.0e6f, 7,
        [](float x, WorstError& w) {
            w.note(std::fabs(static_cast<double>(dsp::fastDecibels(x)) - 20.0 * std::log10(static_cast<double>(x))), x);
        });
    EXPECT_LT(worst.error, dsp::kFastDecibelsMaxError) << "at " << worst.at;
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

#if SORDEL_SSE2
TEST(FastTanhLanes, GivesFastTanhBitForBitOnEveryLane)
{
    // Every 97th float pattern (both signs, NaNs and infinities included), four lanes at a time.
    std::uint32_t bits = 0;
    for (std::uint64_t n = 0; n <= 0xffffffffull; n += 97ull * 4ull)
    {
        float in[4], out[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            bits = static_cast<std::uint32_t>(n + 97ull * static_cast<std::uint64_t>(lane));
            std::memcpy(&in[lane], &bits, sizeof(float));
        }
        _mm_storeu_ps(out, dsp::fastTanhLanes(_mm_loadu_ps(in)));
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_TRUE(isScalarTanh(in[lane], out[lane])) << in[lane];
    }
}
#endif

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

// The floats from the smallest normal to the limit (0 to about 0.48 of a filter's rate as pi fc / rate) in a wide
// stride, and every float around the reflection at pi/4 (where the worst case lies), against the double tangent.
TEST(FastTan, StaysWithinItsRelativeBoundUpToItsLimit)
{
    const auto relative = [](float x, WorstError& w)
    {
        const double exact = std::tan(static_cast<double>(x));
        w.note(std::fabs(static_cast<double>(dsp::fastTan(x)) - exact) / exact, x);
    };
    for (const auto& worst : {walkFloats(std::numeric_limits<float>::min(), dsp::kFastTanLimit, 101, relative),
                              walkFloats(0.7f, 0.9f, 1, relative)})
        EXPECT_LT(worst.error, dsp::kFastTanMaxRelativeError) << "at " << worst.at;
    EXPECT_EQ(dsp::fastTan(0.0f), 0.0f);
}

// The floats of the whole argument range in a fine stride (every exponent), both signs, against the double sine
// of the same float; and the lane form gives the scalar result bit for bit on each lane.
TEST(FastSin, StaysWithinItsBoundAndTheLanesMatchTheScalar)
{
    const auto worst = walkFloats(
        0.0f, dsp::kFastSinMaxArgument, 61,
        [](float x, WorstError& w)
        {
            for (const float v : {x, -x})
                w.note(std::fabs(static_cast<double>(dsp::fastSin(v)) - std::sin(static_cast<double>(v))), v);
        });
    EXPECT_LT(worst.error, dsp::kFastSinMaxError) << "at " << worst.at;
    EXPECT_EQ(dsp::fastSin(0.0f), 0.0f);
#if SORDEL_SSE2
    for (float x = -dsp::kFastSinMaxArgument; x < dsp::kFastSinMaxArgument; x += 0.0137f)
    {
        alignas(16) float in[4] = {x, -0.5f * x, 0.01f * x, x + 0.00613f}, out[4];
        _mm_store_ps(out, dsp::fastSinLanes(_mm_load_ps(in)));
        for (int lane = 0; lane < 4; ++lane)
        {
            const float expected = dsp::fastSin(in[lane]);
            ASSERT_EQ(std::memcmp(&out[lane], &expected, sizeof(float)), 0) << in[lane];
        }
    }
#endif
    float pair[2] = {-0.0f, 3.14159274f};
    dsp::fastSinPair(pair);
    const float signedZero = dsp::fastSin(-0.0f);
    EXPECT_EQ(std::memcmp(&pair[0], &signedZero, sizeof(float)), 0);
    EXPECT_EQ(pair[1], dsp::fastSin(3.14159274f));
}

#if SORDEL_SSE2
// The lane forms of the fast decibels (four lanes, and the low pair) give the scalar result bit for bit over the
// positive normal floats.
TEST(FastDecibelsLanes, GivesFastDecibelsBitForBitOnEveryLane)
{
    const auto worst =
        walkFloats(std::numeric_limits<float>::min(), std::numeric_limits<float>::max(), 4 * 301,
                   [](float x, WorstError& w)
                   {
                       alignas(16) float in[4] = {x, std::nextafter(x, 0.0f), 0.75f * x, std::fmax(x * 1.41421356f, x)},
                                         out[4], pair[4];
                       _mm_store_ps(out, dsp::fastDecibelsLanes(_mm_load_ps(in)));
                       _mm_store_ps(pair, dsp::fastDecibelsPair(_mm_load_ps(in)));
                       for (int lane = 0; lane < 4; ++lane)
                       {
                           const float expected = dsp::fastDecibels(in[lane]);
                           if (std::memcmp(&out[lane], &expected, sizeof(float)) != 0 ||
                               (lane < 2 && std::memcmp(&pair[lane], &expected, sizeof(float)) != 0))
                               w.note(1.0, in[lane]);
                       }
                   });
    EXPECT_EQ(worst.error, 0.0) << "differs at " << worst.at;
}
#endif

#if SORDEL_SSE2
// The pair form of the low two lanes against the scalar function, bit for bit: every 193rd float pattern (both
// signs, NaNs and infinities) in either low lane, against a partner that is linear, clamped or in the fit, and
// with the upper lanes holding anything.
TEST(FastTanhPairLanes, GivesFastTanhBitForBitInTheLowLanes)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float partners[] = {0.0f, -1e-4f, 0.37f, -3.1f, 12.0f, inf};
    const float upper[][2] = {{0.0f, 0.0f}, {nan, 5.0f}, {-inf, 1e-30f}};
    std::size_t n = 0;
    for (std::uint64_t b = 0; b <= 0xffffffffull; b += 193ull, ++n)
    {
        const auto bits = static_cast<std::uint32_t>(b);
        float v;
        std::memcpy(&v, &bits, sizeof v);
        const float partner = partners[n % std::size(partners)];
        const float* hi = upper[n % std::size(upper)];
        const bool first = (n / 7) % 2 == 0;
        alignas(16) float in[4] = {first ? v : partner, first ? partner : v, hi[0], hi[1]};
        alignas(16) float out[4];
        _mm_store_ps(out, dsp::fastTanhPairLanes(_mm_load_ps(in)));
        for (int lane = 0; lane < 2; ++lane)
            ASSERT_TRUE(isScalarTanh(in[lane], out[lane])) << in[lane] << " lane " << lane;
    }
}
#endif
