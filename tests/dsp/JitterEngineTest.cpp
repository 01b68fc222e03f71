#include "dsp/JitterEngine.h"

#include "EngineTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
ParamValues jitterParams(float jitter, float rate, float transient, float blend, bool gateSideChain = false)
{
    ParamValues p;
    p[Param::jitter] = jitter;
    p[Param::jitterRate] = rate;
    p[Param::jitterTrans] = transient;
    p[Param::jitterBlend] = blend;
    p[Param::gateJitterSC] = gateSideChain ? 1.0f : 0.0f;
    return p;
}

struct DelayRange
{
    double lo = 1e9, hi = -1e9, last = 0.0;
};

// Feeds a ramp (each sample its own index) so that the output reads back the delay it was taken at.
DelayRange measureDelays(JitterEngine& j, int samples, int skip)
{
    DelayRange r;
    for (int n = 0; n < samples; ++n)
    {
        const double delay = n - static_cast<double>(j.processSample(0, static_cast<float>(n)));
        if (n >= skip)
        {
            r.lo = std::min(r.lo, delay);
            r.hi = std::max(r.hi, delay);
            r.last = delay;
        }
    }
    return r;
}
} // namespace

TEST(JitterEngine, ZeroJitterIsAnExactBaseDelay)
{
    struct Case
    {
        double rate;
        int delay; // roundf(0.0015 * rate)
    };
    const Case cases[] = {{22050, 33}, {32000, 48}, {44100, 66}, {48000, 72}, {96000, 144}, {192000, 288}};
    for (const auto& c : cases)
        for (float blend : {0.0f, 40.0f, 100.0f})
        {
            JitterEngine j;
            j.prepare(c.rate);
            j.setup(jitterParams(0.0f, 50.0f, 100.0f, blend), 0.0f, 0.0f);
            EXPECT_EQ(JitterEngine::latencyFor(c.rate), c.delay);
            for (int ch = 0; ch < 2; ++ch)
                for (int n = 0; n < 4 * c.delay; ++n)
                {
                    const float y = j.processSample(ch, n == 0 ? 1.0f : 0.0f);
                    ASSERT_NEAR(y, n == c.delay ? 1.0f : 0.0f, 1e-6f)
                        << c.rate << " Hz, blend " << blend << ", n " << n;
                }
        }
}

TEST(JitterEngine, FullJitterStaysWithinItsDepth)
{
    struct Case
    {
        double rate;
        float jitterRate, transient;
        double boost; // largest multiple of the depth a transient can add
    };
    const Case cases[] = {
        {44100, 0, 0, 1}, {44100, 100, 0, 1}, {96000, 50, 0, 1}, {44100, 0, 100, 4}, {48000, 100, 100, 4}};
    for (const auto& c : cases)
    {
        JitterEngine j;
        j.prepare(c.rate);
        j.setup(jitterParams(100.0f, c.jitterRate, c.transient, 100.0f), 0.0f, 0.0f);
        const double base = std::round(0.0015 * c.rate);
        const double depth = 0.0007 * c.rate;
        const auto r = measureDelays(j, 1 << 15, JitterEngineTestAccess{j}.ringLength());
        const double lo = std::max(1.0, base - c.boost * depth), hi = std::min(0.004 * c.rate, base + c.boost * depth);
        EXPECT_GE(r.lo, lo - 0.02) << c.rate;
        EXPECT_LE(r.hi, hi + 0.02) << c.rate;
        // The wander really uses the depth: well beyond the plain depth when a transient boosts it.
        EXPECT_GT(std::max(base - r.lo, r.hi - base), 0.7 * depth * std::min(c.boost, 2.0)) << c.rate;
    }
}

TEST(JitterEngine, ClosedGateSideChainStopsTheWander)
{
    JitterEngine j;
    j.prepare(44100.0);
    j.setup(jitterParams(100.0f, 100.0f, 0.0f, 100.0f, true), 0.0f, 0.0f);
    // The side-chain scale glides to 0 with a 5 ms time constant: after 0.5 s the delay is the base.
    const auto r = measureDelays(j, 30000, 22050);
    EXPECT_NEAR(r.lo, 66.0, 0.02);
    EXPECT_NEAR(r.hi, 66.0, 0.02);
}

TEST(JitterEngine, ResetRepeatsTheStateButNotTheRandomSequence)
{
    JitterEngine j;
    j.prepare(44100.0);
    j.setup(jitterParams(100.0f, 100.0f, 0.0f, 100.0f), 0.0f, 0.0f);
    std::vector<float> first, second;
    for (int n = 0; n < 2000; ++n)
        first.push_back(j.processSample(0, static_cast<float>(n)));
    j.reset();
    for (int n = 0; n < 2000; ++n)
        second.push_back(j.processSample(0, static_cast<float>(n)));
    // Both start from silence at the base delay, then take different random targets.
    for (int n = 0; n < 66; ++n)
        EXPECT_EQ(second[static_cast<size_t>(n)], 0.0f);
    EXPECT_NE(first, second);
    j.prepare(44100.0);
    std::vector<float> third;
    for (int n = 0; n < 2000; ++n)
        third.push_back(j.processSample(0, static_cast<float>(n)));
    EXPECT_EQ(first, third); // prepare restores the seeds
}
