#pragma once

// The benchmarked states (the default, each factory preset, each busy stage setting) as the raw values the chain
// reads, made from the parameter table without the framework's parameter objects: each value is stored as the
// framework stores it (snapped to its step through the normalised form and back). A processor test checks them
// against the values the processor holds in each state; the chain's own renderer renders them, with the host
// the benchmarks' processor is.

#include "StageSettingTable.h"
#include "dsp/SordelChain.h"
#include "params/ParamTable.h"
#include "params/Presets.h"

#include <juce_core/juce_core.h>

#include <cstring>
#include <string>
#include <vector>

namespace testutil
{
struct PlainState
{
    std::string name;
    ParamValues values;
};

// The chain's questions answered as by the benchmarks' processor: no play head, nothing to play in.
class QuietHost final : public ChainHost
{
public:
    void feedInput(juce::AudioBuffer<float>&, int, int) override {}
    bool noiseFloorActive() override { return true; }
    float hostTempo() override { return 0.0f; }
};

// The framework's range of a continuous parameter, and its steps to and from the normalised form.
inline juce::NormalisableRange<float> continuousRange(const ParamSpec& spec)
{
    return {spec.min, spec.max, spec.step, spec.skew};
}
inline float toNormalised(const juce::NormalisableRange<float>& range, float value)
{
    return range.convertTo0to1(range.snapToLegalValue(value));
}
inline float fromNormalised(const juce::NormalisableRange<float>& range, float normalised)
{
    return range.snapToLegalValue(range.convertFrom0to1(juce::jlimit(0.0f, 1.0f, normalised)));
}

// The raw value a parameter holds after it is set to value in its own units: the parameter keeps the value of
// the normalised form it is sent, and the tree reads that back through the normalised form.
inline float storedValue(const ParamSpec& spec, float value)
{
    switch (spec.kind)
    {
    case ParamKind::onOff:
        return value >= 0.5f ? 1.0f : 0.0f;
    case ParamKind::choice:
        return static_cast<float>(juce::roundToInt(juce::jlimit(0.0f, spec.max, value)));
    case ParamKind::continuous:
        break;
    }
    const auto range = continuousRange(spec);
    const float kept = fromNormalised(range, toNormalised(range, value));
    return fromNormalised(range, toNormalised(range, kept));
}

// Before anything sets them, the parameters hold their defaults as the table gives them.
inline ParamValues defaultPlainValues()
{
    ParamValues values;
    for (int k = 0; k < kNumParams; ++k)
        values.v[static_cast<std::size_t>(k)] = parameterTable()[static_cast<std::size_t>(k)].defaultValue;
    return values;
}

inline void setPlainValue(ParamValues& values, Param param, float value)
{
    values[param] = storedValue(paramSpec(param), value);
}

// Every benchmarked state, in the order the benchmarks list them.
inline std::vector<PlainState> plainBenchStates()
{
    std::vector<PlainState> states{{"default", defaultPlainValues()}};
    for (const auto& preset : makeFactoryPresets())
    {
        PlainState state{preset.name, defaultPlainValues()};
        for (auto& c : state.name)
            c = c == ' ' ? '_' : c;
        for (const auto& setting : preset.settings)
            setPlainValue(state.values, setting.param, setting.value);
        states.push_back(state);
    }
    for (const auto& setting : stageSettings())
    {
        PlainState state{std::string("stage:") + setting.label, defaultPlainValues()};
        for (const auto& [id, value] : setting.values)
            for (int k = 0; k < kNumParams; ++k)
                if (std::strcmp(parameterTable()[static_cast<std::size_t>(k)].id, id) == 0)
                    setPlainValue(state.values, static_cast<Param>(k), value);
        states.push_back(state);
    }
    return states;
}
} // namespace testutil
