#pragma once

#include "processor/PluginProcessor.h"

// The one way tests reach the chain's private state: a narrow, read-mostly view of the members that no
// output of the chain shows directly (recovery streak, gain match, activity ramp).
struct SordelChainTestAccess
{
    SordelChain& chain;

    int consecutiveResets() const { return chain.consecutiveResets; }
    int recoveryMuteSamples() const { return chain.recoveryMuteSamples; }
    float recoveryGain() const { return chain.recoveryGain; }
    float gainMatchTarget() const { return chain.gainMatchTarget; }
    double gainMatchInputPower() const { return chain.gainMatchInputPower; }
    // Writable: tests start the gain away from unity to watch it settle.
    double& gainMatchGain() { return chain.gainMatchGain; }
    float activityRamp() const { return chain.activityRamp.getCurrentValue(); }
};

// The same for the processor: its chain's view, and the host bypass's delay.
struct SordelProcessorTestAccess : SordelChainTestAccess
{
    SordelProcessor& processor;

    explicit SordelProcessorTestAccess(SordelProcessor& p) : SordelChainTestAccess{p.chain}, processor(p) {}

    int bypassDelayLength() const { return processor.bypassDelayLength; }
};

namespace testutil
{
inline SordelProcessorTestAccess internals(SordelProcessor& p) { return SordelProcessorTestAccess{p}; }
} // namespace testutil
