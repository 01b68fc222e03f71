/*
 * Tests the sampler pitch engine, a varispeed read head over a ring buffer with a fixed dry lag of
 * 512 samples, splices with crossfades, speed glides, and a stutter mode that loops a slice.
 * SamplerRig bundles the engine with the glide record, block context and parameter set that setup
 * needs. Its run() steps nextRatio and then processSample on channel 0 once per sample. A test
 * changes parameters, calls setup, and then processes; with two channels, nextRatio is called once
 * per sample before both channels. Several tests fill the ring first, since splice and stutter
 * reads reach back into audio already written. Inspection getters (read and splice positions,
 * crossfade countdown, stutter length, mode) let the tests check geometry directly.
 */
#include "dsp/SamplerPitchEngine.h"

#include "TestSignals.h"
#include "dsp/PitchMeasure.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace pitchtest;

namespace
{
// One engine with the processor's glide record and a block context, run one channel or two.
struct SamplerRig
{
    SamplerPitchEngine engine;
    // Glide record passed by reference to every setup; starting at -1 lets the engine tell the
    // first setup from later ones.
    float lastGlideMs = -1.0f;
    BlockContext ctx;
    ParamValues params = defaultParams();

    explicit SamplerRig(double rate)
    {
        ctx.sampleRate = rate;
        engine.prepare(rate);
        // Glide is forced to 0, so a speed change takes effect at once unless a test sets a glide
        // itself.
        params[Param::speedGlide] = 0.0f;
    }

    void setup() { engine.setup(params, ctx, computeSpeedPitchTargets(params), lastGlideMs); }

    // end < 0 means the end of the input. Only the outputs for [begin, end) are returned, while
    // the engine's state carries on from earlier calls.
    std::vector<float> run(const std::vector<float>& in, int begin = 0, int end = -1)
    {
        end = end < 0 ? static_cast<int>(in.size()) : end;
        std::vector<float> out;
        out.reserve(static_cast<size_t>(end - begin));
        for (int i = begin; i < end; ++i)
        {
            engine.nextRatio();
            out.push_back(engine.processSample(0, in[static_cast<size_t>(i)]));
        }
        return out;
    }
};

float lerpAt(const std::vector<float>& x, double position)
{
    const int i = static_cast<int>(std::floor(position));
    const float f = static_cast<float>(position - i);
    return x[static_cast<size_t>(i)] * (1.0f - f) + x[static_cast<size_t>(i + 1)] * f;
}
} // namespace

TEST(SamplerPitchEngine, UnitySpeedIsExactDryLagForEveryQualityAndBlend)
{
    constexpr int n = 4000;
    const auto left = testsignal::noise(n, 0.5f, 11u);
    const auto right = testsignal::noise(n, 0.5f, 97u);
    for (const double rate : {44100.0, 96000.0})
        for (const int quality : {0, 1, 2})
            for (const float blendPercent : {0.0f, 35.0f, 100.0f})
                for (const float speed : {0.0f, 0.01f}) // 0.01 semitone lies inside the unity zone
                {
                    SCOPED_TRACE(testing::Message() << rate << " Hz, quality " << quality << ", blend " << blendPercent
                                                    << ", speed " << speed);
                    // The dry lag is 512 samples at both 44.1 and 96 kHz, so it does not scale
                    // with the rate.
                    const int lag = SamplerPitchEngine::latencyFor(rate);
                    ASSERT_EQ(lag, 512);
                    SamplerRig rig(rate);
                    rig.params[Param::sliderQualityMode] = static_cast<float>(quality);
                    rig.params[Param::speedBlend] = blendPercent;
                    rig.params[Param::snap] = 0.0f;
                    rig.params[Param::samplerSpeed] = speed;
                    rig.setup();
                    for (int i = 0; i < n; ++i)
                    {
                        rig.engine.nextRatio();
                        const float yl = rig.engine.processSample(0, left[static_cast<size_t>(i)]);
                        const float yr = rig.engine.processSample(1, right[static_cast<size_t>(i)]);
                        // At unity speed every quality and blend must give the input delayed by
                        // exactly the lag, with zeros before it, using exact float equality.
                        const float el = i >= lag ? left[static_cast<size_t>(i - lag)] : 0.0f;
                        const float er = i >= lag ? right[static_cast<size_t>(i - lag)] : 0.0f;
                        ASSERT_EQ(yl, el) << "sample " << i;
                        ASSERT_EQ(yr, er) << "sample " << i;
                    }
                }
}

TEST(SamplerPitchEngine, ResetRestartsFromSilenceWithTheDryLag)
{
    SamplerRig rig(48000.0);
    rig.params[Param::sliderQualityMode] = 2.0f;
    // 20000 samples at +12 move the heads and fill part of the ring before the speed returns to
    // zero and the reset.
    rig.params[Param::samplerSpeed] = 12.0f;
    rig.setup();
    rig.run(testsignal::noise(20000, 0.5f, 5u));
    rig.params[Param::samplerSpeed] = 0.0f;
    rig.setup();
    rig.engine.reset();
    const auto in = testsignal::noise(3000, 0.5f, 6u);
    const auto out = rig.run(in);
    // After the reset the output is zero for 512 samples and then the exact dry signal, with
    // nothing left over from the earlier run.
    for (int i = 0; i < 3000; ++i)
        ASSERT_EQ(out[static_cast<size_t>(i)], i >= 512 ? in[static_cast<size_t>(i - 512)] : 0.0f) << i;
}

TEST(SamplerPitchEngine, SpeedAndPitchTargetsSnapAndLink)
{
    struct Case
    {
        float speed, pitch;
        bool snap, link;
        float s, p;
    };
    // Snap rounds to the nearest semitone with halves away from zero (2.5 gives 3, -0.5 gives -1,
    // 0.49 gives 0). Link makes pitch copy the speed after any snap, so 2.5 snapped and linked
    // gives 3 and 3. Each ratio is 2^(semitones/12).
    const Case cases[] = {
        {2.5f, 7.3f, true, false, 3.0f, 7.0f},       {-2.5f, -0.5f, true, false, -3.0f, -1.0f},
        {2.5f, 7.3f, false, false, 2.5f, 7.3f},      {2.5f, 7.3f, true, true, 3.0f, 3.0f},
        {2.4f, -9.0f, false, true, 2.4f, 2.4f},      {-11.49f, 0.49f, true, false, -11.0f, 0.0f},
        {24.0f, -24.0f, true, false, 24.0f, -24.0f},
    };
    for (const auto& c : cases)
    {
        ParamValues params = defaultParams();
        params[Param::samplerSpeed] = c.speed;
        params[Param::modernPitch] = c.pitch;
        params[Param::snap] = c.snap ? 1.0f : 0.0f;
        params[Param::speedPitchLink] = c.link ? 1.0f : 0.0f;
        const auto t = computeSpeedPitchTargets(params);
        EXPECT_FLOAT_EQ(t.speedSemitones, c.s) << c.speed;
        EXPECT_FLOAT_EQ(t.pitchSemitones, c.p) << c.pitch;
        EXPECT_FLOAT_EQ(t.speedRatio, std::exp2(c.s / 12.0f));
        EXPECT_FLOAT_EQ(t.pitchRatio, std::exp2(c.p / 12.0f));
    }
}

TEST(SamplerPitchEngine, MeasuredFrequencyFollowsTheSpeedRatio)
{
    struct Case
    {
        float speed;
        bool snap;
        int quality;
        double expectedSemitones;
    };
    const Case cases[] = {
        {12.0f, true, 0, 12.0}, {-12.0f, true, 1, -12.0}, {24.0f, true, 2, 24.0}, {-24.0f, true, 0, -24.0},
        {2.5f, true, 1, 3.0},   {-2.5f, true, 2, -3.0},   {2.5f, false, 1, 2.5},  {7.0f, false, 0, 7.0},
    };
    constexpr double rate = 44100.0;
    constexpr double hz = 300.0;
    constexpr int settle = 2000;
    constexpr int window = 32768;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "speed " << c.speed << " snap " << c.snap << " quality " << c.quality);
        SamplerRig rig(rate);
        rig.params[Param::sliderQualityMode] = static_cast<float>(c.quality);
        rig.params[Param::snap] = c.snap ? 1.0f : 0.0f;
        // The ring length in samples; playing that many samples at unity fills it with tone before
        // the speed changes.
        const int fill = rig.engine.getRingLength();
        const auto in = testsignal::sine(hz, rate, fill + settle + window, 0.5f);
        rig.setup();
        rig.run(in, 0, fill); // the ring holds three seconds of tone
        rig.params[Param::samplerSpeed] = c.speed;
        rig.setup();
        const auto out = rig.run(in, fill, static_cast<int>(in.size()));
        const double expectedHz = hz * std::exp2(c.expectedSemitones / 12.0);
        // The first 2000 samples after the change are skipped; the frequency is then measured over
        // 32768 samples, near the expected value.
        const double measured = dominantFrequency(out, settle, window, rate, expectedHz);
        EXPECT_NEAR(semitonesBetween(measured, expectedHz), 0.0, 0.02) << measured << " Hz";
        // A 0.5-amplitude sine has an RMS of about 0.354, so splices and crossfades must keep the
        // level within 0.01.
        EXPECT_NEAR(testsignal::rms(out, settle, settle + window), 0.5 / std::sqrt(2.0), 0.01);
    }
}

TEST(SamplerPitchEngine, SpeedGlideReachesItsTargetAfterExactlyTheRamp)
{
    struct Case
    {
        double rate;
        float glideMs, from, to;
        int steps;
    };
    // The ramp lasts glide × rate samples, rounded: 1000 ms at 48 kHz is 48000, 333 ms at 44.1 kHz
    // is 14685, and 0 ms is no ramp.
    const Case cases[] = {
        {48000.0, 1000.0f, 0.0f, 12.0f, 48000},
        {44100.0, 50.0f, 0.0f, -7.0f, 2205},
        {44100.0, 333.0f, 5.0f, -5.0f, 14685},
        {96000.0, 0.0f, 0.0f, 24.0f, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, glide " << c.glideMs);
        SamplerRig rig(c.rate);
        rig.params[Param::speedGlide] = c.glideMs;
        rig.params[Param::samplerSpeed] = c.from;
        rig.setup();
        // One more step than the ramp makes sure the starting ratio has settled before the target
        // changes.
        for (int i = 0; i < c.steps + 1; ++i)
            rig.engine.nextRatio();
        const float start = std::exp2(c.from / 12.0f);
        const float target = std::exp2(c.to / 12.0f);
        ASSERT_FLOAT_EQ(rig.engine.currentRatio(), start);

        rig.params[Param::samplerSpeed] = c.to;
        rig.setup();
        // With no glide the loop still makes one step, and that step must already give the target.
        for (int k = 1; k <= std::max(c.steps, 1); ++k)
        {
            const float r = rig.engine.nextRatio();
            const float linear = start + (target - start) * static_cast<float>(k) / static_cast<float>(c.steps);
            if (k < c.steps)
            {
                ASSERT_NE(r, target) << "step " << k;
                // The ratio moves linearly in ratio rather than in semitones, within 0.2% of the
                // span, and it must not reach the target before the last step.
                ASSERT_NEAR(r, linear, 2e-3f * std::abs(target - start)) << "step " << k;
            }
        }
        EXPECT_EQ(rig.engine.currentRatio(), target);
        EXPECT_EQ(rig.engine.nextRatio(), target);
    }
}

TEST(SamplerPitchEngine, NewTargetOrGlideMidRampRestartsFromTheCurrentValue)
{
    SamplerRig rig(48000.0);
    rig.params[Param::speedGlide] = 1000.0f;
    rig.setup();
    rig.params[Param::samplerSpeed] = 12.0f;
    rig.setup();
    for (int i = 0; i < 24000; ++i)
        rig.engine.nextRatio();
    // A 1000 ms glide at 48 kHz spans 48000 steps, so after half of them the ratio stands halfway
    // between 1 and 2.
    EXPECT_NEAR(rig.engine.currentRatio(), 1.5f, 2e-3f);

    // A new target: a fresh full-length ramp from 1.5.
    rig.params[Param::samplerSpeed] = 0.0f;
    rig.setup();
    for (int i = 0; i < 24000; ++i)
        rig.engine.nextRatio();
    // The new ramp starts from 1.5, and after half its length it stands at 1.25.
    EXPECT_NEAR(rig.engine.currentRatio(), 1.25f, 2e-3f);
    for (int i = 0; i < 24000; ++i)
        rig.engine.nextRatio();
    EXPECT_EQ(rig.engine.currentRatio(), 1.0f);

    // A new glide time mid-ramp: the ramp restarts with the new length from where it stands.
    rig.params[Param::samplerSpeed] = 12.0f;
    rig.setup();
    for (int i = 0; i < 24000; ++i)
        rig.engine.nextRatio();
    rig.params[Param::speedGlide] = 100.0f;
    rig.setup();
    for (int i = 0; i < 2400; ++i)
        rig.engine.nextRatio();
    // Halfway up from 1.0 the ratio is 1.5; the 100 ms glide then restarts a 4800-step ramp from
    // there, so 2400 steps give 1.75 and 4800 give exactly 2.
    EXPECT_NEAR(rig.engine.currentRatio(), 1.75f, 2e-3f);
    for (int i = 0; i < 2400; ++i)
        rig.engine.nextRatio();
    EXPECT_EQ(rig.engine.currentRatio(), 2.0f);
}

TEST(SamplerPitchEngine, SpliceGeometryJumpsAndCrossfades)
{
    struct Case
    {
        double rate;
        float speed;
        bool backwards;
        double jump;
        int crossfade;
    };
    const Case cases[] = {
        {44100.0, 24.0f, true, 131200.0, 220}, // min(1.25 x 44100 x 3, 132304 - 976 - 128)
        {44100.0, 12.0f, true, 55125.0, 220},  // 1.25 x 44100 x 1
        {96000.0, 24.0f, true, 285860.0, 480}, // min(360000, 288004 - 2016 - 128)
        {44100.0, -24.0f, false, 6615.0, 220}, // 0.75 x 8820
        {44100.0, -12.0f, false, 4410.0, 220}, // 0.5 x 8820
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, speed " << c.speed);
        SamplerRig rig(c.rate);
        rig.params[Param::sliderQualityMode] = 0.0f;
        // About 5 ms of crossfade: 220 samples at 44.1 kHz and 480 at 96 kHz.
        ASSERT_EQ(rig.engine.getCrossfadeLength(), c.crossfade);
        const int L0 = rig.engine.getRingLength();
        rig.setup();
        // The ring is filled with a constant 0.5, so any splice reads the same level as the head
        // it replaces.
        for (int i = 0; i < L0; ++i)
        {
            rig.engine.nextRatio();
            rig.engine.processSample(0, 0.5f);
        }
        rig.params[Param::samplerSpeed] = c.speed;
        rig.setup();
        const double ratio = std::exp2(c.speed / 12.0);
        // The head drifts from the dry tap by |ratio - 1| samples per sample, so the splices come
        // jump ÷ |ratio - 1| samples apart. For example, at -24 the ratio is 0.25, so 6615 ÷ 0.75
        // = 8820.
        const double interval = c.jump / std::abs(ratio - 1.0);

        std::vector<int> starts;
        float crossfadeMax = 0.0f, crossfadeMin = 1.0f;
        // The step limit allows for the first wrap of the ring plus four splice intervals, so four
        // splices fit even at slow drift.
        const int limit = static_cast<int>(2.0 * L0 / std::min(1.0, std::abs(ratio - 1.0)) + 4.0 * interval);
        for (int i = 0; i < limit && starts.size() < 4; ++i)
        {
            const double rr = rig.engine.nextRatio();
            const float y = rig.engine.processSample(0, 0.5f);
            const int remaining = rig.engine.getCrossfadeRemaining(0);
            // A countdown of length - 1 marks the first sample of a new crossfade, because the
            // start sample has already consumed one step.
            if (remaining == c.crossfade - 1)
            {
                starts.push_back(i);
                // The new head's distance from the old one, less this step's advance, is wrapped
                // into [0, L0). Backward jumps (speed up) are read as L0 minus that distance.
                double offset = rig.engine.getSplicePosition(0) - rig.engine.getReadPosition(0) - rr;
                offset = offset < 0.0 ? offset + L0 : offset;
                EXPECT_NEAR(c.backwards ? L0 - offset : offset, c.jump, 1e-6);
            }
            // Only the first crossfade is watched, from its start sample until its countdown ends.
            if (!starts.empty() && starts.size() == 1 && (remaining > 0 || i == starts[0]))
            {
                crossfadeMax = std::max(crossfadeMax, y);
                crossfadeMin = std::min(crossfadeMin, y);
            }
            // The read head must stay inside the ring at every sample.
            ASSERT_GE(rig.engine.getReadPosition(0), 0.0);
            ASSERT_LT(rig.engine.getReadPosition(0), static_cast<double>(L0));
        }
        // The first splice comes at once (the head starts at the dry tap, inside the guard); from then on
        // the head needs jump / |ratio - 1| samples to reach the guard again.
        ASSERT_EQ(starts.size(), 4u);
        EXPECT_NEAR(starts[2] - starts[1], interval, 2.0);
        EXPECT_NEAR(starts[3] - starts[2], interval, 2.0);
        // Equal-power crossfade between two heads reading the same level: cos + sin peaks at sqrt 2.
        EXPECT_NEAR(crossfadeMax, 0.5f * std::sqrt(2.0f), 1e-4f);
        // The output must also never dip below the constant level during the crossfade.
        EXPECT_GE(crossfadeMin, 0.5f - 1e-5f);
    }
}

TEST(SamplerPitchEngine, StutterSliceLengthFromDivisionTempoOrTime)
{
    struct Case
    {
        double rate;
        bool sync;
        int division;
        float tempo;
        bool hostTempo;
        float rateMs;
        float expected;
    };
    const Case cases[] = {
        {44100.0, true, 4, 120.0f, true, 250.0f, 11025.0f},  // "1/8" at 120 bpm: 250 ms
        {44100.0, true, 4, 120.0f, false, 250.0f, 11025.0f}, // no host tempo: 120 bpm
        {44100.0, true, 6, 120.0f, true, 250.0f, 7349.926f}, // "1/8T" holds 0.33333 beats
        {44100.0, true, 9, 90.0f, true, 250.0f, 19600.098f}, // "1/4T" at 90 bpm
        {44100.0, true, 3, 10.0f, true, 250.0f, 22050.44f},  // "1/16T", tempo raised to 20 bpm
        {44100.0, true, 11, 20.0f, true, 250.0f, 119073.6f}, // "1/1" at 20 bpm: 12 s, capped at 0.9 ring
        {48000.0, true, 12, 300.0f, true, 250.0f, 600.0f},   // "1/64" at 300 bpm: 12.5 ms
        {8000.0, true, 12, 300.0f, true, 250.0f, 128.0f},    // 100 samples: raised to 128
        {44100.0, false, 4, 120.0f, true, 20.0f, 882.0f},    // free time
        {96000.0, false, 4, 120.0f, false, 2000.0f, 192000.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, division " << c.division << ", tempo " << c.tempo);
        SamplerRig rig(c.rate);
        rig.ctx.tempoBpm = c.tempo;
        rig.ctx.hostTempoKnown = c.hostTempo;
        rig.params[Param::stutterEnable] = 1.0f;
        rig.params[Param::stutterSync] = c.sync ? 1.0f : 0.0f;
        rig.params[Param::stutterDivision] = static_cast<float>(c.division);
        rig.params[Param::stutterRateMs] = c.rateMs;
        rig.setup();
        // The slice length is checked to 0.02 samples, against values worked out from the
        // division, tempo, caps and floor.
        EXPECT_NEAR(rig.engine.getStutterLength(), c.expected, 0.02f);
        // Turning stutter on must switch the engine into stutter mode, whichever way the slice
        // length is set.
        EXPECT_EQ(rig.engine.getMode(), SamplerPitchEngine::kModeStutter);
    }
}

TEST(SamplerPitchEngine, StutterRepeatsTheSliceBeforeTheSwitch)
{
    struct Case
    {
        int recycleMode; // 0 Depth, 1 Mix
        float recycleBlend;
        double slice;      // expected slice length in samples
        float sliceWeight; // share of the looping slice in the output, the rest is the dry tap
        bool repeats;
    };
    // "1/8" at 120 bpm and 44.1 kHz: 11025 samples; the varispeed cycle is 8820.
    const Case cases[] = {
        {1, 100.0f, 11025.0, 1.0f, true}, {1, 50.0f, 11025.0, 0.5f, true}, {1, 0.0f, 11025.0, 0.0f, true},
        {0, 100.0f, 11025.0, 1.0f, true}, {0, 50.0f, 9922.5, 1.0f, true},  {0, 0.5f, 0.0, 0.0f, false},
    };
    constexpr double rate = 44100.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "recycle mode " << c.recycleMode << ", blend " << c.recycleBlend);
        SamplerRig rig(rate);
        rig.params[Param::sliderQualityMode] = 0.0f;
        rig.params[Param::recycleMode] = static_cast<float>(c.recycleMode);
        rig.params[Param::recycleBlend] = c.recycleBlend;
        // 30000 samples of noise are written before stutter turns on, more than any slice in the
        // table, so the first slice reads audio already written.
        const int fill = 30000;
        const int length = 45000;
        const auto in = testsignal::noise(fill + length, 0.5f, 123u);
        rig.setup();
        rig.run(in, 0, fill);
        rig.params[Param::stutterEnable] = 1.0f;
        rig.setup();

        std::vector<float> out;
        std::vector<int> repeatStarts;
        for (int k = 0; k < length; ++k)
        {
            rig.engine.nextRatio();
            out.push_back(rig.engine.processSample(0, in[static_cast<size_t>(fill + k)]));
            // A repeat is counted on the first sample of each new crossfade, the same marker the
            // splice test uses.
            if (rig.engine.getCrossfadeRemaining(0) == rig.engine.getCrossfadeLength() - 1)
                repeatStarts.push_back(k);
        }
        if (!c.repeats)
        {
            EXPECT_TRUE(repeatStarts.empty());
            // Depth mode with a near-zero blend must not loop at all; the output is the plain dry
            // tap 512 samples back.
            for (int k = 0; k < length; ++k)
                ASSERT_EQ(out[static_cast<size_t>(k)], in[static_cast<size_t>(fill + k - 512)]) << k;
            continue;
        }
        // A repeat starts on the switching sample, then every (int)L samples.
        ASSERT_GE(repeatStarts.size(), 4u);
        EXPECT_EQ(repeatStarts[0], 0);
        for (size_t j = 1; j < repeatStarts.size(); ++j)
            EXPECT_EQ(repeatStarts[j] - repeatStarts[j - 1], static_cast<int>(c.slice));
        // After the first crossfade the output is the slice that ends at the dry tap of the switching sample.
        const int crossfade = rig.engine.getCrossfadeLength();
        for (int k = crossfade; k < static_cast<int>(c.slice); ++k)
        {
            // The slice position ends at the switching sample's dry tap. For example, with a slice
            // of 11025 and k = 11024, it gives 30000 - 512 = 29488. The fractional part of a slice
            // is read by interpolation.
            const float slice = lerpAt(in, fill - 512 - c.slice + 1 + k);
            const float dry = in[static_cast<size_t>(fill + k - 512)];
            ASSERT_NEAR(out[static_cast<size_t>(k)], slice * c.sliceWeight + dry * (1.0f - c.sliceWeight), 1e-6f) << k;
        }
    }
}

TEST(SamplerPitchEngine, StutterLoopPeriodMatchesTheSlice)
{
    // Free slice lengths; the output repeats with the slice length (to within one sample).
    constexpr double rate = 48000.0;
    for (const float ms : {20.0f, 125.0f, 300.0f})
    {
        SCOPED_TRACE(testing::Message() << ms << " ms");
        SamplerRig rig(rate);
        rig.params[Param::recycleMode] = 1.0f;
        rig.params[Param::stutterSync] = 0.0f;
        rig.params[Param::stutterRateMs] = ms;
        const auto in = testsignal::noise(20000 + 60000, 0.5f, 77u);
        rig.setup();
        rig.run(in, 0, 20000);
        rig.params[Param::stutterEnable] = 1.0f;
        rig.setup();
        const auto out = rig.run(in, 20000, static_cast<int>(in.size()));
        // The slice in samples at 48 kHz: 20 ms gives 960, 125 ms gives 6000 and 300 ms gives
        // 14400.
        const int expected = static_cast<int>(ms * 48.0f);
        constexpr int start = 600, span = 400;
        int bestLag = 0;
        double bestError = 1e30;
        // The lag with the least squared difference over 400 samples starting at 600 is taken as
        // the loop period. The search stops short of twice the slice, so a double period cannot
        // win.
        for (int lag = 200; lag < 2 * expected - 10; ++lag)
        {
            double e = 0.0;
            for (int i = start; i < start + span; ++i)
            {
                const double d = out[static_cast<size_t>(i + lag)] - out[static_cast<size_t>(i)];
                e += d * d;
            }
            if (e < bestError)
            {
                bestError = e;
                bestLag = lag;
            }
        }
        EXPECT_NEAR(bestLag, expected, 1.0);
        // The mean squared difference per sample must be near zero, which means the output truly
        // repeats.
        EXPECT_LT(bestError / span, 1e-6);
    }
}

TEST(SamplerPitchEngine, StaysFiniteAndBoundedUnderRandomParameterChanges)
{
    for (const double rate : {44100.0, 96000.0})
    {
        SCOPED_TRACE(testing::Message() << rate << " Hz");
        SamplerRig rig(rate);
        std::uint32_t seed = 2024u;
        // The same 24-bit generator as elsewhere; the fixed seed makes every run replay the same
        // parameter sequence.
        auto uniform = [&seed](float lo, float hi)
        {
            seed = seed * 1664525u + 1013904223u;
            return lo + (hi - lo) * static_cast<float>(seed >> 8) / 16777216.0f;
        };
        const auto left = testsignal::noise(1 << 16, 1.0f, 3u);
        const auto right = testsignal::sine(1234.5, rate, 1 << 16, 1.0f);
        const int L0 = rig.engine.getRingLength();
        int sampleIndex = 0;
        for (int block = 0; block < 400; ++block)
        {
            auto& p = rig.params;
            p[Param::samplerSpeed] = uniform(-24.0f, 24.0f);
            // Half the blocks jump without a glide, while the rest glide for up to 1 s, so many
            // ramps are cut off by the next block.
            p[Param::speedGlide] = uniform(0.0f, 1.0f) < 0.5f ? 0.0f : uniform(0.0f, 1000.0f);
            p[Param::speedBlend] = uniform(0.0f, 100.0f);
            p[Param::sliderQualityMode] = std::floor(uniform(0.0f, 2.99f));
            p[Param::stutterEnable] = uniform(0.0f, 1.0f) < 0.5f ? 1.0f : 0.0f;
            p[Param::stutterSync] = uniform(0.0f, 1.0f) < 0.5f ? 1.0f : 0.0f;
            p[Param::stutterDivision] = std::floor(uniform(0.0f, 12.99f));
            p[Param::stutterRateMs] = uniform(20.0f, 2000.0f);
            p[Param::recycleBlend] = uniform(0.0f, 100.0f);
            p[Param::recycleMode] = uniform(0.0f, 1.0f) < 0.5f ? 1.0f : 0.0f;
            p[Param::snap] = uniform(0.0f, 1.0f) < 0.5f ? 1.0f : 0.0f;
            rig.ctx.tempoBpm = uniform(20.0f, 300.0f);
            rig.setup();
            // Blocks 96, 193, 290, ... reset the engine partway through the run.
            if (block % 97 == 96)
                rig.engine.reset();
            const int n = 1 + static_cast<int>(uniform(0.0f, 4000.0f));
            for (int i = 0; i < n; ++i, ++sampleIndex)
            {
                rig.engine.nextRatio();
                const auto idx = static_cast<size_t>(sampleIndex & 0xffff);
                const float yl = rig.engine.processSample(0, left[idx]);
                const float yr = rig.engine.processSample(1, right[idx]);
                // Each sample of both channels must be finite and no larger than 2 in magnitude,
                // from full-scale inputs.
                ASSERT_TRUE(std::isfinite(yl) && std::isfinite(yr)) << "block " << block;
                ASSERT_LE(std::abs(yl), 2.0f) << "block " << block;
                ASSERT_LE(std::abs(yr), 2.0f) << "block " << block;
            }
            // After every block both heads and both splice positions must lie within [0, ring
            // length).
            for (int ch = 0; ch < 2; ++ch)
            {
                ASSERT_GE(rig.engine.getReadPosition(ch), 0.0);
                ASSERT_LT(rig.engine.getReadPosition(ch), static_cast<double>(L0));
                ASSERT_GE(rig.engine.getSplicePosition(ch), 0.0);
                ASSERT_LT(rig.engine.getSplicePosition(ch), static_cast<double>(L0));
            }
        }
    }
}

TEST(SamplerPitchEngine, AfterAResetHeadsReadOnlyAudioWrittenSinceThen)
{
    // A constant input: any read of ring space not written since the reset shows as a dip below it. The
    // first kDryLag samples are the stage's delay.
    struct Case
    {
        double rate;
        float speed;
        bool stutter;
        float sliceMs;
    };
    const Case cases[] = {
        {44100.0, 5.0f, false, 0.0f},   {44100.0, 12.0f, false, 0.0f},   {44100.0, 24.0f, false, 0.0f},
        {96000.0, 24.0f, false, 0.0f},  {44100.0, 0.3f, false, 0.0f},    {44100.0, -12.0f, false, 0.0f},
        {96000.0, -24.0f, false, 0.0f}, {44100.0, 0.0f, true, 20.0f},    {44100.0, 0.0f, true, 250.0f},
        {96000.0, 0.0f, true, 2000.0f}, {44100.0, 0.2f, true, 250.0f},   {44100.0, -12.0f, true, 125.0f},
        {44100.0, 12.0f, true, 250.0f}, {44100.0, 24.0f, true, 2000.0f},
    };
    constexpr float level = 0.5f;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, speed " << c.speed << ", stutter " << c.stutter << " "
                                        << c.sliceMs << " ms");
        SamplerRig rig(c.rate);
        rig.params[Param::sliderQualityMode] = 0.0f; // linear reads: a constant reads back exactly
        rig.params[Param::snap] = 0.0f;
        rig.params[Param::samplerSpeed] = c.speed;
        rig.params[Param::stutterEnable] = c.stutter ? 1.0f : 0.0f;
        rig.params[Param::stutterSync] = 0.0f;
        rig.params[Param::stutterRateMs] = c.sliceMs;
        // Mix recycle mode.
        rig.params[Param::recycleMode] = 1.0f;
        rig.setup();
        // 2.5 s per pass.
        const int length = static_cast<int>(2.5 * c.rate);
        for (int pass = 0; pass < 2; ++pass) // from prepare, then from a reset with the ring part-filled
        {
            if (pass == 1)
                rig.engine.reset();
            for (int i = 0; i < length; ++i)
            {
                rig.engine.nextRatio();
                const float y = rig.engine.processSample(0, level);
                // Samples up to and including the dry lag are skipped, since the lag's leading
                // zeros would otherwise read as dips.
                if (i > SamplerPitchEngine::kDryLag)
                {
                    ASSERT_GE(y, level - 1e-6f) << "pass " << pass << ", sample " << i;
                }
            }
        }
    }
}
