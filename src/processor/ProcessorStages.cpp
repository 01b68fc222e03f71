// The engines in their places of the chain frame.

#include "processor/PluginProcessor.h"
#include "processor/dsp/DspHelpers.h"

#include <cmath>

void SordelProcessor::prepareEngines(double sampleRate, int)
{
    stageDelayLine.setSize(2, std::max(1, latencyForSampleRate(sampleRate)));
    stageDelayLine.clear();
    stageDelayPos = 0;
}

void SordelProcessor::prepareChannelStages(double) {}

int SordelProcessor::driftExtraDelaySamples(double sampleRate) const
{
    return static_cast<int>(std::ceil(0.006 * sampleRate));
}

void SordelProcessor::resetEngines()
{
    stageDelayLine.clear();
    stageDelayPos = 0;
}

void SordelProcessor::setupEnginesBeforeSmoothers(const ParamValues&, const BlockContext&) {}
void SordelProcessor::setupEnginesAfterSmoothers(const ParamValues&, const BlockContext&) {}
void SordelProcessor::setupTempoEngines(const ParamValues&, const BlockContext&) {}
void SordelProcessor::runControlRate(const ParamValues&, SampleFrame&, int) {}

void SordelProcessor::advanceSampleState(const ParamValues&, SampleFrame&)
{
    if (++stageDelayPos >= stageDelayLine.getNumSamples())
        stageDelayPos = 0;
}

float SordelProcessor::runWetStages(const ParamValues&, SampleFrame&, int channel, float x)
{
    float* ring = stageDelayLine.getWritePointer(channel);
    const float delayed = ring[stageDelayPos];
    ring[stageDelayPos] = dsp::sanitise(x, nonFiniteCount);
    return delayed;
}

float SordelProcessor::runPostStages(const ParamValues&, SampleFrame&, int, float wet, float) { return wet; }

void SordelProcessor::publishGateDisplay() {}

void SordelProcessor::runBlockEndEngines(juce::AudioBuffer<float>&, int, int) {}

TailSources SordelProcessor::blockTailSources(const ParamValues&) const { return {}; }
