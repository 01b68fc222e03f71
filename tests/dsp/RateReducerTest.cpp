/*
 * Tests the sample-and-hold rate reducer and the anti-image low-pass that follows it. The reducer
 * holds each input for host rate ÷ effective rate host samples on average, passes every sample
 * through when that ratio is one or less, and clears its held value on reset. Its static
 * effectiveRate combines the knob, the speed link and the speed ratio, then caps and floors the
 * result. The filter helpers prepare an array of filters, retune them through a cutoff record
 * owned by the caller (started at -1 so the first update applies), and step one sample at a time.
 * The tests check the corner formula, the low-pass response, and exact agreement with JUCE's
 * state-variable TPT low-pass.
 */
#include "dsp/RateReducer.h"
#include "dsp/AntiImageFilter.h"

#include "dsp/FrequencyAnalysis.h"

#include <juce_dsp/juce_dsp.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace
{
// Mean number of host samples each held value lasts, fed a signal whose every sample differs.
double meanHoldLength(double hostRate, float effectiveRate)
{
    RateReducer r;
    r.prepare(hostRate);
    constexpr int kSamples = 100000;
    int changes = 0;
    // Every input is a distinct nonnegative float and previous starts at -1, so the first output
    // counts as a change, as does each new held value.
    float previous = -1.0f;
    for (int n = 0; n < kSamples; ++n)
    {
        const float y = r.processSample(static_cast<float>(n), effectiveRate);
        if (y != previous)
            ++changes;
        previous = y;
    }
    // The number of samples per change gives the mean hold; for example, 44100 host and 11025
    // effective gives about 25000 changes, so a hold of 4.
    return static_cast<double>(kSamples) / changes;
}

// Gain in dB of a sine at hz through an anti-image filter tuned for the effective rate.
double antiImageGainDb(float effectiveRate, double hostRate, double hz)
{
    std::array<AntiImageFilter, 1> filters;
    prepareAntiImageFilters(filters, hostRate, 512);
    // A cutoff record of -1 makes the first update retune the filter.
    float last = -1.0f;
    updateAntiImageCutoff(filters, last, effectiveRate, hostRate);
    // The first 0.1 s lets the filter's transient die out before 0.5 s of input and output energy
    // are summed.
    const int settle = static_cast<int>(0.1 * hostRate), measure = static_cast<int>(0.5 * hostRate);
    double in = 0.0, out = 0.0;
    for (int n = 0; n < settle + measure; ++n)
    {
        const double x = std::sin(2.0 * M_PI * hz * n / hostRate);
        const double y = processAntiImage(filters[0], static_cast<float>(x));
        if (n >= settle)
        {
            in += x * x;
            out += y * y;
        }
    }
    // The ratio of summed squares in dB is the steady-state gain of the filter at hz.
    return 10.0 * std::log10(out / in);
}
} // namespace

TEST(RateReducer, HoldsEachSampleForTheRateRatio)
{
    struct Case
    {
        double host;
        float effective;
    };
    // Ratios range from 4 (44100/11025) down to about 1.088 (48000/44100) and up to 22.05
    // (22050/1000), which includes fractional holds. The tolerance below is 0.2% of the ratio.
    const Case cases[] = {{44100, 11025}, {48000, 8000}, {44100, 13020}, {96000, 26040}, {48000, 44100}, {22050, 1000}};
    for (const auto& c : cases)
        EXPECT_NEAR(meanHoldLength(c.host, c.effective), c.host / c.effective, 0.002 * c.host / c.effective)
            << c.host << " Hz host, " << c.effective << " Hz effective";
}

TEST(RateReducer, RatioOfOneOrLessPassesEverySample)
{
    // An effective rate of 44100 at host rates of 44100 or less gives a ratio of at most 1, so
    // each input must come back unchanged.
    for (double host : {22050.0, 32000.0, 44100.0})
    {
        RateReducer r;
        r.prepare(host);
        for (int n = 0; n < 1000; ++n)
            ASSERT_EQ(r.processSample(static_cast<float>(n), 44100.0f), static_cast<float>(n)) << host;
    }
}

TEST(RateReducer, ResetReleasesTheHeldSample)
{
    RateReducer r;
    r.prepare(44100.0);
    // At 4410 Hz the reducer holds each value for 10 host samples, so after 10 inputs it holds 0.7
    // mid-period.
    for (int n = 0; n < 10; ++n)
        r.processSample(0.7f, 4410.0f);
    r.reset();
    EXPECT_EQ(r.processSample(0.3f, 4410.0f), 0.0f); // the first hold period outputs the cleared value
}

TEST(RateReducer, SineAboveHalfTheRateAliasesDown)
{
    // 5 kHz held at 8 kHz folds to 3 kHz, which then dominates the spectrum after the anti-image filter.
    for (double host : {44100.0, 48000.0, 96000.0})
    {
        RateReducer r;
        r.prepare(host);
        std::array<AntiImageFilter, 1> filters;
        prepareAntiImageFilters(filters, host, 512);
        float last = -1.0f;
        // An effective rate of 8 kHz puts the corner at 4 kHz, below the 5 kHz input and above its
        // 3 kHz alias.
        updateAntiImageCutoff(filters, last, 8000.0f, host);
        // 65536 samples give a fine enough spectrum to place the peak within 2 Hz.
        std::vector<float> out(1 << 16);
        for (size_t n = 0; n < out.size(); ++n)
        {
            const float x = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * 5000.0 * n / host));
            out[n] = processAntiImage(filters[0], r.processSample(x, 8000.0f));
        }
        const auto s = grit_test::measureSpectrum(out, host);
        EXPECT_NEAR(s.peakHz(20.0, 0.5 * host), 3000.0, 2.0) << host;
        // The 3 kHz alias must stand at least 6 dB above what is left at 5 kHz.
        EXPECT_GT(s.toneDb(3000.0) - s.toneDb(5000.0), 6.0) << host;
    }
}

TEST(RateReducer, EffectiveRateFollowsTheSpeedRatioWhenLinked)
{
    struct Case
    {
        float knob;
        bool link;
        float ratio;
        float expected;
    };
    // When linked, the rate is knob × ratio, held between 1 kHz and 44.1 kHz: 26040 × 2 = 52080 is
    // capped, and 4000 × 0.125 = 500 is raised to the floor.
    const Case cases[] = {
        {26040, true, 0.5f, 13020},  // -12 semitones
        {26040, false, 0.5f, 26040}, // unlinked: the knob alone
        {26040, true, 2.0f, 44100},  // capped at 44.1 kHz
        {4000, true, 0.125f, 1000},  // floored at 1 kHz
        {30000, true, 1.0f, 30000},
    };
    for (const auto& c : cases)
    {
        const float e = RateReducer::effectiveRate(c.knob, c.link, c.ratio);
        EXPECT_FLOAT_EQ(e, c.expected) << c.knob << " x " << c.ratio;
        // The held output of the computed rate must also have the expected mean hold length at
        // 44.1 kHz.
        EXPECT_NEAR(meanHoldLength(44100.0, e), 44100.0 / c.expected, 0.002 * 44100.0 / c.expected);
    }
}

TEST(AntiImageFilter, CornerIsHalfTheEffectiveRateBelowNyquist)
{
    struct Case
    {
        float effective;
        double host;
        float cutoff;
    };
    // The first rows give half the effective rate, capped at 0.49 × host: 13020 gives 6510; 44100
    // at 48000 gives 22050; at 44100 the cap gives 21609; at 22050 it gives 10804.5.
    const Case cases[] = {
        {13020, 44100, 6510},    {44100, 48000, 22050}, {44100, 44100, 21609},
        {26040, 22050, 10804.5}, {8000, 32000, 4000},   {500, 44100, 500},
    };
    for (const auto& c : cases)
    {
        EXPECT_FLOAT_EQ(antiImageCutoff(c.effective, c.host), c.cutoff) << c.effective << " at " << c.host;
        // A Butterworth low-pass is 3 dB down at its corner and about 12 dB per octave above it.
        EXPECT_NEAR(antiImageGainDb(c.effective, c.host, c.cutoff), -3.01, 0.05) << c.effective << " at " << c.host;
        // The octave check is skipped where twice the corner would sit close to Nyquist.
        if (2.0 * c.cutoff < 0.45 * c.host)
        {
            EXPECT_LT(antiImageGainDb(c.effective, c.host, 2.0 * c.cutoff), -11.0) << c.effective << " at " << c.host;
        }
    }
}

TEST(AntiImageFilter, CutoffIsAppliedOnlyWhenItMoves)
{
    std::array<AntiImageFilter, 2> filters;
    prepareAntiImageFilters(filters, 48000.0, 512);
    float last = -1.0f;
    // 13020 Hz at 48 kHz gives a 6510 Hz corner; the record and both filters take that value.
    updateAntiImageCutoff(filters, last, 13020.0f, 48000.0);
    EXPECT_FLOAT_EQ(last, 6510.0f);
    for (auto& f : filters)
        EXPECT_FLOAT_EQ(f.getCutoffFrequency(), 6510.0f);
    // The second filter is detuned by hand, and the same rate is asked for again. The filter keeps
    // 1000 Hz, which shows that an unchanged cutoff is not applied again.
    filters[1].setCutoffFrequency(1000.0f);
    updateAntiImageCutoff(filters, last, 13020.0f, 48000.0);
    EXPECT_FLOAT_EQ(filters[1].getCutoffFrequency(), 1000.0f);
}

// The filter is JUCE's state-variable TPT low-pass with the step inlined: the same samples, bit for bit, through
// retunes at several host rates.
TEST(AntiImageFilter, GivesJucesStateVariableLowPassSamples)
{
    for (const double host : {44100.0, 48000.0, 96000.0, 192000.0})
    {
        SCOPED_TRACE(host);
        std::array<AntiImageFilter, 1> ours;
        std::array<juce::dsp::StateVariableTPTFilter<float>, 1> theirs;
        prepareAntiImageFilters(ours, host, 512);
        theirs[0].prepare({host, 512, 1});
        theirs[0].setType(juce::dsp::StateVariableTPTFilterType::lowpass);
        // Both filters share the resonance constant and the cutoff formula, so any difference
        // comes from the per-sample step alone.
        theirs[0].setResonance(kAntiImageResonance);
        float lastOurs = -1.0f;
        // One seed feeds the same random samples to both filters, and the comparison is exact
        // equality, not near equality.
        std::uint32_t seed = 77u;
        // The retunes move up and down, with 23456.7 Hz as a non-round rate. The filter state
        // carries across each retune, since neither filter is reset.
        for (const float rate : {44100.0f, 1000.0f, 8000.0f, 23456.7f, 3000.0f})
        {
            updateAntiImageCutoff(ours, lastOurs, rate, host);
            theirs[0].setCutoffFrequency(antiImageCutoff(rate, host));
            for (int n = 0; n < 4000; ++n)
            {
                const float x = dsp::nextRandom(seed);
                ASSERT_EQ(processAntiImage(ours[0], x), theirs[0].processSample(0, x)) << rate << " " << n;
            }
        }
    }
}
