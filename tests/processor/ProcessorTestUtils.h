#pragma once

#include "processor/PluginProcessor.h"

#include <memory>

namespace testutil
{
inline std::unique_ptr<SordelProcessor> makeProcessor() { return std::make_unique<SordelProcessor>(); }

// Sets a parameter to a value in its own units, notifying like a host would.
inline void setParam(SordelProcessor& p, const juce::String& id, float value)
{
    auto* param = p.parameters.getParameter(id);
    param->setValueNotifyingHost(param->convertTo0to1(value));
}

inline float raw(const SordelProcessor& p, const juce::String& id)
{
    return p.parameters.getRawParameterValue(id)->load();
}
} // namespace testutil
