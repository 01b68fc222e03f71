// The control plug-in: a test fixture, not a product (see CMakeLists.txt beside it).
//
// A gain effect that is as plain as JUCE allows while it shows a host what the product shows: 87 automatable
// parameters in an AudioProcessorValueTreeState (80 floats, 4 choices, 3 switches), 15 programs that set every
// parameter, a state blob and an editor (JUCE's generic one). Only "Gain" touches the sound. When a validator
// crashes the host on the product and on this plug-in alike, the fault is in JUCE's hosting, not in the product.

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <cmath>
#include <memory>

namespace
{
constexpr int kFloatParameters = 80;
constexpr int kChoiceParameters = 4;
constexpr int kSwitchParameters = 3;
constexpr int kPrograms = 15;
constexpr int kParameterVersion = 1;
constexpr float kMinGainDb = -60.0f;
constexpr float kMaxGainDb = 12.0f;
// Each program moves every float parameter by this share of its range from the previous program's value.
constexpr float kProgramStep = 0.37f;
const juce::StringArray kChoices{"Off", "Low", "Middle", "High"};
const juce::Identifier kStateType{"SordelControl"};

juce::String floatId(int index) { return "float" + juce::String(index); }
juce::String choiceId(int index) { return "choice" + juce::String(index); }
juce::String switchId(int index) { return "switch" + juce::String(index); }

juce::AudioProcessorValueTreeState::ParameterLayout makeLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    layout.add(std::make_unique<juce::AudioParameterFloat>(juce::ParameterID{"gain", kParameterVersion}, "Gain",
                                                           juce::NormalisableRange<float>{kMinGainDb, kMaxGainDb}, 0.0f,
                                                           juce::AudioParameterFloatAttributes{}.withLabel("dB")));
    for (int i = 1; i < kFloatParameters; ++i)
        layout.add(std::make_unique<juce::AudioParameterFloat>(
            juce::ParameterID{floatId(i), kParameterVersion}, "Control " + juce::String(i),
            juce::NormalisableRange<float>{0.0f, 100.0f}, 50.0f, juce::AudioParameterFloatAttributes{}.withLabel("%")));
    for (int i = 0; i < kChoiceParameters; ++i)
        layout.add(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{choiceId(i), kParameterVersion},
                                                                "Choice " + juce::String(i), kChoices, 0));
    for (int i = 0; i < kSwitchParameters; ++i)
        layout.add(std::make_unique<juce::AudioParameterBool>(juce::ParameterID{switchId(i), kParameterVersion},
                                                              "Switch " + juce::String(i), false));
    return layout;
}

class ControlProcessor final : public juce::AudioProcessor
{
public:
    ControlProcessor()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          state(*this, nullptr, kStateType, makeLayout()), gainDb(state.getRawParameterValue("gain"))
    {
    }

    const juce::String getName() const override { return "Sordel Control"; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override
    {
        const auto out = layouts.getMainOutputChannelSet();
        return (out == juce::AudioChannelSet::mono() || out == juce::AudioChannelSet::stereo()) &&
               layouts.getMainInputChannelSet() == out;
    }

    void prepareToPlay(double, int) override {}
    void releaseResources() override {}

    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        juce::ScopedNoDenormals noDenormals;
        for (int ch = getTotalNumInputChannels(); ch < buffer.getNumChannels(); ++ch)
            buffer.clear(ch, 0, buffer.getNumSamples());
        buffer.applyGain(juce::Decibels::decibelsToGain(gainDb->load()));
    }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override { return new juce::GenericAudioProcessorEditor(*this); }

    int getNumPrograms() override { return kPrograms; }
    int getCurrentProgram() override { return currentProgram; }
    void setCurrentProgram(int index) override
    {
        currentProgram = juce::jlimit(0, kPrograms - 1, index);
        applyProgram(currentProgram);
    }
    const juce::String getProgramName(int index) override { return "Program " + juce::String(index + 1); }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override
    {
        if (const auto xml = state.copyState().createXml())
            copyXmlToBinary(*xml, destData);
    }

    void setStateInformation(const void* data, int sizeInBytes) override
    {
        if (const auto xml = getXmlFromBinary(data, sizeInBytes); xml != nullptr && xml->hasTagName(kStateType))
            state.replaceState(juce::ValueTree::fromXml(*xml));
    }

private:
    // Program p puts parameter i at a fixed, different place of its range: a program change moves every value.
    void applyProgram(int program)
    {
        const auto& parameters = getParameters();
        for (int i = 0; i < parameters.size(); ++i)
        {
            const float place = static_cast<float>(program * (i + 1)) * kProgramStep;
            parameters[i]->setValueNotifyingHost(place - std::floor(place));
        }
    }

    juce::AudioProcessorValueTreeState state;
    std::atomic<float>* gainDb = nullptr;
    int currentProgram = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ControlProcessor)
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new ControlProcessor(); }
