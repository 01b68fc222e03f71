/*
 * Checks the pitch shifter and the pitch character stage sample by sample through two small rigs.
 * Each rig prepares its unit, adjusts a copy of the default parameters, pushes them in with setup
 * and then runs a signal through channel 0. The shifter is stepped by calling nextRatio once per
 * sample before processSample, which is the order every test here follows. Its state is read back
 * through getPhase, getWindow and getDryDelay. The shifter tests cover exact dry delay at zero
 * shift, measured output frequency, kept duration, phase sweep speed, glide timing and bounded
 * output under random settings, and the character tests check pass-through at zero shift and the
 * gain its amounts apply.
 */
#include "dsp/ModernPitchShifter.h"

#include "TestSignals.h"
#include "dsp/PitchMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace pitchtest;

namespace
{
// Holds one shifter with glide forced to 0, so a new pitch takes effect at once unless a test sets
// glide itself; lastGlideMs starts at -1 and is handed to every setup call.
struct ShifterRig
{
    ModernPitchShifter shifter;
    float lastGlideMs = -1.0f;
    ParamValues params = defaultParams();

    explicit ShifterRig(double rate)
    {
        shifter.prepare(rate);
        params[Param::pitchGlide] = 0.0f;
    }

    // Speed and pitch targets are recomputed from the current params on each call, so tests change
    // params first and then call setup again.
    void setup() { shifter.setup(params, computeSpeedPitchTargets(params), lastGlideMs); }

    // Advances the ratio once per input sample before processing it, so the output has exactly one
    // value per input, all on channel 0.
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out;
        out.reserve(in.size());
        for (const float x : in)
        {
            shifter.nextRatio();
            out.push_back(shifter.processSample(0, x));
        }
        return out;
    }
};

// Runs the character stage alone: snap and all five character amounts start at zero, so a test
// switches on only the amount it measures.
struct CharacterRig
{
    PitchCharacter character;
    ParamValues params = defaultParams();

    explicit CharacterRig(double rate)
    {
        character.prepare(rate);
        params[Param::snap] = 0.0f;
        for (const Param p :
             {Param::pitchBody, Param::antiThin, Param::pitchSmooth, Param::analogRecover, Param::transientHold})
            params[p] = 0.0f;
    }

    void setup() { character.setup(params, computeSpeedPitchTargets(params)); }

    // Unlike ShifterRig there is no per-sample nextRatio call here; each input goes straight
    // through channel 0.
    std::vector<float> run(const std::vector<float>& in)
    {
        std::vector<float> out;
        out.reserve(in.size());
        for (const float x : in)
            out.push_back(character.processSample(0, x));
        return out;
    }
};
} // namespace

// At zero or near-zero pitch, and at any pitch with blend 0, the output must equal the input
// delayed by exactly the dry delay, bit for bit, with zeros before it, on both channels at every
// rate.
TEST(ModernPitchShifter, ZeroShiftIsExactDryDelay)
{
    struct Case
    {
        double rate;
        int dryDelay; // (int)(W / 2 + 4), W = max(512, 0.05 x rate)
    };
    // From the formula above: at 44100 Hz W is 2205, so 2205 / 2 + 4 = 1106.5, truncated to 1106;
    // at 8000 Hz 0.05 x 8000 is only 400, so W is raised to 512 and the delay is 260.
    const Case cases[] = {{8000.0, 260}, {44100.0, 1106}, {48000.0, 1204}, {96000.0, 2404}};
    struct Setting
    {
        float pitch;
        bool snap;
        float blend;
        int quality;
    };
    // Two settings per quality and blend (18), then three blend-0 shifts down by 7 and one up by
    // 7, make 22 settings, each run at all four rates.
    std::vector<Setting> settings;
    for (const int quality : {0, 1, 2})
        for (const float blend : {0.0f, 50.0f, 100.0f})
        {
            settings.push_back({0.0f, true, blend, quality});
            settings.push_back({0.01f, false, blend, quality}); // inside the unity zone
        }
    for (const int quality : {0, 1, 2})
        settings.push_back({-7.0f, true, 0.0f, quality}); // blend 0: only the dry tap, whatever the pitch
    settings.push_back({7.0f, true, 0.0f, 0});

    constexpr int n = 6000;
    const auto left = testsignal::noise(n, 0.5f, 21u);
    const auto right = testsignal::noise(n, 0.5f, 22u);
    for (const auto& c : cases)
    {
        EXPECT_EQ(ModernPitchShifter::latencyFor(c.rate), c.dryDelay);
        for (const auto& s : settings)
        {
            SCOPED_TRACE(testing::Message()
                         << c.rate << " Hz, pitch " << s.pitch << ", blend " << s.blend << ", quality " << s.quality);
            ShifterRig rig(c.rate);
            ASSERT_EQ(rig.shifter.getDryDelay(), c.dryDelay);
            rig.params[Param::modernPitch] = s.pitch;
            rig.params[Param::snap] = s.snap ? 1.0f : 0.0f;
            rig.params[Param::pitchBlend] = s.blend;
            rig.params[Param::sliderQualityMode] = static_cast<float>(s.quality);
            rig.setup();
            // Both channels are processed after a single nextRatio, so one ratio step serves the
            // whole stereo frame.
            for (int i = 0; i < n; ++i)
            {
                rig.shifter.nextRatio();
                const float yl = rig.shifter.processSample(0, left[static_cast<size_t>(i)]);
                const float yr = rig.shifter.processSample(1, right[static_cast<size_t>(i)]);
                const int j = i - c.dryDelay;
                ASSERT_EQ(yl, j >= 0 ? left[static_cast<size_t>(j)] : 0.0f) << "sample " << i;
                ASSERT_EQ(yr, j >= 0 ? right[static_cast<size_t>(j)] : 0.0f) << "sample " << i;
            }
        }
    }
}

// Snap rounds the fractional pitches to whole semitones (2.5 to 3, -2.5 to -3) while unsnapped
// pitches are used as set; the dominant output frequency must land within 0.03 semitone of 200 Hz
// times 2^(semitones / 12).
TEST(ModernPitchShifter, MeasuredFrequencyFollowsThePitch)
{
    struct Case
    {
        float pitch;
        bool snap;
        int quality;
        double expectedSemitones;
    };
    const Case cases[] = {
        {12.0f, true, 0, 12.0}, {-12.0f, true, 1, -12.0}, {24.0f, true, 2, 24.0}, {-24.0f, true, 1, -24.0},
        {2.5f, true, 1, 3.0},   {-2.5f, true, 2, -3.0},   {7.0f, false, 0, 7.0},  {-5.5f, false, 2, -5.5},
    };
    constexpr double rate = 44100.0;
    // Half a window (25 ms) holds a whole number of cycles of 200 Hz, so the two taps add in phase.
    constexpr double hz = 200.0;
    // The first 4000 output samples are skipped so the start-up delay stays out of the measured
    // span.
    constexpr int settle = 4000;
    constexpr int window = 65536;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "pitch " << c.pitch << " snap " << c.snap << " quality " << c.quality);
        ShifterRig rig(rate);
        rig.params[Param::modernPitch] = c.pitch;
        rig.params[Param::snap] = c.snap ? 1.0f : 0.0f;
        rig.params[Param::sliderQualityMode] = static_cast<float>(c.quality);
        rig.setup();
        const auto out = rig.run(testsignal::sine(hz, rate, settle + window, 0.5f));
        // For +12 this gives 400 Hz; for -5.5 about 145.6 Hz.
        const double expectedHz = hz * std::exp2(c.expectedSemitones / 12.0);
        const double measured = dominantFrequency(out, settle, window, rate, expectedHz, 3.0);
        EXPECT_NEAR(semitonesBetween(measured, expectedHz), 0.0, 0.03) << measured << " Hz";
    }
}

// A 0.5 s burst of 440 Hz between silences must come out as a burst of about the same length and
// level at each shift, judged from a coarse block-peak envelope.
TEST(ModernPitchShifter, PitchShiftKeepsDuration)
{
    constexpr double rate = 44100.0;
    constexpr int lead = 10000, burst = 22050, tail = 20000;
    std::vector<float> in(static_cast<size_t>(lead + burst + tail), 0.0f);
    const auto tone = testsignal::sine(440.0, rate, burst, 0.5f);
    std::copy(tone.begin(), tone.end(), in.begin() + lead);
    for (const float pitch : {12.0f, -12.0f, 24.0f, -24.0f, 5.0f})
    {
        SCOPED_TRACE(testing::Message() << "pitch " << pitch);
        ShifterRig rig(rate);
        rig.params[Param::modernPitch] = pitch;
        rig.setup();
        const auto out = rig.run(in);
        // Envelope: the peak of each 256-sample block.
        constexpr int block = 256;
        int first = -1, last = -1;
        for (int b = 0; b + block <= static_cast<int>(out.size()); b += block)
        {
            float peak = 0.0f;
            for (int i = b; i < b + block; ++i)
                peak = std::max(peak, std::abs(out[static_cast<size_t>(i)]));
            // 0.1 is a fifth of the 0.5 tone amplitude; first becomes the start of the first block
            // above it and last the end of the last such block.
            if (peak > 0.1f)
            {
                first = first < 0 ? b : first;
                last = b + block;
            }
        }
        const float window = rig.shifter.getWindow();
        ASSERT_GE(first, 0);
        EXPECT_GE(first, lead - block);
        // The onset may lag by up to one window plus four samples, plus one block of envelope
        // rounding.
        EXPECT_LE(first, lead + window + 4 + block);
        EXPECT_NEAR(last - first, burst, window + 2 * block);
        // RMS is taken from one window past the onset up to the burst end and must stay between
        // 60% and 120% of the dry tone's RMS.
        const double level = testsignal::rms(out, lead + static_cast<int>(window) + 8, lead + burst);
        EXPECT_GT(level, 0.6 * testsignal::rms(tone, 0, burst));
        EXPECT_LT(level, 1.2 * testsignal::rms(tone, 0, burst));
    }
}

// Counts phase wraps (jumps larger than 0.5) and checks that successive wraps are window / |1 -
// ratio| samples apart; at 48000 Hz the window is 2400 and +24 semitones is ratio 4, so 2400 / 3 =
// 800.
TEST(ModernPitchShifter, SweepTakesOneWindowPerOctaveOfShift)
{
    struct Case
    {
        double rate;
        float pitch;
        double sweepSamples; // window / |1 - ratio|
    };
    const Case cases[] = {
        {44100.0, 12.0f, 2205.0}, {44100.0, -12.0f, 4410.0}, {48000.0, 24.0f, 800.0}, {8000.0, 12.0f, 512.0}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, pitch " << c.pitch);
        ShifterRig rig(c.rate);
        rig.params[Param::modernPitch] = c.pitch;
        rig.setup();
        std::vector<int> wraps;
        float previous = rig.shifter.getPhase();
        // Stops after four wraps, which give three intervals; the 20000-step cap ends the loop if
        // wraps never come.
        for (int i = 0; i < 20000 && wraps.size() < 4; ++i)
        {
            rig.shifter.nextRatio();
            const float phase = rig.shifter.getPhase();
            ASSERT_GE(phase, 0.0f);
            ASSERT_LT(phase, 1.0f);
            if (std::abs(phase - previous) > 0.5f)
                wraps.push_back(i);
            previous = phase;
        }
        ASSERT_EQ(wraps.size(), 4u);
        for (size_t j = 1; j < wraps.size(); ++j)
            EXPECT_NEAR(wraps[j] - wraps[j - 1], c.sweepSamples, 1.0);
    }
}

// After 777 steps at +5 semitones the phase is away from zero; 0.015 semitones is a ratio of about
// 1.00087, inside the unity zone, and from then on every phase read must be exactly 0 or 0.5.
TEST(ModernPitchShifter, NearUnityPitchSnapsThePhaseToTheDryTap)
{
    ShifterRig rig(44100.0);
    rig.params[Param::snap] = 0.0f;
    rig.params[Param::modernPitch] = 5.0f;
    rig.setup();
    for (int i = 0; i < 777; ++i)
        rig.shifter.nextRatio();
    ASSERT_GT(rig.shifter.getPhase(), 0.0f);
    rig.params[Param::modernPitch] = 0.015f; // |ratio - 1| below 0.0012
    rig.setup();
    for (int i = 0; i < 100; ++i)
    {
        rig.shifter.nextRatio();
        const float phase = rig.shifter.getPhase();
        ASSERT_TRUE(phase == 0.0f || phase == 0.5f) << phase;
    }
}

// 500 ms at 48000 Hz is 24000 samples; starting from ratio 1 at pitch 0, the ratio must fall
// linearly by 0.5 / 24000 per step, e.g. 0.75 at step 12000.
TEST(ModernPitchShifter, PitchGlideReachesItsTargetAfterExactlyTheRamp)
{
    ShifterRig rig(48000.0);
    rig.params[Param::pitchGlide] = 500.0f;
    rig.setup();
    rig.params[Param::modernPitch] = -12.0f;
    rig.setup();
    for (int k = 1; k < 24000; ++k)
    {
        const float r = rig.shifter.nextRatio();
        ASSERT_NEAR(r, 1.0f - 0.5f * static_cast<float>(k) / 24000.0f, 1e-3f) << k;
    }
    // The 24000th call must give exactly 0.5, not merely a value near it, and the following call
    // must hold it.
    EXPECT_EQ(rig.shifter.nextRatio(), 0.5f);
    EXPECT_EQ(rig.shifter.nextRatio(), 0.5f);
}

// Three hundred blocks of random settings, each 1 to 3000 samples long, drive the shifter and then
// the character stage in series on noise and a 97 Hz sine.
TEST(ModernPitchShifter, StaysFiniteAndBoundedUnderRandomParameterChanges)
{
    for (const double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        ShifterRig rig(rate);
        PitchCharacter character;
        character.prepare(rate);
        std::uint32_t seed = 99u;
        // A linear congruential step: the top 24 bits of the 32-bit state divided by 2^24 give a
        // value in [0, 1), which is then scaled to lo..hi.
        auto uniform = [&seed](float lo, float hi)
        {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        const auto left = testsignal::noise(1 << 16, 1.0f, 8u);
        const auto right = testsignal::sine(97.0, rate, 1 << 16, 1.0f);
        int sampleIndex = 0;
        for (int block = 0; block < 300; ++block)
        {
            auto& p = rig.params;
            p[Param::modernPitch] = uniform(-24.0f, 24.0f);
            p[Param::samplerSpeed] = uniform(-24.0f, 24.0f);
            p[Param::speedPitchLink] = uniform(0.0f, 1.0f) < 0.2f ? 1.0f : 0.0f;
            p[Param::snap] = uniform(0.0f, 1.0f) < 0.5f ? 1.0f : 0.0f;
            p[Param::pitchGlide] = uniform(0.0f, 1.0f) < 0.5f ? 0.0f : uniform(0.0f, 500.0f);
            p[Param::pitchBlend] = uniform(0.0f, 100.0f);
            // The floor of a value below 2.99 gives quality 0, 1 or 2.
            p[Param::sliderQualityMode] = std::floor(uniform(0.0f, 2.99f));
            for (const Param a :
                 {Param::pitchBody, Param::antiThin, Param::pitchSmooth, Param::analogRecover, Param::transientHold})
                p[a] = uniform(0.0f, 100.0f);
            rig.setup();
            character.setup(p, computeSpeedPitchTargets(p));
            // Blocks 70, 141, 212 and 283 also reset both units after the new settings are in
            // place.
            if (block % 71 == 70)
            {
                rig.shifter.reset();
                character.reset();
            }
            const int n = 1 + static_cast<int>(uniform(0.0f, 3000.0f));
            for (int i = 0; i < n; ++i, ++sampleIndex)
            {
                rig.shifter.nextRatio();
                // The 65536-sample inputs are reused cyclically.
                const auto idx = static_cast<size_t>(sampleIndex & 0xffff);
                const float inputs[2] = {left[idx], right[idx]};
                for (int ch = 0; ch < 2; ++ch)
                {
                    const float shifted = rig.shifter.processSample(ch, inputs[ch]);
                    ASSERT_TRUE(std::isfinite(shifted)) << "block " << block;
                    // The shifted signal may exceed the inputs' peak of 1 but must stay within
                    // 1.6.
                    ASSERT_LE(std::abs(shifted), 1.6f) << "block " << block;
                    const float y = character.processSample(ch, shifted);
                    ASSERT_TRUE(std::isfinite(y)) << "block " << block;
                    ASSERT_LE(std::abs(y), PitchCharacter::kOutputLimit) << "block " << block;
                }
            }
            ASSERT_GE(rig.shifter.getPhase(), 0.0f);
            ASSERT_LT(rig.shifter.getPhase(), 1.0f);
        }
    }
}

// ---------------------------------------------------------------------------------------------------------------

TEST(PitchCharacter, DoesNothingWithSpeedAndPitchAtZero)
{
    // With speed and pitch both at zero, all five amounts at 100 must leave the signal
    // bit-identical in every quality mode.
    for (const int quality : {0, 1, 2})
    {
        CharacterRig rig(44100.0);
        for (const Param p :
             {Param::pitchBody, Param::antiThin, Param::pitchSmooth, Param::analogRecover, Param::transientHold})
            rig.params[p] = 100.0f;
        rig.params[Param::sliderQualityMode] = static_cast<float>(quality);
        rig.setup();
        const auto in = testsignal::noise(20000, 1.0f, 4u);
        const auto out = rig.run(in);
        for (size_t i = 0; i < in.size(); ++i)
            ASSERT_EQ(out[i], in[i]) << i;
    }
}

// After a second of constant input the output must sit 85% of the way from x to tanh(2.2x) / 2.2;
// for x = 3, soft is about 0.4545 and the expected value about 0.836.
TEST(PitchCharacter, RecoverMovesMostOfTheWayToTheSoftClip)
{
    struct Case
    {
        float speed, pitch;
    };
    // Speed-only, pitch-only and mixed shifts, large and small, all expect the same 85% share.
    const Case shifts[] = {{24.0f, 0.0f}, {2.4f, 0.0f}, {0.0f, -24.0f}, {-3.0f, 1.0f}};
    for (const auto& s : shifts)
        for (const float x : {0.3f, -0.8f, 1.5f, 3.0f})
        {
            SCOPED_TRACE(testing::Message() << "speed " << s.speed << ", pitch " << s.pitch << ", x " << x);
            CharacterRig rig(44100.0);
            rig.params[Param::samplerSpeed] = s.speed;
            rig.params[Param::modernPitch] = s.pitch;
            rig.params[Param::analogRecover] = 100.0f;
            rig.setup();
            const auto out = rig.run(std::vector<float>(44100, x));
            const float soft = std::tanh(2.2f * x) / 2.2f;
            EXPECT_NEAR(out.back(), x + (soft - x) * 0.85f, 1e-5f);
        }
}

// Each case turns one amount to 100 with a speed shift and compares output and input RMS over the
// second half-second, after the filters have settled.
TEST(PitchCharacter, ShapesTheSpectrumWithTheShift)
{
    struct Case
    {
        Param amount;
        float speed;
        double hz;
        double minGain, maxGain;
    };
    const Case cases[] = {
        {Param::antiThin, 24.0f, 15000.0, 0.45, 0.7}, // up to half of the top end goes when pitching up
        {Param::antiThin, 24.0f, 100.0, 0.99, 1.001},
        {Param::antiThin, -24.0f, 15000.0, 0.9999, 1.0001}, // not when pitching down
        {Param::pitchBody, 24.0f, 250.0, 1.3, 1.6},         // the 120..450 Hz band rises
        {Param::pitchBody, -24.0f, 250.0, 1.12, 1.3},       // half as much going down
        {Param::pitchBody, 24.0f, 6000.0, 0.98, 1.04},
        {Param::pitchSmooth, 24.0f, 100.0, 0.99, 1.001},
        {Param::pitchSmooth, 24.0f, 14000.0, 0.4, 0.9},
    };
    constexpr double rate = 44100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << paramId(c.amount) << ", speed " << c.speed << ", " << c.hz << " Hz");
        CharacterRig rig(rate);
        rig.params[c.amount] = 100.0f;
        rig.params[Param::samplerSpeed] = c.speed;
        rig.setup();
        const auto in = testsignal::sine(c.hz, rate, 44100, 0.5f);
        const auto out = rig.run(in);
        const double gain = testsignal::rms(out, 22050, 44100) / testsignal::rms(in, 22050, 44100);
        EXPECT_GE(gain, c.minGain);
        EXPECT_LE(gain, c.maxGain);
    }
}

// At 48000 Hz a 12 kHz sine under full smooth and +24 pitch must lose more as quality rises, and
// must lose some even at quality 0.
TEST(PitchCharacter, SmoothCornerFallsWithQuality)
{
    std::vector<double> gains;
    for (const int quality : {0, 1, 2})
    {
        CharacterRig rig(48000.0);
        rig.params[Param::pitchSmooth] = 100.0f;
        rig.params[Param::modernPitch] = 24.0f;
        rig.params[Param::sliderQualityMode] = static_cast<float>(quality);
        rig.setup();
        const auto in = testsignal::sine(12000.0, 48000.0, 24000, 0.5f);
        const auto out = rig.run(in);
        gains.push_back(testsignal::rms(out, 12000, 24000) / testsignal::rms(in, 12000, 24000));
    }
    EXPECT_GT(gains[0], gains[1]); // Vintage 9 kHz
    EXPECT_GT(gains[1], gains[2]); // Smooth 7.5 kHz, High 6 kHz
    EXPECT_LT(gains[0], 1.0);
}

// A 200 Hz tone starts after 100 ms of silence. The per-sample gain out / x, skipped where |x| <
// 0.05 to avoid dividing near zero crossings, must be exactly 1 with the amount at 0. At 100 it
// must stay within 1 to 1.6 and peak above 1.5 at the onset.
TEST(PitchCharacter, TransientHoldLiftsOnsets)
{
    constexpr double rate = 44100.0;
    constexpr int lead = 4410;
    std::vector<float> in(static_cast<size_t>(lead), 0.0f);
    const auto tone = testsignal::sine(200.0, rate, 8820, 0.5f);
    in.insert(in.end(), tone.begin(), tone.end());
    for (const float amount : {0.0f, 100.0f})
    {
        CharacterRig rig(rate);
        rig.params[Param::transientHold] = amount;
        rig.params[Param::samplerSpeed] = 24.0f;
        rig.setup();
        const auto out = rig.run(in);
        float onsetRatio = 0.0f, gainMax = 0.0f, gainMin = 10.0f;
        for (int i = lead; i < static_cast<int>(in.size()); ++i)
        {
            const float x = in[static_cast<size_t>(i)];
            if (std::abs(x) < 0.05f)
                continue;
            const float g = out[static_cast<size_t>(i)] / x;
            gainMax = std::max(gainMax, g);
            gainMin = std::min(gainMin, g);
            // A 200 Hz cycle at 44100 Hz is 220.5 samples, so 55 samples is about a quarter.
            if (i < lead + 55) // the first quarter cycle
                onsetRatio = std::max(onsetRatio, g);
        }
        if (amount == 0.0f)
        {
            EXPECT_EQ(gainMin, 1.0f);
            EXPECT_EQ(gainMax, 1.0f);
        }
        else
        {
            EXPECT_GT(onsetRatio, 1.5f); // up to 1 + 0.6 at a sharp rise
            EXPECT_LE(gainMax, 1.6f + 1e-5f);
            EXPECT_GE(gainMin, 1.0f);
        }
    }
}
