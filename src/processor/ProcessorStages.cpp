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
    drift.prepare(sampleRate);
    stereoWidener.prepare(sampleRate);
    jitterEngine.prepare(sampleRate);
    noiseEngine.prepare(sampleRate);
    const int driftBase = static_cast<int>(std::roundf(static_cast<float>(0.005 * sampleRate)));
    stageDelayLine.setSize(
        2, std::max(1, latencyForSampleRate(sampleRate) - driftBase - jitterEngine.latencySamples()));
    stageDelayLine.clear();
    stageDelayPos = 0;
}

void SordelProcessor::prepareChannelStages(double sampleRate, int blockSize)
{
    prepareAntiImageFilters(antiImageFilters, sampleRate, blockSize);
    lastAntiImageCutoff = -1.0f;
    lastCrushBits = -1;
    for (int c = 0; c < 2; ++c)
    {
        rateReducers[static_cast<std::size_t>(c)].prepare(sampleRate);
        channelFilters[static_cast<std::size_t>(c)].prepare(sampleRate);
        dcBlockers[static_cast<std::size_t>(c)].prepare(sampleRate);
    }
}

int SordelProcessor::driftExtraDelaySamples(double) const { return drift.getMaxDelayOffsetSamples(); }

void SordelProcessor::resetEngines()
{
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
    stageDelayLine.clear();
    stageDelayPos = 0;
}

void SordelProcessor::setupEnginesBeforeSmoothers(const ParamValues&, const BlockContext&) {}
void SordelProcessor::setupEnginesAfterSmoothers(const ParamValues& p, const BlockContext&)
{
    drift.setup(p);
    stereoWidener.setup(p);
    jitterEngine.setup(p, 1.0f, 1.0f);
    noiseEngine.setup(p);
    for (auto& b : bitCrushers)
        b.setMode(p[Param::bitMode]);
}

float SordelProcessor::nextSpeedRatio() { return 1.0f; }
void SordelProcessor::setupTempoEngines(const ParamValues&, const BlockContext&) {}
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
    if (++stageDelayPos >= stageDelayLine.getNumSamples())
        stageDelayPos = 0;
}

float SordelProcessor::runWetStages(const ParamValues&, SampleFrame& frame, int channel, float x)
{
    const auto ch = static_cast<std::size_t>(channel);
    auto& faults = nonFiniteCount;
    x = dsp::sanitise(x, faults);
    x = dsp::sanitise(frame.drive.process(x), faults);

    float* ring = stageDelayLine.getWritePointer(channel);
    const float delayed = ring[stageDelayPos];
    ring[stageDelayPos] = x;
    x = delayed;

    x = dsp::sanitise(jitterEngine.processSample(channel, x), faults);
    x = dsp::sanitise(rateReducers[ch].processSample(x, frame.effectiveRate), faults);
    x = dsp::sanitise(bitCrushers[ch].processSample(x), faults);
    x = dsp::sanitise(processAntiImage(antiImageFilters[ch], x), faults);
    const auto floor = noiseEngine.floorSample(channel, frame.noise, frame.activityGain, 1.0f,
                                               gateNoiseSidechainRamp.getCurrentValue());
    frame.noiseKey[channel] = floor.detector;
    x = dsp::sanitise(channelFilters[ch].process(x + floor.noise), faults);
    x = dsp::sanitise(drift.process(channel, dcBlockers[ch].process(x)), faults);
    x = dsp::clampf(x, -kDriftStageLimit, kDriftStageLimit);
    frame.driftOffset[channel] = drift.getDelayOffset(channel);
    return x;
}

float SordelProcessor::runPostStages(const ParamValues&, SampleFrame&, int, float wet, float) { return wet; }

void SordelProcessor::publishGateDisplay() {}

void SordelProcessor::runBlockEndEngines(juce::AudioBuffer<float>& buffer, int, int)
{
    stereoWidener.process(buffer);
}

TailSources SordelProcessor::blockTailSources(const ParamValues&) const { return {}; }
