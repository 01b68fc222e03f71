// The host's state blob as the processor meets it: any bytes. The processor (made once, prepared at 48 kHz with
// 512-sample blocks) loads it, reads the interface settings as the editor does, processes one block of stereo
// noise, saves its state and loads what it saved; every parameter must hold a finite value, the block must stay finite and the saved state must survive its own round
// trip. Each input starts from the
// default state with the chain reset, so that no input's outcome depends on the one before.

#include "FuzzSupport.h"

#include "processor/PluginProcessor.h"

#include <juce_events/juce_events.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <limits>

namespace
{
constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;

struct Rig
{
    Rig()
    {
        processor.setPlayConfigDetails(2, 2, kSampleRate, kBlockSize);
        processor.prepareToPlay(kSampleRate, kBlockSize);
        processor.getStateInformation(defaultState);
    }

    // Before the processor: its vault looks into the Music folder as it is made.
    const juce::File home = fuzzsupport::temporaryHome();
    const juce::ScopedJuceInitialiser_GUI juce;
    SordelProcessor processor;
    juce::MemoryBlock defaultState;
    juce::AudioBuffer<float> block{2, kBlockSize};
    juce::MidiBuffer midi;
};

Rig& rig()
{
    static Rig r;
    return r;
}

// A saved state's XML text, one element a line (for the report of a difference).
juce::String stateText(const juce::MemoryBlock& state)
{
    const auto xml = juce::AudioProcessor::getXmlFromBinary(state.getData(), static_cast<int>(state.getSize()));
    return xml != nullptr ? xml->toString() : juce::String("(not XML)");
}

void load(SordelProcessor& p, const juce::MemoryBlock& state)
{
    p.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    rig();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        return -1;
    auto& r = rig();
    auto& p = r.processor;
    load(p, r.defaultState);
    p.reset();

    p.setStateInformation(data, static_cast<int>(size));
    for (const auto* value : p.rawParams)
        fuzzsupport::require(std::isfinite(value->load()), "every parameter holds a finite value");
    // The settings the editor and the vault strip read from the state's root, as they read them.
    fuzzsupport::require(std::isfinite(p.interfaceSettings().guiScale), "the saved interface scale is finite");
    juce::Random noise(1);
    for (int c = 0; c < r.block.getNumChannels(); ++c)
        for (int k = 0; k < kBlockSize; ++k)
            r.block.setSample(c, k, noise.nextFloat() * 2.0f - 1.0f);
    p.processBlock(r.block, r.midi);
    for (int c = 0; c < r.block.getNumChannels(); ++c)
        for (int k = 0; k < kBlockSize; ++k)
            fuzzsupport::require(std::isfinite(r.block.getSample(c, k)), "the processed block is finite");

    juce::MemoryBlock saved, savedAgain;
    p.getStateInformation(saved);
    load(p, saved);
    p.getStateInformation(savedAgain);
    if (saved != savedAgain)
        std::fprintf(stderr, "saved:\n%s\nsaved again:\n%s\n", stateText(saved).toRawUTF8(),
                     stateText(savedAgain).toRawUTF8());
    fuzzsupport::require(saved == savedAgain, "a saved state loads back as itself");
    return 0;
}
