// The engines in their places of the chain frame.

#include "processor/PluginProcessor.h"
#include "processor/dsp/DspHelpers.h"

#include <cmath>

namespace
{
// The drift stage hands on at most this level.
constexpr float kDriftStageLimit = 2.0f;
} // namespace

void SordelProcessor::prepareEngines(double sampleRate, int)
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

// Sets up the per-channel stages, which are sized for two channels.
void SordelProcessor::prepareChannelStages(double sampleRate, int blockSize)
{
    prepareAntiImageFilters(antiImageFilters, sampleRate, blockSize);
    // The last-applied cutoff and bit depth are set to -1, so the next control-rate pass does not
    // treat a value cached before preparing as current.
    lastAntiImageCutoff = -1.0f;
    lastCrushBits = -1;
    for (auto& crusher : bitCrushers)
        crusher.prepare();
    for (int c = 0; c < 2; ++c)
    {
        rateReducers[static_cast<std::size_t>(c)].prepare(sampleRate);
        channelFilters[static_cast<std::size_t>(c)].prepare(sampleRate);
        dcBlockers[static_cast<std::size_t>(c)].prepare(sampleRate);
    }
}

int SordelProcessor::driftExtraDelaySamples() const { return drift.getMaxDelayOffsetSamples(); }

// Clears the running state of every stage, the per-channel filters, DC blockers, rate reducers and
// anti-image filters included.
void SordelProcessor::resetEngines()
{
    samplerPitchEngine.reset();
    modernPitchShifter.reset();
    pitchCharacter.reset();
    for (auto& f : channelFilters)
        f.reset();
    for (auto& d : dcBlockers)
        d.reset();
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

void SordelProcessor::setupEnginesBeforeSmoothers(const ParamValues& p, const BlockContext& ctx)
{
    // The speed and pitch targets are computed once per block and given to all three pitch stages,
    // so they work from the same values.
    const auto targets = computeSpeedPitchTargets(p);
    samplerPitchEngine.setup(p, ctx, targets, lastSpeedGlideMs);
    modernPitchShifter.setup(p, targets, lastPitchGlideMs);
    pitchCharacter.setup(p, targets);
}
void SordelProcessor::setupEnginesAfterSmoothers(const ParamValues& p, const BlockContext& ctx)
{
    drift.setup(p);
    stereoWidener.setup(p);
    // The jitter side-chain follows the gate's openings as the previous block left them.
    jitterEngine.setup(p, gateProcessor.openness[0], gateProcessor.openness[1]);
    noiseEngine.setup(p);
    filterEngine.setBlock(p);
    // Both channels' crushers take the same bit mode each block.
    for (auto& b : bitCrushers)
        b.setMode(p[Param::bitMode]);
    toneEngine.setBlock(p);
    gateProcessor.setup(p, ctx);
}

// Both pitch engines step their ratio once per call so they stay in step; only the sampler's ratio
// is handed back, and the modern shifter's result is dropped.
float SordelProcessor::nextSpeedRatio()
{
    const float ratio = samplerPitchEngine.nextRatio();
    modernPitchShifter.nextRatio();
    return ratio;
}
// Runs once per chunk: the bit-depth smoother is advanced by the whole chunk length, so crush bits
// change per chunk rather than per sample. The channel filters' cutoffs also take in the drift's
// current tone swing.
void SordelProcessor::runControlRate(const ParamValues&, SampleFrame& frame, int chunkLength)
{
    smoothedBitDepth.skip(chunkLength);
    applyCrushBits(bitCrushers, lastCrushBits, smoothedBitDepth.getCurrentValue());
    updateAntiImageCutoff(antiImageFilters, lastAntiImageCutoff, frame.effectiveRate, currentSampleRate);
    const float swing = drift.toneSwing();
    for (auto& f : channelFilters)
        f.updateCutoffs(frame.lpf, frame.tone, swing, frame.hpf);
}

void SordelProcessor::advanceSampleState(const ParamValues&, SampleFrame&)
{
    drift.advance();
    filterEngine.stepControls();
}

// Every stage's output is sanitised, and each non-finite sample it replaces is counted in
// nonFiniteCount. The gate keys are taken at set points: the input after its first sanitise, and
// the post-Sordel key after anti-imaging but before any noise is added.
float SordelProcessor::runWetStages(const ParamValues&, SampleFrame& frame, int channel, float x)
{
    const auto ch = static_cast<std::size_t>(channel);
    auto& faults = nonFiniteCount;
    x = dsp::sanitise(x, faults);
    frame.inputKey[channel] = x;
    if (filterEngine.runsAt(FilterSlot::beforeSordel))
        x = filterEngine.processStage(channel, x, faults);
    x = dsp::sanitise(driveCrunch.process(x), faults);
    x = dsp::sanitise(samplerPitchEngine.processSample(channel, x), faults);
    x = dsp::sanitise(modernPitchShifter.processSample(channel, x), faults);
    x = dsp::sanitise(pitchCharacter.processSample(channel, x), faults);

    x = dsp::sanitise(jitterEngine.processSample(channel, x), faults);
    x = dsp::sanitise(rateReducers[ch].processSample(x, frame.effectiveRate), faults);
    x = dsp::sanitise(bitCrushers[ch].processSample(x), faults);
    x = dsp::sanitise(processAntiImage(antiImageFilters[ch], x), faults);
    frame.postSordelKey[channel] = x;
    // The gate's gain as the previous sample left it shapes the noise while its side-chain is on.
    const auto floor = noiseEngine.floorSample(channel, frame.noise, frame.activityGain, gateProcessor.channelGain[ch],
                                               frame.gateNoiseSidechain);
    frame.noiseKey[channel] = floor.detector;
    // The noise is added ahead of the channel filters, so they shape it along with the signal.
    x = dsp::sanitise(channelFilters[ch].process(x + floor.noise), faults);
    x = dsp::sanitise(drift.process(channel, dcBlockers[ch].process(x)), faults);
    // A sample of 3.5 leaving the drift comes out as 2.0, and -3.5 as -2.0.
    x = dsp::clampf(x, -kDriftStageLimit, kDriftStageLimit);
    frame.driftOffset[channel] = drift.getDelayOffset(channel);

    if (filterEngine.runsAt(FilterSlot::afterDrift))
        x = filterEngine.processStage(channel, x, faults);
    x = dsp::sanitise(toneEngine.processSample(channel, x), faults);
    if (filterEngine.runsAt(FilterSlot::afterTone))
        x = filterEngine.processStage(channel, x, faults);
    return x;
}

// The post-tone and post-filter keys hold the same wet value, because every filter slot has
// already run in runWetStages. A mono block runs the gate's one-channel frame.
void SordelProcessor::runPostStages(const ParamValues&, SampleFrame& frame, int nCh, float (&wet)[2])
{
    GateProcessor::Keys keys[2];
    for (int c = 0; c < 2; ++c)
    {
        keys[c].input = frame.inputKey[c];
        keys[c].postSordel = frame.postSordelKey[c];
        keys[c].postTone = wet[c];
        keys[c].postFilter = wet[c];
        keys[c].noise = frame.noiseKey[c];
        keys[c].noiseActive = frame.noise > 0.0f;
    }
    if (nCh > 1)
        gateProcessor.processFrame<2>(wet, keys, frame.gateSidechain, frame.gateBlend);
    else
        gateProcessor.processFrame<1>(wet, keys, frame.gateSidechain, frame.gateBlend);
}

// Each relaxed store is atomic on its own, so a reader may see a level and a threshold from
// different blocks.
void SordelProcessor::publishGateDisplay()
{
    gateDisplayLevelDb.store(gateProcessor.displayLevel(), std::memory_order_relaxed);
    gateDisplayThresholdDb.store(gateProcessor.displayThreshold(), std::memory_order_relaxed);
    gateDisplayGain.store(gateProcessor.displayGain(), std::memory_order_relaxed);
}

// The widener works on the whole block once the per-sample stages have finished.
void SordelProcessor::runBlockEndEngines(juce::AudioBuffer<float>& buffer, int, int) { stereoWidener.process(buffer); }

TailSources SordelProcessor::blockTailSources(const ParamValues& p) const
{
    constexpr float kUnityRatio = 0.9999f;
    TailSources tails;
    tails.echo = GateDelayLine::producesTail(p);
    // Any ratio below 0.9999 reports a varispeed lag: 0.5 does, and 0.99995 counts as unity.
    tails.varispeedLag = samplerPitchEngine.currentRatio() < kUnityRatio;
    tails.stutter = p.on(Param::stutterEnable);
    return tails;
}
