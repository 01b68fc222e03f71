#include "dsp/Lanes.h"
#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The lane types stand in for plain float code: a step written over them must give, lane by lane, the bits the
// scalar operations give, for the values where SSE's instructions and C++'s operators part ways (signed zeros,
// NaNs, infinities, subnormals) as much as for ordinary ones. The table holds odd mantissas and seeded random bit
// patterns as well: a lane operation whose mask or constant is off by one low bit changes only values whose low
// mantissa bits are set, and a table of round numbers would not see it.
namespace
{
std::uint32_t bitsOf(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

float floatOf(std::uint32_t bits)
{
    float x;
    std::memcpy(&x, &bits, sizeof x);
    return x;
}

// Whether the operation's result on a NaN is pinned down bit for bit: an operation that passes one of its operands
// (a selection, min and max, abs and the clamp) must give that NaN as it is; arithmetic makes a NaN whose sign and
// payload are not, so its table holds no NaN and any NaN it makes (from infinities and zeros) counts as equal.
enum class NaNs
{
    exact,
    none
};

// The signs, zeros, subnormals, edges of the exponent range and odd mantissas, then 64 seeded random bit patterns:
// 40 over all the finite floats, 12 subnormals and, for NaNs::exact, 12 quiet NaNs of either sign with random
// payloads (never signalling ones: copying one through a scalar register may quiet it).
std::vector<float> laneTable(NaNs nans)
{
    const float kInf = std::numeric_limits<float>::infinity();
    std::vector<float> values = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.5f, 1e-40f, -1e-40f, 3e38f, -3e38f, kInf, -kInf};
    const std::uint32_t oddPatterns[] = {
        0x3f800001u,              // 1 + one unit in the last place
        0xbf800001u, 0x3eaaaaabu, // 1/3
        0xc0490fdbu,              // -pi
        0x00000001u,              // the least subnormal
        0x80000001u, 0x007fffffu, // the greatest subnormal
        0x807fffffu, 0x00800001u, // just above the least normal
        0x80800001u, 0x7f7fffffu, // the greatest finite float
        0xff7fffffu, 0x41c00001u, // just above the stage limit, 24
        0xc1bfffffu,              // just inside -24
        0x3f7fffffu,              // just below 1
        0x0c000003u,              // a small exponent
        0x72800005u,              // a large one
    };
    for (const std::uint32_t bits : oddPatterns)
        values.push_back(floatOf(bits));
    std::mt19937 random(20240611u);
    std::uniform_int_distribution<std::uint32_t> any;
    for (int added = 0; added < 40;)
    {
        const float x = floatOf(any(random));
        if (std::isfinite(x))
        {
            values.push_back(x);
            ++added;
        }
    }
    for (int i = 0; i < 12; ++i)
        values.push_back(floatOf((any(random) & 0x807fffffu) | (i == 0 ? 1u : 0u)));
    if (nans == NaNs::exact)
    {
        values.push_back(std::numeric_limits<float>::quiet_NaN());
        for (int i = 0; i < 12; ++i)
            values.push_back(floatOf((any(random) & 0x803fffffu) | 0x7fc00000u));
    }
    return values;
}

// The same bits, or (for NaNs::none) both NaN.
bool same(float expected, float actual, NaNs nans)
{
    return bitsOf(expected) == bitsOf(actual) || (nans == NaNs::none && std::isnan(expected) && std::isnan(actual));
}

std::string describe(float x)
{
    std::ostringstream text;
    text << x << " (0x" << std::hex << bitsOf(x) << ")";
    return text.str();
}

// Each operation once over Lanes1 and once in each lane of Lanes2 (the two lanes holding different pairs), against
// the scalar expression, for every pair of the table; reports how many results differ and the first few.
template <class Scalar, class One, class Two>
void checkEveryPair(const char* name, NaNs nans, Scalar scalar, One one, Two two)
{
    const std::vector<float> values = laneTable(nans);
    int wrong = 0;
    std::ostringstream first;
    const auto check = [&](float expected, float actual, float a, float b, const char* where)
    {
        if (same(expected, actual, nans))
            return;
        if (++wrong <= 4)
            first << "\n  " << where << " of " << describe(a) << ", " << describe(b) << ": expected "
                  << describe(expected) << ", got " << describe(actual);
    };
    for (const float a : values)
        for (const float b : values)
        {
            const float expected = scalar(a, b);
            check(expected, one(dsp::Lanes1{a}, dsp::Lanes1{b}).v, a, b, "one lane");
            // The pair (a, b) in lane 0 and (b, a) in lane 1.
            const dsp::Lanes2 r = two(dsp::Lanes2::of(a, b), dsp::Lanes2::of(b, a));
            check(expected, r.lane0(), a, b, "lane 0");
            check(scalar(b, a), r.lane1(), b, a, "lane 1");
        }
    EXPECT_EQ(wrong, 0) << name << ":" << first.str();
}
} // namespace

TEST(Lanes, TheTableReachesEveryKindOfFloat)
{
    const std::vector<float> values = laneTable(NaNs::exact);
    const auto count = [&](auto holds) { return std::count_if(values.begin(), values.end(), holds); };
    EXPECT_GE(count([](float x) { return (bitsOf(x) & 1u) != 0u; }), 40);
    EXPECT_GE(count([](float x) { return std::fpclassify(x) == FP_SUBNORMAL; }), 14);
    EXPECT_GE(count([](float x) { return std::isnormal(x) && std::fabs(x) > 1e30f; }), 6);
    EXPECT_GE(count([](float x) { return std::isnormal(x) && std::fabs(x) < 1e-30f; }), 6);
    EXPECT_GE(count([](float x) { return std::signbit(x) && x == 0.0f; }), 1);
    EXPECT_EQ(count([](float x) { return std::isnan(x); }), 13);
    const std::vector<float> arithmetic = laneTable(NaNs::none);
    EXPECT_EQ(std::count_if(arithmetic.begin(), arithmetic.end(), [](float x) { return std::isnan(x); }), 0);
    EXPECT_EQ(arithmetic.size() + 13, values.size());
}

TEST(Lanes, MinAndMaxAreStdMinAndStdMaxOfEachLane)
{
    checkEveryPair(
        "min", NaNs::exact, [](float a, float b) { return std::min(a, b); }, [](auto a, auto b) { return min(a, b); },
        [](auto a, auto b) { return min(a, b); });
    checkEveryPair(
        "max", NaNs::exact, [](float a, float b) { return std::max(a, b); }, [](auto a, auto b) { return max(a, b); },
        [](auto a, auto b) { return max(a, b); });
}

TEST(Lanes, ComparisonsSelectAsTheScalarConditionalDoes)
{
    // a OP b ? a : b, and a OP b ? a : 0, for each comparison.
    const auto pick = [](const char* name, auto compare)
    {
        checkEveryPair(
            name, NaNs::exact, [compare](float a, float b) { return compare(a, b) ? a : b; },
            [compare](auto a, auto b) { return select(compare(a, b), a, b); },
            [compare](auto a, auto b) { return select(compare(a, b), a, b); });
        checkEveryPair(
            name, NaNs::exact, [compare](float a, float b) { return compare(a, b) ? a : 0.0f; },
            [compare](auto a, auto b) { return selectOrZero(compare(a, b), a); },
            [compare](auto a, auto b) { return selectOrZero(compare(a, b), a); });
    };
    pick("<", [](auto a, auto b) { return a < b; });
    pick("<=", [](auto a, auto b) { return a <= b; });
    pick(">", [](auto a, auto b) { return a > b; });
    pick(">=", [](auto a, auto b) { return a >= b; });
}

TEST(Lanes, ArithmeticIsTheFloatOperations)
{
    checkEveryPair(
        "+", NaNs::none, [](float a, float b) { return a + b; }, [](auto a, auto b) { return a + b; },
        [](auto a, auto b) { return a + b; });
    checkEveryPair(
        "-", NaNs::none, [](float a, float b) { return a - b; }, [](auto a, auto b) { return a - b; },
        [](auto a, auto b) { return a - b; });
    checkEveryPair(
        "*", NaNs::none, [](float a, float b) { return a * b; }, [](auto a, auto b) { return a * b; },
        [](auto a, auto b) { return a * b; });
    checkEveryPair(
        "/", NaNs::none, [](float a, float b) { return a / b; }, [](auto a, auto b) { return a / b; },
        [](auto a, auto b) { return a / b; });
}

TEST(Lanes, AbsAndClampPassTheirOperandsBits)
{
    checkEveryPair(
        "abs", NaNs::exact, [](float a, float) { return std::fabs(a); }, [](auto a, auto) { return a.abs(); },
        [](auto a, auto) { return a.abs(); });
    // Bounds from the table's own kinds of value: round, odd mantissa, subnormal.
    const float bounds[][2] = {{-1.0f, 0.5f}, {floatOf(0xbf800001u), floatOf(0x3eaaaaabu)}, {-1e-40f, 1e-40f}};
    for (const auto& [lo, hi] : bounds)
        checkEveryPair(
            "clamp", NaNs::exact, [lo = lo, hi = hi](float a, float) { return dsp::clampf(a, lo, hi); },
            [lo = lo, hi = hi](auto a, auto) { return a.clamp(lo, hi); },
            [lo = lo, hi = hi](auto a, auto) { return a.clamp(lo, hi); });
}

TEST(Lanes, BlendFromDryIsItsScalarFormula)
{
    checkEveryPair(
        "blendFromDry", NaNs::none, [](float a, float b) { return a + ((a * 0.3f + b * 0.7f) - a) * 0.6f; },
        [](auto a, auto b)
        {
            using V = decltype(a);
            return dsp::blendFromDry(a, b, V::both(0.3f), V::both(0.7f), V::both(0.6f));
        },
        [](auto a, auto b)
        {
            using V = decltype(a);
            return dsp::blendFromDry(a, b, V::both(0.3f), V::both(0.7f), V::both(0.6f));
        });
}

TEST(Lanes, MasksTellWhetherEveryLaneOrNoneHolds)
{
    const std::vector<float> values = laneTable(NaNs::exact);
    for (const float a : values)
        for (const float b : values)
        {
            const dsp::Lanes2::Mask below = dsp::Lanes2::of(a, b) < dsp::Lanes2::both(0.5f);
            const dsp::Lanes2::Mask above = dsp::Lanes2::of(a, b) > dsp::Lanes2::both(0.5f);
            ASSERT_EQ(below.all(), a < 0.5f && b < 0.5f) << a << ", " << b;
            ASSERT_EQ(below.none(), !(a < 0.5f) && !(b < 0.5f)) << a << ", " << b;
            ASSERT_EQ((below | above).all(), (a < 0.5f || a > 0.5f) && (b < 0.5f || b > 0.5f)) << a << ", " << b;
            ASSERT_EQ((below & above).none(), true) << a << ", " << b;
            const dsp::Lanes1::Mask one = dsp::Lanes1{a} < dsp::Lanes1{b};
            ASSERT_EQ(one.all(), a < b) << a << ", " << b;
            ASSERT_EQ(one.none(), !(a < b)) << a << ", " << b;
        }
}

// The frame sanitiser against dsp::sanitise of each value: the values pass, clamp or become 0 alike, and each
// non-finite value is counted once, also just inside and just outside the stage limit.
TEST(Lanes, SanitisedFramesAreTheScalarSanitiser)
{
    std::vector<float> values = laneTable(NaNs::exact);
    for (const float edge : {dsp::kStageLimit, -dsp::kStageLimit})
        for (const float toward : {0.0f, 2.0f * edge})
            values.push_back(std::nextafter(edge, toward));
    int wrong = 0;
    std::ostringstream first;
    for (const float a : values)
        for (const float b : values)
        {
            std::atomic<int> framed{0}, scalar{0};
            float x[2] = {a, b};
            dsp::sanitiseFrame(x, 2, framed);
            const float expected[2] = {dsp::sanitise(a, scalar), dsp::sanitise(b, scalar)};
            for (int c = 0; c < 2; ++c)
                if (bitsOf(x[c]) != bitsOf(expected[c]) && ++wrong <= 4)
                    first << "\n  " << describe(c == 0 ? a : b) << " in channel " << c << ": expected "
                          << describe(expected[c]) << ", got " << describe(x[c]);
            ASSERT_EQ(framed.load(), scalar.load()) << describe(a) << ", " << describe(b);
#if SORDEL_SSE2
            // The block sanitiser's four lanes, the pair and its mirror.
            std::atomic<int> four{0};
            alignas(16) float lanes[4];
            _mm_store_ps(lanes, dsp::sanitiseLanes(_mm_setr_ps(a, b, b, a), four));
            const float mirrored[4] = {expected[0], expected[1], expected[1], expected[0]};
            for (int lane = 0; lane < 4; ++lane)
                if (bitsOf(lanes[lane]) != bitsOf(mirrored[lane]) && ++wrong <= 4)
                    first << "\n  four lanes, lane " << lane << ": expected " << describe(mirrored[lane]) << ", got "
                          << describe(lanes[lane]);
            ASSERT_EQ(four.load(), 2 * scalar.load()) << describe(a) << ", " << describe(b);
#endif
        }
    EXPECT_EQ(wrong, 0) << first.str();
}

#if SORDEL_SSE2
// The four-lane type of the block steps: each lane its own pair of the table.
TEST(Lanes, FourLanesAreTheFloatOperationsInEveryLane)
{
    const std::vector<float> values = laneTable(NaNs::none);
    const std::size_t n = values.size();
    const auto lanesOf = [](float a, float b, float c, float d) { return dsp::Lanes4{_mm_setr_ps(a, b, c, d)}; };
    int wrong = 0;
    std::ostringstream first;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
        {
            float a[4], b[4];
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                a[lane] = values[(i + 7 * lane) % n];
                b[lane] = values[(j + 13 * lane) % n];
            }
            const dsp::Lanes4 A = lanesOf(a[0], a[1], a[2], a[3]), B = lanesOf(b[0], b[1], b[2], b[3]);
            const dsp::Lanes4 results[] = {
                A + B, A - B, A * B, A / B, select(A > B, A, B), dsp::Lanes4::both(a[0]) + dsp::Lanes4::zero()};
            const char* names[] = {"+", "-", "*", "/", "select(>)", "both"};
            for (std::size_t op = 0; op < std::size(results); ++op)
            {
                alignas(16) float out[4];
                _mm_store_ps(out, results[op].v);
                for (std::size_t lane = 0; lane < 4; ++lane)
                {
                    const float x = a[lane], y = b[lane];
                    const float expected[] = {x + y, x - y, x * y, x / y, x > y ? x : y, a[0] + 0.0f};
                    if (!same(expected[op], out[lane], NaNs::none) && ++wrong <= 4)
                        first << "\n  " << names[op] << " in lane " << lane << " of " << describe(x) << ", "
                              << describe(y) << ": expected " << describe(expected[op]) << ", got "
                              << describe(out[lane]);
                }
            }
        }
    EXPECT_EQ(wrong, 0) << first.str();
}
#endif
