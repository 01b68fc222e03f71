/*
 * Tests the echo line through a rig that runs it the way the chain does: setup with the parameter
 * set and block context at every 512-sample boundary, then one processSample call per channel per
 * sample. Each test starts from a plain stereo Modern echo at full wet and changes only the
 * parameters it studies, feeds impulses, noise or constant keys, and finds the repeats with
 * peakIndex and peakIn. Some tests read inner state through GateDelayLineTestAccess: ring length,
 * feedback, idle flags and ring contents. The last test checks the frame step against the
 * per-channel steps through the frame check.
 */
#include "dsp/GateDelayLine.h"
#include "EngineTestAccess.h"
#include "FrameCheck.h"
#include "params/ParamTable.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace
{
// Copies each parameter's table default, so every rig starts from the defaults and differs only
// where a test writes to it.
ParamValues defaultValues()
{
    ParamValues p;
    for (int i = 0; i < kNumParams; ++i)
        p.v[static_cast<size_t>(i)] = parameterTable()[static_cast<size_t>(i)].defaultValue;
    return p;
}

// An echo that runs blocks the way the chain does: setup at every block start, then left and right per sample.
struct EchoRig
{
    std::unique_ptr<GateDelayLine> echo = std::make_unique<GateDelayLine>();
    // Read only by setup, so a change to p or ctx between run calls takes effect at the next block
    // boundary, which is the first sample of the next run.
    ParamValues p = defaultValues();
    BlockContext ctx;
    // Both the setup interval in run and the unit the idle test uses to clear the ring over whole
    // blocks.
    static constexpr int kBlock = 512;

    // A channel count of 1 makes run process only the left channel, which is how the tests reach
    // mono blocks.
    explicit EchoRig(double sampleRate, int channels = 2)
    {
        ctx.sampleRate = sampleRate;
        ctx.numChannels = channels;
        ctx.numSamples = kBlock;
        // A plain, measurable echo: no character filters, no wow, no width, no feedback, full wet.
        p[Param::gateDelayEnable] = 1.0f;
        p[Param::gateDelayMode] = static_cast<float>(GateDelayLine::modern);
        p[Param::gateDelayRouting] = static_cast<float>(GateDelayLine::stereo);
        p[Param::gateDelayFeedback] = 0.0f;
        p[Param::gateDelayFeedbackR] = 0.0f;
        p[Param::gateDelayMix] = 100.0f;
        p[Param::gateDelayMod] = 0.0f;
        p[Param::gateDelayWidth] = 0.0f;
        p[Param::gateDelayDucking] = 0.0f;
        // Only prepares; the first setup happens on sample 0 of the first run, so parameters
        // written after construction still count.
        echo->prepare(sampleRate);
    }

    // Runs n samples; in(c, i) gives the input, key(c, i) the duck key. Returns the outputs per channel.
    std::array<std::vector<float>, 2> run(int n, const std::function<float(int, int)>& in,
                                          const std::function<float(int, int)>& key = nullptr)
    {
        // Both vectors are always sized to n; with one channel the right one stays all zeros.
        std::array<std::vector<float>, 2> out;
        out[0].resize(static_cast<size_t>(n));
        out[1].resize(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // i restarts at zero on every call, so each run begins with a setup and parameters
            // changed between runs apply from its first sample.
            if (i % kBlock == 0)
                echo->setup(p, ctx);
            for (int c = 0; c < ctx.numChannels; ++c)
                out[c][static_cast<size_t>(i)] = echo->processSample(c, in(c, i), key ? key(c, i) : 0.0f);
        }
        return out;
    }
};

// Index of the largest absolute value in [from, to).
int peakIndex(const std::vector<float>& x, int from, int to)
{
    // The strict comparison keeps the earliest index on ties; an empty range returns from, and
    // from must index into x.
    int best = from;
    for (int i = from; i < to; ++i)
        if (std::fabs(x[static_cast<size_t>(i)]) > std::fabs(x[static_cast<size_t>(best)]))
            best = i;
    return best;
}

// The range is clamped to the vector, so an empty, reversed or out-of-range window returns 0
// instead of reading past the ends.
float peakIn(const std::vector<float>& x, int from, int to)
{
    float m = 0.0f;
    for (int i = std::max(0, from); i < std::min(to, static_cast<int>(x.size())); ++i)
        m = std::max(m, std::fabs(x[static_cast<size_t>(i)]));
    return m;
}

// Impulse on the given channels at sample `at`; silence elsewhere.
std::function<float(int, int)> impulseAt(int at, bool left = true, bool right = true)
{
    // Captures by value, so the returned function stays valid after the call; a channel is silent
    // unless its flag is set.
    return [=](int c, int i) { return (i == at && ((c == 0 && left) || (c == 1 && right))) ? 1.0f : 0.0f; };
}

// Puts the impulse a little after the start, so offsets are measured as peak minus this index.
constexpr int kImpulseAt = 100;
} // namespace

TEST(GateDelayLine, EchoArrivesAfterTheSetTime)
{
    struct Case
    {
        double rate;
        float timeMs;
        int expectedSamples;
    };
    // Each expected count is timeMs × rate / 1000: 250 ms at 44100 Hz gives 11025 samples, 2000 ms
    // at 96000 Hz gives 192000.
    const Case cases[] = {{44100.0, 250.0f, 11025},
                          {48000.0, 350.0f, 16800},
                          {22050.0, 20.0f, 441},
                          {96000.0, 2000.0f, 192000},
                          {192000.0, 50.0f, 9600}};
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.rate);
        EchoRig rig(tc.rate);
        rig.p[Param::gateDelayTime] = tc.timeMs;
        // Runs 2000 samples past the expected echo so the peak search has room on both sides of
        // it.
        const auto out = rig.run(kImpulseAt + tc.expectedSamples + 2000, impulseAt(kImpulseAt));
        for (int c = 0; c < 2; ++c)
        {
            // The search starts one sample after the impulse, so the sample carrying the input
            // itself is not taken as the echo.
            const int peak = peakIndex(out[c], kImpulseAt + 1, static_cast<int>(out[c].size()));
            EXPECT_EQ(peak - kImpulseAt, tc.expectedSamples);
            EXPECT_GT(std::fabs(out[c][static_cast<size_t>(peak)]), 0.3f);
            // Nothing of the echo leaks in before its time.
            EXPECT_LT(peakIn(out[c], kImpulseAt + 1, peak - 4), 1e-6f);
        }
    }
}

TEST(GateDelayLine, SyncedDivisionsFollowTheBlockTempo)
{
    struct Case
    {
        float tempo;
        bool hostKnown;
        int division;
        double expectedMs; // -1: held at the ring's longest delay
    };
    // At 120 bpm a beat is 500 ms, so 1/8 is 250 ms; 1/8D at 140 bpm is 428.57 × 0.75, about 321.4
    // ms.
    const Case cases[] = {
        {120.0f, true, 4, 250.0},                   // 1/8
        {120.0f, true, 9, 333.35},                  // 1/4T, four-decimal triplet
        {140.0f, true, 5, 60000.0 / 140.0 * 0.75},  // 1/8D
        {90.0f, true, 12, 60000.0 / 90.0 * 0.0625}, // 1/64
        {120.0f, false, 7, 500.0},                  // no host tempo: the chain passes 120
        {0.0f, false, 10, 1000.0},                  // a missing tempo falls back to 120 bpm
        {20.0f, true, 11, -1.0},                    // 12 s asked, held at the ring
    };
    const double rate = 44100.0;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.division);
        EchoRig rig(rate);
        rig.ctx.tempoBpm = tc.tempo;
        rig.ctx.hostTempoKnown = tc.hostKnown;
        rig.p[Param::gateDelaySync] = 1.0f;
        rig.p[Param::gateDelayDivision] = static_cast<float>(tc.division);
        rig.p[Param::gateDelayTime] = 1234.0f; // must be ignored while synced
        // Converts milliseconds to samples: 250 ms at 44100 Hz is 11025; the held case instead
        // expects four samples short of the ring length.
        const double expected =
            tc.expectedMs < 0.0 ? GateDelayLineTestAccess{*rig.echo}.ringLength() - 4 : tc.expectedMs * rate / 1000.0;
        const auto out = rig.run(kImpulseAt + static_cast<int>(expected) + 2000, impulseAt(kImpulseAt));
        const int peak = peakIndex(out[0], kImpulseAt + 1, static_cast<int>(out[0].size()));
        // The half-sample tolerance admits fractional targets: 333.35 ms is 14700.735 samples, so
        // the peak must land on 14701.
        EXPECT_NEAR(peak - kImpulseAt, expected, 0.5);
    }
}

TEST(GateDelayLine, StereoWidthOffsetsTheTwoTimes)
{
    struct Case
    {
        double rate;
        float width;
        int expectedOffset;
    };
    // The offset grows with width: full width is 192 samples at 48 kHz (4 ms), half width 96; at
    // 44.1 kHz full width gives 176, and zero width none.
    const Case cases[] = {{48000.0, 100.0f, 192}, {48000.0, 50.0f, 96}, {44100.0, 100.0f, 176}, {44100.0, 0.0f, 0}};
    const int settle = 24000; // lets the width glide settle
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.width);
        EchoRig rig(tc.rate);
        rig.p[Param::gateDelayTime] = 350.0f;
        rig.p[Param::gateDelayWidth] = tc.width;
        // 0.35 s gives 16800 samples at 48 kHz and 15435 at 44.1 kHz; the left repeat comes the
        // offset earlier, the right the offset later.
        const int nominal = static_cast<int>(std::lround(0.35 * tc.rate));
        const auto out = rig.run(settle + nominal + 1000, impulseAt(settle));
        const int end = static_cast<int>(out[0].size());
        EXPECT_EQ(peakIndex(out[0], settle + 1, end) - settle, nominal - tc.expectedOffset);
        EXPECT_EQ(peakIndex(out[1], settle + 1, end) - settle, nominal + tc.expectedOffset);
    }
}

TEST(GateDelayLine, PingPongFeedsTheLeftRingAndBouncesToTheRight)
{
    // At full width each output hears only its own ring: the left ring takes the mean of both inputs,
    // the right ring only the left ring's echo, so repeats alternate left, right, left, right.
    struct Case
    {
        bool impulseLeft;
        int lag; // a right input reaches the left ring one sample later
    };
    // A right-only impulse reaches the left ring one sample later, so every repeat in that case
    // lands one sample after the left-impulse case.
    const Case cases[] = {{true, 0}, {false, 1}};
    const double rate = 44100.0;
    const int settle = 22050;
    const int d = 4410; // 100 ms
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.impulseLeft);
        EchoRig rig(rate);
        rig.p[Param::gateDelayRouting] = static_cast<float>(GateDelayLine::pingPong);
        rig.p[Param::gateDelayTime] = 100.0f;
        rig.p[Param::gateDelayWidth] = 100.0f;
        rig.p[Param::gateDelayFeedback] = 50.0f;
        const auto out = rig.run(settle + 5 * d, impulseAt(settle, tc.impulseLeft, !tc.impulseLeft));
        for (int k = 1; k <= 4; ++k)
        {
            SCOPED_TRACE(k);
            // The k-th repeat lands at settle + k × d + lag: odd k on the left, even k on the
            // right.
            const int at = settle + k * d + tc.lag;
            const int heard = (k % 2 == 1) ? 0 : 1;
            const int silent = 1 - heard;
            // Remove the dry impulse so only the wet signal is compared.
            auto wet = out;
            // Clears the dry impulse on the channel that got it, so the windows compare only wet
            // signal.
            wet[tc.impulseLeft ? 0 : 1][static_cast<size_t>(settle)] = 0.0f;
            EXPECT_EQ(peakIndex(wet[heard], at - 20, at + 20), at);
            EXPECT_GT(peakIn(wet[heard], at - 20, at + 20), 0.01f);
            // The silent side must stay below a millionth of the heard side's peak in the same
            // window.
            EXPECT_LT(peakIn(wet[silent], at - 20, at + 20), 1e-6f * peakIn(wet[heard], at - 20, at + 20));
        }
        // Before the first repeat nothing arrives on either side.
        EXPECT_LT(peakIn(out[0], settle + 1, settle + d - 2), 1e-6f);
        EXPECT_LT(peakIn(out[1], settle + 1, settle + d - 2), 1e-6f);
    }
}

TEST(GateDelayLine, PingPongWidthSetsChannelSeparation)
{
    struct Case
    {
        float width;
        float expectedRatio; // first repeat, left over right: p / (1 - p), p = 0.75 + 0.25 width
    };
    // With p = 0.75 + 0.25 × width/100, width 0 gives 0.75 / 0.25 = 3 and width 50 gives 0.875 /
    // 0.125 = 7.
    const Case cases[] = {{0.0f, 3.0f}, {50.0f, 7.0f}};
    const int settle = 22050;
    const int d = 4410;
    for (const auto& tc : cases)
    {
        EchoRig rig(44100.0);
        rig.p[Param::gateDelayRouting] = static_cast<float>(GateDelayLine::pingPong);
        rig.p[Param::gateDelayTime] = 100.0f;
        rig.p[Param::gateDelayWidth] = tc.width;
        // A left-only impulse; only the first repeat, at settle + d, is measured, so the run stops
        // 100 samples after it.
        const auto out = rig.run(settle + d + 100, impulseAt(settle, true, false));
        const float l = peakIn(out[0], settle + d - 5, settle + d + 5);
        const float r = peakIn(out[1], settle + d - 5, settle + d + 5);
        // Guards the division below against a zero right peak.
        ASSERT_GT(r, 0.0f);
        EXPECT_NEAR(l / r, tc.expectedRatio, 0.01f * tc.expectedRatio);
    }
}

TEST(GateDelayLine, DualMonoKeepsTheChannelsApart)
{
    struct Case
    {
        int channel;
        bool link;
        float expectedMs;
        float feedback; // the channel's own feedback
    };
    // Unlinked, each channel uses its own time and feedback; linked, the right channel takes the
    // left's 100 ms but keeps its own feedback of 0.7.
    const Case cases[] = {{0, false, 100.0f, 0.3f}, {1, false, 170.0f, 0.7f}, {1, true, 100.0f, 0.7f}};
    const double rate = 44100.0;
    const int settle = 44100; // routing crossfade and delay glide settle
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.channel);
        SCOPED_TRACE(tc.link);
        EchoRig rig(rate);
        rig.p[Param::gateDelayRouting] = static_cast<float>(GateDelayLine::dualMono);
        rig.p[Param::gateDelayLink] = tc.link ? 1.0f : 0.0f;
        rig.p[Param::gateDelayTime] = 100.0f;
        rig.p[Param::gateDelayTimeR] = 170.0f;
        rig.p[Param::gateDelayFeedback] = 30.0f;
        rig.p[Param::gateDelayFeedbackR] = 70.0f;
        rig.p[Param::gateDelayWidth] = 100.0f; // unused in Dual Mono
        // 100 ms is 4410 samples and 170 ms is 7497 at 44.1 kHz.
        const int d = static_cast<int>(std::lround(tc.expectedMs * rate / 1000.0));
        const auto out = rig.run(settle + 2 * d + 200, impulseAt(settle, tc.channel == 0, tc.channel == 1));
        const auto& own = out[static_cast<size_t>(tc.channel)];
        const auto& other = out[static_cast<size_t>(1 - tc.channel)];
        EXPECT_EQ(peakIndex(own, settle + 1, settle + d + 100), settle + d);
        EXPECT_EQ(peakIndex(own, settle + d + 100, settle + 2 * d + 100), settle + 2 * d);
        const float first = peakIn(own, settle + d - 5, settle + d + 5);
        const float second = peakIn(own, settle + 2 * d - 5, settle + 2 * d + 5);
        // The second repeat is the first one times the channel's feedback, less a little of the low-pass.
        EXPECT_GT(second / first, 0.85f * tc.feedback);
        EXPECT_LE(second / first, tc.feedback);
        // The channel without the impulse must stay below 1e-7 for the whole run, settle included.
        EXPECT_LT(peakIn(other, 0, static_cast<int>(other.size())), 1e-7f);
    }
}

TEST(GateDelayLine, FullFeedbackStaysBounded)
{
    const double rate = 44100.0;
    const int burst = 22050;
    const int total = 5 * 44100;
    // Every character and routing combination; the trace value character × 10 + routing names the
    // pair.
    for (int character = 0; character < GateDelayLine::numCharacters; ++character)
        for (int routing = 0; routing < GateDelayLine::numRoutings; ++routing)
        {
            SCOPED_TRACE(character * 10 + routing);
            EchoRig rig(rate);
            rig.p[Param::gateDelayMode] = static_cast<float>(character);
            rig.p[Param::gateDelayRouting] = static_cast<float>(routing);
            rig.p[Param::gateDelayTime] = 60.0f;
            rig.p[Param::gateDelayLink] = 0.0f;
            rig.p[Param::gateDelayTimeR] = 45.0f;
            rig.p[Param::gateDelayFeedback] = 100.0f;
            rig.p[Param::gateDelayFeedbackR] = 100.0f;
            rig.p[Param::gateDelayMod] = 100.0f;
            rig.p[Param::gateDelayWidth] = 100.0f;
            std::uint32_t seed = 12345u;
            const auto out = rig.run(total,
                                     [&](int, int i)
                                     {
                                         // A linear congruential step; the signed 32-bit value
                                         // times about 2^-31 lies in [-1, 1), so the burst peaks
                                         // near ±6.
                                         seed = seed * 1664525u + 1013904223u;
                                         const float r =
                                             static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656613e-10f;
                                         return i < burst ? 6.0f * r : 0.0f; // beyond the echo's input limit
                                     });
            // Feedback asked at 100 percent is held at 0.98 in the echo's state.
            EXPECT_FLOAT_EQ(GateDelayLineTestAccess{*rig.echo}.feedback(), 0.98f);
            for (int c = 0; c < 2; ++c)
                for (int i = burst; i < total; ++i)
                {
                    const float y = out[c][static_cast<size_t>(i)];
                    ASSERT_TRUE(std::isfinite(y));
                    // After the burst, every output sample and every ring value must be finite and
                    // no larger than 4 in magnitude.
                    ASSERT_LE(std::fabs(y), 4.0f);
                }
            for (int c = 0; c < 2; ++c)
                for (float v : GateDelayLineTestAccess{*rig.echo}.ring(c))
                    ASSERT_LE(std::fabs(v), 4.0f);
        }
}

TEST(GateDelayLine, IdlesWhenOffOrAtMixZeroAndWakesWithoutStaleEcho)
{
    struct Case
    {
        bool enabled;
        float mix;
        float overRangeOut; // what an input of 10 returns once idle
    };
    // Switched off, an input of 10 passes unchanged; enabled at mix 0, the same input comes out
    // limited to 4.
    const Case cases[] = {{false, 50.0f, 10.0f}, {true, 0.0f, 4.0f}};
    const double rate = 44100.0;
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.enabled);
        EchoRig rig(rate);
        rig.p[Param::gateDelayTime] = 300.0f;
        rig.p[Param::gateDelayFeedback] = 60.0f;
        rig.p[Param::gateDelayMix] = 50.0f;
        // Half a second of sine at mix 50 and feedback 60 fills the ring, so stale signal exists
        // to leak out later.
        rig.run(22050, [](int c, int i) { return 0.5f * std::sin(0.05f * static_cast<float>(i + c)); });

        rig.p[Param::gateDelayEnable] = tc.enabled ? 1.0f : 0.0f;
        rig.p[Param::gateDelayMix] = tc.mix;
        // 8820 samples are 200 ms at 44.1 kHz, well past the 15 ms glide.
        rig.run(8820, [](int, int) { return 0.0f; }); // the 15 ms glide falls below the idle level, then idle
        EXPECT_TRUE(GateDelayLineTestAccess{*rig.echo}.idle(0));
        EXPECT_TRUE(GateDelayLineTestAccess{*rig.echo}.idle(1));
        // A steady 0.25 with one 10 on the left at sample 7; every other output must equal its
        // input exactly.
        const auto passed = rig.run(1024, [](int c, int i) { return c == 0 && i == 7 ? 10.0f : 0.25f; });
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 1024; ++i)
                EXPECT_EQ(passed[c][static_cast<size_t>(i)], (c == 0 && i == 7) ? tc.overRangeOut : 0.25f);

        // Back on after the ring has been cleared over the following blocks: nothing of the old signal returns.
        rig.run(16 * EchoRig::kBlock, [](int, int) { return 0.0f; });
        rig.p[Param::gateDelayEnable] = 1.0f;
        rig.p[Param::gateDelayMix] = 50.0f;
        const auto woke = rig.run(22050, [](int, int) { return 0.0f; });
        EXPECT_FALSE(GateDelayLineTestAccess{*rig.echo}.idle(0));
        // Exact zero: not even a rounding residue of the earlier sine may come back.
        EXPECT_EQ(peakIn(woke[0], 0, 22050), 0.0f);
        EXPECT_EQ(peakIn(woke[1], 0, 22050), 0.0f);
    }
}

TEST(GateDelayLine, DuckingFollowsTheGateOpening)
{
    struct Case
    {
        float ducking;
        float key;
        float expectedFraction; // wet level relative to no ducking
    };
    // The expected fraction in these cases is 1 − ducking/100 × key, with the key taken no higher
    // than 1: 50 and 1 give 0.5, 100 and 0.5 give 0.5, 100 and 3 give 0.
    const Case cases[] = {{0.0f, 1.0f, 1.0f},   {100.0f, 1.0f, 0.0f}, {50.0f, 1.0f, 0.5f},
                          {100.0f, 0.0f, 1.0f}, {100.0f, 0.5f, 0.5f}, {100.0f, 3.0f, 0.0f}};
    const int settle = 22050;
    const int d = 4410;
    // Builds a fresh rig per call and returns the left peak within five samples of the first
    // repeat.
    auto echoPeak = [&](float ducking, const std::function<float(int, int)>& key)
    {
        EchoRig rig(44100.0);
        rig.p[Param::gateDelayTime] = 100.0f;
        rig.p[Param::gateDelayDucking] = ducking;
        const auto out = rig.run(settle + d + 100, impulseAt(settle), key);
        return peakIn(out[0], settle + d - 5, settle + d + 5);
    };
    const float reference = echoPeak(0.0f, nullptr);
    ASSERT_GT(reference, 0.3f);
    for (const auto& tc : cases)
    {
        SCOPED_TRACE(tc.ducking);
        SCOPED_TRACE(tc.key);
        const float k = tc.key;
        EXPECT_NEAR(echoPeak(tc.ducking, [k](int, int) { return k; }) / reference, tc.expectedFraction, 0.01f);
    }
    // After the gate closes, the wet level comes back with the 90 ms release.
    const int closeAt = settle + d - 3969; // 90 ms before the echo
    const float released = echoPeak(100.0f, [closeAt](int, int i) { return i < closeAt ? 1.0f : 0.0f; });
    EXPECT_NEAR(released / reference, 1.0f - std::exp(-1.0f), 0.02f);
}

TEST(GateDelayLine, MonoBuffersUseTheStereoRouting)
{
    // A one-channel rig with feedback, so several repeats pass through whatever routing is set;
    // only the left output is returned.
    auto runMono = [](int routing)
    {
        EchoRig rig(44100.0, 1);
        rig.p[Param::gateDelayRouting] = static_cast<float>(routing);
        rig.p[Param::gateDelayTime] = 80.0f;
        rig.p[Param::gateDelayFeedback] = 50.0f;
        return rig.run(20000, impulseAt(100))[0];
    };
    const auto reference = runMono(GateDelayLine::stereo);
    EXPECT_GT(peakIn(reference, 101, 20000), 0.3f);
    // Each other routing must give the same output sample for sample, not just a similar level.
    for (int routing : {GateDelayLine::pingPong, GateDelayLine::dualMono, GateDelayLine::motion})
        EXPECT_EQ(runMono(routing), reference) << routing;
}

TEST(GateDelayLine, LegitimateTailNeedsTheEchoOnAndAudible)
{
    struct Case
    {
        bool enabled;
        float mix;
        float feedback;
        bool tail;
    };
    // Reads only the parameter set, so no prepare is needed; mix 1.5 with feedback 35 expects a
    // tail, mix 1 with feedback 90 does not, and off or mix 0 never do.
    const Case cases[] = {{true, 50.0f, 0.0f, true},
                          {true, 1.5f, 35.0f, true},
                          {true, 1.0f, 90.0f, false},
                          {false, 100.0f, 100.0f, false},
                          {true, 0.0f, 100.0f, false}};
    for (const auto& tc : cases)
    {
        ParamValues p = defaultValues();
        p[Param::gateDelayEnable] = tc.enabled ? 1.0f : 0.0f;
        p[Param::gateDelayMix] = tc.mix;
        p[Param::gateDelayFeedback] = tc.feedback;
        EXPECT_EQ(GateDelayLine::producesTail(p), tc.tail) << tc.mix << " " << tc.feedback;
    }
}

// The frame step gives bit for bit what processSample gives for the left and then the right, in every routing
// and character, through a routing crossfade, ducking, a time glide, idling and waking, non-finite input, and
// (in the second pass) a mono stretch first that leaves the two rings out of step.
TEST(GateDelayLine, FrameStepMatchesTheChannelSteps)
{
    // Every event falls on a multiple of 512, so change applies it at a block start, the only
    // point where the rigs are set up again.
    constexpr int kFrames = 12000, kStereoFrom = 1536, kRoutingChange = 4096, kTimeChange = 6144, kOff = 8192,
                  kOn = 10240;
    for (const bool monoFirst : {false, true})
        for (int routing = 0; routing < GateDelayLine::numRoutings; ++routing)
            for (int character = 0; character < GateDelayLine::numCharacters; ++character)
            {
                SCOPED_TRACE(testing::Message() << "routing " << routing << ", character " << character
                                                << (monoFirst ? ", mono first" : ""));
                // Two identical rigs: one steps whole frames, the other steps each channel in
                // turn.
                EchoRig byFrame(48000.0), bySample(48000.0);
                for (auto* rig : {&byFrame, &bySample})
                {
                    rig->p[Param::gateDelayMode] = static_cast<float>(character);
                    rig->p[Param::gateDelayRouting] = static_cast<float>(routing);
                    rig->p[Param::gateDelayLink] = 0.0f;
                    rig->p[Param::gateDelayTime] = 20.0f;
                    rig->p[Param::gateDelayTimeR] = 31.0f;
                    rig->p[Param::gateDelayFeedback] = 70.0f;
                    rig->p[Param::gateDelayFeedbackR] = 50.0f;
                    rig->p[Param::gateDelayMix] = 60.0f;
                    rig->p[Param::gateDelayMod] = 80.0f;
                    rig->p[Param::gateDelayWidth] = 70.0f;
                    rig->p[Param::gateDelayDucking] = 50.0f;
                    rig->p[Param::gateDelayTone] = 30.0f;
                    // With monoFirst both rigs start in one-channel blocks until kStereoFrom, so
                    // the right ring falls behind the left.
                    rig->ctx.numChannels = monoFirst ? 1 : 2;
                }
                int frame = 0;
                // Reads the frame set by change, so both paths see the same key for the same frame
                // and channel.
                const auto key = [&frame](int c)
                { return 0.5f + 0.5f * std::sin(0.003f * static_cast<float>(frame) + static_cast<float>(c)); };
                const auto change = [&](int i)
                {
                    frame = i;
                    if (i % EchoRig::kBlock != 0)
                        return;
                    for (auto* rig : {&byFrame, &bySample})
                    {
                        if (i == kStereoFrom)
                            rig->ctx.numChannels = 2;
                        if (i == kRoutingChange)
                            rig->p[Param::gateDelayRouting] =
                                static_cast<float>((routing + 1) % GateDelayLine::numRoutings);
                        if (i == kTimeChange)
                        {
                            rig->p[Param::gateDelayTime] = 45.0f;
                            rig->p[Param::gateDelayDucking] = 0.0f;
                        }
                        if (i == kOff || i == kOn)
                            rig->p[Param::gateDelayEnable] = i == kOn ? 1.0f : 0.0f;
                        // Both rigs are set up again at each block start, after any scheduled
                        // change, so they see identical parameters.
                        rig->echo->setup(rig->p, rig->ctx);
                    }
                };
                // In the channel path, channels beyond the current count return their input
                // unchanged.
                framecheck::expectFrameMatchesChannels(
                    2, kFrames,
                    [&](float(&x)[2], int)
                    {
                        const std::array<float, 2> keys{key(0), key(1)};
                        byFrame.echo->processFrame(x, keys, byFrame.ctx.numChannels);
                    },
                    [&](int c, float x)
                    { return c < bySample.ctx.numChannels ? bySample.echo->processSample(c, x, key(c)) : x; },
                    change);
                // Stops after the first fatal mismatch so one fault does not repeat across the
                // remaining combinations.
                if (HasFatalFailure())
                    return;
            }
}
