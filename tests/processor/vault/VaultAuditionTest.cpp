// The audition player: regions, the end and the loop, fades and their curves, mono takes, and its two
// places in processBlock.

#include "dsp/FadeCurve.h"
#include "processor/ChainTestUtils.h"
#include "vault/VaultTestSupport.h"

#include <cmath>
#include <limits>

namespace
{
using vaulttest::preparedProcessor;
using vaulttest::process;
using vaulttest::rampTake;

// Fill value for render's block. A sample still equal to it after a render was never written by
// the player, which tells it apart from the 0.0f the player writes as silence after a region's
// end.
constexpr float kUntouched = 0.5f;

// One block rendered by the player directly; samples it leaves alone keep kUntouched.
juce::AudioBuffer<float> render(SordelProcessor& proc, int numSamples, int numChannels = 2)
{
    // The block always has two channels, even when numChannels is 1, so a test can check that the
    // player leaves the second channel at kUntouched.
    juce::AudioBuffer<float> block(2, numSamples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill(block.getWritePointer(c), kUntouched, numSamples);
    proc.renderAuditionBlock(block, numChannels, numSamples);
    // Every render must leave auditionRendering cleared. The message thread waits on that flag
    // before it touches the audition buffer, so a render that returned with it set would hold up
    // every later load or free.
    EXPECT_FALSE(proc.auditionRendering.load());
    return block;
}

// Writes the bounds straight into the processor's fields, so a test can give them in either order
// or ahead of a play.
void setRegion(SordelProcessor& proc, int start, int end)
{
    proc.auditionRegionStart = start;
    proc.auditionRegionEnd = end;
}

// A mono take of n equal samples. With 1.0f, a rendered sample reads back as the gain the player
// applied, such as a fade curve's value.
juce::AudioBuffer<float> constantTake(int n, float value)
{
    juce::AudioBuffer<float> take(1, n);
    juce::FloatVectorOperations::fill(take.getWritePointer(0), value, n);
    return take;
}

TEST(VaultAudition, ARegionShorterThanSixtyFourSamplesNeverPlays)
{
    for (const int length : {63, 64})
    {
        SCOPED_TRACE(length);
        auto proc = preparedProcessor();
        proc->vaultLoadAudition(rampTake(2, 1000));
        setRegion(*proc, 100, 100 + length);
        EXPECT_EQ(proc->vaultPlayAudition(), length >= 64);
        // Forcing the flag on checks the render's own length check, not only vaultPlayAudition's
        // refusal.
        proc->auditionPlaying = true;
        const auto block = render(*proc, 64);
        EXPECT_EQ(proc->auditionPlaying.load(), length >= 64);
        // At 64 the first sample is take sample 100. The expectation reads rampTake's left channel
        // as (i + 1) / (n + 1), here 101 / 1001.
        EXPECT_EQ(block.getSample(0, 0), length >= 64 ? 101.0f / 1001.0f : kUntouched);
    }
}

TEST(VaultAudition, ARegionWithoutLoopEndsInSilenceAndStops)
{
    auto proc = preparedProcessor();
    const auto take = rampTake(2, 3000);
    proc->vaultLoadAudition(take);
    setRegion(*proc, 500, 1500);
    ASSERT_TRUE(proc->vaultPlayAudition());
    const auto first = render(*proc, 512);
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(first.getSample(0, i), take.getSample(0, 500 + i)) << i;
    EXPECT_TRUE(proc->auditionPlaying.load());
    // 500 + 512 samples played leaves the position at 1012.
    EXPECT_EQ(proc->auditionPosition.load(), 1012);

    const auto second = render(*proc, 512);
    // Only 1500 − 1012 = 488 region samples remain, so the second block plays them and zeroes the
    // last 24. The player then stops at the region end.
    for (int i = 0; i < 488; ++i)
        ASSERT_EQ(second.getSample(1, i), take.getSample(1, 1012 + i)) << i;
    for (int i = 488; i < 512; ++i)
        ASSERT_EQ(second.getSample(1, i), 0.0f) << i;
    EXPECT_FALSE(proc->auditionPlaying.load());
    EXPECT_EQ(proc->auditionPosition.load(), 1500);

    // The next start begins at the region's lower end again.
    ASSERT_TRUE(proc->vaultPlayAudition());
    EXPECT_EQ(render(*proc, 64).getSample(0, 0), take.getSample(0, 500));
}

// Without the loop every region ends once, in silence, whatever its length against the block size (a whole
// capture is whole blocks); with it the region plays on. Each pass plays the region's samples in order.
TEST(VaultAudition, EveryRegionLengthEndsOnceWithoutLoopAndPlaysOnWithIt)
{
    constexpr int kStart = 100;
    const auto take = rampTake(2, 20000);
    for (const int block : {1, 64, 512, 237})
        for (const int k : {1, 3})
            for (const int extra : {-1, 0, 1})
                for (const bool loop : {false, true})
                {
                    // Regions shorter than 64 never play, so lengths are raised to 64. For
                    // example, block 1, k 1, extra −1 gives 0, which becomes 64.
                    const int length = std::max(64, k * block + extra);
                    SCOPED_TRACE(juce::String(block) + " block, length " + juce::String(length) +
                                 (loop ? ", loop" : ""));
                    auto proc = preparedProcessor(44100, block);
                    proc->vaultLoadAudition(take);
                    setRegion(*proc, kStart, kStart + length);
                    proc->auditionLoop = loop;
                    ASSERT_TRUE(proc->vaultPlayAudition());
                    // Three passes' worth of samples plus three spare blocks. A looping player
                    // passes its end at least twice, and a stopping one is seen idle for whole
                    // blocks afterwards.
                    const int blocks = (3 * length) / block + 3;
                    int played = 0;
                    for (int b = 0; b < blocks; ++b)
                    {
                        // Read before the render, because a render that reaches the end stops the
                        // player partway through the block while still writing silence for the
                        // rest of it.
                        const bool wasPlaying = proc->auditionPlaying.load();
                        const auto out = render(*proc, block);
                        for (int i = 0; i < block; ++i)
                        {
                            const float s = out.getSample(0, i);
                            if (!wasPlaying)
                            {
                                ASSERT_EQ(s, kUntouched) << "a stopped player leaves the block alone";
                                continue;
                            }
                            if (!loop && played >= length)
                            {
                                ASSERT_EQ(s, 0.0f) << "silence after the end";
                                continue;
                            }
                            // played % length wraps back to the region start on each loop pass.
                            // The samples must therefore follow in order across block boundaries
                            // and across passes.
                            ASSERT_EQ(s, take.getSample(0, kStart + played % length)) << played;
                            ++played;
                        }
                    }
                    if (loop)
                    {
                        EXPECT_TRUE(proc->auditionPlaying.load());
                        EXPECT_GT(played, 2 * length);
                    }
                    else
                    {
                        EXPECT_FALSE(proc->auditionPlaying.load());
                        EXPECT_EQ(played, length) << "played once, never restarted";
                    }
                }
    // A region of one sample never plays.
    auto proc = preparedProcessor(44100, 64);
    proc->vaultLoadAudition(take);
    setRegion(*proc, kStart, kStart + 1);
    EXPECT_FALSE(proc->vaultPlayAudition());
    EXPECT_FALSE(proc->auditionPlaying.load());
}

TEST(VaultAudition, ALoopWrapsWithItsFadesOnEveryPass)
{
    auto proc = preparedProcessor();
    const auto take = rampTake(2, 1000);
    proc->vaultLoadAudition(take);
    setRegion(*proc, 200, 300);
    proc->auditionLoop = true;
    proc->auditionFadeInSamples = 10;
    proc->auditionFadeOutSamples = 20;
    proc->auditionFadeOutCurve = FadeCurve::sCurve;
    ASSERT_TRUE(proc->vaultPlayAudition());
    const auto block = render(*proc, 256);
    for (int i = 0; i < 256; ++i)
    {
        const int k = i % 100;
        // Both fades restart on each pass, so the gain depends only on the position k within the
        // 100-sample region.
        const float gain = FadeCurve::regionGain(k, 100, 10, 20, FadeCurve::linear, FadeCurve::sCurve);
        ASSERT_FLOAT_EQ(block.getSample(0, i), take.getSample(0, 200 + k) * gain) << i;
    }
    EXPECT_TRUE(proc->auditionPlaying.load());
    // 256 samples are two whole passes plus 56, so the position is 200 + 56 = 256.
    EXPECT_EQ(proc->auditionPosition.load(), 256);
}

TEST(VaultAudition, EachCurveShapesTheFadeInAndTheFadeOut)
{
    struct Case
    {
        int curve;
        float gains[4]; // progress 1/4, 2/4, 3/4, 4/4
    };
    // The table holds each shape at progress p = 1/4 … 4/4: linear p, exponential p², logarithmic
    // √p, sCurve 3p² − 2p³ and equalPower sin(πp/2). For example, sCurve at 1/4 gives 3/16 − 2/64
    // = 0.15625.
    const Case cases[] = {
        {FadeCurve::linear, {0.25f, 0.5f, 0.75f, 1.0f}},
        {FadeCurve::exponential, {0.0625f, 0.25f, 0.5625f, 1.0f}},
        {FadeCurve::logarithmic, {0.5f, 0.70710678f, 0.8660254f, 1.0f}},
        {FadeCurve::sCurve, {0.15625f, 0.5f, 0.84375f, 1.0f}},
        {FadeCurve::equalPower, {0.38268343f, 0.70710678f, 0.92387953f, 1.0f}},
        {7, {0.25f, 0.5f, 0.75f, 1.0f}}, // an unknown shape is linear
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.curve);
        auto proc = preparedProcessor();
        proc->vaultLoadAudition(constantTake(200, 1.0f));
        setRegion(*proc, 0, 100);
        proc->auditionFadeInSamples = 4;
        proc->auditionFadeOutSamples = 4;
        proc->auditionFadeInCurve = c.curve;
        proc->auditionFadeOutCurve = c.curve;
        ASSERT_TRUE(proc->vaultPlayAudition());
        const auto block = render(*proc, 100);
        for (int k = 0; k < 4; ++k)
        {
            // On a constant 1.0 take the output is the gain. Fade-in sample k has progress (k +
            // 1)/4, and fade-out sample 99 − k has the same progress counted back from the end, so
            // both read entry k.
            EXPECT_NEAR(block.getSample(0, k), c.gains[k], 1e-6f) << k;      // fade-in rises
            EXPECT_NEAR(block.getSample(1, 99 - k), c.gains[k], 1e-6f) << k; // fade-out falls
        }
        // Midway through the region, outside both fades, the gain is exactly 1.
        EXPECT_EQ(block.getSample(0, 50), 1.0f);
    }
}

TEST(VaultAudition, OverlappingFadesMultiply)
{
    auto proc = preparedProcessor();
    proc->vaultLoadAudition(constantTake(100, 1.0f));
    setRegion(*proc, 0, 64);
    proc->auditionFadeInSamples = 48;
    proc->auditionFadeOutSamples = 1000; // limited to the region
    ASSERT_TRUE(proc->vaultPlayAudition());
    const auto block = render(*proc, 64);
    for (int k = 0; k < 64; ++k)
    {
        // The fade-in gain is (k + 1)/48, capped at 1. The fade-out, cut down to the 64-sample
        // region, is (64 − k)/64. At k = 47 the product is 1 × 17/64.
        const float in = std::min(1.0f, static_cast<float>(k + 1) / 48.0f);
        const float out = static_cast<float>(64 - k) / 64.0f;
        ASSERT_NEAR(block.getSample(0, k), in * out, 1e-6f) << k;
    }
}

TEST(VaultAudition, ARegionGivenBackwardsPlaysAsTheSwappedRegion)
{
    const auto take = rampTake(2, 1000);
    juce::AudioBuffer<float> played[2];
    for (int order = 0; order < 2; ++order)
    {
        auto proc = preparedProcessor();
        proc->vaultLoadAudition(take);
        // The second order sets end before start, and the player must play it as 100..400.
        order == 0 ? setRegion(*proc, 100, 400) : setRegion(*proc, 400, 100);
        // A 30-sample fade-in makes the first samples differ if the swap moved the start or the
        // fade.
        proc->auditionFadeInSamples = 30;
        ASSERT_TRUE(proc->vaultPlayAudition());
        played[order] = render(*proc, 512);
    }
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(played[0].getSample(0, i), played[1].getSample(0, i)) << i;
}

TEST(VaultAudition, MonoTakesPlayOnBothSidesAndOneChannelBlocksGetTheLeft)
{
    auto proc = preparedProcessor();
    const auto mono = rampTake(1, 500);
    proc->vaultLoadAudition(mono);
    ASSERT_TRUE(proc->vaultPlayAudition());
    const auto both = render(*proc, 64);
    for (int i = 0; i < 64; ++i)
    {
        ASSERT_EQ(both.getSample(0, i), mono.getSample(0, i));
        // A one-channel take is copied to both output channels.
        ASSERT_EQ(both.getSample(1, i), mono.getSample(0, i));
    }

    proc->vaultLoadAudition(rampTake(2, 500));
    ASSERT_TRUE(proc->vaultPlayAudition());
    const auto left = render(*proc, 64, 1);
    // A stereo take rendered into a one-channel block gives its left channel. Sample 3 of the
    // 500-sample ramp is 4 / 501.
    EXPECT_EQ(left.getSample(0, 3), 4.0f / 501.0f);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(left.getSample(1, i), kUntouched); // the second channel is not touched
}

TEST(VaultAudition, NonFiniteSamplesPlayAsSilenceAndLoudOnesAreClamped)
{
    auto proc = preparedProcessor();
    auto take = constantTake(100, 0.25f);
    take.setSample(0, 1, std::numeric_limits<float>::quiet_NaN());
    take.setSample(0, 2, std::numeric_limits<float>::infinity());
    take.setSample(0, 3, 3.0f);
    take.setSample(0, 4, -3.0f);
    proc->vaultLoadAudition(take);
    ASSERT_TRUE(proc->vaultPlayAudition());
    const auto block = render(*proc, 8);
    // NaN and infinity come out as 0, ±3 is clamped to ±1, and sample 5 shows that the ordinary
    // samples after them pass unchanged.
    const float expected[] = {0.25f, 0.0f, 0.0f, 1.0f, -1.0f, 0.25f};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(block.getSample(0, i), expected[i]) << i;
}

TEST(VaultAudition, PlayingResumesInsideTheRegionAndRestartsFromOutside)
{
    struct Case
    {
        int position;
        int firstPlayed; // -1: the region was played to its end, so the player ends
    };
    // 250, 100 and 101 lie in [100, 300) and resume where they are. 300 is the region end, so the
    // render writes silence and stops. 40 and 900 lie outside the region and restart from 100.
    const Case cases[] = {{250, 250}, {100, 100}, {101, 101}, {300, -1}, {40, 100}, {900, 100}};
    const auto take = rampTake(2, 1000);
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.position);
        auto proc = preparedProcessor();
        proc->vaultLoadAudition(take);
        setRegion(*proc, 100, 300);
        proc->auditionPosition = c.position;
        proc->auditionPlaying = true;
        EXPECT_EQ(render(*proc, 64).getSample(0, 0), c.firstPlayed < 0 ? 0.0f : take.getSample(0, c.firstPlayed));
        if (c.firstPlayed < 0)
        {
            EXPECT_FALSE(proc->auditionPlaying.load());
        }
    }
}

TEST(VaultAudition, LoadingIsLimitedByTheRateAndNeverShrinksTheBuffer)
{
    auto unprepared = testutil::makeProcessor();
    unprepared->vaultLoadAudition(rampTake(2, 1000));
    EXPECT_EQ(unprepared->auditionLength.load(), 8); // before the first prepare the limit is 8 samples
    // Eight loaded samples make a whole-take region shorter than 64, so play is refused.
    EXPECT_FALSE(unprepared->vaultPlayAudition());

    auto proc = preparedProcessor();
    proc->vaultLoadAudition(rampTake(2, 1000));
    proc->auditionPosition = 500;
    // A shorter take loads into the existing 1000-sample buffer. The tail past 300 is zeroed, the
    // region is reset to the new length and the position to 0.
    proc->vaultLoadAudition(rampTake(1, 300));
    EXPECT_EQ(proc->auditionBuffer.getNumSamples(), 1000);
    EXPECT_EQ(proc->auditionLength.load(), 300);
    EXPECT_EQ(proc->auditionRegionStart.load(), 0);
    EXPECT_EQ(proc->auditionRegionEnd.load(), 300);
    EXPECT_EQ(proc->auditionPosition.load(), 0);
    for (int i = 300; i < 1000; ++i)
        ASSERT_EQ(proc->auditionBuffer.getSample(1, i), 0.0f);
    // Channel 1 holds the positive ramp, so the mono take was copied onto the right side.
    EXPECT_EQ(proc->auditionBuffer.getSample(1, 299), 300.0f / 301.0f);
}

TEST(VaultAudition, AfterTheChainTheTakeReplacesTheOutput)
{
    auto proc = preparedProcessor(44100, 256);
    proc->vaultLoadAudition(rampTake(2, 1000));
    proc->auditionFadeInSamples = 4;
    ASSERT_TRUE(proc->vaultPlayAudition());
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    for (int i = 0; i < 256; ++i)
        buffer.setSample(0, i, 0.9f); // the host's input is not heard
    process(*proc, buffer);
    const float fadeIn[] = {0.25f, 0.5f, 0.75f, 1.0f};
    for (int i = 0; i < 4; ++i)
        EXPECT_FLOAT_EQ(buffer.getSample(0, i), fadeIn[i] * (i + 1) / 1001.0f) << i;
    for (int i = 4; i < 256; ++i)
    {
        ASSERT_FLOAT_EQ(buffer.getSample(0, i), (i + 1) / 1001.0f) << i;
        ASSERT_FLOAT_EQ(buffer.getSample(1, i), -(i + 1) / 1001.0f) << i;
    }
    EXPECT_EQ(proc->auditionPosition.load(), 256);
    EXPECT_GT(proc->outputPeakL.load(), 0.25f); // the meters show the audition
}

TEST(VaultAudition, BeforeTheChainTheTakeIsTheInputAndTheMetersStillShowTheHost)
{
    auto proc = testutil::makeProcessor();
    testutil::neutralise(*proc);
    // mix 0 leaves the chain fully dry, so the take passes through unchanged apart from the
    // latency and the DC blocker.
    testutil::setParam(*proc, "mix", 0);
    proc->prepareToPlay(44100, 512);
    proc->vaultLoadAudition(rampTake(2, 8000));
    proc->auditionPreFx = true;
    ASSERT_TRUE(proc->vaultPlayAudition());
    std::vector<std::vector<float>> silence(2, std::vector<float>(4096, 0.0f));
    const auto out = testutil::runBlocks(*proc, silence, {512});
    // The input meter reads the host's silent block, not the take fed into the chain in its place.
    EXPECT_EQ(proc->inputPeak.load(), 0.0f);
    // With the chain fully dry, the take comes out after the latency (through the DC blocker).
    const int latency = proc->getLatencySamples();
    // Nothing comes out before the reported latency, and the take's first sample, 1 / 8001,
    // arrives exactly at it.
    EXPECT_EQ(out[0][static_cast<std::size_t>(latency - 1)], 0.0f);
    EXPECT_NEAR(out[0][static_cast<std::size_t>(latency)], 1.0f / 8001.0f, 1e-6f);
}

TEST(VaultAudition, ANewRateOrReleasingStopsAndFreesTheAudition)
{
    for (const bool release : {false, true})
    {
        SCOPED_TRACE(release ? "releaseResources" : "prepareToPlay at a new rate");
        auto proc = preparedProcessor();
        proc->vaultLoadAudition(rampTake(2, 1000));
        ASSERT_TRUE(proc->vaultPlayAudition());
        proc->auditionPosition = 300;
        if (release)
            proc->releaseResources();
        else
            proc->prepareToPlay(48000, 512);
        // A release and a prepare at a new rate both stop playback and free the take, clearing its
        // length, region end and position.
        EXPECT_FALSE(proc->auditionPlaying.load());
        EXPECT_EQ(proc->auditionBuffer.getNumSamples(), 0);
        EXPECT_EQ(proc->auditionLength.load(), 0);
        EXPECT_EQ(proc->auditionRegionEnd.load(), 0);
        EXPECT_EQ(proc->auditionPosition.load(), 0);
    }
    // The same rate again keeps a loaded take.
    auto proc = preparedProcessor();
    proc->vaultLoadAudition(rampTake(2, 1000));
    // Only the block size changes here, and the loaded take is kept.
    proc->prepareToPlay(44100, 256);
    EXPECT_EQ(proc->auditionLength.load(), 1000);
}
} // namespace
