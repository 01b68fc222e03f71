// Writes the state fuzz target's seed states into a folder: the default state and every factory preset's as
// getStateInformation saves them, and one in the format before stateVersion (the entries added since then
// removed, the old noise side-chain switch on). fuzz/make-corpus.py runs it.
//   sordel_fuzz_state_seeds <folder>

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cstdio>

namespace
{
void write(const juce::File& folder, const juce::String& name, const juce::MemoryBlock& state)
{
    fuzzsupport::require(folder.getChildFile(name).replaceWithData(state.getData(), state.getSize()),
                         "the seed can be written");
}

juce::MemoryBlock olderFormat(const juce::MemoryBlock& current)
{
    auto xml = juce::AudioProcessor::getXmlFromBinary(current.getData(), static_cast<int>(current.getSize()));
    fuzzsupport::require(xml != nullptr, "a saved state is XML");
    xml->removeAttribute("stateVersion");
    for (const auto* added :
         {"gateJitterSC", "gateDelayFeedbackR", "gateDelayTimeR", "gateDelayLink", "gateDelayDivisionR", "autoGain"})
        if (auto* entry = xml->getChildByAttribute("id", added))
            xml->removeChildElement(entry, true);
    if (auto* noiseKey = xml->getChildByAttribute("id", "gateNoiseSC"))
        noiseKey->setAttribute("value", 1.0);
    juce::MemoryBlock older;
    juce::AudioProcessor::copyXmlToBinary(*xml, older);
    return older;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    const juce::File folder(juce::File::getCurrentWorkingDirectory().getChildFile(argv[1]));
    fuzzsupport::require(folder.createDirectory().wasOk(), "the seed folder can be made");
    fuzzsupport::temporaryHome();
    const juce::ScopedJuceInitialiser_GUI juce;
    SordelProcessor processor;
    juce::MemoryBlock state;
    processor.getStateInformation(state);
    write(folder, "default.state", state);
    write(folder, "older-format.state", olderFormat(state));
    for (int i = 0; i < processor.getNumPrograms(); ++i)
    {
        processor.setCurrentProgram(i);
        processor.getStateInformation(state);
        write(folder, juce::String::formatted("preset-%02d.state", i), state);
    }
    return 0;
}
