#include "dsp/Lanes.h"
#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/RingReads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
    pick("==", [](auto a, auto b) { return a == b; });
    pick("!=", [](auto a, auto b) { return a != b; });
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
        "copySign", NaNs::exact, [](float a, float b) { return std::copysign(a, b); },
        [](auto a, auto b) { return copySign(a, b); }, [](auto a, auto b) { return copySign(a, b); });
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

// The pair from a float and another pair's lane 0, and the pair with lane 1 negated: each lane's bits as the scalar
// gives them (a NaN's payload kept, its sign flipped by the negation as unary minus flips it).
TEST(Lanes, PairsTakeAndNegateTheirLanesBits)
{
    const std::vector<float> values = laneTable(NaNs::exact);
    int wrong = 0;
    std::ostringstream first;
    for (const float a : values)
        for (const float b : values)
        {
            const dsp::Lanes2 joined = dsp::Lanes2::of(a, dsp::Lanes2::of(b, a));
            const dsp::Lanes2 negated = dsp::Lanes2::of(a, b).negatedLane1();
            const float expected[] = {a, b, a, -b};
            const float actual[] = {joined.lane0(), joined.lane1(), negated.lane0(), negated.lane1()};
            const char* names[] = {"of, lane 0", "of, lane 1", "negatedLane1, lane 0", "negatedLane1, lane 1"};
            for (std::size_t i = 0; i < std::size(expected); ++i)
                if (bitsOf(expected[i]) != bitsOf(actual[i]) && ++wrong <= 4)
                    first << "\n  " << names[i] << " of " << describe(a) << ", " << describe(b) << ": expected "
                          << describe(expected[i]) << ", got " << describe(actual[i]);
        }
    EXPECT_EQ(wrong, 0) << first.str();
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
            const int bits = ((below | above) & (dsp::Lanes2::of(a, b) != dsp::Lanes2::both(0.25f))).bits();
            ASSERT_EQ(bits,
                      ((a < 0.5f || a > 0.5f) && a != 0.25f ? 1 : 0) | ((b < 0.5f || b > 0.5f) && b != 0.25f ? 2 : 0))
                << a << ", " << b;
            const dsp::Lanes4 four = dsp::Lanes4::of(a, b, b, a);
            ASSERT_EQ((four == four).all(), !std::isnan(a) && !std::isnan(b)) << a << ", " << b;
            ASSERT_EQ((four >= dsp::Lanes4::of(b, a, a, b)).all(), a >= b && b >= a) << a << ", " << b;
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

namespace
{
std::array<float, 4> lanesOf(dsp::Lanes4 x)
{
    alignas(16) std::array<float, 4> out;
    x.storeAligned(out.data());
    return out;
}

std::array<int, 4> lanesOf(dsp::Ints4 x)
{
    alignas(16) int out[4];
    x.store(out);
    return {out[0], out[1], out[2], out[3]};
}

// The lanes of x rotated down by k: lane i holds x's lane i + k (mod 4).
dsp::Lanes4 rotated(dsp::Lanes4 x, std::size_t k)
{
    const std::array<float, 4> v = lanesOf(x);
    return dsp::Lanes4::of(v[k % 4], v[(k + 1) % 4], v[(k + 2) % 4], v[(k + 3) % 4]);
}

// check(a, b) for every pair (i, j) of the table's values: lane k of a holds value i + strideA k, of b value
// j + strideB k (wrapping), so that each lane sees its own pairs.
template <class T, class Check>
void forEveryFourLanePair(const std::vector<T>& values, std::size_t strideA, std::size_t strideB, Check check)
{
    const std::size_t n = values.size();
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
        {
            T a[4], b[4];
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                a[lane] = values[(i + strideA * lane) % n];
                b[lane] = values[(j + strideB * lane) % n];
            }
            check(a, b);
        }
}

// One operation of the four-lane type against its scalar meaning in each lane.
struct FourLaneCase
{
    const char* name;
    NaNs nans;
    float (*scalar)(float, float);
    dsp::Lanes4 (*lanes)(dsp::Lanes4, dsp::Lanes4);
};
} // namespace

// The four-lane type of the block and frame steps: each lane its own pair of the table, for every operation that
// works lane by lane.
TEST(Lanes, FourLanesAreTheFloatOperationsInEveryLane)
{
    using dsp::Lanes4;
    const FourLaneCase cases[] = {
        {"+", NaNs::none, [](float x, float y) { return x + y; }, [](Lanes4 a, Lanes4 b) { return a + b; }},
        {"-", NaNs::none, [](float x, float y) { return x - y; }, [](Lanes4 a, Lanes4 b) { return a - b; }},
        {"*", NaNs::none, [](float x, float y) { return x * y; }, [](Lanes4 a, Lanes4 b) { return a * b; }},
        {"/", NaNs::none, [](float x, float y) { return x / y; }, [](Lanes4 a, Lanes4 b) { return a / b; }},
        {"both", NaNs::none, [](float x, float) { return x + 0.0f; },
         [](Lanes4 a, Lanes4) { return Lanes4::both(a.lane0()) + Lanes4::zero(); }},
        {"select(>)", NaNs::exact, [](float x, float y) { return x > y ? x : y; },
         [](Lanes4 a, Lanes4 b) { return select(a > b, a, b); }},
        {"select(<)", NaNs::exact, [](float x, float y) { return x < y ? x : y; },
         [](Lanes4 a, Lanes4 b) { return select(a < b, a, b); }},
        {"select(>=)", NaNs::exact, [](float x, float y) { return x >= y ? x : y; },
         [](Lanes4 a, Lanes4 b) { return select(a >= b, a, b); }},
        {"selectOrZero(<)", NaNs::exact, [](float x, float y) { return x < y ? x : 0.0f; },
         [](Lanes4 a, Lanes4 b) { return selectOrZero(a < b, a); }},
        {"min", NaNs::exact, [](float x, float y) { return std::min(x, y); },
         [](Lanes4 a, Lanes4 b) { return min(a, b); }},
        {"max", NaNs::exact, [](float x, float y) { return std::max(x, y); },
         [](Lanes4 a, Lanes4 b) { return max(a, b); }},
        {"abs", NaNs::exact, [](float x, float) { return std::fabs(x); }, [](Lanes4 a, Lanes4) { return a.abs(); }},
        {"select(==)", NaNs::exact, [](float x, float y) { return x == y ? x : y; },
         [](Lanes4 a, Lanes4 b) { return select(a == b, a, b); }},
        {"highTwice", NaNs::exact, nullptr, [](Lanes4 a, Lanes4) { return a.highTwice(); }},
    };
    for (const FourLaneCase& op : cases)
    {
        int wrong = 0;
        std::ostringstream first;
        forEveryFourLanePair(
            laneTable(op.nans), 7, 13,
            [&](const float(&a)[4], const float(&b)[4])
            {
                const std::array<float, 4> out =
                    lanesOf(op.lanes(Lanes4::of(a[0], a[1], a[2], a[3]), Lanes4::of(b[0], b[1], b[2], b[3])));
                for (std::size_t lane = 0; lane < 4; ++lane)
                {
                    // "both" spreads lane 0 of a over the four lanes.
                    const float x = std::string(op.name) == "both" ? a[0] : a[lane];
                    // "highTwice" brings lanes 2 and 3 down and keeps them above.
                    const float expected = op.scalar != nullptr ? op.scalar(x, b[lane]) : a[2 + lane % 2];
                    if (!same(expected, out[lane], op.nans) && ++wrong <= 4)
                        first << "\n  lane " << lane << " of " << describe(x) << ", " << describe(b[lane])
                              << ": expected " << describe(expected) << ", got " << describe(out[lane]);
                }
            });
        EXPECT_EQ(wrong, 0) << op.name << ":" << first.str();
    }
}

// The operations that move lanes: each value keeps its bits (NaN payloads and signed zeros included) and lands in
// the lane the operation names.
TEST(Lanes, FourLanesMoveEachValueToItsLane)
{
    using dsp::Lanes2;
    using dsp::Lanes4;
    const float kNaN = floatOf(0xffc12345u);
    const float p[8] = {1.5f, -0.0f, kNaN, floatOf(0x00000001u), -3.0f, 0.0f, floatOf(0x7fc00abcu), 24.0f};
    const auto bitsOfLanes = [](const std::array<float, 4>& x)
    {
        std::array<std::uint32_t, 4> bits{};
        for (std::size_t i = 0; i < 4; ++i)
            bits[i] = bitsOf(x[i]);
        return bits;
    };
    const auto expect = [&](const char* name, Lanes4 actual, std::array<float, 4> expected)
    { EXPECT_EQ(bitsOfLanes(lanesOf(actual)), bitsOfLanes(expected)) << name; };
    const Lanes4 a = Lanes4::of(p[0], p[1], p[2], p[3]);
    const Lanes4 b = Lanes4::of(p[4], p[5], p[6], p[7]);
    expect("of", a, {p[0], p[1], p[2], p[3]});
    alignas(16) const float aligned[4] = {p[3], p[2], p[1], p[0]};
    expect("loadAligned", Lanes4::loadAligned(aligned), {p[3], p[2], p[1], p[0]});
    for (int offset = 0; offset < 4; ++offset)
        expect("loadUnaligned", Lanes4::loadUnaligned(p + offset),
               {p[offset], p[offset + 1], p[offset + 2], p[offset + 3]});
    expect("pairs", Lanes4::pairs(p[2], p[1]), {p[2], p[2], p[1], p[1]});
    expect("eachTwice", Lanes4::eachTwice(Lanes2::of(p[6], p[3])), {p[6], p[6], p[3], p[3]});
    expect("halves", Lanes4::halves(Lanes2::of(p[2], p[5]), Lanes2::of(p[6], p[1])), {p[2], p[5], p[6], p[1]});
    expect("low", Lanes4::halves(a.low(), b.low()), {p[0], p[1], p[4], p[5]});
    expect("high", Lanes4::halves(a.high(), b.high()), {p[2], p[3], p[6], p[7]});
    EXPECT_EQ(bitsOf(b.lane0()), bitsOf(p[4]));
    expect("shuffle<0, 0, 1, 1>", dsp::shuffle<0, 0, 1, 1>(a, b), {p[0], p[0], p[5], p[5]});
    expect("shuffle<0, 0, 2, 3>", dsp::shuffle<0, 0, 2, 3>(a, b), {p[0], p[0], p[6], p[7]});
    expect("shuffle<1, 3, 3, 3>", dsp::shuffle<1, 3, 3, 3>(a, b), {p[1], p[3], p[7], p[7]});
    expect("shuffle<3, 2, 1, 0>", dsp::shuffle<3, 2, 1, 0>(b, a), {p[7], p[6], p[1], p[0]});
    Lanes4 rows[4] = {a, b, Lanes4::of(p[7], p[0], p[3], p[4]), Lanes4::of(p[2], p[6], p[5], p[1])};
    const std::array<float, 4> before[4] = {lanesOf(rows[0]), lanesOf(rows[1]), lanesOf(rows[2]), lanesOf(rows[3])};
    transpose(rows[0], rows[1], rows[2], rows[3]);
    for (std::size_t r = 0; r < 4; ++r)
        expect("transpose", rows[r], {before[0][r], before[1][r], before[2][r], before[3][r]});
}

// The ceiling of each lane as an int (and a pair's truncation), and back to float, against std::ceil (std::trunc) and
// the int's conversion, for values of either sign around integers, halves, subnormals and the ends of the int range.
TEST(Lanes, CeilingsOfFourLanesAreStdCeil)
{
    using dsp::Lanes4;
    const float values[] = {0.0f,
                            -0.0f,
                            0.5f,
                            -0.5f,
                            1.0f,
                            -1.0f,
                            1e-40f,
                            -1e-40f,
                            2.5f,
                            -2.5f,
                            floatOf(0x3f800001u),
                            floatOf(0xbf800001u),
                            8388607.5f,
                            -8388607.5f,
                            16777216.0f,
                            1e9f,
                            -1e9f,
                            2147483520.0f,
                            -2147483648.0f,
                            std::nextafter(3.0f, 0.0f),
                            std::nextafter(-3.0f, 0.0f)};
    const std::size_t n = std::size(values);
    for (std::size_t i = 0; i < n; ++i)
    {
        float x[4];
        for (std::size_t lane = 0; lane < 4; ++lane)
            x[lane] = values[(i + 5 * lane) % n];
        const dsp::Ints4 ceilings = Lanes4::of(x[0], x[1], x[2], x[3]).ceilToInt();
        // The pair's truncation toward zero, back to float, and the step up where that fell below.
        const dsp::Lanes2 pair = dsp::Lanes2::of(x[0], x[1]);
        const dsp::Ints2 truncated = pair.truncated();
        const dsp::Lanes2 truncatedBack = dsp::Lanes2::fromInts(truncated);
        const dsp::Ints2 raised = plusOneWhere(truncated, truncatedBack < pair);
        const int truncations[] = {truncated.lane0(), truncated.lane1()};
        const float backs[] = {truncatedBack.lane0(), truncatedBack.lane1()};
        const int raisedLanes[] = {raised.lane0(), raised.lane1()};
        const dsp::Ints2 lowered = minusOneWhere(raised, truncatedBack < pair);
        EXPECT_EQ(lowered.lane0(), truncations[0]) << describe(x[0]);
        EXPECT_EQ(lowered.lane1(), truncations[1]) << describe(x[1]);
        for (std::size_t lane = 0; lane < 2; ++lane)
        {
            const int expected = static_cast<int>(std::trunc(x[lane]));
            EXPECT_EQ(truncations[lane], expected) << describe(x[lane]);
            EXPECT_EQ(bitsOf(backs[lane]), bitsOf(static_cast<float>(expected))) << describe(x[lane]);
            EXPECT_EQ(raisedLanes[lane], static_cast<int>(std::ceil(x[lane]))) << describe(x[lane]);
        }
        const std::array<int, 4> got = lanesOf(ceilings);
        const std::array<float, 4> back = lanesOf(Lanes4::fromInts(ceilings));
        for (std::size_t lane = 0; lane < 4; ++lane)
        {
            const int expected = static_cast<int>(std::ceil(x[lane]));
            EXPECT_EQ(got[lane], expected) << describe(x[lane]);
            EXPECT_EQ(bitsOf(back[lane]), bitsOf(static_cast<float>(expected))) << describe(x[lane]);
        }
    }
}

// The integer lanes against int arithmetic (wrapping as two's complement, which SSE2's lanes do), the signed
// comparison and the masks.
TEST(Lanes, IntegerLanesAreTheIntOperations)
{
    using dsp::Ints4;
    const int kMax = std::numeric_limits<int>::max(), kMin = std::numeric_limits<int>::min();
    const int values[] = {0, 1, -1, 2, -2, 7, -9, 1000003, -1000003, kMax, kMin, kMax - 1, kMin + 1, 48000};
    const auto wrapped = [](std::uint32_t bits)
    {
        int x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    };
    forEveryFourLanePair(
        std::vector<int>(std::begin(values), std::end(values)), 3, 5,
        [&](const int(&a)[4], const int(&b)[4])
        {
            const Ints4 A = Ints4::of(a[0], a[1], a[2], a[3]), B = Ints4::of(b[0], b[1], b[2], b[3]);
            const std::array<int, 4> sum = lanesOf(A + B), difference = lanesOf(A - B);
            const std::array<int, 4> below = lanesOf(selectOrZero(A < B, A));
            const std::array<int, 4> between = lanesOf(selectOrZero(butNot(A < B, A < Ints4::both(-1)), B));
            bool anyBelow = false;
            for (std::size_t lane = 0; lane < 4; ++lane)
            {
                const auto ua = static_cast<std::uint32_t>(a[lane]), ub = static_cast<std::uint32_t>(b[lane]);
                ASSERT_EQ(sum[lane], wrapped(ua + ub)) << a[lane] << " + " << b[lane];
                ASSERT_EQ(difference[lane], wrapped(ua - ub)) << a[lane] << " - " << b[lane];
                ASSERT_EQ(below[lane], a[lane] < b[lane] ? a[lane] : 0) << a[lane] << " < " << b[lane];
                ASSERT_EQ(between[lane], a[lane] < b[lane] && !(a[lane] < -1) ? b[lane] : 0)
                    << a[lane] << ", " << b[lane];
                anyBelow = anyBelow || a[lane] < b[lane];
            }
            ASSERT_EQ((A < B).any(), anyBelow);
            // The two-lane type on the first two lanes of the same operands.
            using dsp::Ints2;
            const Ints2 a2 = Ints2::of(a[0], a[1]), b2 = Ints2::of(b[0], b[1]);
            const Ints2 pairResults[] = {a2 + b2, a2 - b2, selectOrZero(a2 < b2, a2)};
            const std::array<int, 4>* fourResults[] = {&sum, &difference, &below};
            for (std::size_t op = 0; op < std::size(pairResults); ++op)
            {
                ASSERT_EQ(pairResults[op].lane0(), (*fourResults[op])[0]) << op << ": " << a[0] << ", " << b[0];
                ASSERT_EQ(pairResults[op].lane1(), (*fourResults[op])[1]) << op << ": " << a[1] << ", " << b[1];
            }
            // The product's low 32 bits, and the same bits through unsigned storage.
            const Ints2 product = a2 * b2;
            for (int lane = 0; lane < 2; ++lane)
            {
                const auto ua = static_cast<std::uint32_t>(a[lane]), ub = static_cast<std::uint32_t>(b[lane]);
                ASSERT_EQ(lane == 0 ? product.lane0() : product.lane1(), wrapped(ua * ub))
                    << a[lane] << " * " << b[lane];
            }
            std::uint32_t bits[2] = {};
            product.storeBits(bits);
            const Ints2 reloaded = Ints2::loadBits(bits);
            ASSERT_EQ(bits[0], static_cast<std::uint32_t>(product.lane0()));
            ASSERT_EQ(bits[1], static_cast<std::uint32_t>(product.lane1()));
            ASSERT_EQ(reloaded.lane0(), product.lane0());
            ASSERT_EQ(reloaded.lane1(), product.lane1());
        });
    EXPECT_EQ(lanesOf(Ints4::both(-5) + Ints4::zero()), (std::array<int, 4>{-5, -5, -5, -5}));
    const dsp::Ints2 fives = dsp::Ints2::both(-5) + dsp::Ints2::zero();
    EXPECT_EQ(fives.lane0(), -5);
    EXPECT_EQ(fives.lane1(), -5);
}

// The lane forms of the fast sine, the fast tanh and the Hermite read: each lane the scalar function's bits.
TEST(Lanes, LaneFunctionsAreTheirScalarFunctionInEveryLane)
{
    using dsp::Lanes2;
    using dsp::Lanes4;
    const std::vector<float> values = laneTable(NaNs::none);
    const std::size_t n = values.size();
    int wrong = 0;
    std::ostringstream first;
    const auto check = [&](const char* name, float expected, float actual, float x)
    {
        if (!same(expected, actual, NaNs::none) && ++wrong <= 4)
            first << "\n  " << name << " of " << describe(x) << ": expected " << describe(expected) << ", got "
                  << describe(actual);
    };
    for (std::size_t i = 0; i < n; ++i)
    {
        float x[4], y[4];
        for (std::size_t lane = 0; lane < 4; ++lane)
        {
            x[lane] = values[(i + 11 * lane) % n];
            // The sine's argument kept within its range, its sign and low bits kept.
            y[lane] = std::fabs(x[lane]) <= dsp::kFastSinMaxArgument ? x[lane] : std::fmod(x[lane], 1000.0f);
        }
        const Lanes4 X = Lanes4::of(x[0], x[1], x[2], x[3]), Y = Lanes4::of(y[0], y[1], y[2], y[3]);
        const std::array<float, 4> sines = lanesOf(dsp::fastSin(Y)), tanhs = lanesOf(dsp::fastTanh(X));
        // Four points of a ring and a fraction in [0, 1), rotated through the lanes.
        const Lanes4 f = Lanes4::of(0.0f, 0.25f, floatOf(0x3eaaaaabu), std::nextafter(1.0f, 0.0f));
        const Lanes4 xm1 = rotated(X, 1), x1 = rotated(X, 2), x2 = rotated(X, 3);
        const std::array<float, 4> reads = lanesOf(pitchring::hermite(xm1, X, x1, x2, f));
        const Lanes2 pairRead = pitchring::hermite(xm1.low(), X.low(), x1.low(), x2.low(), f.low());
        const Lanes2 pairTanh = dsp::fastTanhPair(X.low());
        const std::array<float, 4> m1 = lanesOf(xm1), p1 = lanesOf(x1), p2 = lanesOf(x2), fs = lanesOf(f);
        for (std::size_t lane = 0; lane < 4; ++lane)
        {
            check("fastSin", dsp::fastSin(y[lane]), sines[lane], y[lane]);
            check("fastTanh", dsp::fastTanh(x[lane]), tanhs[lane], x[lane]);
            const float hermite = dsp::hermite(m1[lane], x[lane], p1[lane], p2[lane], fs[lane]);
            check("hermite", hermite, reads[lane], x[lane]);
            if (lane < 2)
            {
                check("hermite of a pair", hermite, lane == 0 ? pairRead.lane0() : pairRead.lane1(), x[lane]);
                check("fastTanhPair", dsp::fastTanh(x[lane]), lane == 0 ? pairTanh.lane0() : pairTanh.lane1(), x[lane]);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << first.str();
}
