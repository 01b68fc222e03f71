/*
 * Exercises the processor's frame around its effect chain: reported latency and bypass delay, the
 * dry/wet mix and delta output, the output safety limiter and runaway detection, NaN fault
 * recovery, gain match, the transport-driven activity ramp, host tempo publishing and the input
 * peak meter. Most tests build a fresh processor with testutil::makeProcessor, set parameters,
 * call prepareToPlay, then feed audio through runBlocks, which cycles the given block sizes.
 * Results are read from the processor's public atomics, or from internal state through
 * testutil::internals and OutputSafetyTestAccess. Some tests instead write internal state after
 * prepareToPlay and before processing.
 */
#include "ChainTestUtils.h"
#include "ProcessorTestAccess.h"
#include "TestSignals.h"
#include "dsp/EngineTestAccess.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
using testutil::runBlocks;

TEST(ChainFrame, ReportedLatencyPerSampleRate)
{
    // Each pair is a host rate and the latency in samples the processor must report at it; the
    // bypass delay line must have exactly the same length.
    const std::pair<double, int> cases[] = {{22050, 1210}, {32000, 1524}, {44100, 1905},  {48000, 2028},
                                            {88200, 3294}, {96000, 3540}, {176400, 6073}, {192000, 6564}};
    for (const auto& [rate, latency] : cases)
    {
        // A fresh processor for every rate, so no state from an earlier prepareToPlay can leak
        // into the next case.
        auto proc = testutil::makeProcessor();
        proc->prepareToPlay(rate, 512);
        EXPECT_EQ(proc->getLatencySamples(), latency) << rate;
        EXPECT_EQ(testutil::internals(*proc).bypassDelayLength(), latency) << rate;
    }
}

TEST(ChainFrame, BypassIsAnExactDelayOverVaryingBlocks)
{
    auto proc = testutil::makeProcessor();
    proc->prepareToPlay(48000, 512);
    juce::Random random(7);
    // 12000 samples per channel of uniform noise in [-1, 1), seeded with 7 so every run sees the
    // same input.
    std::vector<std::vector<float>> in(2, std::vector<float>(12000));
    for (auto& ch : in)
        for (auto& s : ch)
            s = random.nextFloat() * 2.0f - 1.0f;
    // Snapshot of the tempo, so the test can check that bypassed processing leaves it alone.
    const float bpmBefore = proc->hostBpm.load();
    // Set before the run so the test can check that bypass does not clear the flag.
    proc->ignoreNextProgramChange = true;
    // The cycled sizes include blocks of 1 and 2 samples, so the delay must carry its state across
    // boundaries of any size; the final true routes every block through processBlockBypassed.
    const auto out = runBlocks(*proc, in, {1, 7, 512, 33, 256, 2, 500}, true);
    // The latency table's value for 48000 Hz.
    const int latency = 2028;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
            ASSERT_EQ(out[c][i], i < latency ? 0.0f : in[c][i - latency]) << c << " " << i;
    // Bypass must not feed the meters.
    EXPECT_EQ(proc->inputPeak.load(), 0.0f);
    EXPECT_EQ(proc->outputPeakL.load(), 0.0f);
    EXPECT_EQ(proc->hostBpm.load(), bpmBefore);
    EXPECT_TRUE(proc->ignoreNextProgramChange.load());
}

// The output safety's DC blocker, the only change a neutral dry path sees.
std::vector<float> dcBlocked(const std::vector<float>& x)
{
    std::vector<float> y(x.size());
    float x1 = 0.0f, y1 = 0.0f;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        // A one-pole high-pass that starts from zero state; a constant input of 1 gives 1, then
        // 0.9995, then about 0.9990, decaying toward zero.
        y[i] = 0.9995f * y1 + x[i] - x1;
        x1 = x[i];
        y1 = y[i];
    }
    return y;
}

// neutralise runs before setup, so setup can override any neutral value, and both run before
// prepareToPlay; the cycled sizes 512, 100, 1 and 411 cover a single-sample block.
std::vector<std::vector<float>> renderNeutral(double rate, const std::vector<std::vector<float>>& in,
                                              std::function<void(SordelProcessor&)> setup)
{
    auto proc = testutil::makeProcessor();
    testutil::neutralise(*proc);
    setup(*proc);
    proc->prepareToPlay(rate, 512);
    return runBlocks(*proc, in, {512, 100, 1, 411});
}

TEST(ChainFrame, MixZeroGivesTheInputDelayedByTheLatency)
{
    const double rate = 44100;
    std::vector<std::vector<float>> in{testsignal::sine(441, rate, 20000, 0.4f),
                                       testsignal::sine(660, rate, 20000, 0.3f)};
    const auto out = renderNeutral(rate, in, [](SordelProcessor& p) { testutil::setParam(p, "mix", 0); });
    // The latency table's value for 44100 Hz.
    const int latency = 1905;
    for (std::size_t c = 0; c < 2; ++c)
    {
        // Expected output: the input shifted by the latency with zeros in front, then passed
        // through the same DC blocker, compared within 1e-5.
        std::vector<float> delayed(in[c].size(), 0.0f);
        for (std::size_t i = latency; i < delayed.size(); ++i)
            delayed[i] = in[c][i - latency];
        const auto expected = dcBlocked(delayed);
        for (std::size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(out[c][i], expected[i], 1e-5f) << c << " " << i;
    }
}

TEST(ChainFrame, DeltaModeGivesWetMinusDry)
{
    const double rate = 48000;
    juce::Random random(3);
    std::vector<std::vector<float>> in(2, std::vector<float>(16000));
    for (auto& ch : in)
        for (auto& s : ch)
            s = (random.nextFloat() - 0.5f) * 0.2f;
    auto wetSetup = [](SordelProcessor& p)
    {
        testutil::setParam(p, "bitDepth", 6); // a wet path that differs from the dry one
        testutil::setParam(p, "mix", 100);
    };
    // Three renders on separate fresh processors with the same input: wet only, dry only, and
    // delta.
    const auto wet = renderNeutral(rate, in, wetSetup);
    const auto dry = renderNeutral(rate, in, [](SordelProcessor& p) { testutil::setParam(p, "mix", 0); });
    const auto delta = renderNeutral(rate, in,
                                     [&](SordelProcessor& p)
                                     {
                                         wetSetup(p);
                                         // A mix of 37 would change the result if delta mode used
                                         // it, so matching wet minus dry shows it is ignored.
                                         testutil::setParam(p, "mix", 37); // ignored in delta mode
                                         testutil::setParam(p, "deltaMode", 1);
                                     });
    double diffEnergy = 0.0;
    for (std::size_t c = 0; c < 2; ++c)
        for (std::size_t i = 0; i < in[c].size(); ++i)
        {
            ASSERT_NEAR(delta[c][i], wet[c][i] - dry[c][i], 1e-4f) << c << " " << i;
            // Sum of absolute wet-dry differences; requiring it above 1 keeps the delta check from
            // passing trivially when wet equals dry.
            diffEnergy += std::abs(wet[c][i] - dry[c][i]);
        }
    EXPECT_GT(diffEnergy, 1.0);
}

TEST(ChainFrame, OutputStaysWithinTheSafetyBound)
{
    auto proc = testutil::makeProcessor();
    // High drive and output gain with gain match off, fed sines of amplitude 8 and 4, far above
    // full scale.
    testutil::setParam(*proc, "drive", 24);
    testutil::setParam(*proc, "output", 12);
    testutil::setParam(*proc, "autoGain", 0);
    proc->prepareToPlay(44100, 256);
    std::vector<std::vector<float>> in{testsignal::sine(100, 44100, 44100, 8.0f),
                                       testsignal::sine(3000, 44100, 44100, 4.0f)};
    const auto out = runBlocks(*proc, in, {256});
    for (const auto& ch : out)
        for (float s : ch)
        {
            ASSERT_TRUE(std::isfinite(s));
            // Every sample must be finite and no larger in magnitude than 0.945.
            ASSERT_LE(std::abs(s), 0.945f);
        }
}

TEST(OutputSafetyTest, KneeLimiterAndRelease)
{
    OutputSafety safety;
    safety.prepare(44100);
    juce::AudioBuffer<float> buffer(1, 4410);
    buffer.clear();
    // A single 2.0 spike at sample 0 of an otherwise silent buffer.
    buffer.setSample(0, 0, 2.0f);
    safety.process(buffer, 1, 1, 1.0f, {});
    EXPECT_NEAR(buffer.getSample(0, 0), 0.891f, 1e-5f);
    // Checks softKnee(2.0) against a closed form built from tanh.
    EXPECT_NEAR(OutputSafety::softKnee(2.0f), 0.95f + 0.05f * std::tanh(21.0f), 1e-4f);
    // After the peak the limiter gain recovers with an 80 ms time constant.
    const OutputSafetyTestAccess inside{safety};
    const float g0 = inside.gain(0);
    // 3528 samples is 0.08 s at 44100 Hz, one time constant, after which the gain's distance from
    // 1 should shrink to e^-1 of its value just after the spike, within 0.01.
    juce::AudioBuffer<float> quiet(1, 3528);
    quiet.clear();
    safety.process(quiet, 1, 3528, 1.0f, {});
    EXPECT_NEAR(1.0f - inside.gain(0), (1.0f - g0) * std::exp(-1.0f), 0.01f);
}

TEST(OutputSafetyTest, RunawayNeedsSilentInputAndNoTail)
{
    struct Case
    {
        const char* what;
        float inputReference;
        TailSources tails;
        bool runaway;
    };
    // Each of these sets exactly one tail flag.
    TailSources echo, lag, stutter;
    echo.echo = true;
    lag.varispeedLag = true;
    stutter.stutter = true;
    // Only silent input with no tail source active is expected to report a runaway.
    const Case cases[] = {{"silent input, nothing ringing on", 0.0f, {}, true},
                          {"input present", 0.01f, {}, false},
                          {"echo tail", 0.0f, echo, false},
                          {"varispeed lag", 0.0f, lag, false},
                          {"stutter repeats", 0.0f, stutter, false}};
    for (const auto& c : cases)
    {
        OutputSafety safety;
        safety.prepare(44100);
        bool fired = false;
        // At most 20 blocks of 512, about 0.23 s at 44100 Hz, of a ±0.6 alternating signal; the
        // loop stops at the first block for which process returns true.
        for (int block = 0; block < 20 && !fired; ++block)
        {
            juce::AudioBuffer<float> buffer(1, 512);
            for (int i = 0; i < 512; ++i)
                buffer.setSample(0, i, (i % 2 ? 0.6f : -0.6f));
            fired = safety.process(buffer, 1, 512, c.inputReference, c.tails);
        }
        EXPECT_EQ(fired, c.runaway) << c.what;
    }
}

// Neutral settings with mix 0, so the output is the dry path; 441-sample blocks are 10 ms at 44100
// Hz, which is why later tests count 100 blocks per second.
struct RecoveryFixture
{
    std::unique_ptr<SordelProcessor> proc = testutil::makeProcessor();
    double rate = 44100;
    RecoveryFixture()
    {
        testutil::neutralise(*proc);
        testutil::setParam(*proc, "mix", 0);
        proc->prepareToPlay(rate, 441);
    }
    // Processes one 441-sample block of a constant level, optionally with a NaN at sample 0.
    std::vector<float> block(bool withNaN, float level = 0.5f)
    {
        juce::AudioBuffer<float> buffer(2, 441);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), level, 441);
        // The NaN goes into channel 0 only, while the returned samples come from channel 1, so the
        // tests observe what the fault does to the other channel.
        if (withNaN)
            buffer.setSample(0, 0, std::numeric_limits<float>::quiet_NaN());
        juce::MidiBuffer midi;
        proc->processBlock(buffer, midi);
        return {buffer.getReadPointer(1), buffer.getReadPointer(1) + 441};
    }
};

TEST(FaultRecovery, NaNInputFadesMutesAndFadesBackIn)
{
    RecoveryFixture f;
    // Twenty clean blocks first, so the dry path's output has settled.
    for (int i = 0; i < 20; ++i)
        f.block(false); // dry path primed: output is the (DC-blocked) held level
    std::vector<float> out;
    const auto faulty = f.block(true);
    EXPECT_TRUE(f.proc->dspWasReset.load());
    EXPECT_EQ(testutil::internals(*f.proc).consecutiveResets(), 1);
    out.insert(out.end(), faulty.begin(), faulty.end());
    for (int i = 0; i < 10; ++i)
    {
        const auto b = f.block(false);
        out.insert(out.end(), b.begin(), b.end());
    }
    // At 44100 Hz these come to 88 samples of fade-out, 2646 of mute and 352 of fade-in.
    const int fadeOut = static_cast<int>(0.002 * f.rate), mute = static_cast<int>(0.06 * f.rate),
              fadeIn = static_cast<int>(0.008 * f.rate);
    // The first sample of the faulty block is still audible, since the fade-out starts from the
    // current level.
    EXPECT_GT(std::abs(out[0]), 0.0f);
    // Samples 88 through 2645 must be exactly zero.
    for (int i = fadeOut; i < mute; ++i)
        ASSERT_EQ(out[static_cast<std::size_t>(i)], 0.0f) << i;
    // After the ten further blocks, 4851 samples in all, the recovery gain is back at 1 and the
    // mute counter has run out.
    EXPECT_FLOAT_EQ(testutil::internals(*f.proc).recoveryGain(), 1.0f);
    EXPECT_EQ(testutil::internals(*f.proc).recoveryMuteSamples(), 0);
    // Full level again after the fade-in, without a further fault.
    EXPECT_FALSE(f.proc->nonFiniteCount.load() > 1);
    // Index 3000, just past the mute and fade-in, must be audible again.
    EXPECT_GT(std::abs(out[static_cast<std::size_t>(mute + fadeIn + 2)]), 0.0f);
}

TEST(FaultRecovery, StreakGrowsWithinOneAndAHalfSecondsUpToTheCap)
{
    RecoveryFixture f;
    // 441-sample blocks at 44100 Hz make 100 blocks per second.
    const int blocksPerSecond = 100;
    for (int expected = 1; expected <= 9; ++expected)
    {
        f.block(true);
        // The streak is capped at 8, so the ninth fault still reads 8.
        const int streak = std::min(expected, 8);
        EXPECT_EQ(testutil::internals(*f.proc).consecutiveResets(), streak);
        // The mute is 2646 samples per streak step, less the 441 samples of the faulty block that
        // already consumed part of it; for a streak of 3 that is 7938 - 441 = 7497.
        EXPECT_EQ(testutil::internals(*f.proc).recoveryMuteSamples(), static_cast<int>(0.06 * f.rate) * streak - 441);
        // Half a second of clean blocks between faults keeps the streak growing.
        for (int i = 0; i < blocksPerSecond / 2; ++i)
            f.block(false);
    }
    // With the 50 clean blocks that ended the loop, 2 s pass without a fault, so the next fault
    // starts the streak again at 1.
    for (int i = 0; i < blocksPerSecond * 3 / 2; ++i)
        f.block(false);
    f.block(true);
    EXPECT_EQ(testutil::internals(*f.proc).consecutiveResets(), 1);
}

TEST(GainMatch, ConvergesToTheInputLevelWithinItsBounds)
{
    struct Case
    {
        float driveDb;
        float outputDb;
        double expectedRatio; // output RMS over input RMS once settled
    };
    // The chain's own gain is matched; the output knob comes after the match and stays audible.
    const Case cases[] = {{6.0f, 0.0f, 1.0}, {-6.0f, 0.0f, 1.0}, {0.0f, -12.0f, std::pow(10.0, -12.0 / 20.0)}};
    for (const auto& c : cases)
    {
        auto proc = testutil::makeProcessor();
        testutil::neutralise(*proc);
        testutil::setParam(*proc, "autoGain", 1);
        testutil::setParam(*proc, "drive", c.driveDb);
        testutil::setParam(*proc, "output", c.outputDb);
        proc->prepareToPlay(44100, 512);
        // Twelve seconds of input; only the last second, where the match has settled, is measured.
        const int n = 44100 * 12;
        std::vector<std::vector<float>> in{testsignal::sine(220, 44100, n, 0.2f),
                                           testsignal::sine(220, 44100, n, 0.2f)};
        const auto out = runBlocks(*proc, in, {512});
        const double ratio = testsignal::rms(out[0], n - 44100, n) / testsignal::rms(in[0], n - 44100, n);
        // Tolerance is 6% of the expected ratio.
        EXPECT_NEAR(ratio, c.expectedRatio, 0.06 * c.expectedRatio) << c.driveDb << " " << c.outputDb;
        // The matched target must stay within 0.25 to 4 in every case.
        EXPECT_GE(testutil::internals(*proc).gainMatchTarget(), 0.25f);
        EXPECT_LE(testutil::internals(*proc).gainMatchTarget(), 4.0f);
    }
}

TEST(GainMatch, SwitchedOffDecaysToExactlyUnity)
{
    auto proc = testutil::makeProcessor();
    testutil::neutralise(*proc);
    proc->prepareToPlay(44100, 441);
    // Written after prepareToPlay so that preparing cannot reset it; gain match is off, so the
    // gain should decay toward unity.
    testutil::internals(*proc).gainMatchGain() = 2.0f;
    std::vector<std::vector<float>> in(2, std::vector<float>(22050, 0.1f));
    runBlocks(*proc, in, {441}); // half a second, stereo: one time constant
    // After one time constant the excess over 1 should be about e^-1, roughly 0.368.
    EXPECT_NEAR(testutil::internals(*proc).gainMatchGain() - 1.0f, std::exp(-1.0f), 0.01f);
    std::vector<std::vector<float>> more(2, std::vector<float>(44100 * 5, 0.1f));
    runBlocks(*proc, more, {441});
    // Exact equality: after five more seconds the gain must land exactly on 1.0, not just close to
    // it.
    EXPECT_EQ(testutil::internals(*proc).gainMatchGain(), 1.0f);
}

TEST(GainMatch, DeltaModeFreezesTheGainAndNonFiniteInputIsSkipped)
{
    auto proc = testutil::makeProcessor();
    testutil::neutralise(*proc);
    testutil::setParam(*proc, "autoGain", 1);
    testutil::setParam(*proc, "deltaMode", 1);
    proc->prepareToPlay(44100, 441);
    // In delta mode with gain match on, this value must survive a whole second of processing
    // unchanged.
    testutil::internals(*proc).gainMatchGain() = 1.5f;
    std::vector<std::vector<float>> in(2, std::vector<float>(44100, 0.1f));
    // An infinity on the left at sample 100 and a NaN on the right at sample 200, both within the
    // first block.
    in[0][100] = std::numeric_limits<float>::infinity();
    in[1][200] = std::numeric_limits<float>::quiet_NaN();
    runBlocks(*proc, in, {441});
    EXPECT_EQ(testutil::internals(*proc).gainMatchGain(), 1.5f);
    // Skipping the non-finite samples keeps the measured power finite.
    EXPECT_TRUE(std::isfinite(testutil::internals(*proc).gainMatchInputPower()));
    // Two channels of 0.1: a mean square of 0.02 per frame, approached with a 2.5 s time constant.
    EXPECT_NEAR(testutil::internals(*proc).gainMatchInputPower(), 0.02 * (1.0 - std::exp(-1.0 / 2.5)), 0.0005);
}

TEST(ActivityRamp, FollowsTheTransport)
{
    struct Case
    {
        const char* what;
        bool installPlayHead, hasPosition, playing, offline;
        float expected;
    };
    // Only a present, stopped play head in realtime mode should bring the ramp down to 0.
    const Case cases[] = {{"no play head", false, false, false, false, 1.0f},
                          {"no position", true, false, false, false, 1.0f},
                          {"playing", true, true, true, false, 1.0f},
                          {"stopped", true, true, false, false, 0.0f},
                          {"stopped but offline", true, true, false, true, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        testutil::FixedPlayHead head;
        head.hasPosition = c.hasPosition;
        head.playing = c.playing;
        if (c.installPlayHead)
            proc->setPlayHead(&head);
        proc->setNonRealtime(c.offline);
        proc->prepareToPlay(44100, 441);
        std::vector<std::vector<float>> in(2, std::vector<float>(441 * 2, 0.0f)); // 20 ms
        runBlocks(*proc, in, {441});
        EXPECT_EQ(testutil::internals(*proc).activityRamp(), c.expected);
        // When the ramp did reach 0, starting playback and running another 20 ms must bring it
        // fully back to 1.
        if (c.expected == 0.0f)
        {
            head.playing = true;
            runBlocks(*proc, in, {441});
            EXPECT_EQ(testutil::internals(*proc).activityRamp(), 1.0f);
        }
        // Detached because head is destroyed before proc at the end of the scope, and proc would
        // otherwise keep its address.
        proc->setPlayHead(nullptr);
    }
}

TEST(HostTempo, PublishedFromThePlayHead)
{
    auto proc = testutil::makeProcessor();
    testutil::FixedPlayHead head;
    proc->setPlayHead(&head);
    proc->prepareToPlay(44100, 64);
    std::vector<std::vector<float>> in(2, std::vector<float>(64, 0.0f));
    // FixedPlayHead only sets a tempo when bpm is above zero, so 0.0 below means the position
    // carries no tempo, and 0 must be published.
    head.bpm = 97.5;
    runBlocks(*proc, in, {64});
    EXPECT_EQ(proc->hostBpm.load(), 97.5f);
    head.bpm = 0.0;
    runBlocks(*proc, in, {64});
    EXPECT_EQ(proc->hostBpm.load(), 0.0f);
    proc->setPlayHead(nullptr);
}
} // namespace

namespace
{
TEST(ChainFrame, DefaultPatchRunsCleanAtEveryHostRate)
{
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(rate);
        auto proc = testutil::makeProcessor();
        proc->prepareToPlay(rate, 512);
        // Two seconds of two sines at each rate.
        const int n = static_cast<int>(rate * 2);
        std::vector<std::vector<float>> in{testsignal::sine(440, rate, n, 0.5f), testsignal::sine(1234, rate, n, 0.5f)};
        const auto out = runBlocks(*proc, in, {512});
        // The default patch must run without a fault reset or any non-finite sample.
        EXPECT_FALSE(proc->dspWasReset.load());
        EXPECT_EQ(proc->nonFiniteCount.load(), 0);
        for (const auto& ch : out)
            for (float s : ch)
                ASSERT_TRUE(std::isfinite(s) && std::abs(s) <= 0.945f);
        // The RMS of the second half above 0.05 shows the default patch is not silent.
        EXPECT_GT(testsignal::rms(out[0], out[0].size() / 2, out[0].size()), 0.05);
    }
}

TEST(ChainFrame, DryPathFollowsTheDriftSoANeutralDeltaStaysNearZero)
{
    const double rate = 44100;
    const int n = 44100 * 2;
    std::vector<std::vector<float>> in{testsignal::sine(300, rate, n, 0.3f), testsignal::sine(300, rate, n, 0.3f, 1.0)};
    auto deltaWithDrift = [&](float amount)
    {
        return renderNeutral(rate, in,
                             [amount](SordelProcessor& p)
                             {
                                 testutil::setParam(p, "machineDrift", amount);
                                 testutil::setParam(p, "driftMotion", 100);
                                 testutil::setParam(p, "deltaMode", 1);
                             });
    };
    // The wet path's own colour leaves a small residue; the drift's wandering delay adds almost
    // nothing to it, because the dry path is read with the same offset.
    const auto still = deltaWithDrift(0);
    const auto moving = deltaWithDrift(100);
    for (std::size_t c = 0; c < 2; ++c)
    {
        // Measured over the second second, after start-up.
        const double residue = testsignal::rms(still[c], n / 2, n);
        EXPECT_LT(residue, 0.2 * testsignal::rms(in[c], n / 2, n)) << c;
        // Full drift may raise the delta to at most 1.5 times that residue plus 0.002.
        EXPECT_LT(testsignal::rms(moving[c], n / 2, n), 1.5 * residue + 0.002) << c;
    }
}
} // namespace

namespace
{
TEST(ActivityRamp, NoiseFloorIsSilentWhileAPresentPlayHeadIsStopped)
{
    struct Case
    {
        const char* what;
        bool playing;
        bool audible;
    };
    for (const auto& c : {Case{"stopped", false, false}, Case{"playing", true, true}})
    {
        SCOPED_TRACE(c.what);
        auto proc = testutil::makeProcessor();
        // Noise at full, with gain match and gate off, so the only output from silent input is the
        // noise floor.
        testutil::setParam(*proc, "noise", 100);
        testutil::setParam(*proc, "autoGain", 0);
        testutil::setParam(*proc, "gateEnable", 0);
        testutil::FixedPlayHead head;
        head.playing = c.playing;
        proc->setPlayHead(&head);
        proc->prepareToPlay(44100, 441);
        // Silence in: whatever comes out is the noise floor. 20 ms of ramp, then the rest.
        std::vector<std::vector<float>> in(2, std::vector<float>(44100, 0.0f));
        const auto out = runBlocks(*proc, in, {441});
        // RMS over the second half of the second, well after the 20 ms ramp has settled.
        const double late = testsignal::rms(out[0], 22050, 44100);
        if (c.audible)
            EXPECT_GT(late, 1e-4);
        else
            EXPECT_LT(late, 1e-6);
        proc->setPlayHead(nullptr);
    }
}
} // namespace

// The input meter takes the largest finite magnitude of the block wherever it falls (the first, last or a middle
// sample of blocks of any length), passing over NaN, infinities and denormals.
TEST(ChainFrame, InputPeakIsTheLargestFiniteMagnitude)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const float denormal = std::numeric_limits<float>::denorm_min();
    struct Case
    {
        int length, at;
        float peak;
    };
    // Lengths from 1 to 67 with the peak at the first, last or a middle index; negative peaks
    // check that the meter uses the magnitude.
    const Case cases[] = {{1, 0, 0.5f},    {3, 2, -0.25f}, {4, 0, 0.75f},
                          {7, 6, -0.125f}, {64, 33, 0.9f}, {67, 66, -1.5f}};
    for (const auto& c : cases)
    {
        auto proc = testutil::makeProcessor();
        proc->prepareToPlay(48000, 512);
        std::vector<std::vector<float>> in(2, std::vector<float>(static_cast<std::size_t>(c.length), 0.01f));
        in[0][static_cast<std::size_t>(c.at)] = c.peak;
        // The right channel's NaN goes on the next index, wrapping; with a single sample there is
        // no other index, so that channel gets the peak too.
        in[1][static_cast<std::size_t>((c.at + 1) % c.length)] = c.length > 1 ? nan : c.peak;
        if (c.length > 2)
        {
            // For lengths above 2, index at+2 (wrapped) holds -inf on the right and a denormal on
            // the left; for length 3 with the peak at 2, the left is [0.01, denorm, -0.25] and the
            // right is [NaN, -inf, 0.01].
            in[1][static_cast<std::size_t>((c.at + 2) % c.length)] = -inf;
            in[0][static_cast<std::size_t>((c.at + 2) % c.length)] = denormal;
        }
        runBlocks(*proc, in, {c.length});
        // Every other value is NaN, infinite, a denormal or 0.01, so the meter must read exactly
        // |peak|.
        EXPECT_EQ(proc->inputPeak.load(), std::abs(c.peak)) << c.length << " " << c.at;
    }
}
