// The chain's life and frame: preparing, resetting, and the per-block and per-sample order of the stages, with
// the latency-aligned dry path, gain match and the block end.

#include "dsp/SordelChain.h"

#include "dsp/DspHelpers.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double kActivityRampSeconds = 0.02;
constexpr float kActivityUnity = 0.99999f;
constexpr float kMixFullyWet = 0.99999f;
constexpr int kDryRingMargin = 16;
constexpr double kGainMatchSeconds = 2.5;
constexpr double kGainMatchMinInputPower = 1e-7;
constexpr double kGainMatchMinOutputPower = 1e-9;
constexpr float kGainMatchMin = 0.25f;
constexpr float kGainMatchMax = 4.0f;
constexpr double kGainMatchSnap = 0.0001;
constexpr double kRecoveryMuteSeconds = 0.06;
constexpr double kRecoveryStreakSeconds = 1.5;
constexpr int kMaxRecoveryStreak = 8;
constexpr double kRecoveryFadeInSeconds = 0.008;
constexpr double kRecoveryFadeOutSeconds = 0.002;
// Gain Match counts no output sample's square for more than the larger of full scale and this many times the
// running mean square, so that one wild sample cannot move the gain for seconds.
constexpr double kGainMatchSquareFloor = 1.0;
constexpr double kGainMatchSquareRatio = 1000.0;
// Input beyond full scale is more than the output protection ever lets through, and the chain and the
// protection hold it down: Gain Match leaves such a sample out of both sides, on the input as it arrives and on
// the output in the frame where it comes out (the aligned dry sample), each counted as its side's running
// mean instead, so that a hot burst leaves the gain where the material around it puts it.
constexpr float kGainMatchFullScale = 1.0f;

// The most one sample's square may add to Gain Match's output sum, given the output's running mean square.
double gainMatchSquareLimit(double runningPower)
{
    return std::max(kGainMatchSquareFloor, kGainMatchSquareRatio * runningPower);
}

double boundedSquare(float x, double limit) { return std::min(static_cast<double>(x) * x, limit); }

double square(float x) { return static_cast<double>(x) * x; }

// Gain Match's input sum over the first numChannels channels: the squares of the samples within full scale,
// heldSquare for each finite sample beyond it (and then held is set); non-finite samples add nothing.
double inputSumOfSquares(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, double heldSquare,
                         bool& held)
{
    double sum = 0.0;
    for (int c = 0; c < numChannels; ++c)
    {
        const float* x = buffer.getReadPointer(c);
        int i = 0;
#if SORDEL_SSE2
        // Four samples tested at once (the common case: all within full scale), the squares still summed in order.
        const __m128 fullScale = _mm_set1_ps(kGainMatchFullScale);
        for (; i + 4 <= numSamples; i += 4)
        {
            const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), _mm_loadu_ps(x + i));
            if (_mm_movemask_ps(_mm_cmple_ps(magnitude, fullScale)) != 0xf)
                break;
            sum += square(x[i]);
            sum += square(x[i + 1]);
            sum += square(x[i + 2]);
            sum += square(x[i + 3]);
        }
#endif
        for (; i < numSamples; ++i)
            if (std::abs(x[i]) <= kGainMatchFullScale)
                sum += square(x[i]);
            else if (std::isfinite(x[i]))
            {
                sum += heldSquare;
                held = true;
            }
    }
    return sum;
}

// Largest absolute value of the first numChannels channels; non-finite samples are ignored.
float blockPeak(const juce::AudioBuffer<float>& buffer, int numChannels, int numSamples)
{
    float peak = 0.0f;
    for (int c = 0; c < numChannels; ++c)
        peak = std::max(peak, dsp::channelPeak(buffer, c, numSamples));
    return peak;
}
} // namespace

namespace dsp
{
float channelPeak(const juce::AudioBuffer<float>& buffer, int channel, int numSamples)
{
    // On the bit patterns of the magnitudes: for finite non-negative floats they order as the values do, as
    // signed integers, and the loop vectorises.
    constexpr std::int32_t kMagnitudeMask = 0x7fffffff, kInfinityBits = 0x7f800000;
    std::int32_t peakBits = 0;
    const float* x = buffer.getReadPointer(channel);
    for (int i = 0; i < numSamples; ++i)
    {
        std::int32_t bits;
        std::memcpy(&bits, x + i, sizeof bits);
        bits &= kMagnitudeMask;
        bits = bits < kInfinityBits ? bits : 0;
        peakBits = bits > peakBits ? bits : peakBits;
    }
    float peak;
    std::memcpy(&peak, &peakBits, sizeof peak);
    return peak;
}

void raisePeak(std::atomic<float>& hold, float value)
{
    if (value > hold.load(std::memory_order_relaxed))
        hold.store(value, std::memory_order_relaxed);
}
} // namespace dsp

// The stages that delay the wet path, in their order in the frame, each by the delay it reports at the rate.
int SordelChain::latencyForSampleRate(double rate)
{
    if (!runsAtSampleRate(rate))
        return 0;
    return SamplerPitchEngine::latencyFor(rate) + ModernPitchShifter::latencyFor(rate) +
           JitterEngine::latencyFor(rate) + MachineDrift::latencyFor(rate);
}

int SordelChain::prepare(double sampleRate, int blockSize, const ParamValues& p)
{
    if (!runsAtSampleRate(sampleRate))
    {
        prepared = false;
        return reportedLatency;
    }
    const int block = std::clamp(blockSize, 1, kLargestPreparedBlock);
    prepared = true;
    preparedBlock = block;
    currentSampleRate = sampleRate;
    dryBuffer.setSize(2, 2 * block + 64);
    dryBuffer.clear();

    prepareEngines(sampleRate);
    lastSpeedGlideMs = lastPitchGlideMs = -1.0f;
    outputSafety.prepare(sampleRate);

    activityRamp.reset(dsp::rampSteps(kActivityRampSeconds, sampleRate));
    activityRamp.setCurrentAndTargetValue(1.0f);
    activityGains.assign(static_cast<std::size_t>(block), 1.0f);
    activityAtUnity = true;
    activityOn = true;

    recoveryMuteSamples = 0;
    sampleCounter = 0;
    gainMatchHeldUntil = 0;
    lastResetSample = -1;
    meters.nonFiniteCount.store(0);

    prepareChannelStages(sampleRate, block);

    const int latency = latencyForSampleRate(sampleRate);
    reportedLatency = latency;

    dryDelayLine.setSize(2, latency + driftExtraDelaySamples() + kDryRingMargin);
    dryDelayLine.clear();
    dryDelayWritePos = 0;

    gainMatchInputPower = gainMatchOutputPower = 0.0;
    gainMatchTarget = 1.0f;
    gainMatchGain = 1.0;

    smoothedControls.prepare(sampleRate, p);
    return latency;
}

void SordelChain::reset()
{
    if (!prepared)
        return;
    resetEngines();
    outputSafety.reset();
    if (dryDelayLine.getNumSamples() > 0 && !dryDelayLine.hasBeenCleared())
        dryDelayLine.clear();
    dryDelayWritePos = 0;
}

void SordelChain::updateActivityRamp(int n, bool active)
{
    if (active != activityOn)
    {
        activityOn = active;
        activityRamp.setTargetValue(active ? 1.0f : 0.0f);
    }
    if (activityGains.size() < static_cast<std::size_t>(n))
        activityGains.resize(static_cast<std::size_t>(n), 1.0f);
    if (activityRamp.getCurrentValue() > kActivityUnity && activityRamp.getTargetValue() > kActivityUnity)
    {
        activityAtUnity = true;
        return;
    }
    activityAtUnity = false;
    for (int i = 0; i < n; ++i)
        activityGains[static_cast<std::size_t>(i)] = activityRamp.getNextValue();
}

void SordelChain::setBlockTempo(BlockContext& ctx, float bpm)
{
    ctx.hostTempoKnown = bpm > 0.0f;
    ctx.tempoBpm = ctx.hostTempoKnown ? std::max(bpm, 20.0f) : 120.0f;
}

forcedinline SordelChain::DryTap SordelChain::dryTapFor(float driftOffset) const
{
    const int length = dryDelayLine.getNumSamples();
    if (!std::isfinite(driftOffset) || std::abs(driftOffset) <= 0.001f)
    {
        int idx = dryDelayWritePos - reportedLatency;
        if (idx < 0)
            idx += length;
        return {idx, idx, 0.0f, true};
    }
    // The linear read at dryDelayWritePos - reportedLatency - driftOffset, split exactly into a whole index
    // (back by the offset rounded up) and the fraction ceil(offset) - offset, which float subtraction gives
    // exactly rounded, as the read in double precision would.
    int whole = static_cast<int>(driftOffset);
    if (static_cast<float>(whole) < driftOffset)
        ++whole;
    const float f = static_cast<float>(whole) - driftOffset;
    int i = dryDelayWritePos - reportedLatency - whole;
    while (i < 0)
        i += length;
    while (i >= length)
        i -= length;
    return {i, dsp::nextIndex(i, length), f, false};
}

float SordelChain::readDryTap(const float* ring, const DryTap& tap)
{
    return tap.whole ? ring[tap.i] : ring[tap.i] * (1.0f - tap.f) + ring[tap.i1] * tap.f;
}

forcedinline void SordelChain::readAlignedDryFrame(float* const (&ring)[2], const float (&drySample)[2],
                                                   const float (&driftOffset)[2], float (&dry)[2],
                                                   int numChannels) const
{
    for (int c = 0; c < numChannels; ++c)
        ring[c][dryDelayWritePos] = std::isfinite(drySample[c]) ? drySample[c] : 0.0f;
    const DryTap tap = dryTapFor(driftOffset[0]);
    dry[0] = readDryTap(ring[0], tap);
    if (numChannels > 1) // the channels mostly share the drift's offset, and so the tap
        dry[1] = readDryTap(ring[1], driftOffset[1] == driftOffset[0] ? tap : dryTapFor(driftOffset[1]));
}

// The frames of a block, each through the wet stages, its dry read, the post stages, the mix and the output.
template <int nCh>
void SordelChain::runFrames(FrameLoop& loop)
{
    const int n = loop.numSamples;
    const bool controlsRest = loop.controlsRest;
    const bool deltaMode = loop.deltaMode;
    float* const* out = loop.out;
    const float* const* dryIn = loop.dryIn;
    float* const dryRing[2] = {dryDelayLine.getWritePointer(0), dryDelayLine.getWritePointer(1)};
    const int dryRingLength = dryDelayLine.getNumSamples();
    double outputSum = 0.0;

    SampleFrame frame; // every field is set again for each frame, by the loop or by the stages
    for (int i = 0; i < n; ++i)
    {
        ChainControls::Frame moving;
        if (!controlsRest)
            moving = smoothedControls.nextFrame();
        const ChainControls::Frame& controls = controlsRest ? loop.restingControls : moving;
        if (!controlsRest)
            driveCrunch.update(driveGain(controls[ChainControl::drive]), controls[ChainControl::crunch]);
        const float outputLevel = controlsRest ? loop.restingOutputLevel : outputGain(controls[ChainControl::output]);
        frame.lpf = controls[ChainControl::lpf];
        frame.hpf = controls[ChainControl::hpf];
        frame.tone = controls[ChainControl::tone];
        frame.noise = controls[ChainControl::noise];
        frame.gateBlend = controls[ChainControl::gateBlend];
        frame.activityGain = NoiseEngine::activityGainAt(activityGains, activityAtUnity, i);
        frame.speedRatio = nextSpeedRatio();
        frame.effectiveRate =
            RateReducer::effectiveRate(controls[ChainControl::reducedRate], loop.samplerLink, frame.speedRatio);
        if (i % dsp::kControlRateChunk == 0)
            runControlRate(frame, std::min(dsp::kControlRateChunk, n - i));
        advanceSampleState();
        frame.gateSidechain = controls[ChainControl::gateSidechain];
        frame.gateNoiseSidechain = controls[ChainControl::gateNoiseSidechain];
        const float mix = controls[ChainControl::mix];

        // The wet stages of both channels (each stage for both before the next), their dry reads, then the post
        // stages of the frame at once (the wet stages read no state the post stages of the other channel write),
        // then the mix and the output.
        float wet[2] = {out[0][i], out[1][i]};
        if (loop.frontDone) // the block's front counted the input's faults
            for (int c = 0; c < nCh; ++c)
                frame.inputKey[c] = dsp::sanitiseUncounted(dryIn[c][i]);
        runWetFrame<nCh>(frame, wet, loop.frontDone);
        float dry[2] = {};
        readAlignedDryFrame(dryRing, {dryIn[0][i], dryIn[1][i]}, frame.driftOffset, dry, nCh);
        runPostStages(frame, nCh, wet);

        float y[2];
        for (int c = 0; c < nCh; ++c)
            y[c] = deltaMode ? wet[c] - dry[c] : (mix < kMixFullyWet ? dry[c] + (wet[c] - dry[c]) * mix : wet[c]);
        if (loop.gainMatchActive)
        {
            if (loop.gainMatchHolds)
                applyHeldGainMatch(y, dry, nCh, loop, outputSum);
            else
                applyGainMatch(y, nCh, loop.outputSquareLimit, loop.gainMatchCoef, loop.autoGain, outputSum);
        }
        for (int c = 0; c < nCh; ++c)
            y[c] *= outputLevel;
        dsp::sanitiseFrame(y, nCh, meters.nonFiniteCount);
        for (int c = 0; c < nCh; ++c)
            out[c][i] = y[c];
        if (++dryDelayWritePos >= dryRingLength)
            dryDelayWritePos = 0;
    }
    loop.outputSum = outputSum;
}

// The chain from the input level to the recovery mute.
void SordelChain::process(juce::AudioBuffer<float>& buffer, int numInputChannels, int nCh, int n, const ParamValues& p,
                          ChainHost& host, bool live)
{
    if (!prepared)
    {
        buffer.clear(0, std::min(n, buffer.getNumSamples()));
        return;
    }
    const juce::ScopedNoDenormals noDenormals;
    sampleCounter += n;
    for (int c = numInputChannels; c < buffer.getNumChannels(); ++c)
        if (!buffer.hasBeenCleared())
            buffer.clear(c, 0, n);

    if (live)
        dsp::raisePeak(meters.inputPeak, blockPeak(buffer, nCh, n));
    bool inputHeld = false;
    const double inputSum = inputSumOfSquares(buffer, nCh, n, gainMatchInputPower / nCh, inputHeld);
    if (inputHeld) // the dry ring is at least as long as the way from the input to the output
        gainMatchHeldUntil = sampleCounter + dryDelayLine.getNumSamples();
    const int faultsAtStart = meters.nonFiniteCount.load();

    if (n > dryBuffer.getNumSamples())
        dryBuffer.setSize(2, n, false, false, true);
    if (live)
        host.feedInput(buffer, nCh, n);
    for (int c = 0; c < nCh; ++c)
        dryBuffer.copyFrom(c, 0, buffer, c, 0, n);

    updateActivityRamp(n, host.noiseFloorActive());

    BlockContext ctx;
    ctx.sampleRate = currentSampleRate;
    ctx.numSamples = n;
    ctx.numChannels = nCh;

    const float bpm = host.hostTempo();
    if (live)
        meters.hostBpm.store(bpm, std::memory_order_relaxed);
    setBlockTempo(ctx, bpm);
    setupEnginesBeforeSmoothers(p, ctx);
    smoothedControls.setTargets(p);

    const bool deltaMode = p.on(Param::deltaMode);
    const bool autoGain = p.on(Param::autoGain);
    const bool gainMatchActive = !deltaMode && (autoGain || gainMatchGain != 1.0);
    const double gainMatchCoef = 1.0 - std::exp(-1.0 / currentSampleRate);

    setupEnginesAfterSmoothers(p, ctx);

    FrameLoop loop;
    loop.numSamples = n;
    // While the smoothers rest, the frame's controls (and the drive's shape) are set up once for the block.
    loop.controlsRest = smoothedControls.frameControlsRest();
    if (loop.controlsRest)
    {
        const ChainControls::Frame& resting = loop.restingControls = smoothedControls.nextFrame();
        driveCrunch.update(driveGain(resting[ChainControl::drive]), resting[ChainControl::crunch]);
        loop.restingOutputLevel = outputGain(resting[ChainControl::output]);
    }
    loop.samplerLink = p.on(Param::samplerLink);
    loop.deltaMode = deltaMode;
    loop.autoGain = autoGain;
    loop.gainMatchActive = gainMatchActive;
    loop.gainMatchCoef = gainMatchCoef;
    loop.outputSquareLimit = gainMatchSquareLimit(gainMatchOutputPower);
    loop.outputHeldSquare = gainMatchOutputPower / nCh;
    loop.gainMatchHolds = sampleCounter - n < gainMatchHeldUntil;
    loop.out[0] = buffer.getWritePointer(0);
    loop.out[1] = buffer.getWritePointer(nCh > 1 ? 1 : 0);
    loop.dryIn[0] = dryBuffer.getReadPointer(0);
    loop.dryIn[1] = dryBuffer.getReadPointer(1);
    loop.frontDone = frontRunsOnBlock(loop.controlsRest);
    if (loop.frontDone)
        runFrontBlock(loop.out, nCh, n);
    if (nCh == 2)
        runFrames<2>(loop);
    else
        runFrames<1>(loop);
    const double outputSum = loop.outputSum;

    publishGateDisplay();
    updateGainMatch(inputSum, outputSum, n, gainMatchActive, autoGain, deltaMode);
    runBlockEndEngines(buffer);

    // Output safety, then the fault check and the recovery mute.
    TailSources tails = blockTailSources(p);
    const bool runaway = outputSafety.process(buffer, nCh, n, blockPeak(dryBuffer, nCh, n), tails);
    const bool fault = outputSafety.takeNonFiniteFlag() || meters.nonFiniteCount.load() != faultsAtStart || runaway;
    if (fault)
        recoverFromFault();
    applyRecoveryRamp(buffer, nCh, n, fault);
}

// One step of the gain-match gain: it glides to its target and, without auto gain, snaps to unity near it.
double SordelChain::nextGainMatchGain(double gain, double coef, bool autoGain) const
{
    gain += (gainMatchTarget - gain) * coef;
    if (!autoGain && std::abs(gain - 1.0) < kGainMatchSnap)
        gain = 1.0;
    return gain;
}

// The frame's gain match: each channel's square (bounded) into the output sum, the gain stepped per channel and
// applied.
void SordelChain::applyGainMatch(float (&y)[2], int numChannels, double squareLimit, double coef, bool autoGain,
                                 double& sum)
{
    for (int c = 0; c < numChannels; ++c)
    {
        sum += boundedSquare(y[c], squareLimit);
        gainMatchGain = nextGainMatchGain(gainMatchGain, coef, autoGain);
        y[c] = static_cast<float>(y[c] * gainMatchGain);
    }
}

// The frame's gain match while the output may still carry input beyond full scale: where the aligned input of a
// channel was beyond it, the held square goes into the output sum in place of the bounded one.
void SordelChain::applyHeldGainMatch(float (&y)[2], const float (&dry)[2], int numChannels, const FrameLoop& loop,
                                     double& sum)
{
    for (int c = 0; c < numChannels; ++c)
    {
        sum += std::abs(dry[c]) > kGainMatchFullScale ? loop.outputHeldSquare
                                                      : boundedSquare(y[c], loop.outputSquareLimit);
        gainMatchGain = nextGainMatchGain(gainMatchGain, loop.gainMatchCoef, loop.autoGain);
        y[c] = static_cast<float>(y[c] * gainMatchGain);
    }
}

void SordelChain::updateGainMatch(double inputSum, double outputSum, int n, bool active, bool autoGain, bool deltaMode)
{
    const double a = std::exp(n / (currentSampleRate * -kGainMatchSeconds));
    gainMatchInputPower += (inputSum / n - gainMatchInputPower) * (1.0 - a);
    if (active)
        gainMatchOutputPower += (outputSum / n - gainMatchOutputPower) * (1.0 - a);
    if (!autoGain)
        gainMatchTarget = 1.0f;
    else if (!deltaMode && gainMatchInputPower > kGainMatchMinInputPower &&
             gainMatchOutputPower > kGainMatchMinOutputPower)
        gainMatchTarget = juce::jlimit(kGainMatchMin, kGainMatchMax,
                                       static_cast<float>(std::sqrt(gainMatchInputPower / gainMatchOutputPower)));
}

void SordelChain::recoverFromFault()
{
    meters.dspWasReset.store(true);
    reset();
    const auto streakWindow = static_cast<std::int64_t>(kRecoveryStreakSeconds * currentSampleRate);
    if (lastResetSample < 0 || sampleCounter - lastResetSample >= streakWindow)
        consecutiveResets = 1;
    else
        consecutiveResets = std::min(consecutiveResets, kMaxRecoveryStreak - 1) + 1;
    lastResetSample = sampleCounter;
    recoveryMuteSamples = static_cast<int>(kRecoveryMuteSeconds * currentSampleRate) * consecutiveResets;
}

void SordelChain::applyRecoveryRamp(juce::AudioBuffer<float>& buffer, int nCh, int n, bool fault)
{
    if (!fault && recoveryMuteSamples <= 0 && recoveryGain >= 0.99999f)
        return;
    const float up = 1.0f / std::max(1.0f, static_cast<float>(kRecoveryFadeInSeconds * currentSampleRate));
    const float down = 1.0f / std::max(1.0f, static_cast<float>(kRecoveryFadeOutSeconds * currentSampleRate));
    for (int i = 0; i < n; ++i)
    {
        const float target = recoveryMuteSamples > 0 ? 0.0f : 1.0f;
        if (target > recoveryGain)
            recoveryGain = std::min(recoveryGain + up, target);
        else if (target < recoveryGain)
            recoveryGain = std::max(recoveryGain - down, target);
        for (int c = 0; c < nCh; ++c)
            buffer.getWritePointer(c)[i] *= recoveryGain;
        if (recoveryMuteSamples > 0)
            --recoveryMuteSamples;
    }
}
