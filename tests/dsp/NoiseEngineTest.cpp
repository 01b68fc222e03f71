/*
 * Checks the noise floor generator by pulling samples one at a time from floorSample. Each call
 * takes a channel, level, activity, gate gain and ramp, and returns the scaled noise and a
 * detector value for the gate. Engines are built by prepare then setup, with only the colour and
 * the two filter corners set. Each run is compared with a fixed bound, a measured spectrum or an
 * identical engine run at unit gains. The tests cover level and tilt per colour, the vinyl click
 * rate, silence and freezing at level zero, activity and gate scaling, reset repeatability per
 * channel and filter behaviour across host rates.
 */
#include "dsp/NoiseEngine.h"

#include "EngineTestAccess.h"
#include "TestSignals.h"
#include "dsp/FrequencyAnalysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
constexpr int kColours[] = {NoiseEngine::white, NoiseEngine::pink, NoiseEngine::ladder, NoiseEngine::vintage,
                            NoiseEngine::vinyl};

// Only the colour and the two corners are set; the 20 Hz and 20 kHz defaults leave the band open
// for the level and tilt checks.
ParamValues noiseParams(int colour, float highPassHz = 20.0f, float lowPassHz = 20000.0f)
{
    ParamValues p;
    p[Param::noiseType] = static_cast<float>(colour);
    p[Param::noiseHP] = highPassHz;
    p[Param::noiseLP] = lowPassHz;
    return p;
}

struct Floor
{
    std::vector<float> noise, detector;
};

// Runs one channel of the floor at a fixed level and gains.
Floor runFloor(NoiseEngine& e, int samples, float level, float activity = 1.0f, float gateGain = 1.0f,
               float gateRamp = 0.0f, int channel = 0)
{
    // The defaults of activity 1, gate gain 1 and ramp 0 give the unscaled floor that the scaled
    // runs are compared against.
    Floor f;
    for (int n = 0; n < samples; ++n)
    {
        const auto s = e.floorSample(channel, level, activity, gateGain, gateRamp);
        f.noise.push_back(s.noise);
        f.detector.push_back(s.detector);
    }
    return f;
}

NoiseEngine preparedEngine(int colour, double rate = 44100.0, float highPassHz = 20.0f, float lowPassHz = 20000.0f)
{
    NoiseEngine e;
    e.prepare(rate);
    e.setup(noiseParams(colour, highPassHz, lowPassHz));
    return e;
}
} // namespace

TEST(NoiseEngine, EachColourHasItsLevelAndShape)
{
    struct Case
    {
        int colour;
        double rmsLo, rmsHi;   // full noise amount, open filters, 44.1 kHz
        double tiltLo, tiltHi; // density 4-8 kHz minus density 250-500 Hz, dB
    };
    // White is 0.03 x 0.85 x the RMS of a uniform -1..1 value (1 / sqrt 3), less the band edges above
    // 20 kHz; pink falls 3 dB per octave, ladder rolls it off above 2.5 kHz, vintage thins the lows.
    const Case cases[] = {
        {NoiseEngine::white, 0.0135, 0.0148, -1.0, 1.0},     {NoiseEngine::pink, 0.0085, 0.0096, -13.5, -10.5},
        {NoiseEngine::ladder, 0.0120, 0.0138, -23.0, -17.0}, {NoiseEngine::vintage, 0.0123, 0.0139, 7.5, 11.0},
        {NoiseEngine::vinyl, 0.0068, 0.0080, -13.5, -10.5},
    };
    for (const auto& c : cases)
    {
        auto e = preparedEngine(c.colour);
        const auto f = runFloor(e, 1 << 18, 1.0f);
        const double level = testsignal::rms(f.noise);
        const auto s = grit_test::measureSpectrum(f.noise, 44100.0);
        // The band centres are about four octaves apart, so pink's 3 dB per octave gives about -12
        // dB, the middle of its -13.5 to -10.5 range.
        const double tilt = s.bandDb(4000, 8000) - s.bandDb(250, 500);
        EXPECT_GE(level, c.rmsLo) << "colour " << c.colour;
        EXPECT_LE(level, c.rmsHi) << "colour " << c.colour;
        EXPECT_GE(tilt, c.tiltLo) << "colour " << c.colour;
        EXPECT_LE(tilt, c.tiltHi) << "colour " << c.colour;
    }
}

// Over a million samples about 600 clicks are expected, give or take 100; a sample counts as a
// click start when the channel 0 crackle envelope reads exactly 0.55.
TEST(NoiseEngine, VinylClicksStartOnAboutSixInTenThousandSamples)
{
    auto e = preparedEngine(NoiseEngine::vinyl);
    constexpr int kSamples = 1000000;
    int clicks = 0;
    for (int n = 0; n < kSamples; ++n)
    {
        e.floorSample(0, 1.0f, 1.0f, 1.0f, 0.0f);
        if (NoiseEngineTestAccess{e}.crackleEnvelope(0) == 0.55f)
            ++clicks;
    }
    EXPECT_NEAR(clicks, 600, 100);
}

// 1000 samples at level 0 must be exact zeros in both the noise and the detector output.
TEST(NoiseEngine, LevelZeroIsSilentAndFreezesTheGenerators)
{
    for (int colour : kColours)
    {
        auto paused = preparedEngine(colour);
        const auto silent = runFloor(paused, 1000, 0.0f);
        for (size_t n = 0; n < silent.noise.size(); ++n)
        {
            ASSERT_EQ(silent.noise[n], 0.0f);
            ASSERT_EQ(silent.detector[n], 0.0f);
        }
        // Turned up later, the noise starts where a fresh engine starts.
        auto fresh = preparedEngine(colour);
        // The vectors are compared whole, so every one of the 512 samples must match the fresh
        // engine exactly.
        EXPECT_EQ(runFloor(paused, 512, 0.5f).noise, runFloor(fresh, 512, 0.5f).noise) << "colour " << colour;
    }
}

// Activity multiplies the noise exactly, and the detector tracks the noise divided by kFloorLevel,
// so it follows activity too.
TEST(NoiseEngine, ActivityGainsScaleTheFloorAndItsGateKey)
{
    for (float activity : {0.0f, 0.25f, 1.0f})
    {
        auto e = preparedEngine(NoiseEngine::pink);
        auto reference = preparedEngine(NoiseEngine::pink);
        const auto f = runFloor(e, 2000, 1.0f, activity);
        const auto r = runFloor(reference, 2000, 1.0f);
        for (size_t n = 0; n < f.noise.size(); ++n)
        {
            ASSERT_FLOAT_EQ(f.noise[n], activity * r.noise[n]) << activity;
            // The gate's key is the floor at unit level: the noise amount and activity, not the 0.03.
            ASSERT_NEAR(f.detector[n], f.noise[n] / NoiseEngine::kFloorLevel, 1e-6f) << activity;
        }
    }
    // With the flag false, index 2 yields its stored gain of 0; with it true, the same index
    // yields 1.
    const std::vector<float> gains{1.0f, 0.5f, 0.0f};
    EXPECT_EQ(NoiseEngine::activityGainAt(gains, false, 2), 0.0f);
    EXPECT_EQ(NoiseEngine::activityGainAt(gains, true, 2), 1.0f);
}

// The cases fit a noise factor of 1 - ramp x (1 - gateGain): gain 0 with ramp 0.5 gives 0.5, and
// ramp 0 leaves the noise whole at any gate gain. The detector must still match the ungated engine
// exactly.
TEST(NoiseEngine, GateSideChainScalesTheNoiseButNotItsKey)
{
    struct Case
    {
        float gateGain, ramp, factor;
    };
    const Case cases[] = {{0.0f, 1.0f, 0.0f}, {0.0f, 0.5f, 0.5f}, {0.25f, 1.0f, 0.25f}, {0.25f, 0.0f, 1.0f}};
    for (const auto& c : cases)
    {
        auto e = preparedEngine(NoiseEngine::white);
        auto reference = preparedEngine(NoiseEngine::white);
        const auto f = runFloor(e, 500, 1.0f, 1.0f, c.gateGain, c.ramp);
        const auto r = runFloor(reference, 500, 1.0f);
        for (size_t n = 0; n < f.noise.size(); ++n)
        {
            ASSERT_FLOAT_EQ(f.noise[n], c.factor * r.noise[n]) << c.gateGain << " " << c.ramp;
            ASSERT_EQ(f.detector[n], r.detector[n]);
        }
    }
}

// Channel 0 runs 3000 samples, then channel 1; after reset, the same order must reproduce both
// sequences exactly.
TEST(NoiseEngine, ResetRepeatsTheSequenceOnBothChannels)
{
    for (int colour : kColours)
    {
        auto e = preparedEngine(colour, 48000.0, 200.0f, 8000.0f);
        const auto left = runFloor(e, 3000, 1.0f, 1.0f, 1.0f, 0.0f, 0);
        const auto right = runFloor(e, 3000, 1.0f, 1.0f, 1.0f, 0.0f, 1);
        EXPECT_NE(left.noise, right.noise) << "channels have their own seeds, colour " << colour;
        e.reset();
        EXPECT_EQ(runFloor(e, 3000, 1.0f, 1.0f, 1.0f, 0.0f, 0).noise, left.noise) << "colour " << colour;
        EXPECT_EQ(runFloor(e, 3000, 1.0f, 1.0f, 1.0f, 0.0f, 1).noise, right.noise) << "colour " << colour;
    }
}

TEST(NoiseEngine, FiltersStayStableAtEveryHostRate)
{
    // The low-pass range reaches 20 kHz, above Nyquist at 22.05 and 32 kHz: the corner is held under it.
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0})
        for (float lowPass : {20000.0f, 15000.0f, 500.0f})
        {
            // Each rate and low-pass pair runs for one second of samples and must stay finite with
            // a peak under 0.1.
            auto e = preparedEngine(NoiseEngine::white, rate, 20.0f, lowPass);
            const auto f = runFloor(e, static_cast<int>(rate), 1.0f);
            float peak = 0.0f;
            for (float x : f.noise)
            {
                ASSERT_TRUE(std::isfinite(x)) << rate << " Hz, low-pass " << lowPass;
                peak = std::max(peak, std::fabs(x));
            }
            EXPECT_LT(peak, 0.1f) << rate << " Hz, low-pass " << lowPass;
            // Flat white noise up to the corner keeps the share of its power below it.
            const double corner = std::min<double>(lowPass, 0.49 * rate);
            // White RMS is scaled by the square root of the passed share of the band. At 44100 Hz
            // a 500 Hz corner keeps 500 / 22050 of it, about 0.0147 x 0.151 = 0.0022. At 22050 Hz
            // the 20 kHz corner is held at 10804.5 Hz.
            const double expected = 0.03 * 0.85 / std::sqrt(3.0) * std::sqrt(std::min(1.0, corner / (0.5 * rate)));
            // The measured RMS may differ from this estimate by up to 12%.
            EXPECT_NEAR(testsignal::rms(f.noise), expected, 0.12 * expected) << rate << " Hz, low-pass " << lowPass;
        }
}

// Compares a 2 kHz high-pass with an open 20 Hz one over 2^17 samples each, band by band.
TEST(NoiseEngine, HighPassThinsTheLows)
{
    auto open = preparedEngine(NoiseEngine::white, 44100.0, 20.0f, 20000.0f);
    auto thinned = preparedEngine(NoiseEngine::white, 44100.0, 2000.0f, 20000.0f);
    const auto a = grit_test::measureSpectrum(runFloor(open, 1 << 17, 1.0f).noise, 44100.0);
    const auto b = grit_test::measureSpectrum(runFloor(thinned, 1 << 17, 1.0f).noise, 44100.0);
    EXPECT_NEAR(b.bandDb(1900, 2100) - a.bandDb(1900, 2100), -3.0, 1.0); // the corner
    EXPECT_LT(b.bandDb(400, 600) - a.bandDb(400, 600), -20.0);           // two octaves below
    EXPECT_NEAR(b.bandDb(8000, 12000) - a.bandDb(8000, 12000), 0.0, 0.5);
}
