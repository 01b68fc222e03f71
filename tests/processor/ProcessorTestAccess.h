#pragma once

#include "processor/PluginProcessor.h"

// The one way tests reach the chain's private state: a narrow, read-mostly view of the members that no
// output of the processor shows directly (recovery streak, gain match, activity ramp, bypass delay).
struct SordelProcessorTestAccess
{
    SordelProcessor& processor;

    int bypassDelayLength() const { return processor.bypassDelayLength; }
    int consecutiveResets() const { return processor.consecutiveResets; }
    int recoveryMuteSamples() const { return processor.recoveryMuteSamples; }
    float recoveryGain() const { return processor.recoveryGain; }
    float gainMatchTarget() const { return processor.gainMatchTarget; }
    double gainMatchInputPower() const { return processor.gainMatchInputPower; }
    // Writable: tests start the gain away from unity to watch it settle.
    double& gainMatchGain() { return processor.gainMatchGain; }
    float activityRamp() const { return processor.activityRamp.getCurrentValue(); }
};

namespace testutil
{
inline SordelProcessorTestAccess internals(SordelProcessor& p) { return {p}; }
} // namespace testutil
