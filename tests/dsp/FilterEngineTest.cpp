/*
 * Checks FilterEngine by building engines from a FilterSettings through toParams and makeFilter,
 * then driving them one sample at a time with stepControls before each processing call. Each test
 * compares the output either bit for bit with a second engine fed the same input, or with gain
 * levels measured by sinegain. Engines are copied by value so that two of them can branch from one
 * shared state. A setup call made after prepare moves the targets, and the controls then ramp
 * towards them.
 */
#include "dsp/FilterEngine.h"

#include "EngineTestAccess.h"
#include "FrameCheck.h"
#include "TestSignals.h"
#include "dsp/SineGain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <set>
#include <vector>

namespace
{
// The rates run from 22050 to 192000, so a 20 kHz cutoff lies above 0.45 x rate at the lowest
// rates and below it at the highest.
constexpr double kRates[] = {22050.0, 44100.0, 96000.0, 192000.0};
// modelName indexes its table by these values, so the names must stay in the same order as the
// model constants.
constexpr int kModels[] = {FilterEngine::ladder, FilterEngine::vintage, FilterEngine::sampler};

// The defaults are an enabled Ladder at 1 kHz with no resonance, drive or movement, fully wet,
// after the Sordel stage. Each test changes only the fields it exercises.
struct FilterSettings
{
    bool enabled = true;
    int model = FilterEngine::ladder;
    float cutoff = 1000.0f;
    float res = 0.0f; // percent, as the parameters
    float drive = 0.0f;
    float movement = 0.0f;
    // A percentage where 100 is fully wet; the parallel-blend test scales the wet difference by
    // mix / 100.
    float mix = 100.0f;
    // Held as an int so that tests can loop over the raw placement values, including 5, which
    // selects no slot.
    int placement = static_cast<int>(FilterPlacement::afterSordel);
};

// Every field is written, so a later setup with the same settings except one field changes only
// that target. Bools and enums become floats because the parameter store holds floats.
ParamValues toParams(const FilterSettings& s)
{
    ParamValues p;
    p[Param::filterEnabled] = s.enabled ? 1.0f : 0.0f;
    p[Param::filterModel] = static_cast<float>(s.model);
    p[Param::filterCutoff] = s.cutoff;
    p[Param::filterRes] = s.res;
    p[Param::filterDrive] = s.drive;
    p[Param::filterMovement] = s.movement;
    p[Param::filterMix] = s.mix;
    p[Param::filterPosition] = static_cast<float>(s.placement);
    return p;
}

// An engine whose smoothers start at the settings' targets.
FilterEngine makeFilter(const FilterSettings& s, double rate)
{
    FilterEngine f;
    f.setup(toParams(s));
    f.prepare(rate);
    return f;
}

// Runs the engine as the chain's stage on channel 0, one control step per sample.
std::vector<float> runStage(FilterEngine& f, const std::vector<float>& input)
{
    // This counter is local to the run, and the run fails if the stage reports any fault.
    std::atomic<int> faults{0};
    std::vector<float> out;
    out.reserve(input.size());
    for (const float x : input)
    {
        // The controls advance before each sample, and every helper keeps this order so that
        // outputs from different helpers line up sample for sample.
        f.stepControls();
        out.push_back(f.processStage(0, x, faults));
    }
    EXPECT_EQ(faults.load(), 0);
    return out;
}

// The engine is taken by value, so each measurement starts from the same state and the caller's
// engine is never advanced; const engines can be passed in. The measurement goes through
// processSample on channel 0.
double gainAt(FilterEngine f, double rate, double hz, float amplitude = 0.05f)
{
    return sinegain::measureGain(
        [&f](float x)
        {
            f.stepControls();
            return f.processSample(0, x);
        },
        rate, hz, amplitude);
}

const char* modelName(int model)
{
    // The lookup is valid only for model values 0 to 2.
    static const char* const names[] = {"Ladder", "Vintage", "Sampler"};
    return names[model];
}
} // namespace

TEST(FilterEngine, DisabledIsAnExactPassThroughInEveryPlacement)
{
    // The noise peaks at 2.0, above unity, and uses a fixed seed, so every model and placement
    // sees the same signal.
    const auto input = testsignal::noise(4096, 2.0f, 12345u);
    for (const int model : kModels)
        for (int placement = 0; placement <= 4; ++placement)
        {
            FilterSettings s;
            s.enabled = false;
            s.model = model;
            // Strong resonance, drive, movement and partial mix make any leak of processing
            // visible in the exact comparison below.
            s.res = 90.0f;
            s.drive = 80.0f;
            s.movement = 60.0f;
            s.mix = 40.0f;
            s.placement = placement;
            FilterEngine f = makeFilter(s, 44100.0);
            std::atomic<int> faults{0};
            for (const float x : input)
            {
                f.stepControls();
                // The check is exact float equality, not a tolerance. Any arithmetic on the sample
                // while disabled would fail it.
                ASSERT_EQ(f.processStage(0, x, faults), x) << modelName(model) << " placement " << placement;
                // Channel 1 through processSample must pass through unchanged as well.
                ASSERT_EQ(f.processSample(1, x), x);
            }
            // A disabled engine reports no slot, whatever its placement.
            EXPECT_FALSE(f.runsAt(FilterSlot::beforeSordel) || f.runsAt(FilterSlot::afterDrift) ||
                         f.runsAt(FilterSlot::afterTone));
        }
}

// While disabled the smoothers, the oscillator and the filter state stand still: after re-enabling, the output
// continues exactly as if the disabled stretch had never happened, even in the middle of a cutoff ramp.
TEST(FilterEngine, DisabledStretchLeavesStateAndControlsWhereTheyWere)
{
    const auto input = testsignal::noise(6000, 0.8f, 12345u);
    for (const int model : kModels)
    {
        FilterSettings s;
        s.model = model;
        s.cutoff = 400.0f;
        s.res = 50.0f;
        s.movement = 100.0f;
        // The reference starts settled at 400 Hz. The next setup call starts its ramp to 5 kHz.
        FilterEngine reference = makeFilter(s, 48000.0);
        s.cutoff = 5000.0f; // starts a 20 ms ramp
        reference.setup(toParams(s));
        // The copy holds the same ramp, oscillator and filter state, so both engines begin
        // identical.
        FilterEngine gapped = reference;

        // At 48 kHz the 20 ms ramp lasts 960 samples, so after the 300-sample head the gap falls
        // in the middle of the ramp.
        const std::vector<float> head(input.begin(), input.begin() + 300);
        const std::vector<float> tail(input.begin() + 300, input.end());
        runStage(reference, head);
        runStage(gapped, head);

        s.enabled = false;
        gapped.setup(toParams(s));
        // Different, louder noise goes through the disabled stretch and its output is discarded.
        // If anything advanced during it, the tails would differ.
        runStage(gapped, testsignal::noise(2500, 1.0f, 99u));
        s.enabled = true;
        gapped.setup(toParams(s));

        // The two runs use separate engines, so the order in which the operands are evaluated
        // cannot change the result.
        EXPECT_EQ(runStage(gapped, tail), runStage(reference, tail)) << modelName(model);
    }
}

TEST(FilterEngine, PlacementChoosesTheSlotTheProcessorRunsItAt)
{
    struct Case
    {
        int placement;
        bool beforeSordel, afterDrift, afterTone;
    };
    // Placement 0 runs before Sordel; 1, 2 and 4 run after Drift; 3 runs after Tone; 5 runs in no
    // slot.
    const Case cases[] = {
        {0, true, false, false}, {1, false, true, false}, {2, false, true, false},
        {3, false, false, true}, {4, false, true, false}, {5, false, false, false},
    };
    for (const auto& c : cases)
    {
        FilterSettings s;
        s.placement = c.placement;
        const FilterEngine f = makeFilter(s, 44100.0);
        EXPECT_EQ(f.runsAt(FilterSlot::beforeSordel), c.beforeSordel) << "placement " << c.placement;
        EXPECT_EQ(f.runsAt(FilterSlot::afterDrift), c.afterDrift) << "placement " << c.placement;
        EXPECT_EQ(f.runsAt(FilterSlot::afterTone), c.afterTone) << "placement " << c.placement;
    }
}

TEST(FilterEngine, BeforeToneSoundsExactlyLikeAfterSordel)
{
    const auto input = testsignal::noise(8000, 1.5f, 12345u);
    for (const int model : kModels)
    {
        FilterSettings s;
        s.model = model;
        s.res = 70.0f;
        s.drive = 40.0f;
        s.movement = 50.0f;
        s.mix = 65.0f;
        s.placement = static_cast<int>(FilterPlacement::afterSordel);
        FilterEngine afterSordel = makeFilter(s, 44100.0);
        s.placement = static_cast<int>(FilterPlacement::beforeTone);
        FilterEngine beforeTone = makeFilter(s, 44100.0);
        // Identical outputs show that placement only picks the slot and does not change the
        // processing.
        EXPECT_EQ(runStage(afterSordel, input), runStage(beforeTone, input)) << modelName(model);
    }
}

// The parallel blend runs the engine fully wet and mixes its output with the stage input by the block's
// "filterMix", at once (no ramp).
TEST(FilterEngine, ParallelBlendMixesTheFullyWetOutputByTheBlockMix)
{
    const auto input = testsignal::noise(4000, 1.5f, 12345u);
    for (const int model : kModels)
        for (const float mix : {0.0f, 35.0f, 100.0f})
        {
            FilterSettings s;
            s.model = model;
            s.res = 60.0f;
            s.drive = 30.0f;
            s.movement = 40.0f;
            // This reference uses the default serial placement at mix 100, which gives the fully
            // wet signal y.
            FilterEngine wet = makeFilter(s, 44100.0);
            const auto y = runStage(wet, input);

            s.placement = static_cast<int>(FilterPlacement::parallelBlend);
            // Built at mix 100 and then moved to the test mix. Because the blend takes the new mix
            // at once, the formula holds from sample 0.
            s.mix = 100.0f;
            FilterEngine parallel = makeFilter(s, 44100.0);
            s.mix = mix;
            parallel.setup(toParams(s));
            const auto out = runStage(parallel, input);

            for (std::size_t n = 0; n < input.size(); ++n)
            {
                // Mix 0 must return the input exactly. Otherwise, for example at mix 35 with input
                // 0.5 and wet 0.1, the output is 0.5 + (0.1 - 0.5) x 0.35 = 0.36.
                if (mix == 0.0f)
                    ASSERT_EQ(out[n], input[n]) << modelName(model);
                else
                    ASSERT_NEAR(out[n], input[n] + (y[n] - input[n]) * mix / 100.0f, 1e-6f)
                        << modelName(model) << " mix " << mix << " sample " << n;
            }
        }
}

TEST(FilterEngine, MixZeroReturnsTheInputOnceTheMixHasSettled)
{
    const auto input = testsignal::noise(3000, 1.5f, 12345u);
    const double rate = 44100.0;
    // A 20 ms ramp is 882 samples at 44.1 kHz.
    const int rampSamples = static_cast<int>(0.02 * rate);
    for (int placement = 0; placement <= 3; ++placement)
    {
        FilterSettings s;
        // The model value is cycled with the placement, so placements 0 to 3 use models 0, 1, 2
        // and 0.
        s.model = placement % 3;
        s.res = 50.0f;
        s.placement = placement;
        FilterEngine f = makeFilter(s, rate);
        s.mix = 0.0f;
        f.setup(toParams(s));
        const auto out = runStage(f, input);
        // The engine was built at mix 100, so at sample 1 the ramp down has barely begun.
        EXPECT_NE(out[1], input[1]) << "the mix ramps down, it does not jump";
        // From sample 882 onward the mix has reached 0, and the output must equal the input
        // exactly.
        for (std::size_t n = static_cast<std::size_t>(rampSamples); n < input.size(); ++n)
            ASSERT_EQ(out[n], input[n]) << "placement " << placement << " sample " << n;
    }
}

// Each model is a low-pass at the cutoff, at every rate: the pass band keeps its level, an octave-and-a-half
// above the cutoff is well down, and the Ladder's four matched stages are exactly 12 dB down at the cutoff.
TEST(FilterEngine, EveryModelLowPassesAtTheCutoffAtEveryRate)
{
    struct Case
    {
        int model;
        double passGain;  // at a tenth of the cutoff
        double minStopDb; // attenuation at 8 x cutoff relative to the pass band
    };
    // The Vintage model's pass band sits at 0.78, not unity, and it rolls off less steeply than
    // the other two models.
    const Case cases[] = {
        {FilterEngine::ladder, 1.0, 40.0},
        {FilterEngine::vintage, 0.78, 18.0},
        {FilterEngine::sampler, 1.0, 25.0},
    };
    for (const double rate : kRates)
        for (const auto& c : cases)
        {
            FilterSettings s;
            s.model = c.model;
            const FilterEngine f = makeFilter(s, rate);
            // With the default 1 kHz cutoff, 100 Hz lies in the pass band and 8 kHz is eight times
            // the cutoff.
            const double pass = gainAt(f, rate, 100.0);
            const double stop = gainAt(f, rate, 8000.0);
            // The tolerance is 3 % of the expected pass-band gain.
            EXPECT_NEAR(pass, c.passGain, 0.03 * c.passGain) << modelName(c.model) << " at " << rate;
            EXPECT_GT(sinegain::toDb(pass / stop), c.minStopDb) << modelName(c.model) << " at " << rate;
            if (c.model == FilterEngine::ladder)
            {
                // Four stages each at 1/sqrt(2) give 1/4 in amplitude, which is 20 log10(0.25) =
                // -12.04 dB.
                EXPECT_NEAR(sinegain::toDb(gainAt(f, rate, 1000.0) / pass), -12.04, 0.2) << "at " << rate;
            }
        }
}

TEST(FilterEngine, ResonanceLiftsTheCutoffExceptInTheSamplerModel)
{
    const auto input = testsignal::noise(4000, 0.5f, 12345u);
    // The 192 kHz rate is left out of this test.
    for (const double rate : {22050.0, 44100.0, 96000.0})
        for (const int model : kModels)
        {
            FilterSettings s;
            s.model = model;
            FilterEngine flat = makeFilter(s, rate);
            s.res = 60.0f;
            FilterEngine resonant = makeFilter(s, rate);
            // The Sampler must ignore resonance completely, so the whole output is compared bit
            // for bit.
            if (model == FilterEngine::sampler)
            {
                EXPECT_EQ(runStage(flat, input), runStage(resonant, input)) << "at " << rate;
                continue;
            }
            // The lift is the gain at the cutoff with 60 % resonance over the gain without,
            // measured at a low 0.02 amplitude.
            const double liftDb =
                sinegain::toDb(gainAt(resonant, rate, 1000.0, 0.02f) / gainAt(flat, rate, 1000.0, 0.02f));
            EXPECT_GT(liftDb, 6.0) << modelName(model) << " at " << rate;
        }
}

// The pass band holds its level whatever the cutoff and resonance: a filter that ran unstable would reset
// over and over and lose it. Cutoffs above 0.45 x the rate are held there.
TEST(FilterEngine, PassBandLevelHoldsAtHighCutoffsAndFullResonance)
{
    struct Case
    {
        int model;
        float res;
        double gain; // at 50 Hz
    };
    // For Vintage the expected gain is 0.78 / (1 + 2.5 r^2) with r = res / 100. Res 50 gives 0.78
    // / 1.625 = 0.48, and res 100 gives 0.78 / 3.5 = 0.223.
    const Case cases[] = {
        {FilterEngine::vintage, 0.0f, 0.78},         {FilterEngine::vintage, 50.0f, 0.78 / (1.0 + 2.5 * 0.25)},
        {FilterEngine::vintage, 100.0f, 0.78 / 3.5}, {FilterEngine::ladder, 0.0f, 1.0},
        {FilterEngine::sampler, 100.0f, 1.0},
    };
    // At 22050 Hz the 20 kHz cutoff is held at 0.45 x 22050 = 9922.5 Hz.
    for (const double rate : kRates)
        for (const float cutoff : {1000.0f, 9000.0f, 20000.0f})
            for (const auto& c : cases)
            {
                FilterSettings s;
                s.model = c.model;
                s.cutoff = cutoff;
                s.res = c.res;
                const FilterEngine f = makeFilter(s, rate);
                EXPECT_NEAR(gainAt(f, rate, 50.0), c.gain, 0.03 * c.gain)
                    << modelName(c.model) << " res " << c.res << " cutoff " << cutoff << " at " << rate;
            }
}

// The movement oscillator, measured on the modulated cutoff: its rate, its shape and the Sampler's steps.
TEST(FilterEngine, MovementSweepsTheCutoffAtTheModelsRateAndShape)
{
    struct Case
    {
        int model;
        float movement;
        double rateHz;
        bool triangle;
        int steps; // the Sampler's quantisation steps per unit; 0 = continuous
    };
    const Case cases[] = {
        {FilterEngine::ladder, 100.0f, 1.75, false, 0}, {FilterEngine::ladder, 50.0f, 1.0, false, 0},
        {FilterEngine::vintage, 100.0f, 3.0, true, 0},  {FilterEngine::vintage, 30.0f, 1.18, true, 0},
        {FilterEngine::sampler, 10.0f, 0.9, false, 0},  {FilterEngine::sampler, 50.0f, 2.1, false, 10},
        {FilterEngine::sampler, 100.0f, 3.6, false, 4},
    };
    const double rate = 44100.0;
    const float cutoff = 1000.0f;
    for (const auto& c : cases)
    {
        FilterSettings s;
        s.model = c.model;
        s.cutoff = cutoff;
        s.movement = c.movement;
        FilterEngine f = makeFilter(s, rate);
        // Full movement sweeps the cutoff by 25 % either way. Dividing by depth maps the sweep
        // onto -1 to 1; for example, movement 50 gives depth 0.125, and 1125 Hz maps to 1.
        const float depth = 0.25f * c.movement / 100.0f;
        // 20 seconds is 882000 samples, enough for many cycles even at 0.9 Hz.
        const int n = static_cast<int>(20.0 * rate);
        std::vector<float> v(static_cast<std::size_t>(n));
        for (auto& value : v)
        {
            f.stepControls();
            // The modulated cutoff is read through the test-access wrapper after each control
            // step.
            value = (FilterEngineTestAccess{f}.modulatedCutoff() / cutoff - 1.0f) / depth;
        }

        // Each upward crossing of zero marks one cycle.
        int firstRise = -1, lastRise = -1, rises = 0;
        std::set<long> levels;
        int linearSteps = 0;
        // A triangle that runs from -1 to 1 covers 4 units per period. At 3 Hz and 44.1 kHz that
        // is 2.72e-4 per sample.
        const float triangleStep = static_cast<float>(4.0 * c.rateHz / rate);
        for (int k = 1; k < n; ++k)
        {
            const auto i = static_cast<std::size_t>(k);
            if (v[i - 1] < 0.0f && v[i] >= 0.0f)
            {
                firstRise = firstRise < 0 ? k : firstRise;
                lastRise = k;
                ++rises;
            }
            // Values are rounded to the step grid, or to 1/10000 when continuous, so the set
            // counts the distinct levels.
            levels.insert(std::lround(v[i] * (c.steps > 0 ? c.steps : 10000)));
            if (c.steps > 0)
            {
                // Every stepped value must lie within 2e-3 of a multiple of 1/steps.
                ASSERT_NEAR(v[i] * c.steps, std::round(v[i] * c.steps), 2e-3) << "not on a step";
            }
            // This counts samples whose change is within 5 % of the triangle's slope.
            if (std::fabs(std::fabs(v[i] - v[i - 1]) - triangleStep) < 0.05f * triangleStep)
                ++linearSteps;
        }
        ASSERT_GT(rises, 2);
        // The measured rate is (rises - 1) cycles over the samples between the first and last
        // rise, scaled by the sample rate, and must lie within 1 %.
        EXPECT_NEAR((rises - 1) * rate / (lastRise - firstRise), c.rateHz, 0.01 * c.rateHz)
            << modelName(c.model) << " movement " << c.movement;
        // The peaks must reach ±1, which confirms the 0.25 x movement depth.
        EXPECT_NEAR(*std::max_element(v.begin(), v.end()), 1.0f, 2e-3f);
        EXPECT_NEAR(*std::min_element(v.begin(), v.end()), -1.0f, 2e-3f);
        // Levels from -steps to +steps give 2 x steps + 1 values; for example, 4 steps give 9.
        if (c.steps > 0)
            EXPECT_EQ(levels.size(), static_cast<std::size_t>(2 * c.steps + 1)) << "movement " << c.movement;
        else
            EXPECT_GT(levels.size(), 1000u);
        // A triangle keeps the same slope on more than 99 % of samples, and the other shapes on
        // fewer than 20 %.
        if (c.triangle)
            EXPECT_GT(linearSteps, n * 99 / 100) << "a triangle moves by the same step every sample";
        else
            EXPECT_LT(linearSteps, n / 5);
    }
}

TEST(FilterEngine, ExtremeSettingsStayFiniteAndBoundedAtEveryRate)
{
    struct Case
    {
        float cutoff, res, drive, movement, inputLevel;
    };
    // The cases pair full settings with loud, plain and near-silent inputs; a level of 24 is far
    // above unity.
    const Case cases[] = {
        {20000.0f, 100.0f, 100.0f, 100.0f, 2.0f},
        {20.0f, 100.0f, 100.0f, 100.0f, 24.0f},
        {20000.0f, 0.0f, 0.0f, 0.0f, 24.0f},
        {20000.0f, 100.0f, 0.0f, 0.0f, 1e-4f},
    };
    for (const double rate : kRates)
        for (const int model : kModels)
            for (const auto& c : cases)
            {
                // Fields are given in declaration order: enabled, model, cutoff, res, drive,
                // movement, mix 100, then placement 0, which runs before Sordel.
                FilterSettings s{true, model, c.cutoff, c.res, c.drive, c.movement, 100.0f, 0};
                FilterEngine f = makeFilter(s, rate);
                // Half a second of noise at each rate.
                const auto out = runStage(f, testsignal::noise(static_cast<int>(rate * 0.5), c.inputLevel, 12345u));
                for (const float y : out)
                {
                    ASSERT_TRUE(std::isfinite(y));
                    // The output stays within 1 plus 1e-5, even with input at a level of 24.
                    ASSERT_LE(std::fabs(y), 1.0f + 1e-5f) << modelName(model) << " at " << rate;
                }
                // Internal states are read after the run: the two Vintage states together must
                // stay below 1e3 and the fourth Ladder stage below 10, on both channels.
                const FilterEngineTestAccess inside{f};
                for (int ch = 0; ch < 2; ++ch)
                {
                    EXPECT_LT(std::fabs(inside.vintageState(0, ch)) + std::fabs(inside.vintageState(1, ch)), 1e3f);
                    EXPECT_LT(std::fabs(inside.ladderState(3, ch)), 10.0f);
                }
            }
}

// The frame stage against two per-channel stage calls, for every model and placement, with the controls moving
// (cutoff, resonance, drive, movement, mix) and the model changing; one channel alone too.
TEST(FilterEngine, FrameStageMatchesTheChannelsBitForBit)
{
    // The test covers one serial placement and the parallel blend.
    constexpr FilterPlacement kPlacements[] = {FilterPlacement::afterSordel, FilterPlacement::parallelBlend};
    for (const int numChannels : {2, 1})
        for (const int model : kModels)
            for (const FilterPlacement placement : kPlacements)
            {
                FilterSettings s;
                s.model = model;
                s.placement = static_cast<int>(placement);
                s.res = 90.0f;
                FilterEngine framed = makeFilter(s, 44100.0);
                FilterEngine single = makeFilter(s, 44100.0);
                std::atomic<int> framedFaults{0}, singleFaults{0};
                // Every 2500 frames a new step sets cutoffs that alternate between 15 kHz and 120
                // x (step + 1) Hz, and changes drive, movement, mix and resonance. At step 5
                // (frame 12500) the model switches to the next one. Both engines get the same
                // setup and one control step per frame.
                const auto change = [&](int i)
                {
                    if (i % 2500 == 0)
                    {
                        const int step = i / 2500;
                        s.cutoff = step % 2 == 0 ? 15000.0f : 120.0f * static_cast<float>(step + 1);
                        s.drive = 15.0f * static_cast<float>(step);
                        s.movement = step % 3 == 0 ? 100.0f : 30.0f;
                        s.mix = step % 2 == 0 ? 100.0f : 40.0f;
                        s.res = step == 3 ? 100.0f : 60.0f;
                        s.model = step == 5 ? (model + 1) % FilterEngine::kNumModels : model;
                        framed.setup(toParams(s));
                        single.setup(toParams(s));
                    }
                    framed.stepControls();
                    single.stepControls();
                };
                // 16000 frames reach steps 0 to 6, and frames past 9000 include the input's
                // non-finite samples.
                framecheck::expectFrameMatchesChannels(
                    numChannels, 16000, [&](float(&x)[2], int n) { framed.processStageFrame(x, n, framedFaults); },
                    [&](int c, float x) { return single.processStage(c, x, singleFaults); }, change);
                // The non-finite input can raise faults, so only agreement between the two
                // counters is required.
                EXPECT_EQ(framedFaults.load(), singleFaults.load());
            }
}
