#include "processor/PluginProcessor.h"

#include "editor/PluginEditor.h"
#include "params/Presets.h"

namespace
{
constexpr double kTailSeconds = 8.0;

// Four lowercase hex digits at random: the tag in this instance's capture file names that tells its takes from
// those of other instances written in the same second.
juce::String makeInstanceTag()
{
    constexpr int kTagValues = 0x10000;
    juce::Random random;
    random.setSeedRandomly();
    return juce::String::toHexString(random.nextInt(kTagValues)).paddedLeft('0', 4);
}

bool isOnMessageThread()
{
    const auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

SordelProcessor::SordelProcessor()
    : juce::AudioProcessor(BusesProperties()
                               .withInput("Input", juce::AudioChannelSet::stereo(), true)
                               .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
      parameters(*this, nullptr, "PARAMETERS", createParameterLayout()), vaultInstanceTag(makeInstanceTag())
{
    presets = makeFactoryPresets();
    presetParams = parametersSetByPresets(presets);
    for (int k = 0; k < kNumParams; ++k)
        rawParams[static_cast<std::size_t>(k)] = parameters.getRawParameterValue(parameterTable()[k].id);
}

SordelProcessor::~SordelProcessor()
{
    stopTimer();
    vaultOwner.shutdown(); // a take waiting or a capture running is written before its samples go
    stopTimer();           // a recovery look that ended meanwhile may have asked the timer to follow it
}

juce::AudioProcessorValueTreeState::ParameterLayout SordelProcessor::createParameterLayout()
{
    return buildParameterLayout();
}

const juce::String SordelProcessor::getName() const { return "Vantrel Sordel"; }
double SordelProcessor::getTailLengthSeconds() const { return kTailSeconds; }
bool SordelProcessor::acceptsMidi() const { return false; }
bool SordelProcessor::producesMidi() const { return false; }
bool SordelProcessor::hasEditor() const { return true; }
juce::AudioProcessorEditor* SordelProcessor::createEditor() { return new SordelEditor(*this); }

bool SordelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo() &&
           layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

int SordelProcessor::getNumPrograms() { return static_cast<int>(presets.size()); }
int SordelProcessor::getCurrentProgram() { return currentProgram; }

void SordelProcessor::setCurrentProgram(int index)
{
    const int n = static_cast<int>(presets.size());
    const int program = index < 0 ? 0 : std::min(index, std::max(n, 1) - 1);
    if (program == currentProgram)
        ignoreNextProgramChange.store(false);
    else if (ignoreNextProgramChange.exchange(false))
        currentProgram = program;
    else
    {
        currentProgram = program;
        applyPreset(program);
    }
    // An LV2 host learns only the values the plug-in reports, so a program change reports all of them.
    announceParametersToLv2Host();
}

const juce::String SordelProcessor::getProgramName(int index)
{
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return {};
    return presets[static_cast<std::size_t>(index)].name;
}

void SordelProcessor::changeProgramName(int, const juce::String&) {}

void SordelProcessor::applyPreset(int index)
{
    if (index < 0 || index >= static_cast<int>(presets.size()))
        return;
    for (const auto& setting : presets[static_cast<std::size_t>(index)].settings)
    {
        auto* param = parameters.getParameter(paramId(setting.param));
        if (param == nullptr)
            continue;
        param->beginChangeGesture();
        param->setValueNotifyingHost(
            paramSpec(setting.param).kind == ParamKind::onOff ? setting.value : param->convertTo0to1(setting.value));
        param->endChangeGesture();
    }

    // Off the message thread JUCE's VST3 wrapper hands these changes to the host only with the next block.
    if (!isOnMessageThread())
        presetNoticesQueued.store(true);
}

// Sends each parameter's current value to its listeners, the format wrapper among them, without changing it.
void SordelProcessor::announceParameters(bool presetParametersOnly)
{
    // The processor lists the parameters in layout order; no lookup by id, as this may run on the audio thread.
    const auto& list = getParameters();
    const auto announce = [&list](Param id)
    {
        if (auto* param = list[static_cast<int>(id)])
            param->sendValueChangedMessageToListeners(param->getValue());
    };
    if (presetParametersOnly)
    {
        for (const auto id : presetParams)
            announce(id);
        return;
    }
    for (int k = 0; k < kNumParams; ++k)
        announce(static_cast<Param>(k));
}

// JUCE's LV2 client reports a value to the host only when it hears of a change, so a host that has just created
// the plug-in, restored its state or changed its program would show stale values. Other formats keep the host's
// view themselves, and there a notification would count as an edit. The next blocks repeat the report.
void SordelProcessor::announceParametersToLv2Host()
{
    if (wrapperType != wrapperType_LV2)
        return;
    announceParameters(false);
    lv2ReportBlocksLeft.store(kLv2ReportBlocks);
}

// Called after a state load. A preset applied off the message thread before it left its values queued in JUCE's
// VST3 wrapper, which would hand them to the host after the state (the wrapper ignores notifications made during a
// state load) and the host would set them again: the saved edits would be lost. The next block announces the
// restored values, which replace the queued ones before the wrapper delivers them.
void SordelProcessor::noteStateLoadedForHost()
{
    if (presetNoticesQueued.exchange(false) && wrapperType == wrapperType_VST3)
        announceAfterStateLoad.store(true);
    announceParametersToLv2Host();
}

void SordelProcessor::deliverPendingHostNotices()
{
    presetNoticesQueued.store(false); // the wrapper delivers whatever it holds after this block
    if (announceAfterStateLoad.exchange(false))
        announceParameters(true);
    if (lv2ReportBlocksLeft.load() > 0)
    {
        lv2ReportBlocksLeft.fetch_sub(1);
        announceParameters(false);
    }
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter() { return new SordelProcessor(); }
