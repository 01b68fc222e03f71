/*
 * Checks that the single-call sanitiser with a limit gives the same float, bit for bit, as
 * sanitise followed by a clamp to ±limit, and raises the same fault count.
 */
#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <limits>

namespace
{
// Compares bit patterns, so 0 and -0 differ and a NaN matches only a NaN with the same bits.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The one-test sanitiser gives the clamped sanitiser's value and counts the same faults, on both sides of every
// edge (the limit, the stage limit, infinities, NaN, signed zeros).
TEST(DspHelpers, SanitiseWithinIsTheClampedSanitiser)
{
    const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
    const float limit = 2.0f;
    const float inputs[] = {0.0f,
                            -0.0f,
                            1.5f,
                            -1.5f,
                            limit,
                            -limit,
                            std::nextafter(limit, 3.0f),
                            3.0f,
                            -23.0f,
                            24.0f,
                            -24.5f,
                            1e30f,
                            -1e30f,
                            inf,
                            -inf,
                            nan,
                            std::numeric_limits<float>::denorm_min()};
    for (const float x : inputs)
    {
        // Fresh counters for each input, so each count holds the faults of that one input alone.
        std::atomic<int> composedFaults{0}, faults{0};
        const float composed = dsp::clampf(dsp::sanitise(x, composedFaults), -limit, limit);
        const float y = dsp::sanitiseWithin(x, limit, faults);
        EXPECT_TRUE(sameBits(y, composed)) << x << ": " << y << " against " << composed;
        EXPECT_EQ(faults.load(), composedFaults.load()) << x;
    }
}
} // namespace
