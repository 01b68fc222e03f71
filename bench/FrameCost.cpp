// Renders one benchmarked state (48 kHz, 512-sample blocks, one second of the demo signal) so that
// callgrind can count the instructions spent in SordelProcessor::processBlock; bench/compare.sh runs it
// under callgrind for every state and divides by the frames rendered.
//   sordel_frame_cost --list        prints the state names
//   sordel_frame_cost NAME          renders that state and prints the number of frames rendered
//   sordel_frame_cost NAME --digest also prints a digest of the output's bits (an exact change keeps it)

#include "host/DemoSignal.h"
#include "processor/PluginProcessor.h"
#include "processor/StageSettings.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <string>

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kBlocks = 94; // about one second
constexpr double kInputTempo = 120.0;

struct BenchState
{
    std::string name;
    int program = testutil::kDefaultState;
    const testutil::StageSetting* setting = nullptr;
};

std::vector<BenchState> benchStates()
{
    std::vector<BenchState> states{{"default"}};
    SordelProcessor names;
    for (int program = 0; program < names.getNumPrograms(); ++program)
        states.push_back({names.getProgramName(program).replaceCharacter(' ', '_').toStdString(), program, nullptr});
    for (const auto& setting : testutil::stageSettings())
        states.push_back({std::string("stage:") + setting.label, testutil::kDefaultState, &setting});
    return states;
}

// FNV-1a over the bits of every output sample.
struct Digest
{
    std::uint64_t value = 14695981039346656037ull;
    void add(const juce::AudioBuffer<float>& block)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
            for (int i = 0; i < block.getNumSamples(); ++i)
            {
                std::uint32_t bits;
                const float x = block.getSample(ch, i);
                std::memcpy(&bits, &x, sizeof bits);
                value = (value ^ bits) * 1099511628211ull;
            }
    }
};

int render(const BenchState& benchState, Digest* digest)
{
    SordelProcessor processor;
    testutil::selectState(processor, benchState.program);
    if (benchState.setting != nullptr)
        testutil::applyStageSetting(processor, *benchState.setting);
    processor.prepareToPlay(kRate, kBlockSize);
    const auto input = sordelhost::makeDemoSignal(kRate, kBlocks * kBlockSize / kRate + 0.1, kInputTempo);
    juce::AudioBuffer<float> block(2, kBlockSize);
    juce::MidiBuffer midi;
    for (int b = 0; b < kBlocks; ++b)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, b * kBlockSize, kBlockSize);
        processor.processBlock(block, midi);
        if (digest != nullptr)
            digest->add(block);
    }
    processor.releaseResources();
    return kBlocks * kBlockSize;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const std::string arg = argc > 1 ? argv[1] : "--list";
    for (const auto& benchState : benchStates())
    {
        if (arg == "--list")
            std::cout << benchState.name << "\n";
        else if (arg == benchState.name)
        {
            Digest digest;
            const bool wantDigest = argc > 2 && std::string(argv[2]) == "--digest";
            std::cout << render(benchState, wantDigest ? &digest : nullptr);
            if (wantDigest)
                std::cout << " " << std::hex << std::setw(16) << std::setfill('0') << digest.value;
            std::cout << "\n";
            return 0;
        }
    }
    if (arg == "--list")
        return 0;
    std::cerr << "unknown state: " << arg << "\n";
    return 1;
}
