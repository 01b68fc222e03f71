#include "dsp/Lanes.h"
#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

// The lane types stand in for plain float code: a step written over them must give, lane by lane, the bits the
// scalar operations give, for the values where SSE's instructions and C++'s operators part ways (signed zeros,
// NaNs, infinities, subnormals) as much as for ordinary ones.
namespace
{
const float kInf = std::numeric_limits<float>::infinity();
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kValues[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.5f, -2.5f, 1e-40f, -1e-40f, 3e38f, -3e38f, kInf, -kInf, kNaN};

std::uint32_t bitsOf(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits;
}

// Same bits, or both NaN (the sign and payload of a NaN an operation makes are not pinned down).
::testing::AssertionResult sameFloat(float expected, float actual)
{
    if (bitsOf(expected) == bitsOf(actual) || (std::isnan(expected) && std::isnan(actual)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "expected " << expected << " (0x" << std::hex << bitsOf(expected)
                                         << "), got " << actual << " (0x" << bitsOf(actual) << ")";
}

// Each operation once over Lanes1 and once in each lane of Lanes2 (the two lanes holding different pairs), against
// the scalar expression.
template <class Scalar, class One, class Two>
void checkEveryPair(Scalar scalar, One one, Two two)
{
    for (const float a : kValues)
        for (const float b : kValues)
        {
            const float expected = scalar(a, b);
            EXPECT_TRUE(sameFloat(expected, one(dsp::Lanes1{a}, dsp::Lanes1{b}).v)) << a << ", " << b << " (one lane)";
            // The pair (a, b) in lane 0 and (b, a) in lane 1.
            const dsp::Lanes2 r = two(dsp::Lanes2::of(a, b), dsp::Lanes2::of(b, a));
            EXPECT_TRUE(sameFloat(expected, r.lane0())) << a << ", " << b << " (lane 0)";
            EXPECT_TRUE(sameFloat(scalar(b, a), r.lane1())) << b << ", " << a << " (lane 1)";
        }
}
} // namespace

TEST(Lanes, MinAndMaxAreStdMinAndStdMaxOfEachLane)
{
    checkEveryPair([](float a, float b) { return std::min(a, b); }, [](auto a, auto b) { return min(a, b); },
                   [](auto a, auto b) { return min(a, b); });
    checkEveryPair([](float a, float b) { return std::max(a, b); }, [](auto a, auto b) { return max(a, b); },
                   [](auto a, auto b) { return max(a, b); });
}

TEST(Lanes, ComparisonsSelectAsTheScalarConditionalDoes)
{
    // a OP b ? a : b, and a OP b ? a : 0, for each comparison.
    const auto pick = [](auto compare)
    {
        checkEveryPair([compare](float a, float b) { return compare(a, b) ? a : b; },
                       [compare](auto a, auto b) { return select(compare(a, b), a, b); },
                       [compare](auto a, auto b) { return select(compare(a, b), a, b); });
        checkEveryPair([compare](float a, float b) { return compare(a, b) ? a : 0.0f; },
                       [compare](auto a, auto b) { return selectOrZero(compare(a, b), a); },
                       [compare](auto a, auto b) { return selectOrZero(compare(a, b), a); });
    };
    pick([](auto a, auto b) { return a < b; });
    pick([](auto a, auto b) { return a <= b; });
    pick([](auto a, auto b) { return a > b; });
    pick([](auto a, auto b) { return a >= b; });
}

TEST(Lanes, ArithmeticAbsAndClampAreTheFloatOperations)
{
    checkEveryPair([](float a, float b) { return a + b; }, [](auto a, auto b) { return a + b; },
                   [](auto a, auto b) { return a + b; });
    checkEveryPair([](float a, float b) { return a - b; }, [](auto a, auto b) { return a - b; },
                   [](auto a, auto b) { return a - b; });
    checkEveryPair([](float a, float b) { return a * b; }, [](auto a, auto b) { return a * b; },
                   [](auto a, auto b) { return a * b; });
    checkEveryPair([](float a, float b) { return a / b; }, [](auto a, auto b) { return a / b; },
                   [](auto a, auto b) { return a / b; });
    checkEveryPair([](float a, float) { return std::fabs(a); }, [](auto a, auto) { return a.abs(); },
                   [](auto a, auto) { return a.abs(); });
    checkEveryPair([](float a, float) { return dsp::clampf(a, -1.0f, 0.5f); },
                   [](auto a, auto) { return a.clamp(-1.0f, 0.5f); },
                   [](auto a, auto) { return a.clamp(-1.0f, 0.5f); });
}

TEST(Lanes, MasksTellWhetherEveryLaneOrNoneHolds)
{
    for (const float a : kValues)
        for (const float b : kValues)
        {
            const dsp::Lanes2::Mask below = dsp::Lanes2::of(a, b) < dsp::Lanes2::both(0.5f);
            const dsp::Lanes2::Mask above = dsp::Lanes2::of(a, b) > dsp::Lanes2::both(0.5f);
            EXPECT_EQ(below.all(), a < 0.5f && b < 0.5f) << a << ", " << b;
            EXPECT_EQ(below.none(), !(a < 0.5f) && !(b < 0.5f)) << a << ", " << b;
            EXPECT_EQ((below | above).all(), (a < 0.5f || a > 0.5f) && (b < 0.5f || b > 0.5f)) << a << ", " << b;
            EXPECT_EQ((below & above).none(), true) << a << ", " << b;
            const dsp::Lanes1::Mask one = dsp::Lanes1{a} < dsp::Lanes1{b};
            EXPECT_EQ(one.all(), a < b) << a << ", " << b;
            EXPECT_EQ(one.none(), !(a < b)) << a << ", " << b;
        }
}
