#pragma once

// The one way the engine tests look inside an engine: for each engine they inspect, a narrow view of the
// state no output of the engine shows directly.

#include "dsp/FilterEngine.h"
#include "dsp/ToneEngine.h"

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
