/*
 * Checks a channel filter, a low-pass whose corner the tone control tilts and a swing moves, which
 * also holds a high-pass corner, and a DC blocker. The filter tests drive it as a block loop
 * would: updateCutoffs at each control-rate chunk boundary, then process per sample. A helper
 * measures steady sine gain from energies, a static call checks where the low-pass corner lands,
 * noise at every rate checks stability, and reset checks the cleared state. The DC blocker tests
 * check offset removal at every rate and that its stereo frame step matches per-channel calls.
 */
#include "dsp/ChannelFilter.h"
#include "dsp/DcBlocker.h"
#include "dsp/DspHelpers.h"

#include "FrameCheck.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double kRates[] = {22050.0, 32000.0, 44100.0, 48000.0, 96000.0};

struct Settings
{
    float lpfHz, tone, swing, hpfHz;
};

// Gain in dB of a sine at hz through a filter held at the given settings (cutoffs refreshed per chunk).
double sineGainDb(ChannelFilter& filter, const Settings& s, double hz, double rate)
{
    // The first 0.2 s is left out so the filter's start-up transient does not count; only the
    // following 0.5 s is measured.
    const int settle = static_cast<int>(0.2 * rate);
    const int measure = static_cast<int>(0.5 * rate);
    double inEnergy = 0.0, outEnergy = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        // Cutoffs are refreshed only at chunk boundaries, so the filter runs on the coefficients
        // it holds between updates, as it would in a block.
        if (n % dsp::kControlRateChunk == 0)
            filter.updateCutoffs(s.lpfHz, s.tone, s.swing, s.hpfHz);
        const double x = std::sin(2.0 * M_PI * hz * n / rate);
        const double y = filter.process(static_cast<float>(x));
        if (n >= settle)
        {
            inEnergy += x * x;
            outEnergy += y * y;
        }
    }
    // For a sine, the ratio of output to input energy over the same span is the power gain, so 10
    // log10 gives the gain in dB: a corner shows as about -3.
    return 10.0 * std::log10(outEnergy / inEnergy);
}
} // namespace

TEST(ChannelFilter, CornersSitWhereSet)
{
    struct Case
    {
        Settings s;
        double probeHz;
        double minDb, maxDb;
    };
    // A 2-pole state-variable filter at resonance 0.707 is 3 dB down at its corner and at least
    // 24 dB down two octaves into its stop band.
    const Case cases[] = {
        {{3000.0f, 0.0f, 0.0f, 20.0f}, 3000.0, -3.3, -2.7},
        {{3000.0f, 0.0f, 0.0f, 20.0f}, 600.0, -0.3, 0.3},
        {{3000.0f, 0.0f, 0.0f, 20.0f}, 12000.0, -40.0, -23.0},
        {{3000.0f, -1.0f, 0.0f, 20.0f}, 750.0, -3.3, -2.7},  // tone -100 tilts two octaves down
        {{3000.0f, 1.0f, 0.0f, 20.0f}, 12000.0, -3.3, -2.7}, // tone +100 two octaves up
        {{12000.0f, 0.0f, 0.0f, 500.0f}, 500.0, -3.3, -2.7},
        {{12000.0f, 0.0f, 0.0f, 500.0f}, 125.0, -27.0, -23.0},
        {{12000.0f, 0.0f, 0.0f, 500.0f}, 2500.0, -0.3, 0.3},
        {{12000.0f, 0.0f, 0.0f, 20.0f}, 20.0, -3.3, -2.7},
    };
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "lpf " << c.s.lpfHz << " tone " << c.s.tone << " hpf " << c.s.hpfHz
                                        << " probe " << c.probeHz);
        ChannelFilter filter;
        filter.prepare(rate);
        const double db = sineGainDb(filter, c.s, c.probeHz, rate);
        EXPECT_GE(db, c.minDb);
        EXPECT_LE(db, c.maxDb);
    }
}

TEST(ChannelFilter, LowPassCutoffStaysInRangeAndBelowNyquist)
{
    struct Case
    {
        double rate;
        float lpfHz, tone, swing;
        float expectedHz;
    };
    // The expected values trace the corner's rules: tone -1 divides by four (3000 to 750 Hz), a
    // swing of -1 scales by 2^-0.35, a swing of -10 stops at a 300 Hz floor, and the top is held
    // to 20 kHz or 0.49 of the rate, whichever is lower (21609 Hz at 44.1 kHz, so 20 kHz stands;
    // 10804.5 Hz at 22.05 kHz).
    const Case cases[] = {
        {44100.0, 20000.0f, 1.0f, 0.0f, 20000.0f},
        {44100.0, 3000.0f, -1.0f, 0.0f, 750.0f},
        {44100.0, 3000.0f, -1.0f, -1.0f, 750.0f * std::exp2(-0.35f)},
        {44100.0, 3000.0f, -1.0f, -10.0f, 300.0f},
        {22050.0, 20000.0f, 1.0f, 1.0f, 0.49f * 22050.0f},
        {32000.0, 20000.0f, 0.0f, 0.0f, 0.49f * 32000.0f},
    };
    for (const auto& c : cases)
    {
        const float fc = ChannelFilter::lowCutoffFor(c.lpfHz, c.tone, c.swing, c.rate);
        EXPECT_NEAR(fc, c.expectedHz, 0.01f) << c.rate << " Hz, lpf " << c.lpfHz;
        EXPECT_LT(fc, 0.5 * c.rate);
    }
}

TEST(ChannelFilter, StableAtEveryRateAndExtremeSetting)
{
    const Settings extremes[] = {
        {20000.0f, 1.0f, 1.0f, 10.0f},    // everything open, drift swinging up
        {3000.0f, -1.0f, -1.0f, 5000.0f}, // everything closed
        {20000.0f, 1.0f, 1.0f, 5000.0f},  // narrow band at the top
    };
    for (double rate : kRates)
        for (const auto& s : extremes)
        {
            SCOPED_TRACE(testing::Message() << rate << " Hz, lpf " << s.lpfHz << " hpf " << s.hpfHz);
            ChannelFilter filter;
            filter.prepare(rate);
            std::uint32_t seed = 12345u;
            float peak = 0.0f;
            bool finite = true;
            // One second per rate and setting, with the swing cycling at 1.8 Hz so the low-pass
            // sweeps its range nearly twice while the filter runs.
            for (int n = 0; n < static_cast<int>(rate); ++n)
            {
                if (n % dsp::kControlRateChunk == 0)
                {
                    // The drift's swing moves the low-pass every chunk.
                    const float swing = s.swing * static_cast<float>(std::cos(2.0 * M_PI * 1.8 * n / rate));
                    filter.updateCutoffs(s.lpfHz, s.tone, swing, s.hpfHz);
                }
                // Full-range noise with a square at the stage limit on top.
                const float square = (n / 50) % 2 == 0 ? 1.0f : -1.0f;
                // The sum is clamped to ±24, the stage limit, so the loudest input is 24; an
                // output peak below 100 leaves room for overshoot but fails on any runaway growth.
                const float x = dsp::clampf(20.0f * dsp::nextRandom(seed) + 4.0f * square, -24.0f, 24.0f);
                const float y = filter.process(x);
                finite = finite && std::isfinite(y);
                peak = std::max(peak, std::abs(y));
            }
            EXPECT_TRUE(finite);
            EXPECT_LT(peak, 100.0f);
            EXPECT_LT(filter.getLowCutoff(), 0.5 * rate);
        }
}

TEST(ChannelFilter, ResetForcesNewCutoffsAndClearsState)
{
    ChannelFilter filter;
    filter.prepare(44100.0);
    filter.updateCutoffs(5000.0f, 0.0f, 0.0f, 100.0f);
    for (int n = 0; n < 100; ++n)
        filter.process(1.0f);
    filter.reset();
    // After reset both cutoffs read -1 and the cleared state gives exactly 0 for an input of 0;
    // the next update, with the same settings as before, still applies them.
    EXPECT_EQ(filter.getLowCutoff(), -1.0f);
    EXPECT_EQ(filter.getHighCutoff(), -1.0f);
    EXPECT_EQ(filter.process(0.0f), 0.0f);
    filter.updateCutoffs(5000.0f, 0.0f, 0.0f, 100.0f);
    EXPECT_EQ(filter.getLowCutoff(), 5000.0f);
    EXPECT_EQ(filter.getHighCutoff(), 100.0f);
}

TEST(DcBlocker, RemovesDcAndPassesAudio)
{
    for (double rate : kRates)
    {
        SCOPED_TRACE(rate);
        DcBlocker blocker;
        blocker.prepare(rate);
        const int n = static_cast<int>(2.0 * rate);
        float last = 0.0f;
        double inEnergy = 0.0, outEnergy = 0.0;
        for (int i = 0; i < n; ++i)
        {
            // The input is a 0.8 offset plus a 0.5 sine at 1 kHz; only the sine's energy is the
            // reference, so a gain near 0 dB over the last second means the offset is gone and the
            // sine passes.
            const float ac = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 1000.0 * i / rate));
            last = blocker.process(0.8f + ac);
            if (i >= n - static_cast<int>(rate))
            {
                inEnergy += ac * ac;
                outEnergy += last * last;
            }
        }
        // The DC is gone: the output's mean over the last second is near zero and the sine remains.
        EXPECT_NEAR(10.0 * std::log10(outEnergy / inEnergy), 0.0, 0.05);
        // A further second of bare offset must then average under 0.01, a residue below 1.25 % of
        // the 0.8 input.
        double mean = 0.0;
        for (int i = 0; i < static_cast<int>(rate); ++i)
            mean += blocker.process(0.8f);
        EXPECT_LT(std::abs(mean / rate), 0.01);
    }
    DcBlocker at44k;
    at44k.prepare(44100.0);
    EXPECT_NEAR(at44k.getCoefficient(), 0.998575f, 1e-6f);
}

// The DC blockers' frame step against per-channel calls.
TEST(DcBlocker, FrameStepMatchesTheChannelsBitForBit)
{
    for (const int numChannels : {2, 1})
    {
        DcBlocker framed, single;
        framed.prepare(44100.0);
        single.prepare(44100.0);
        // Stereo frames go through processFrame and mono through the single-channel process, while
        // the reference steps each channel by its index; both blockers start from the same
        // preparation.
        framecheck::expectFrameMatchesChannels(
            numChannels, 6000,
            [&](float(&x)[2], int n)
            {
                if (n == 2)
                    framed.processFrame(x);
                else
                    x[0] = framed.process(x[0]);
            },
            [&](int c, float x) { return single.process(x, c); }, [](int) {});
    }
}
