#include "dsp/GateProcessor.h"
#include "params/ParamTable.h"

#include "EngineTestAccess.h"
#include "FrameCheck.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace
{
constexpr double kRate = 44100.0;

ParamValues defaultValues()
{
    ParamValues p;
    for (int i = 0; i < kNumParams; ++i)
        p.v[static_cast<size_t>(i)] = parameterTable()[static_cast<size_t>(i)].defaultValue;
    return p;
}

struct GateRig
{
    std::unique_ptr<GateProcessor> gate = std::make_unique<GateProcessor>();
    ParamValues p = defaultValues();
    BlockContext ctx;

    GateRig()
    {
        ctx.sampleRate = kRate;
        p[Param::gateThreshold] = -30.0f;
        p[Param::gateHysteresis] = 3.0f;
        p[Param::gateDelayEnable] = 0.0f;
        gate->prepare(kRate);
        apply();
    }

    void apply() { gate->setup(p, ctx); }

    float floorGain() const { return std::pow(10.0f, -p[Param::gateRange] / 20.0f); }

    // Feeds a constant key to one channel for n samples; returns the last gain.
    float feed(int channel, float key, int n)
    {
        float g = 1.0f;
        for (int i = 0; i < n; ++i)
            g = gate->advanceKey(channel, key);
        return g;
    }
};

// The automatic threshold with the Motion echo ducked by the gate: the channels share the most state.
std::vector<std::pair<Param, float>> autoMotionDucking()
{
    return {{Param::gateAutoThresh, 1.0f},    {Param::gateDelayEnable, 1.0f},
            {Param::gateDelayMix, 60.0f},     {Param::gateDelayRouting, static_cast<float>(GateDelayLine::motion)},
            {Param::gateDelayDucking, 50.0f}, {Param::gateDelayTime, 20.0f}};
}

int ms(float milliseconds) { return static_cast<int>(std::lround(milliseconds * kRate / 1000.0)); }
} // namespace

TEST(GateProcessor, AttackHoldAndReleaseTimes)
{
    struct Case
    {
        float attackMs, holdMs, releaseMs, rangeDb;
    };
    const Case cases[] = {{2.0f, 40.0f, 120.0f, 60.0f},
                          {10.0f, 0.0f, 50.0f, 40.0f},
                          {0.5f, 200.0f, 300.0f, 80.0f},
                          {25.0f, 5.0f, 1000.0f, 20.0f}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.attackMs);
        GateRig rig;
        rig.p[Param::gateAttack] = tc.attackMs;
        rig.p[Param::gateHold] = tc.holdMs;
        rig.p[Param::gateRelease] = tc.releaseMs;
        rig.p[Param::gateRange] = tc.rangeDb;
        rig.apply();
        const float g0 = rig.floorGain();
        GateProcessor& gate = *rig.gate;

        EXPECT_FLOAT_EQ(rig.feed(0, 0.0f, 100), g0); // closed at the floor

        // Opening: from the floor to unity in (1 - G0) x attack plus one sample.
        int opened = -1;
        for (int i = 0; i < ms(tc.attackMs) + 100 && opened < 0; ++i)
            if (gate.advanceKey(0, 0.5f) >= 1.0f)
                opened = i;
        EXPECT_NEAR(opened, (1.0f - g0) * tc.attackMs * kRate / 1000.0 + 1.0, 1.0);
        rig.feed(0, 0.5f, 1000);

        // The key stops; once its level falls below the close threshold the gain holds at 1 for the hold time.
        const float closeDb = -30.0f - 3.0f;
        int i = 0;
        int belowClose = -1, leftUnity = -1, reachedFloor = -1;
        for (; i < 10 * static_cast<int>(kRate) && reachedFloor < 0; ++i)
        {
            const float g = gate.advanceKey(0, 0.0f);
            if (belowClose < 0 && GateProcessorTestAccess{gate}.displayLevelDb() < closeDb)
            {
                belowClose = i;
                EXPECT_FLOAT_EQ(g, 1.0f);
            }
            if (belowClose >= 0 && leftUnity < 0 && g < 1.0f)
                leftUnity = i;
            if (leftUnity >= 0 && g <= g0 * 1.000001f)
                reachedFloor = i;
        }
        ASSERT_GE(belowClose, 0);
        ASSERT_GE(reachedFloor, 0);
        const double holdSamples = std::max(1.0, std::floor(kRate * tc.holdMs / 1000.0));
        EXPECT_EQ(leftUnity - belowClose - 1, static_cast<int>(holdSamples));
        // Single-precision steps accumulate a little rounding over long releases.
        const double releaseSamples = (1.0f - g0) * tc.releaseMs * kRate / 1000.0;
        EXPECT_NEAR(reachedFloor - leftUnity + 1, releaseSamples, 2.0 + 1e-3 * releaseSamples);
    }
}

TEST(GateProcessor, RangeZeroIsUnityInEveryState)
{
    for (float curve : {0.0f, 50.0f, 100.0f})
    {
        GateRig rig;
        rig.p[Param::gateRange] = 0.0f;
        rig.p[Param::gateCurve] = curve;
        rig.p[Param::gateHold] = 2.0f;
        rig.apply();
        for (float key : {0.0f, 0.5f, 0.001f, 0.9f, 0.0f})
            for (int i = 0; i < 8000; ++i)
                ASSERT_EQ(rig.gate->advanceKey(0, key), 1.0f) << curve << " " << key;
    }
}

TEST(GateProcessor, CurveBendsTheOpeningAroundLinear)
{
    // Halfway through the opening: a curve above 50 opens faster than linear, below 50 slower.
    struct Case
    {
        float curve;
        float exponent;
    };
    const Case cases[] = {{50.0f, 1.0f}, {100.0f, 0.5f}, {0.0f, 1.6f}, {75.0f, 0.75f}};
    for (const auto& tc : cases)
    {
        GateRig rig;
        rig.p[Param::gateCurve] = tc.curve;
        rig.p[Param::gateAttack] = 10.0f;
        rig.apply();
        rig.feed(0, 0.0f, 10);
        const float g0 = rig.floorGain();
        rig.feed(0, 0.5f, 1 + 220); // the floor sample, then 220 of 441 attack steps
        const float f = rig.gate->opennessOf(0);
        EXPECT_NEAR(f, 220.0f / 441.0f * 1.0f, 0.01f);
        EXPECT_NEAR(rig.gate->channelGains()[0], g0 + (1.0f - g0) * std::pow(f, tc.exponent), 1e-4f) << tc.curve;
    }
}

TEST(GateProcessor, HysteresisKeepsTheStateBetweenThresholds)
{
    GateRig rig;
    rig.p[Param::gateHysteresis] = 6.0f;
    rig.p[Param::gateHold] = 0.0f;
    rig.apply();
    const float between = std::pow(10.0f, -33.0f / 20.0f); // between -36 (close) and -30 (open)
    const float g0 = rig.floorGain();
    EXPECT_FLOAT_EQ(rig.feed(0, between, 20000), g0);   // a closed gate stays closed
    rig.feed(0, 0.5f, 2000);                            // open it
    EXPECT_FLOAT_EQ(rig.feed(0, between, 20000), 1.0f); // an open gate stays open
}

TEST(GateProcessor, BypassConditions)
{
    struct Case
    {
        bool enable;
        float threshold;
        bool autoThresh;
        int source;
        bool bypassed;
    };
    const Case cases[] = {{false, -30.0f, false, 0, true}, {true, -80.0f, false, 0, true},
                          {true, -79.5f, false, 0, true},  {true, -79.4f, false, 0, false},
                          {true, -80.0f, true, 0, false},  {true, -80.0f, true, 4, true},
                          {true, -30.0f, false, 4, false}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.threshold);
        SCOPED_TRACE(tc.source);
        GateRig rig;
        rig.p[Param::gateEnable] = tc.enable ? 1.0f : 0.0f;
        rig.p[Param::gateThreshold] = tc.threshold;
        rig.p[Param::gateAutoThresh] = tc.autoThresh ? 1.0f : 0.0f;
        rig.p[Param::gateDetectorSource] = static_cast<float>(tc.source);
        rig.apply();
        const float quiet = std::pow(10.0f, -100.0f / 20.0f);
        float out = 0.0f;
        for (int i = 0; i < 4000; ++i)
            out = rig.gate->processSample(0, 0.25f, GateProcessor::Keys{quiet, quiet, quiet, quiet, quiet, false}, 0.0f,
                                          1.0f);
        if (tc.bypassed)
        {
            EXPECT_EQ(out, 0.25f);
            EXPECT_EQ(rig.gate->displayGain(), 1.0f);
            EXPECT_EQ(rig.gate->displayThreshold(), -80.0f);
        }
        else
        {
            EXPECT_NEAR(out, 0.25f * rig.floorGain(), 1e-7f);
            EXPECT_GT(rig.gate->displayThreshold(), -80.0f);
        }
        EXPECT_NEAR(rig.gate->displayLevel(), -100.0f, 0.1f); // the level keeps running either way
    }
}

TEST(GateProcessor, SwitchingOffFreezesTheStateAndMetersTheLevel)
{
    GateRig rig;
    rig.feed(0, 0.5f, 2000); // open
    rig.p[Param::gateEnable] = 0.0f;
    rig.apply();
    // While bypassed the opening reads as a meter from -40 dB (0) to -20 dB (1).
    const struct
    {
        float db;
        float openness;
    } meter[] = {{-50.0f, 0.0f}, {-30.0f, 0.5f}, {-25.0f, 0.75f}, {-10.0f, 1.0f}};
    for (const auto& m : meter)
    {
        rig.gate->reset();
        GateProcessorTestAccess::setState(*rig.gate, 0, GateProcessor::open);
        rig.feed(0, std::pow(10.0f, m.db / 20.0f), 10);
        EXPECT_NEAR(rig.gate->opennessOf(0), m.openness, 1e-4f) << m.db;
    }
    EXPECT_EQ(rig.feed(0, 0.0f, 44100), 1.0f);
    EXPECT_EQ(GateProcessorTestAccess{*rig.gate}.state(0), GateProcessor::open); // frozen
    rig.p[Param::gateEnable] = 1.0f;
    rig.apply();
    // Resumes from the open state: the silent key now starts the hold, not a jump to the floor.
    EXPECT_EQ(rig.gate->advanceKey(0, 0.0f), 1.0f);
    EXPECT_EQ(GateProcessorTestAccess{*rig.gate}.state(0), GateProcessor::holding);
}

TEST(GateProcessor, AutomaticThresholdStaysWithinBounds)
{
    struct Case
    {
        float amplitude;  // constant key; < 0: random noise of that peak
        float expectedDb; // NAN: only the bounds are checked
    };
    const Case cases[] = {{0.0f, -70.0f},  {1.0f, -18.0f}, {4.0f, -6.0f}, {8.0f, -6.0f},
                          {1e-4f, -70.0f}, {-0.3f, NAN},   {-0.002f, NAN}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.amplitude);
        GateRig rig;
        rig.p[Param::gateAutoThresh] = 1.0f;
        rig.apply();
        std::uint32_t seed = 99u;
        for (int i = 0; i < 3 * static_cast<int>(kRate); ++i)
        {
            float key = tc.amplitude;
            if (tc.amplitude < 0.0f)
            {
                seed = seed * 1664525u + 1013904223u;
                key = -tc.amplitude * static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f;
            }
            rig.gate->advanceKey(0, key);
            const float t = rig.gate->displayThreshold();
            ASSERT_GE(t, -70.0f);
            ASSERT_LE(t, -6.0f);
            ASSERT_GE(t, GateProcessorTestAccess{*rig.gate}.autoFloorDb(0) + 8.0f - 1e-3f);
        }
        if (!std::isnan(tc.expectedDb))
        {
            EXPECT_NEAR(rig.gate->displayThreshold(), tc.expectedDb, 0.5f);
        }
    }
}

TEST(GateProcessor, ListenPlaysHalfTheChosenKey)
{
    struct Case
    {
        int source;
        bool noiseActive;
        float expected;
    };
    const Case cases[] = {{0, false, 0.05f}, {1, false, 0.1f}, {2, false, 0.15f},
                          {3, false, 0.2f},  {4, true, 0.25f}, {4, false, 0.05f}};
    for (bool gateOn : {true, false})
        for (const auto& tc : cases)
        {
            SCOPED_TRACE(tc.source);
            GateRig rig;
            rig.p[Param::gateEnable] = gateOn ? 1.0f : 0.0f;
            rig.p[Param::gateDetectorListen] = 1.0f;
            rig.p[Param::gateDetectorSource] = static_cast<float>(tc.source);
            rig.apply();
            const GateProcessor::Keys keys{0.1f, 0.2f, 0.3f, 0.4f, 0.5f, tc.noiseActive};
            for (int i = 0; i < 100; ++i)
                ASSERT_FLOAT_EQ(rig.gate->processSample(0, 0.9f, keys, 0.0f, 0.0f), tc.expected);
        }
}

TEST(GateProcessor, SidechainModesLeaveTheChainUngated)
{
    for (float ramp : {0.0f, 0.5f, 1.0f})
    {
        GateRig rig;
        const float g0 = rig.floorGain();
        float out = 0.0f;
        for (int i = 0; i < 200; ++i)
            out = rig.gate->processSample(0, 0.8f, GateProcessor::Keys{}, ramp, 1.0f);
        EXPECT_NEAR(out, 0.8f * (g0 + (1.0f - g0) * ramp), 1e-6f) << ramp;
    }
}

TEST(GateProcessor, NoiseSidechainUsesThePreviousGainOfEachChannel)
{
    GateRig rig;
    const float g0 = rig.floorGain();
    GateProcessor& gate = *rig.gate;
    // Left opens, right stays closed.
    for (int i = 0; i < 2000; ++i)
    {
        gate.advanceKey(0, 0.5f);
        gate.advanceKey(1, 0.0f);
    }
    struct Case
    {
        int channel;
        float ramp;
        float expected;
    };
    const Case cases[] = {{0, 1.0f, 1.0f}, {1, 1.0f, g0}, {1, 0.0f, 1.0f}, {1, 0.5f, 1.0f + (g0 - 1.0f) * 0.5f}};
    for (const auto& tc : cases)
        EXPECT_NEAR(gate.noiseSidechainGain(tc.channel, tc.ramp), tc.expected, 1e-6f);
    // The value read before a sample is the gain the previous sample left.
    const float opening = gate.advanceKey(1, 0.5f); // the floor sample; the next one starts rising
    EXPECT_NEAR(gate.noiseSidechainGain(1, 1.0f), opening, 1e-6f);
    const float risen = gate.advanceKey(1, 0.5f);
    EXPECT_GT(risen, opening);
    EXPECT_NEAR(gate.noiseSidechainGain(1, 1.0f), risen, 1e-6f);
}

TEST(GateProcessor, JitterSidechainTakesTheWiderOpening)
{
    struct Case
    {
        float keyL, keyR;
        bool on;
        float expected;
    };
    const Case cases[] = {
        {0.5f, 0.0f, true, 1.0f}, {0.0f, 0.5f, true, 1.0f}, {0.0f, 0.0f, true, 0.0f}, {0.0f, 0.0f, false, 1.0f}};
    for (const auto& tc : cases)
    {
        GateRig rig;
        for (int i = 0; i < 2000; ++i)
        {
            rig.gate->advanceKey(0, tc.keyL);
            rig.gate->advanceKey(1, tc.keyR);
        }
        EXPECT_FLOAT_EQ(rig.gate->jitterGateFactor(tc.on), tc.expected);
    }
}

TEST(GateProcessor, DisplayValuesShowLeftLevelAndRightGain)
{
    GateRig rig;
    const float g0 = rig.floorGain();
    for (int i = 0; i < 4000; ++i)
    {
        rig.gate->processSample(0, 0.5f, GateProcessor::Keys{0.5f}, 0.0f, 1.0f);
        rig.gate->processSample(1, 0.5f, GateProcessor::Keys{0.0f}, 0.0f, 1.0f);
    }
    EXPECT_NEAR(rig.gate->displayLevel(), 20.0f * std::log10(0.5f), 1e-3f);
    EXPECT_FLOAT_EQ(rig.gate->displayThreshold(), -30.0f);
    EXPECT_FLOAT_EQ(rig.gate->displayGain(), g0);

    rig.gate->reset();
    EXPECT_EQ(rig.gate->displayLevel(), -120.0f);
    EXPECT_EQ(rig.gate->displayThreshold(), -80.0f);
    EXPECT_EQ(rig.gate->displayGain(), 1.0f);
}

TEST(GateProcessor, BlendZeroRemovesGateAndEcho)
{
    struct Case
    {
        float blend;
        bool echoOn;
    };
    const Case cases[] = {{0.0f, false}, {0.0f, true}, {0.5f, false}};
    for (const auto& tc : cases)
    {
        GateRig rig;
        rig.p[Param::gateDelayEnable] = tc.echoOn ? 1.0f : 0.0f;
        rig.p[Param::gateDelayMix] = 100.0f;
        rig.p[Param::gateDelayTime] = 20.0f;
        rig.apply();
        const float g0 = rig.floorGain();
        for (int i = 0; i < 4000; ++i)
        {
            const float x = (i == 10) ? 0.7f : 0.1f;
            const float y = rig.gate->processSample(0, x, GateProcessor::Keys{}, 0.0f, tc.blend);
            ASSERT_NEAR(y, x + (x * g0 - x) * tc.blend, 1e-6f) << i;
        }
    }
}

TEST(GateProcessor, EchoDucksWithTheOpeningOfTheSameSample)
{
    // With full ducking, an open gate silences the echo; a closed one lets it through.
    struct Case
    {
        float key;
        bool echoHeard;
    };
    const Case cases[] = {{0.5f, false}, {0.0f, true}};
    for (const auto& tc : cases)
    {
        GateRig rig;
        rig.p[Param::gateDelayEnable] = 1.0f;
        rig.p[Param::gateDelayMix] = 100.0f;
        rig.p[Param::gateDelayMode] = static_cast<float>(GateDelayLine::modern);
        rig.p[Param::gateDelayFeedback] = 0.0f;
        rig.p[Param::gateDelayTime] = 50.0f;
        rig.p[Param::gateDelayDucking] = 100.0f;
        rig.apply();
        const int d = ms(50.0f);
        float echoPeak = 0.0f;
        for (int i = 0; i < 4000 + d + 10; ++i)
        {
            const float x = (i == 4000) ? 1.0f : 0.0f;
            GateProcessor::Keys keys;
            keys.input = tc.key;
            // A full side-chain ramp keeps the gate off the chain signal while its opening follows the key.
            const float y = rig.gate->processSample(0, x, keys, 1.0f, 1.0f);
            if (i > 4000)
                echoPeak = std::max(echoPeak, std::fabs(y));
        }
        if (tc.echoHeard)
        {
            EXPECT_GT(echoPeak, 0.3f);
        }
        else
        {
            EXPECT_LT(echoPeak, 1e-3f);
        }
    }
}

// While bypassed, the gate takes the level in dB only inside the meter's range; its meter (the openness
// the echo and the jitter side-chain follow) and its display level must still be those of the level.
TEST(GateProcessor, BypassedMeterAndDisplayFollowTheLevelAcrossTheWholeRange)
{
    GateProcessor gate;
    gate.prepare(kRate);
    GateProcessorTestAccess::setEnabled(gate, false);
    for (int i = 0; i < 200000; ++i)
    {
        // A slow exponential sweep from -140 dB to +6 dB and back, so the envelope crosses every edge.
        const double phase = std::fabs(std::fmod(i / 100000.0, 2.0) - 1.0);
        const float key = static_cast<float>(std::pow(10.0, (-140.0 + 146.0 * (1.0 - phase)) / 20.0));
        gate.advanceKey(0, key);
        const float env = GateProcessorTestAccess{gate}.envelope(0);
        const float level = env > GateProcessor::kEnvelopeFloor ? 20.0f * std::log10(env) : GateProcessor::kSilenceDb;
        const float meter = std::clamp((level - GateProcessor::kMeterLowDb) / GateProcessor::kMeterSpanDb, 0.0f, 1.0f);
        ASSERT_EQ(gate.opennessOf(0), meter) << env;
        ASSERT_EQ(gate.displayLevel(), level) << env;
    }
}

// The chain hands the gate a whole frame: the frame step must give, to the bit, what the per-sample steps of
// channel 0 and then 1 give, for settings where the channels share state (Ping Pong, Motion, ducking,
// the automatic threshold), across the echo switching off (the channels go idle, the right one possibly
// before the left when mono blocks came first) and on again.
TEST(GateProcessor, FrameStepMatchesTheSampleStepsOfEachChannel)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<Param, float>> values;
        int monoUntil; // samples run as mono blocks before the stereo ones
        float rightLevel =
            0.0f; // a constant right input instead of bursts (above the echo's limit: passed as it is only while the echo rests)
    };
    constexpr int kSamples = 24000, kEchoOff = 8000, kEchoOn = 18000;
    const Case cases[] = {
        {"auto threshold, Motion, ducking", autoMotionDucking(), 0},
        {"manual threshold, Ping Pong, blend",
         {{Param::gateDelayEnable, 1.0f},
          {Param::gateDelayMix, 50.0f},
          {Param::gateDelayRouting, static_cast<float>(GateDelayLine::pingPong)},
          {Param::gateDelayTime, 15.0f},
          {Param::gateBlend, 60.0f},
          {Param::gateCurve, 80.0f}},
         0},
        {"listen on the post-Sordel key",
         {{Param::gateDetectorListen, 1.0f},
          {Param::gateDetectorSource, 1.0f},
          {Param::gateAutoThresh, 1.0f},
          {Param::gateDelayEnable, 1.0f},
          {Param::gateDelayMix, 50.0f}},
         0},
        {"gate bypassed, echo on",
         {{Param::gateThreshold, -80.0f}, {Param::gateDelayEnable, 1.0f}, {Param::gateDelayMix, 50.0f}},
         0},
        {"gate and echo at rest", {{Param::gateEnable, 0.0f}}, 0},
        {"mono, auto threshold, echo",
         {{Param::gateAutoThresh, 1.0f},
          {Param::gateDelayEnable, 1.0f},
          {Param::gateDelayMix, 50.0f},
          {Param::gateDelayTime, 10.0f}},
         kSamples},
        {"mono first, then stereo: the right idle before the left",
         {{Param::gateThreshold, -80.0f},
          {Param::gateDelayEnable, 1.0f},
          {Param::gateDelayMix, 50.0f},
          {Param::gateDelayWidth, 80.0f},
          {Param::gateDelayTime, 10.0f}},
         kEchoOff,
         6.0f},
    };
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.name);
        GateRig bySample, byFrame;
        for (auto* rig : {&bySample, &byFrame})
        {
            for (const auto& [id, v] : tc.values)
                rig->p[id] = v;
            rig->ctx.numChannels = tc.monoUntil > 0 ? 1 : 2;
            rig->apply();
        }
        const bool echo = bySample.p[Param::gateDelayEnable] > 0.5f;
        std::uint32_t seed = 12345u;
        for (int i = 0; i < kSamples; ++i)
        {
            const int channels = i < tc.monoUntil ? 1 : 2;
            if (i == tc.monoUntil && i > 0)
                for (auto* rig : {&bySample, &byFrame})
                {
                    rig->ctx.numChannels = 2;
                    rig->apply();
                }
            if (echo && (i == kEchoOff || i == kEchoOn))
                for (auto* rig : {&bySample, &byFrame})
                {
                    rig->ctx.numChannels = channels;
                    rig->p[Param::gateDelayEnable] = i == kEchoOn ? 1.0f : 0.0f;
                    rig->apply();
                }
            // Bursts that open and close the gate, different on each channel.
            float x[2] = {};
            GateProcessor::Keys keys[2];
            float postSordel[2] = {}, noiseKey[2] = {};
            for (int c = 0; c < 2; ++c)
            {
                seed = seed * 1664525u + 1013904223u;
                const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                const bool burst = ((i + 700 * c) / 900) % 2 == 0;
                x[c] = c == 1 && tc.rightLevel > 0.0f ? tc.rightLevel : noise * (burst ? 0.8f : 0.002f);
                postSordel[c] = 0.5f * x[c];
                keys[c] = {x[c], postSordel[c], x[c], x[c], noiseKey[c], false};
            }
            // The frame's keys as the chain hands them: the tone key is the stage input itself.
            const GateProcessor::FrameKeys frameKeys{x, postSordel, x, x, noiseKey, false};
            const float blend = bySample.p[Param::gateBlend] / 100.0f;
            float expected[2] = {};
            for (int c = 0; c < channels; ++c)
                expected[c] = bySample.gate->processSample(c, x[c], keys[c], 0.0f, blend);
            if (channels > 1)
                byFrame.gate->processFrame<2>(x, frameKeys, 0.0f, blend);
            else
                byFrame.gate->processFrame<1>(x, frameKeys, 0.0f, blend);
            for (int c = 0; c < channels; ++c)
            {
                const auto ch = static_cast<size_t>(c);
                ASSERT_EQ(x[c], expected[c]) << "sample " << i << " channel " << c;
                ASSERT_EQ(byFrame.gate->channelGains()[ch], bySample.gate->channelGains()[ch]);
                ASSERT_EQ(byFrame.gate->opennessOf(c), bySample.gate->opennessOf(c));
                const GateDelayLineTestAccess framedEcho{GateProcessorTestAccess{*byFrame.gate}.echo()};
                const GateDelayLineTestAccess sampledEcho{GateProcessorTestAccess{*bySample.gate}.echo()};
                ASSERT_EQ(framedEcho.mixSmoothed(c), sampledEcho.mixSmoothed(c));
                ASSERT_EQ(framedEcho.widthSmoothed(c), sampledEcho.widthSmoothed(c));
            }
        }
    }
}

// The frame step takes the bent opening from a memo and a channel held open or closed from the block's values;
// every gain and opening must still be the curve's formula of the gain state, exactly, also right after the
// curve or the range changes between blocks.
TEST(GateProcessor, FrameGainsFollowTheCurveFormulaAcrossSettingChanges)
{
    struct Setting
    {
        float curve, rangeDb, attackMs;
    };
    const Setting settings[] = {{50.0f, 60.0f, 2.0f}, {0.0f, 60.0f, 10.0f}, {100.0f, 40.0f, 1.0f},
                                {75.0f, 80.0f, 5.0f}, {25.0f, 0.0f, 2.0f},  {60.0f, 20.0f, 20.0f}};
    GateRig rig;
    rig.p[Param::gateHold] = 5.0f;
    rig.p[Param::gateRelease] = 30.0f;
    std::uint32_t seed = 4321u;
    int frame = 0;
    for (int round = 0; round < 3; ++round)
        for (const auto& s : settings)
        {
            SCOPED_TRACE(s.curve);
            rig.p[Param::gateCurve] = s.curve;
            rig.p[Param::gateRange] = s.rangeDb;
            rig.p[Param::gateAttack] = s.attackMs;
            rig.apply();
            const GateProcessor& gate = *rig.gate;
            const GateProcessorTestAccess inside{gate};
            const float g0 = inside.floorGain();
            const float span = std::max(1.0f - g0, GateProcessor::kMinShapeSpan);
            const float c = inside.curve();
            for (int i = 0; i < 3000; ++i, ++frame)
            {
                float x[2] = {}, keys[2] = {};
                for (int ch = 0; ch < 2; ++ch)
                {
                    seed = seed * 1664525u + 1013904223u;
                    const float noise = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
                    const bool burst = ((frame + 500 * ch) / 1100) % 2 == 0; // held open, then closed
                    keys[ch] = noise * (burst ? 0.8f : 1e-4f);
                    x[ch] = 0.5f;
                }
                const float zeros[2] = {};
                rig.gate->processFrame<2>(x, GateProcessor::FrameKeys{keys, zeros, zeros, zeros, zeros, false}, 0.0f,
                                          1.0f);
                for (int ch = 0; ch < 2; ++ch)
                {
                    const auto k = static_cast<size_t>(ch);
                    const float f = std::clamp((inside.gain(ch) - g0) / span, 0.0f, 1.0f);
                    const float bent = c > 0.5f   ? std::pow(f, 1.5f - c)
                                       : c < 0.5f ? std::pow(f, 1.0f + 1.2f * (0.5f - c))
                                                  : f;
                    ASSERT_EQ(gate.opennessOf(ch), f) << "frame " << frame << " channel " << ch;
                    ASSERT_EQ(gate.channelGains()[k], g0 + (1.0f - g0) * bent)
                        << "frame " << frame << " channel " << ch;
                    ASSERT_EQ(x[ch], 0.5f * gate.channelGains()[k]);
                }
            }
        }
}

// The lane step (both channels side by side, or channel 0 alone) against the one-lane step of each channel, on the
// frame check's input (a swell up to about 2.4, exact silences, one channel silent, a non-finite sample in each):
// every output and, after every frame, the gate's whole state (envelopes, gains, openings, the automatic
// threshold's levels, the display) must be the same bits. The state catches what the output may hide: an
// envelope one unit in the last place off moves the gain only when it crosses a threshold.
TEST(GateProcessor, LaneStepMatchesTheChannelStepBitForBit)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<Param, float>> values;
        float sidechainRamp = 0.0f;
    };
    const Case cases[] = {
        {"manual threshold, bent curve, blend",
         {{Param::gateCurve, 80.0f}, {Param::gateBlend, 60.0f}, {Param::gateHold, 5.0f}, {Param::gateRelease, 30.0f}}},
        {"auto threshold, Motion echo, ducking", autoMotionDucking()},
        {"curve below linear, short range, side-chain ramp",
         {{Param::gateCurve, 20.0f}, {Param::gateRange, 20.0f}, {Param::gateThreshold, -12.0f}},
         0.4f},
        {"listen on the post-Sordel key, Ping Pong",
         {{Param::gateDetectorListen, 1.0f},
          {Param::gateDetectorSource, static_cast<float>(GateProcessor::keyPostSordel)},
          {Param::gateDelayEnable, 1.0f},
          {Param::gateDelayMix, 50.0f},
          {Param::gateDelayRouting, static_cast<float>(GateDelayLine::pingPong)}}},
        {"bypassed, echo on, noise key",
         {{Param::gateThreshold, -80.0f},
          {Param::gateDetectorSource, static_cast<float>(GateProcessor::keyNoise)},
          {Param::gateDelayEnable, 1.0f},
          {Param::gateDelayMix, 50.0f}}},
        {"switched off, echo at rest", {{Param::gateEnable, 0.0f}, {Param::gateBlend, 70.0f}}},
    };
    constexpr int kFrames = 20000;
    for (const auto& tc : cases)
        for (const int numChannels : {2, 1})
        {
            SCOPED_TRACE(std::string(tc.name) + (numChannels > 1 ? ", stereo" : ", mono"));
            GateRig framed, single;
            for (auto* rig : {&framed, &single})
            {
                for (const auto& [id, v] : tc.values)
                    rig->p[id] = v;
                rig->ctx.numChannels = numChannels;
                rig->apply();
            }
            const float blend = framed.p[Param::gateBlend] / 100.0f;
            // The other keys of frame i: the post-Sordel key a quieter copy that keeps the non-finite samples, the
            // noise key a steady hiss of its own.
            int frame = 0;
            const auto otherKeys = [&](int c, float x)
            {
                const float hiss = 0.01f * static_cast<float>(((frame * 7 + c * 3) % 19) - 9);
                return std::pair{0.5f * x, hiss};
            };
            const GateProcessor& a = *framed.gate;
            const GateProcessor& b = *single.gate;
            const GateProcessorTestAccess insideA{a}, insideB{b};
            framecheck::expectFrameMatchesChannels(
                numChannels, kFrames,
                [&](float(&x)[2], int n)
                {
                    float postSordel[2] = {}, noise[2] = {};
                    for (int c = 0; c < n; ++c)
                        std::tie(postSordel[c], noise[c]) = otherKeys(c, x[c]);
                    // The chain's frame keys: the input and tone keys are the stage input itself.
                    const GateProcessor::FrameKeys keys{x, postSordel, x, x, noise, true};
                    if (n > 1)
                        framed.gate->processFrame<2>(x, keys, tc.sidechainRamp, blend);
                    else
                        framed.gate->processFrame<1>(x, keys, tc.sidechainRamp, blend);
                },
                [&](int c, float x)
                {
                    const auto [postSordel, noise] = otherKeys(c, x);
                    const GateProcessor::Keys keys{x, postSordel, x, x, noise, true};
                    return single.gate->processSample(c, x, keys, tc.sidechainRamp, blend);
                },
                [&](int i) { frame = i; },
                [&]() -> ::testing::AssertionResult
                {
                    using framecheck::sameBits;
                    for (int c = 0; c < numChannels; ++c)
                    {
                        const auto k = static_cast<size_t>(c);
                        for (const auto& result :
                             {sameBits("envelope", insideA.envelope(c), insideB.envelope(c)),
                              sameBits("gain", insideA.gain(c), insideB.gain(c)),
                              sameBits("channel gain", a.channelGains()[k], b.channelGains()[k]),
                              sameBits("openness", a.opennessOf(c), b.opennessOf(c)),
                              sameBits("auto peak", insideA.autoPeakDb(c), insideB.autoPeakDb(c)),
                              sameBits("auto floor", insideA.autoFloorDb(c), insideB.autoFloorDb(c)),
                              sameBits("auto body", insideA.autoBodyDb(c), insideB.autoBodyDb(c))})
                            if (!result)
                                return ::testing::AssertionFailure() << result.message() << ", channel " << c;
                        if (insideA.state(c) != insideB.state(c) || insideA.holdCounter(c) != insideB.holdCounter(c))
                            return ::testing::AssertionFailure() << "state or hold, channel " << c;
                    }
                    for (const auto& result :
                         {sameBits("display level", a.displayLevel(), b.displayLevel()),
                          sameBits("display threshold", a.displayThreshold(), b.displayThreshold()),
                          sameBits("display gain", a.displayGain(), b.displayGain())})
                        if (!result)
                            return result;
                    return ::testing::AssertionSuccess();
                });
        }
}
