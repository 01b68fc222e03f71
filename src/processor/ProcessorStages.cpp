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
    const int driftBase = static_cast<int>(std::roundf(static_cast<float>(0.005 * sampleRate)));
    stageDelayLine.setSize(2, std::max(1, latencyForSampleRate(sampleRate) - driftBase));
    stageDelayLine.clear();
    stageDelayPos = 0;
}

void SordelProcessor::prepareChannelStages(double sampleRate)
{
    for (int c = 0; c < 2; ++c)
    {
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
    stageDelayLine.clear();
    stageDelayPos = 0;
}

void SordelProcessor::setupEnginesBeforeSmoothers(const ParamValues&, const BlockContext&) {}
void SordelProcessor::setupEnginesAfterSmoothers(const ParamValues& p, const BlockContext&)
{
    drift.setup(p);
    stereoWidener.setup(p);
}
void SordelProcessor::setupTempoEngines(const ParamValues&, const BlockContext&) {}
void SordelProcessor::runControlRate(const ParamValues&, SampleFrame& frame, int)
{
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
    float* ring = stageDelayLine.getWritePointer(channel);
    const float delayed = ring[stageDelayPos];
    ring[stageDelayPos] = dsp::sanitise(x, nonFiniteCount);
    const auto ch = static_cast<std::size_t>(channel);
    float y = dsp::sanitise(channelFilters[ch].process(delayed), nonFiniteCount);
    y = dsp::sanitise(drift.process(channel, dcBlockers[ch].process(y)), nonFiniteCount);
    y = dsp::clampf(y, -kDriftStageLimit, kDriftStageLimit);
    frame.driftOffset[channel] = drift.getDelayOffset(channel);
    return y;
}

float SordelProcessor::runPostStages(const ParamValues&, SampleFrame&, int, float wet, float) { return wet; }

void SordelProcessor::publishGateDisplay() {}

void SordelProcessor::runBlockEndEngines(juce::AudioBuffer<float>& buffer, int, int)
{
    stereoWidener.process(buffer);
}

TailSources SordelProcessor::blockTailSources(const ParamValues&) const { return {}; }
