// Writes the seeds that only the product itself can make: a take as the vault writes it (into the takes folder)
// and, into the state folder, the default state and every factory preset's as getStateInformation saves them and
// one in the format before stateVersion (the entries added since then removed, the old noise side-chain switch
// on). fuzz/make-corpus.py runs it.
//   sordel_fuzz_seeds <takes folder> <state folder>

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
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

juce::File seedFolder(const char* path)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile(path);
    fuzzsupport::require(folder.createDirectory().wasOk(), "the seed folder can be made");
    return folder;
}

// A short stereo take (a rising tone on the left, a falling one on the right, faded in and out) as the vault
// writes its captures: 24-bit stereo at 48 kHz.
void writeTake(const juce::File& folder)
{
    constexpr int kFrames = 256;
    juce::AudioBuffer<float> sound(2, kFrames);
    for (int k = 0; k < kFrames; ++k)
    {
        const auto t = static_cast<float>(k);
        sound.setSample(0, k, 0.5f * std::sin(0.001f * t * t));
        sound.setSample(1, k, 0.5f * std::sin(0.3f * t - 0.0005f * t * t));
    }
    const auto wanted = folder.getChildFile("vault-24bit-stereo.wav");
    wanted.deleteFile();
    fuzzsupport::require(VaultStore::writeStereoWav(wanted, sound, 0, kFrames, 48000.0, {32, 32, 1, 2}) == wanted,
                         "the take can be written");
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: %s <takes folder> <state folder>\n", argv[0]);
        return 2;
    }
    const auto takes = seedFolder(argv[1]), folder = seedFolder(argv[2]);
    fuzzsupport::temporaryHome();
    const juce::ScopedJuceInitialiser_GUI juce;
    writeTake(takes);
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
