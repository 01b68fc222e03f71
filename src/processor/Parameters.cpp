#include "processor/Parameters.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace
{
// The range of plain, except that a NaN, normalised or not, converts to the value held() gives; every other value
// converts through plain itself, bit for bit.
juce::NormalisableRange<float> keptOnNan(const juce::NormalisableRange<float>& plain, std::function<float()> held)
{
    juce::NormalisableRange<float> kept{plain.start, plain.end,
                                        [plain, held](float, float, float proportion)
                                        { return std::isnan(proportion) ? held() : plain.convertFrom0to1(proportion); },
                                        [plain, held](float, float, float value)
                                        { return plain.convertTo0to1(std::isnan(value) ? held() : value); },
                                        [plain, held](float, float, float value)
                                        { return std::isnan(value) ? held() : plain.snapToLegalValue(value); }};
    // What readers of the range's fields see (steps, text boxes, the host's step count) stays as it was.
    kept.interval = plain.interval;
    kept.skew = plain.skew;
    kept.symmetricSkew = plain.symmetricSkew;
    return kept;
}

juce::AudioProcessorParameter& asParameter(juce::AudioParameterBool& p) { return p; }

// Whether a number too far from 1 for a double is too large (else it is too small): by the power of ten of its first
// digit that is not 0, from the digits before and after the point and the exponent.
bool beyondADouble(const std::string& number)
{
    std::size_t i = 0;
    long long order = 0;
    bool seen = false; // a digit other than 0
    for (; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])); ++i)
        if (seen || number[i] != '0')
        {
            seen = true;
            ++order;
        }
    if (i < number.size() && number[i] == '.')
        for (++i; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])); ++i)
        {
            if (seen)
                continue;
            if (number[i] != '0')
                seen = true;
            else
                --order;
        }
    long long exponent = 0;
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E'))
    {
        ++i;
        const bool down = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        constexpr long long kFarEnough = 1000000; // any exponent beyond this decides alone
        for (; i < number.size() && std::isdigit(static_cast<unsigned char>(number[i])); ++i)
            exponent = std::min(kFarEnough, exponent * 10 + (number[i] - '0'));
        if (down)
            exponent = -exponent;
    }
    return order + exponent > 0;
}

// The number a text begins with, after white space and an optional sign; 0 when it begins with none. A number too
// large for a float is an infinity of its sign (the range then clamps it), "nan" a NaN (the parameter keeps its
// value).
float leadingNumber(const juce::String& text)
{
    const std::string bytes = text.toStdString();
    auto* p = bytes.data();
    auto* const end = bytes.data() + bytes.size();
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-'))
        negative = *p++ == '-';
    if (p < end && (*p == '+' || *p == '-'))
        return 0.0f; // one sign only
    double value = 0.0;
    const auto read = std::from_chars(p, end, value);
    if (read.ec == std::errc::result_out_of_range)
        value = beyondADouble(std::string(p, read.ptr)) ? std::numeric_limits<double>::infinity() : 0.0;
    else if (read.ec != std::errc())
        value = 0.0;
    if (value > static_cast<double>(std::numeric_limits<float>::max()))
        value = std::numeric_limits<double>::infinity();
    return static_cast<float>(negative ? -value : value);
}
} // namespace

KeptOnNanFloat::KeptOnNanFloat(const juce::ParameterID& id, const juce::String& name,
                               const juce::NormalisableRange<float>& range, float defaultValue)
    : juce::AudioParameterFloat(id, name, range, defaultValue), keptRange(keptOnNan(range, [this] { return get(); }))
{
}

float KeptOnNanFloat::getValueForText(const juce::String& text) const { return convertTo0to1(leadingNumber(text)); }

float QuantisedBool::getValueForText(const juce::String& text) const
{
    static constexpr const char* kOnWords[] = {"on", "yes", "true"};
    static constexpr const char* kOffWords[] = {"off", "no", "false"};
    for (const auto* word : kOnWords)
        if (text.equalsIgnoreCase(word))
            return 1.0f;
    for (const auto* word : kOffWords)
        if (text.equalsIgnoreCase(word))
            return 0.0f;
    return std::abs(leadingNumber(text)) >= 1.0f ? 1.0f : 0.0f; // a NaN is off
}

KeptOnNanChoice::KeptOnNanChoice(const juce::ParameterID& id, const juce::String& name, const juce::StringArray& labels,
                                 int defaultIndex)
    : juce::AudioParameterChoice(id, name, labels, defaultIndex),
      keptRange(keptOnNan(juce::AudioParameterChoice::getNormalisableRange(),
                          [this] { return static_cast<float>(getIndex()); }))
{
}

QuantisedBool::QuantisedBool(const juce::ParameterID& id, const juce::String& name, bool defaultValue)
    : juce::AudioParameterBool(id, name, defaultValue), heldOn(defaultValue),
      keptRange(
          keptOnNan(juce::AudioParameterBool::getNormalisableRange(), [this] { return heldOn.load() ? 1.0f : 0.0f; }))
{
}

juce::String QuantisedBool::getText(float normalisedValue, int) const
{
    const bool on = std::isnan(normalisedValue) ? heldOn.load() : normalisedValue >= 0.5f;
    return on ? TRANS("On") : TRANS("Off");
}

// JUCE's on/off type stores the value it is given as it is and then calls this. A value other than exactly 0 or 1
// is stored again as the state it stands for (through the framework's own setValue, which calls this once more
// with the stored value), NaN as the state held before.
void QuantisedBool::valueChanged(bool)
{
    auto& parameter = asParameter(*this);
    const float stored = parameter.getValue();
    if (stored == 0.0f || stored == 1.0f)
    {
        heldOn.store(stored == 1.0f);
        return;
    }
    const bool on = std::isnan(stored) ? heldOn.load() : stored >= 0.5f;
    parameter.setValue(on ? 1.0f : 0.0f);
}

namespace
{
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const ParamSpec& s)
{
    const juce::ParameterID pid{s.id, s.versionHint};
    switch (s.kind)
    {
    case ParamKind::continuous:
        return std::make_unique<KeptOnNanFloat>(
            pid, s.name, juce::NormalisableRange<float>(s.min, s.max, s.step, s.skew), s.defaultValue);
    case ParamKind::choice:
    {
        juce::StringArray labels;
        for (int i = 0; i < s.numLabels; ++i)
            labels.add(s.labels[i]);
        return std::make_unique<KeptOnNanChoice>(pid, s.name, labels, static_cast<int>(s.defaultValue));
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
