/*
 * Checks the tone engine's five models through per-sample processSample(channel, x), per-frame
 * processFrame, setup with a ParamValues and prepare with a rate. makeTone calls setup before
 * prepare so the amount starts at its target; a setup after preparation ramps the amount over
 * about 20 ms instead. Outputs are compared bit for bit with a pass-through, with an equivalent
 * engine or with a fresh one. Sine gains are measured through sinegain, and internal state is read
 * through ToneEngineTestAccess.
 */
#include "dsp/ToneEngine.h"

#include "EngineTestAccess.h"
#include "FrameCheck.h"
#include "TestSignals.h"
#include "dsp/SineGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace
{
// Every model, in enumerator order; modelName indexes its names by these same values.
constexpr int kModels[] = {ToneEngine::punch, ToneEngine::british, ToneEngine::console, ToneEngine::ladder,
                           ToneEngine::sordel};

ParamValues toneParams(int model, float toneAmount, float tone)
{
    ParamValues p;
    p[Param::toneModel] = static_cast<float>(model);
    p[Param::toneAmount] = toneAmount;
    p[Param::tone] = tone;
    return p;
}

// An engine whose amount starts at its target.
ToneEngine makeTone(int model, float toneAmount, float tone, double rate)
{
    ToneEngine t;
    // setup comes before prepare here. AmountFallingToZeroEndsInAnExactPassThrough instead calls
    // setup after preparation, to get a ramp.
    t.setup(toneParams(model, toneAmount, tone));
    t.prepare(rate);
    return t;
}

// Runs one channel sample by sample, channel 0 by default; each call advances that channel's
// state.
std::vector<float> run(ToneEngine& t, const std::vector<float>& input, int channel = 0)
{
    std::vector<float> out;
    out.reserve(input.size());
    for (const float x : input)
        out.push_back(t.processSample(channel, x));
    return out;
}

const char* modelName(int model)
{
    // Indexed by the model value, so this order must stay that of the enumerators.
    static const char* const names[] = {"Punch", "British", "Console", "Ladder", "Sordel"};
    return names[model];
}
} // namespace

TEST(ToneEngine, ZeroAmountIsAnExactPassThrough)
{
    const auto input = testsignal::noise(4000, 2.0f, 12345u);
    for (const int model : kModels)
        for (const float tone : {0.0f, -30.0f, -100.0f})
        {
            ToneEngine t = makeTone(model, 0.0f, tone, 44100.0);
            EXPECT_EQ(run(t, input), input) << modelName(model) << " tone " << tone;
        }
}

TEST(ToneEngine, AmountFallingToZeroEndsInAnExactPassThrough)
{
    const double rate = 48000.0;
    const auto input = testsignal::noise(3000, 1.0f, 12345u);
    for (const int model : kModels)
    {
        ToneEngine t = makeTone(model, 100.0f, 0.0f, rate);
        // The amount drops from 100 to 0 after prepare, so it ramps rather than jumping.
        t.setup(toneParams(model, 0.0f, 0.0f));
        const auto out = run(t, input); // one channel: one smoother step per sample
        // 0.02 × 48000 = 960 samples; from that sample on, every output must be identical to its
        // input.
        const auto settled = static_cast<std::size_t>(0.02 * rate);
        // The first sample must still differ, which shows the ramp starts from full amount.
        EXPECT_NE(out[0], input[0]) << modelName(model);
        for (std::size_t n = settled; n < input.size(); ++n)
            ASSERT_EQ(out[n], input[n]) << modelName(model) << " sample " << n;
    }
}

// The bright half of the main tone control adds to the tone amount; the sum is capped at 100 %.
TEST(ToneEngine, BrightToneAddsToTheAmount)
{
    struct Case
    {
        float toneAmount, tone, equivalentAmount;
    };
    // Worked: 30 + 40 = 70. 80 + 50 = 130, capped at 100. Tone -60 adds nothing, leaving 30. 100 +
    // 100 is capped at 100.
    const Case cases[] = {
        {0.0f, 50.0f, 50.0f},   {30.0f, 40.0f, 70.0f},    {80.0f, 50.0f, 100.0f},
        {30.0f, -60.0f, 30.0f}, {100.0f, 100.0f, 100.0f},
    };
    const auto input = testsignal::noise(3000, 0.7f, 12345u);
    for (const auto& c : cases)
    {
        ToneEngine combined = makeTone(ToneEngine::punch, c.toneAmount, c.tone, 44100.0);
        ToneEngine plain = makeTone(ToneEngine::punch, c.equivalentAmount, 0.0f, 44100.0);
        // targetAmount is a fraction, so 70 % reads back as 0.7.
        EXPECT_FLOAT_EQ(ToneEngineTestAccess{combined}.targetAmount(), c.equivalentAmount / 100.0f);
        // Identical outputs show the tone's bright half reaches the engine only through the
        // amount.
        EXPECT_EQ(run(combined, input), run(plain, input)) << c.toneAmount << " + " << c.tone;
    }
}

// Small-signal gain of sines at full amount, where one section dominates: the section's gain plus the makeup.
TEST(ToneEngine, SectionResponsesMatchTheModelsAtEveryRate)
{
    struct Case
    {
        int model;
        double hz;
        double sectionDb;
        double makeup;
    };
    const Case cases[] = {
        {ToneEngine::punch, 3500.0, 6.5, 0.91},    {ToneEngine::punch, 65.0, 4.5, 0.91},
        {ToneEngine::british, 30.0, 5.5, 0.74},    {ToneEngine::british, 18000.0, -2.5, 0.74},
        {ToneEngine::console, 600.0, 2.5, 0.92},   {ToneEngine::console, 30.0, 0.0, 0.92},
        {ToneEngine::ladder, 30.0, 6.5, 0.72},     {ToneEngine::ladder, 18000.0, -6.0, 0.72},
        {ToneEngine::sordel, 650.0, 5.0, 1.13},    {ToneEngine::sordel, 30.0, -3.0, 1.13},
        {ToneEngine::sordel, 18000.0, -6.5, 1.13},
    };
    for (const double rate : {22050.0, 44100.0, 96000.0, 192000.0})
        for (const auto& c : cases)
        {
            // At 22050 Hz the limit is 4410 Hz, so the 18000 Hz cases are skipped while 3500 Hz is
            // kept.
            if (c.hz > 0.2 * rate)
                continue; // the shelf's plateau is only reached well below Nyquist
            ToneEngine t = makeTone(c.model, 100.0f, 0.0f, rate);
            // The lambda feeds channel 0. The expected value adds the makeup, converted to dB, to
            // the section's own dB figure.
            const double gain =
                sinegain::measureGain([&t](float x) { return t.processSample(0, x); }, rate, c.hz, 0.01f);
            EXPECT_NEAR(sinegain::toDb(gain), c.sectionDb + sinegain::toDb(c.makeup), 0.3)
                << modelName(c.model) << " at " << c.hz << " Hz, rate " << rate;
        }
}

TEST(ToneEngine, OnlyTheSordelModelAddsHissToSilence)
{
    // 20000 zero samples, so any non-zero output can only come from the engine itself.
    const std::vector<float> silence(20000, 0.0f);
    for (const int model : kModels)
    {
        ToneEngine t = makeTone(model, 100.0f, 0.0f, 44100.0);
        const auto out = run(t, silence);
        double peak = 0.0;
        for (const float y : out)
            peak = std::max(peak, static_cast<double>(std::fabs(y)));
        // The sordel model's peak must fall between the two bounds; every other model must give
        // exact zeros from silence.
        if (model == ToneEngine::sordel)
        {
            EXPECT_GT(peak, 2e-4);
            EXPECT_LT(peak, 4e-3); // 0.0008 of hiss through at most the sections' +5 dB and the makeup
        }
        else
            EXPECT_EQ(peak, 0.0) << modelName(model);
    }
}

// A model change at block start recomputes the sections and clears the histories: the output is then that of
// a fresh engine of the new model.
TEST(ToneEngine, ModelChangeStartsTheNewModelFromClearedHistories)
{
    struct Case
    {
        int from, to;
    };
    const Case cases[] = {{ToneEngine::punch, ToneEngine::ladder},
                          {ToneEngine::british, ToneEngine::sordel},
                          {ToneEngine::sordel, ToneEngine::console}};
    const auto warmUp = testsignal::noise(2000, 0.9f, 7u);
    const auto input = testsignal::noise(2000, 0.9f, 8u);
    for (const auto& c : cases)
    {
        ToneEngine switched = makeTone(c.from, 100.0f, 0.0f, 44100.0);
        // The warm-up runs through channel 1 and the comparison through channel 0, yet the
        // switched engine must still match a fresh one sample for sample.
        run(switched, warmUp, 1);
        // Amount and tone stay the same and only the model changes, so the model change alone must
        // bring the engine to a fresh state.
        switched.setup(toneParams(c.to, 100.0f, 0.0f));
        ToneEngine fresh = makeTone(c.to, 100.0f, 0.0f, 44100.0);
        EXPECT_EQ(run(switched, input), run(fresh, input)) << modelName(c.from) << " -> " << modelName(c.to);
    }
}

TEST(ToneEngine, LoudInputStaysFiniteAndWithinTheOutputLimitAtEveryRate)
{
    for (const double rate : {22050.0, 32000.0, 44100.0, 96000.0, 192000.0})
        for (const int model : kModels)
            for (const float level : {2.0f, 24.0f})
            {
                // Full amount and full bright tone are the hottest settings. Input levels of 2 and
                // 24 lie far above the output bound of 1.5.
                ToneEngine t = makeTone(model, 100.0f, 100.0f, rate);
                // A quarter second per rate, e.g. 5512 samples at 22050 Hz.
                const auto input = testsignal::noise(static_cast<int>(rate * 0.25), level, 12345u);
                // One engine runs both channels in turn, so channel 1 starts after channel 0's
                // whole run.
                for (int ch = 0; ch < 2; ++ch)
                    for (const float y : run(t, input, ch))
                    {
                        ASSERT_TRUE(std::isfinite(y));
                        ASSERT_LE(std::fabs(y), 1.5f) << modelName(model) << " at " << rate;
                    }
                // After both runs, each section's output on channel 0 must stay below 100 in size,
                // apart from the final output bound.
                for (int s = 0; s < ToneEngine::kNumSections; ++s)
                    EXPECT_LT(std::fabs(ToneEngineTestAccess{t}.sectionOutput(s, 0)), 100.0f)
                        << "section " << s << " ran away at " << rate;
            }
}

// The frame step against two per-channel calls, for every model, with the amount ramping up and down and the
// model changing along the way; one channel alone too.
TEST(ToneEngine, FrameStepMatchesTheChannelsBitForBit)
{
    for (const int numChannels : {2, 1})
        for (const int model : kModels)
        {
            // Both engines start at amount 0, so the setup at sample 0 starts a ramp upward.
            ToneEngine framed = makeTone(model, 0.0f, 0.0f, 48000.0);
            ToneEngine single = makeTone(model, 0.0f, 0.0f, 48000.0);
            // Called with each sample index, it acts only at multiples of 3000, giving steps 0 to
            // 5 over 18000 samples.
            const auto change = [&](int i)
            {
                if (i % 3000 != 0)
                    return;
                const int step = i / 3000;
                // Trace: even steps set 100 %, odd steps 20 × step, so 20 % at step 1, 60 % at
                // step 3 and 100 % at step 5. Step 4 moves to the next model, wrapping by
                // kNumModels, and step 5 returns to the first model.
                const auto p = toneParams(step == 4 ? (model + 1) % ToneEngine::kNumModels : model,
                                          step % 2 == 0 ? 100.0f : 20.0f * static_cast<float>(step), 0.0f);
                // Both engines take every change at the same sample, so any mismatch comes from
                // processFrame against processSample.
                framed.setup(p);
                single.setup(p);
            };
            framecheck::expectFrameMatchesChannels(
                numChannels, 18000, [&](float(&x)[2], int n) { framed.processFrame(x, n); },
                [&](int c, float x) { return single.processSample(c, x); }, change);
        }
}
