// The engines in their places of the chain frame.

#include "dsp/DspHelpers.h"
#include "dsp/Simd.h"
#include "dsp/SordelChain.h"

#include <cmath>

namespace
{
// The drift stage hands on at most this level.
constexpr float kDriftStageLimit = 2.0f;
} // namespace

// Gives every engine the host rate. The per-channel stages (anti-image filters, crushers, rate
// reducers, channel filters, DC blockers) are prepared in prepareChannelStages, which also takes
// the block size.
void SordelChain::prepareEngines(double sampleRate)
{
    samplerPitchEngine.prepare(sampleRate);
    pitchCharacter.prepare(sampleRate);
    modernPitchShifter.prepare(sampleRate);
    drift.prepare(sampleRate);
    stereoWidener.prepare(sampleRate);
    jitterEngine.prepare(sampleRate);
    noiseEngine.prepare(sampleRate);
    filterEngine.prepare(sampleRate);
    toneEngine.prepare(sampleRate);
    gateProcessor.prepare(sampleRate);
}

void SordelChain::prepareChannelStages(double sampleRate, int blockSize)
{
    prepareAntiImageFilters(antiImageFilters, sampleRate, blockSize);
    // Sets the last anti-image cutoff and crush bit depth to -1, the values that the control-rate
    // updates in runControlRate compare against.
    lastAntiImageCutoff = -1.0f;
    lastCrushBits = -1;
    for (auto& crusher : bitCrushers)
        crusher.prepare();
    for (auto& reducer : rateReducers)
        reducer.prepare(sampleRate);
    channelFilters.prepare(sampleRate);
    dcBlockers.prepare(sampleRate);
}

// Reports the largest delay offset the drift stage can currently produce, in samples.
int SordelChain::driftExtraDelaySamples() const { return drift.getMaxDelayOffsetSamples(); }

void SordelChain::resetEngines()
{
    samplerPitchEngine.reset();
    modernPitchShifter.reset();
    pitchCharacter.reset();
    channelFilters.reset();
    dcBlockers.reset();
    drift.reset();
    stereoWidener.reset();
    jitterEngine.reset();
    noiseEngine.reset();
    for (auto& r : rateReducers)
        r.reset();
    resetAntiImageFilters(antiImageFilters);
    filterEngine.reset();
    toneEngine.reset();
    gateProcessor.reset();
}

void SordelChain::setupEnginesBeforeSmoothers(const ParamValues& p, const BlockContext& ctx)
{
    // Computes the speed and pitch targets once, so the three pitch stages share the same targets
    // for the block.
    const auto targets = computeSpeedPitchTargets(p);
    samplerPitchEngine.setup(p, ctx, targets, lastSpeedGlideMs);
    modernPitchShifter.setup(p, targets, lastPitchGlideMs);
    pitchCharacter.setup(p, targets);
}
void SordelChain::setupEnginesAfterSmoothers(const ParamValues& p, const BlockContext& ctx)
{
    drift.setup(p);
    stereoWidener.setup(p);
    // The jitter side-chain follows the gate's openings as the previous block left them.
    jitterEngine.setup(p, gateProcessor.opennessOf(0), gateProcessor.opennessOf(1));
    noiseEngine.setup(p);
    filterEngine.setup(p);
    // Each channel has its own crusher, and every crusher takes the same bit mode.
    for (auto& b : bitCrushers)
        b.setMode(p[Param::bitMode]);
    toneEngine.setup(p);
    gateProcessor.setup(p, ctx);
}

// Each chunk's drift moves forward in a single advanceRun call of up to kControlRateChunk samples
// (32), so kMaxRun must be at least that.
static_assert(MachineDrift::kMaxRun >= dsp::kControlRateChunk, "a chunk's drift advances in one run");

void SordelChain::runControlRate(SampleFrame& frame, int chunkLength)
{
    // Moves the smoothed bit depth across the whole chunk. applyCrushBits hands the result to the
    // crushers, with lastCrushBits as the last value applied.
    applyCrushBits(bitCrushers, lastCrushBits, smoothedControls.advanceBitDepth(chunkLength));
    updateAntiImageCutoff(antiImageFilters, lastAntiImageCutoff, frame.effectiveRate, currentSampleRate);
    const float swing = drift.toneSwing();
    channelFilters.updateCutoffs(frame.lpf, frame.tone, swing, frame.hpf);
    drift.advanceRun(chunkLength); // after the swing, which belongs to the state before the chunk
}

using dsp::sanitiseFrame;

// The drive may run over the whole block ahead of the frame loop only while the controls rest. The
// before-Sordel filter must also be off: runWetFrame runs that filter ahead of the drive, and the
// block pass has no place for it.
bool SordelChain::frontRunsOnBlock(bool controlsRest) const
{
    return controlsRest && !filterEngine.runsAt(FilterSlot::beforeSordel);
}

// Sanitises each channel in place, drives it, then sanitises it again, as runWetFrame's front does
// frame by frame.
void SordelChain::runFrontBlock(float* const* x, int numChannels, int n)
{
    auto& faults = meters.nonFiniteCount;
    for (int channel = 0; channel < numChannels; ++channel)
    {
        float* s = x[channel];
        int i = 0;
#if SORDEL_SSE2
        // Handles four samples at a time. With n = 10, lanes cover 0..7 and the scalar loop below
        // takes 8 and 9; processLanes gives the scalar result bit for bit.
        for (; i + 4 <= n; i += 4)
        {
            const __m128 in = dsp::sanitiseLanes(_mm_loadu_ps(s + i), faults);
            _mm_storeu_ps(s + i, dsp::sanitiseLanes(driveCrunch.processLanes(dsp::Lanes4{in}).v, faults));
        }
#endif
        for (; i < n; ++i)
            s[i] = dsp::sanitise(driveCrunch.process(dsp::sanitise(s[i], faults)), faults);
    }
}

template <int numChannels>
void SordelChain::runWetFrame(SampleFrame& frame, float (&x)[2], bool frontDone)
{
    // Each stage runs for every channel before the next; no stage shares state between its channels within
    // a frame, so this gives what running each channel through all stages in turn gives. The engines with a
    // frame step run both channels side by side.
    const bool stereo = numChannels == 2;
    const bool framedNoise = stereo && frame.noise > 0.0f; // else floorSample, which at level 0 moves nothing
    auto& faults = meters.nonFiniteCount;
    // When frontDone is true, runFrontBlock has already sanitised and driven this frame. In that
    // case the input key and the before-Sordel filter are skipped here.
    if (!frontDone)
    {
        sanitiseFrame(x, numChannels, faults);
        for (int channel = 0; channel < numChannels; ++channel)
            frame.inputKey[channel] = x[channel];
        if (filterEngine.runsAt(FilterSlot::beforeSordel))
            filterEngine.processStageFrame(x, numChannels, faults);
        for (int channel = 0; channel < numChannels; ++channel)
            x[channel] = driveCrunch.process(x[channel]);
        sanitiseFrame(x, numChannels, faults);
    }
    samplerPitchEngine.processFrame(x, numChannels);
    sanitiseFrame(x, numChannels, faults);
    modernPitchShifter.processFrame(x, numChannels);
    sanitiseFrame(x, numChannels, faults);
    pitchCharacter.processFrame(x, numChannels);
    sanitiseFrame(x, numChannels, faults);

    // In stereo the jitter steps both channels together; in mono it steps only channel 0.
    if (stereo)
        jitterEngine.processFrame(x);
    else
        x[0] = jitterEngine.processSample(0, x[0]);
    for (int channel = 0; channel < numChannels; ++channel)
    {
        const auto ch = static_cast<std::size_t>(channel);
        float y = dsp::sanitise(x[channel], faults);
        // The hold hands on a sanitised input (or its reset 0) and the crusher a value within -1..1: neither
        // output needs the sanitiser.
        y = rateReducers[ch].processSample(y, frame.effectiveRate);
        y = bitCrushers[ch].processSample(y);
        // The post-Sordel key is taken after the anti-image filter and before any noise is added,
        // so the gate's key never contains the noise floor.
        y = dsp::sanitise(processAntiImage(antiImageFilters[ch], y), faults);
        frame.postSordelKey[channel] = y;
        // The gate's gain as the previous sample left it shapes the noise while its side-chain is on.
        if (!framedNoise)
        {
            const auto floor = noiseEngine.floorSample(channel, frame.noise, frame.activityGain,
                                                       gateProcessor.channelGains()[ch], frame.gateNoiseSidechain);
            frame.noiseKey[channel] = floor.detector;
            y += floor.noise;
        }
        x[channel] = y;
    }
    // In stereo with noise above 0, both channels' floor is drawn in one step after the loop. The
    // gains used are those left by the previous sample.
    if (framedNoise)
    {
        NoiseEngine::FloorSample floor[2];
        noiseEngine.floorFrame(frame.noise, frame.activityGain, gateProcessor.channelGains(), frame.gateNoiseSidechain,
                               floor);
        for (int channel = 0; channel < 2; ++channel)
        {
            frame.noiseKey[channel] = floor[channel].detector;
            x[channel] += floor[channel].noise;
        }
    }

    // Cutoffs were set for this chunk in runControlRate; here only the filter states step.
    if (stereo)
        channelFilters.processFrame(x);
    else
        x[0] = channelFilters.process(x[0]);
    for (int channel = 0; channel < numChannels; ++channel)
        x[channel] = dsp::sanitise(x[channel], faults);
    // The DC blocker runs ahead of the drift in both paths; in mono the two calls are nested.
    if (stereo)
    {
        dcBlockers.processFrame(x);
        drift.processFrame(x);
    }
    else
    {
        x[0] = drift.process(0, dcBlockers.process(x[0]));
    }

    for (int channel = 0; channel < numChannels; ++channel)
    {
        // Clamps the drift output to plus or minus 2 (kDriftStageLimit), so 3.5 becomes 2.0, and
        // turns a non-finite value into 0, counted as a fault. The frame then records each
        // channel's current drift delay offset.
        x[channel] = dsp::sanitiseWithin(x[channel], kDriftStageLimit, faults);
        frame.driftOffset[channel] = drift.getDelayOffset(channel);
    }
    // The filter engine has one of three slots: before Sordel (handled earlier), after the drift,
    // or after the tone stage.
    if (filterEngine.runsAt(FilterSlot::afterDrift))
        filterEngine.processStageFrame(x, numChannels, faults);
    toneEngine.processFrame(x, numChannels);
    sanitiseFrame(x, numChannels, faults);
    if (filterEngine.runsAt(FilterSlot::afterTone))
        filterEngine.processStageFrame(x, numChannels, faults);
}

// Instantiates the template for the only two channel counts that the two-slot frame holds.
template void SordelChain::runWetFrame<1>(SampleFrame&, float (&)[2], bool);
template void SordelChain::runWetFrame<2>(SampleFrame&, float (&)[2], bool);

// The gate gets its keys from the input, the post-Sordel signal, the wet signal (passed twice) and
// the noise detector, plus whether noise is on. More than one channel takes the stereo path.
void SordelChain::runPostStages(SampleFrame& frame, int nCh, float (&wet)[2])
{
    const GateProcessor::FrameKeys keys{frame.inputKey, frame.postSordelKey, wet, wet,
                                        frame.noiseKey, frame.noise > 0.0f};
    if (nCh > 1)
        gateProcessor.processFrame<2>(wet, keys, frame.gateSidechain, frame.gateBlend);
    else
        gateProcessor.processFrame<1>(wet, keys, frame.gateSidechain, frame.gateBlend);
}

// Relaxed stores order nothing among the three values, so a reader may see them from different
// moments.
void SordelChain::publishGateDisplay()
{
    meters.gateDisplayLevelDb.store(gateProcessor.displayLevel(), std::memory_order_relaxed);
    meters.gateDisplayThresholdDb.store(gateProcessor.displayThreshold(), std::memory_order_relaxed);
    meters.gateDisplayGain.store(gateProcessor.displayGain(), std::memory_order_relaxed);
}

// The stereo widener runs once over the whole buffer after all the per-frame stages.
void SordelChain::runBlockEndEngines(juce::AudioBuffer<float>& buffer) { stereoWidener.process(buffer); }

TailSources SordelChain::blockTailSources(const ParamValues& p) const
{
    constexpr float kUnityRatio = 0.9999f;
    TailSources tails;
    tails.echo = GateDelayLine::producesTail(p);
    // Counts as a lag tail only while the sampler plays below unity. A ratio of 0.5 counts;
    // 0.99995 and 1.0 do not.
    tails.varispeedLag = samplerPitchEngine.currentRatio() < kUnityRatio;
    tails.stutter = p.on(Param::stutterEnable);
    return tails;
}
