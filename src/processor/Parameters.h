#pragma once

// The parameter model on the framework side: the parameter types and the tree's layout, made from the plain table
// of params/ParamTable.h. The engines need only params/ParamIds.h.
//
// A host's NaN (through a VST3 edit or a block's parameter changes, an LV2 patch message or a direct call) leaves
// every parameter at the value it had: NaN passes JUCE's range clamps unchanged, and a continuous parameter would
// store it (and a state would save it as "nan"), a choice would read some index. The continuous and choice types
// convert a NaN to the value they hold, so that NaN is never stored; the on/off type stores what the framework
// gives it and then puts back what it held.

#include "params/ParamTable.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>

// A continuous parameter whose conversions give its own value for a NaN.
class KeptOnNanFloat : public juce::AudioParameterFloat
{
public:
    KeptOnNanFloat(const juce::ParameterID& id, const juce::String& name, const juce::NormalisableRange<float>& range,
                   float defaultValue);
    ~KeptOnNanFloat() override = default;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return keptRange; }
    // A host's text as the number it begins with (as JUCE reads it: "12 dB" is 12, text that is no number 0), read
    // by a reader that takes any length of digits and exponent (JUCE's own overflows an int on a long exponent).
    float getValueForText(const juce::String& text) const override;

private:
    juce::NormalisableRange<float> keptRange;
};

// A choice parameter whose conversions give its own index for a NaN.
class KeptOnNanChoice : public juce::AudioParameterChoice
{
public:
    KeptOnNanChoice(const juce::ParameterID& id, const juce::String& name, const juce::StringArray& labels,
                    int defaultIndex);
    ~KeptOnNanChoice() override = default;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return keptRange; }

private:
    juce::NormalisableRange<float> keptRange;
};

// The on/off parameter type: holds exactly 0 or 1 whatever normalised value a host stores (0.5 and above is on),
// and a NaN keeps the state it had.
class QuantisedBool : public juce::AudioParameterBool
{
public:
    QuantisedBool(const juce::ParameterID& id, const juce::String& name, bool defaultValue);
    ~QuantisedBool() override = default;
    const juce::NormalisableRange<float>& getNormalisableRange() const override { return keptRange; }
    // JUCE's own text ("On", "Off"), with a NaN read as the state held.
    juce::String getText(float normalisedValue, int maximumLength) const override;
    // "on", "yes", "true" and "off", "no", "false" in any case, else on when the number the text begins with has a
    // whole part other than 0 (as JUCE reads it, without its int overflowing on a long run of digits).
    float getValueForText(const juce::String& text) const override;

protected:
    void valueChanged(bool newValue) override;

private:
    std::atomic<bool> heldOn;
    juce::NormalisableRange<float> keptRange;
};

juce::AudioProcessorValueTreeState::ParameterLayout buildParameterLayout();
