#include "processor/Parameters.h"

float QuantisedBool::getValue() const
{
    // NaN fails the comparison and so reads as off.
    return get() ? 1.0f : 0.0f;
}

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParamSpec& s)
{
    const juce::ParameterID pid{s.id, s.versionHint};
    switch (s.kind)
    {
    case ParamKind::continuous:
        return std::make_unique<juce::AudioParameterFloat>(
            pid, s.name, juce::NormalisableRange<float>(s.min, s.max, s.step, s.skew), s.defaultValue);
    case ParamKind::choice:
    {
        juce::StringArray labels;
        for (int i = 0; i < s.numLabels; ++i)
            labels.add(s.labels[i]);
        return std::make_unique<juce::AudioParameterChoice>(pid, s.name, labels, static_cast<int>(s.defaultValue));
    }
    case ParamKind::onOff:
        return std::make_unique<QuantisedBool>(pid, s.name, s.defaultValue > 0.5f);
    }
    return nullptr;
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    params.reserve(parameterTable().size());
    for (const auto& spec : parameterTable())
        params.push_back(makeParameter(spec));
    return {params.begin(), params.end()};
}
