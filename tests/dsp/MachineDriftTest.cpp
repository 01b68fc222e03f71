/*
 * Drives MachineDrift through its call order: prepare(rate), then setup(params), then for every
 * sample advance() before process(channel, x), with reset() clearing the rings and offsets.
 * Feeding a ramp makes the applied delay readable from the output. A windowed sweep of
 * single-frequency sums then measures the wow and flutter in that delay. Other tests check the
 * tone swing through ChannelFilter's cutoff, what reset leaves, and that advancing a run of frames
 * at once matches stepping frame by frame.
 */
#include "dsp/MachineDrift.h"
#include "dsp/ChannelFilter.h"
#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

namespace
{
// Sets only the three drift parameters; every other entry keeps whatever a default-constructed
// ParamValues holds.
ParamValues driftParams(float amount, float motion, float tone)
{
    ParamValues p;
    p[Param::machineDrift] = amount;
    p[Param::driftMotion] = motion;
    p[Param::driftTone] = tone;
    return p;
}

// Runs a ramp x[n] = n through channel 0 (and 1); a linear read of a ramp returns n - delay exactly,
// so the delay actually applied is measured from the output.
struct DelayTrace
{
    std::vector<double> delay;    // measured on channel 0
    std::vector<double> reported; // base delay + reported offset of channel 0
    double maxChannelDifference = 0.0;
};

DelayTrace traceDelay(MachineDrift& drift, int numSamples)
{
    DelayTrace t;
    // Reads during the first getMaxDelay() + 2 samples can reach before sample 0, where the ring
    // holds no ramp, so n - y would not be the delay; those samples are run but not recorded.
    const int warm = static_cast<int>(drift.getMaxDelay()) + 2;
    for (int n = 0; n < numSamples; ++n)
    {
        // advance() moves the modulation one sample and must come before both channels' process()
        // calls, so that both channels read with the same offset.
        drift.advance();
        const float x = static_cast<float>(n);
        const float y0 = drift.process(0, x);
        const float y1 = drift.process(1, x);
        if (n < warm)
            continue;
        // The ramp is exact in float up to 2^24, so n - y0 is the delay itself, interpolation
        // included.
        t.delay.push_back(n - static_cast<double>(y0));
        t.reported.push_back(drift.getBaseDelay() + drift.getDelayOffset(0));
        t.maxChannelDifference = std::max(t.maxChannelDifference, std::abs(static_cast<double>(y0 - y1)));
    }
    return t;
}

struct Tone
{
    double hz;
    double amplitude;
};

// Strongest sinusoid of x (sampled at rate) between lo and hi Hz, Hann-windowed.
Tone strongestTone(const std::vector<double>& x, double rate, double lo, double hi)
{
    // The mean, which is mostly the base delay of a few hundred samples, is removed so that its
    // energy does not leak through the window into the lowest bins.
    const size_t n = x.size();
    double mean = 0.0;
    for (double v : x)
        mean += v;
    mean /= static_cast<double>(n);
    std::vector<double> w(n);
    double wSum = 0.0;
    for (size_t i = 0; i < n; ++i)
    {
        // A Hann window; dividing by its sum below makes a sinusoid of amplitude A come out near A
        // rather than scaled by the window.
        w[i] = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(n - 1));
        wSum += w[i];
    }
    Tone best{0.0, 0.0};
    // A brute-force sweep in 0.01 Hz steps, so the frequency found is within about 0.005 Hz of the
    // peak; the tests allow 0.02 Hz.
    for (double f = lo; f <= hi; f += 0.01)
    {
        // The phasor rotates by -2πf/rate per sample through repeated multiplication instead of a
        // cos and sin per sample.
        const std::complex<double> step = std::polar(1.0, -2.0 * M_PI * f / rate);
        std::complex<double> phasor = 1.0, acc = 0.0;
        for (size_t i = 0; i < n; ++i)
        {
            acc += (x[i] - mean) * w[i] * phasor;
            phasor *= step;
        }
        const double a = 2.0 * std::abs(acc) / wSum;
        if (a > best.amplitude)
            best = {f, a};
    }
    return best;
}
} // namespace

TEST(MachineDrift, RestsAtAnExactBaseDelay)
{
    struct Case
    {
        double rate;
        float baseDelay;
    };
    // Each base delay is rate × 0.005 rounded to a whole sample; for example 44100 × 0.005 = 220.5
    // gives 221.
    const Case cases[] = {
        {22050.0, 110.0f}, {32000.0, 160.0f}, {44100.0, 221.0f}, {48000.0, 240.0f}, {96000.0, 480.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        MachineDrift drift;
        drift.prepare(c.rate);
        // Drift amount 0 with motion and tone at full must still leave the delay and tone fixed.
        drift.setup(driftParams(0.0f, 100.0f, 100.0f));
        EXPECT_EQ(drift.getBaseDelay(), c.baseDelay);
        EXPECT_EQ(MachineDrift::latencyFor(c.rate), static_cast<int>(c.baseDelay));
        const int length = 2000;
        for (int ch = 0; ch < 2; ++ch)
        {
            // Resetting before each channel starts both channels from an empty ring.
            drift.reset();
            for (int n = 0; n < length; ++n)
            {
                drift.advance();
                // A whole-sample delay puts the unit impulse at sample 7 exactly baseDelay samples
                // later, with no interpolation spreading it over neighbours.
                const float y = drift.process(ch, n == 7 ? 1.0f : 0.0f);
                EXPECT_EQ(y, n == 7 + static_cast<int>(c.baseDelay) ? 1.0f : 0.0f) << "sample " << n;
                EXPECT_EQ(drift.getDelayOffset(ch), 0.0f);
                EXPECT_EQ(drift.toneSwing(), 0.0f);
            }
        }
    }
}

TEST(MachineDrift, DryRingCoversTheLargestOffset)
{
    MachineDrift drift;
    drift.prepare(44100.0);
    const int latency = 1905;
    // 2186 - 1905 - 16 means the largest offset at 44100 Hz must be 265 samples.
    EXPECT_EQ(latency + drift.getMaxDelayOffsetSamples() + 16, 2186);
}

TEST(MachineDrift, WowAndFlutterHaveTheirRatesAndDepths)
{
    struct Case
    {
        float amount, motion;
        double wowHz, flutterHz, wowMs, flutterMs;
    };
    // The rates are linear in motion (50 gives the midpoints 1.05 and 7 Hz), while the depths go
    // with the square of the amount: 50 gives a quarter of 3.5 ms and 0.3 ms.
    const Case cases[] = {
        {100.0f, 100.0f, 1.8, 9.0, 3.5, 0.3},
        {100.0f, 0.0f, 0.3, 5.0, 3.5, 0.3},
        {50.0f, 50.0f, 1.05, 7.0, 0.875, 0.075},
    };
    const double rate = 44100.0;
    const int decimation = 16;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "drift " << c.amount << " motion " << c.motion);
        MachineDrift drift;
        drift.prepare(rate);
        drift.setup(driftParams(c.amount, c.motion, 0.0f));
        const auto trace = traceDelay(drift, static_cast<int>(12.5 * rate));
        EXPECT_LT(trace.maxChannelDifference, 1e-6) << "both channels move together";

        // Skip the depth glide, then look at the delay at a lower rate.
        std::vector<double> slow;
        // Starts half a second in, past the depth glide, and keeps every 16th sample, giving
        // 2756.25 Hz, which is ample for tones up to 12 Hz.
        for (size_t i = static_cast<size_t>(0.5 * rate); i < trace.delay.size(); i += decimation)
            slow.push_back(trace.delay[i]);
        const double slowRate = rate / decimation;
        const Tone wow = strongestTone(slow, slowRate, 0.1, 3.0);
        // The two bands meet no closer than 3 to 3.5 Hz, so wow and flutter are each found on
        // their own.
        const Tone flutter = strongestTone(slow, slowRate, 3.5, 12.0);
        EXPECT_NEAR(wow.hz, c.wowHz, 0.02);
        EXPECT_NEAR(flutter.hz, c.flutterHz, 0.02);
        // The amplitude is in samples; dividing by the rate and multiplying by 1000 gives ms, so
        // 3.5 ms at 44100 Hz is 154.35 samples.
        EXPECT_NEAR(wow.amplitude / rate * 1000.0, c.wowMs, 0.02 * c.wowMs);
        EXPECT_NEAR(flutter.amplitude / rate * 1000.0, c.flutterMs, 0.03 * c.flutterMs);
    }
}

TEST(MachineDrift, ReportedOffsetIsTheDelayApplied)
{
    struct Case
    {
        double rate;
        float amount, motion;
    };
    const Case cases[] = {{44100.0, 100.0f, 100.0f}, {48000.0, 60.0f, 20.0f}, {22050.0, 100.0f, 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.rate);
        MachineDrift drift;
        drift.prepare(c.rate);
        drift.setup(driftParams(c.amount, c.motion, 0.0f));
        const auto trace = traceDelay(drift, static_cast<int>(c.rate));
        double worst = 0.0, lowest = 1e9, highest = 0.0;
        for (size_t i = 0; i < trace.delay.size(); ++i)
        {
            worst = std::max(worst, std::abs(trace.delay[i] - trace.reported[i]));
            lowest = std::min(lowest, trace.reported[i]);
            highest = std::max(highest, trace.reported[i]);
        }
        EXPECT_LT(worst, 0.01);
        // The reported delay must stay at least one sample and within getMaxDelay(), and it must
        // move by more than one sample.
        EXPECT_GE(lowest, 1.0);
        EXPECT_LE(highest, drift.getMaxDelay());
        EXPECT_GT(highest - lowest, 1.0) << "the delay moves";
    }
}

TEST(MachineDrift, ToneModulationSwingsTheLowPassWithTheWow)
{
    struct Case
    {
        float amount, tone;
        double expectedSwing; // settled peak of toneMod x cos(wow phase)
    };
    // The expected swing is (amount/100)² × tone/100: amount 50 with tone 100 gives 0.25, and
    // amount 100 with tone 50 gives 0.5.
    const Case cases[] = {{0.0f, 100.0f, 0.0}, {100.0f, 100.0f, 1.0}, {100.0f, 50.0f, 0.5}, {50.0f, 100.0f, 0.25}};
    const double rate = 48000.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "drift " << c.amount << " tone " << c.tone);
        MachineDrift drift;
        drift.prepare(rate);
        drift.setup(driftParams(c.amount, 100.0f, c.tone));
        float lowestCutoff = 1e9f, highestCutoff = 0.0f, peakSwing = 0.0f;
        for (int n = 0; n < static_cast<int>(2.0 * rate); ++n)
        {
            // The swing is sampled once per control chunk after the first second, once the glide
            // has settled, and before that sample's advance().
            if (n % dsp::kControlRateChunk == 0 && n > rate)
            {
                const float swing = drift.toneSwing();
                peakSwing = std::max(peakSwing, std::abs(swing));
                const float fc = ChannelFilter::lowCutoffFor(3000.0f, 0.0f, swing, rate);
                lowestCutoff = std::min(lowestCutoff, fc);
                highestCutoff = std::max(highestCutoff, fc);
            }
            drift.advance();
        }
        EXPECT_NEAR(peakSwing, c.expectedSwing, 0.01);
        // The cutoff moves 0.35 octave per unit of swing: a swing of 1 takes 3000 Hz to about 3824
        // Hz and down to about 2353 Hz.
        const double octaves = 0.35 * c.expectedSwing;
        EXPECT_NEAR(highestCutoff, 3000.0 * std::exp2(octaves), 3000.0 * 0.01);
        EXPECT_NEAR(lowestCutoff, 3000.0 * std::exp2(-octaves), 3000.0 * 0.01);
    }
}

TEST(MachineDrift, ResetSilencesRingsAndOffsets)
{
    MachineDrift drift;
    drift.prepare(44100.0);
    drift.setup(driftParams(100.0f, 100.0f, 100.0f));
    for (int n = 0; n < 5000; ++n)
    {
        drift.advance();
        drift.process(0, 1.0f);
        drift.process(1, -1.0f);
    }
    // After reset, a zero input must give exactly zero, so no earlier ±1 samples remain in either
    // ring.
    drift.reset();
    EXPECT_EQ(drift.getToneMod(), 0.0f);
    EXPECT_EQ(drift.getWowDepth(), 0.0f);
    for (int ch = 0; ch < 2; ++ch)
    {
        EXPECT_EQ(drift.getDelayOffset(ch), 0.0f);
        EXPECT_EQ(drift.process(ch, 0.0f), 0.0f);
    }
}

// A run of frames advanced at once hands each frame the delay, and leaves the state, that advancing frame by frame
// gives: runs of every length up to the longest, odd ones included, while the depths glide in from zero.
TEST(MachineDrift, RunsGiveTheDelaysOfFrameByFrameSteps)
{
    MachineDrift stepped, run;
    for (MachineDrift* d : {&stepped, &run})
    {
        d->prepare(48000.0);
        d->setup(driftParams(80.0f, 70.0f, 40.0f));
    }
    for (int count = 1; count <= MachineDrift::kMaxRun; ++count)
    {
        // One advanceRun(count) is followed by count takeFrame() calls, each standing in for one
        // advance(); the offsets and outputs must match the stepped copy bit for bit.
        run.advanceRun(count);
        for (int k = 0; k < count; ++k)
        {
            stepped.advance();
            run.takeFrame();
            float a[2] = {1.0f, -1.0f}, b[2] = {1.0f, -1.0f};
            stepped.processFrame(a);
            run.processFrame(b);
            ASSERT_EQ(stepped.getDelayOffset(0), run.getDelayOffset(0)) << count << " " << k;
            ASSERT_EQ(a[0], b[0]);
        }
        ASSERT_EQ(stepped.toneSwing(), run.toneSwing());
        ASSERT_EQ(stepped.getWowDepth(), run.getWowDepth());
    }
}
