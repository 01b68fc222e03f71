#pragma once

// The one way the engine tests look inside an engine: for each engine they inspect, a narrow view of the
// state no output of the engine shows directly.

#include "dsp/BitCrusher.h"
#include "dsp/FilterEngine.h"
#include "dsp/GateProcessor.h"
#include "dsp/JitterEngine.h"
#include "dsp/NoiseEngine.h"
#include "dsp/OutputSafety.h"
#include "dsp/ToneEngine.h"

struct BitCrusherTestAccess
{
    const BitCrusher& crusher;

    // The quantiser's steps per unit, 2^(bits - 1) for the bits last set.
    float levels() const { return crusher.levels; }
};

struct FilterEngineTestAccess
{
    const FilterEngine& engine;

    // The cutoff of the last control step, the movement oscillator's swing applied.
    float modulatedCutoff() const { return engine.modulatedCutoff; }
    // The Vintage model's two integrator states of a channel.
    float vintageState(int integrator, int channel) const
    {
        return integrator == 0 ? engine.svfState1[channel] : engine.svfState2[channel];
    }
    // The Ladder model's state of one of its four stages for a channel.
    float ladderState(int stage, int channel) const { return engine.ladderState[stage][channel]; }
};

struct ToneEngineTestAccess
{
    const ToneEngine& engine;

    // The amount the smoother moves to (tone amount and the bright half of the tone control, capped).
    float targetAmount() const { return engine.targetAmount; }
    // A section's last output on a channel, as the last sample left it.
    float sectionOutput(int section, int channel) const { return engine.hist.y[section][channel]; }
};

struct GateDelayLineTestAccess
{
    const GateDelayLine& echo;

    // The frames each channel's ring holds, and a channel's ring.
    int ringLength() const { return echo.ringLength; }
    const std::vector<float>& ring(int channel) const { return channel == 0 ? echo.ringL : echo.ringR; }
    // The left channel's feedback, as the block's setup limited it.
    float feedback() const { return echo.feedback; }
    // Whether a channel has gone idle (its ring cleared, nothing left to repeat).
    bool idle(int channel) const { return echo.idle[static_cast<std::size_t>(channel)]; }
    // A channel's smoothed wet mix and stereo width.
    float mixSmoothed(int channel) const { return echo.mixSmoothed[static_cast<std::size_t>(channel)]; }
    float widthSmoothed(int channel) const { return echo.widthSmoothed[static_cast<std::size_t>(channel)]; }
};

struct GateProcessorTestAccess
{
    const GateProcessor& gate;

    // A channel's state machine, its gain before the curve and its hold countdown.
    int state(int channel) const { return gate.state[static_cast<std::size_t>(channel)]; }
    float gain(int channel) const { return gate.gain[static_cast<std::size_t>(channel)]; }
    int holdCounter(int channel) const { return gate.holdCounter[static_cast<std::size_t>(channel)]; }
    // A channel's peak envelope of the key.
    float envelope(int channel) const { return gate.envelope[static_cast<std::size_t>(channel)]; }
    // The automatic threshold's peak, floor and body levels of a channel.
    float autoPeakDb(int channel) const { return gate.autoPeakDb[static_cast<std::size_t>(channel)]; }
    float autoFloorDb(int channel) const { return gate.autoFloorDb[static_cast<std::size_t>(channel)]; }
    float autoBodyDb(int channel) const { return gate.autoBodyDb[static_cast<std::size_t>(channel)]; }
    // The level the display shows, as the last working step left it.
    float displayLevelDb() const { return gate.displayLevelDb; }
    // The block's range floor (G0) and curve, as setup derived them.
    float floorGain() const { return gate.floorGain; }
    float curve() const { return gate.curve; }
    // The echo the gate runs after itself.
    const GateDelayLine& echo() const { return gate.gateDelayLine; }

    // Tests start a channel in a state, or switch the gate off without a block's setup.
    static void setState(GateProcessor& g, int channel, GateProcessor::State s)
    {
        g.state[static_cast<std::size_t>(channel)] = s;
    }
    static void setEnabled(GateProcessor& g, bool on) { g.enabled = on; }
};

struct OutputSafetyTestAccess
{
    const OutputSafety& safety;

    // A channel's limiter gain and its DC blocker's last output.
    float gain(int channel) const { return safety.gain[channel]; }
    float dcState(int channel) const { return safety.dcY1[channel]; }
    // The runaway detector's envelope (of channel 0) and its count of loud samples over a silent input.
    float envelope() const { return safety.envelope; }
    int runawayCount() const { return safety.runawayCount; }
    // Whether a non-finite sample reached the stage, left as it is.
    bool sawNonFinite() const { return safety.nonFiniteFlag.load(); }
};

struct JitterEngineTestAccess
{
    const JitterEngine& jitter;

    // The frames the ring holds for each channel (the longest delay and its padding).
    int ringLength() const { return jitter.ringLength; }
};

struct NoiseEngineTestAccess
{
    const NoiseEngine& noise;

    // The vinyl crackle's envelope on a channel (a click starts it at its peak).
    float crackleEnvelope(int channel) const { return noise.crackleEnv[static_cast<std::size_t>(channel)]; }
};
