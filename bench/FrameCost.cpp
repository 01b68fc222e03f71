// Renders one benchmarked state (48 kHz, 512-sample blocks, one second of the demo signal) so that
// callgrind can count the instructions spent in SordelProcessor::processBlock; bench/compare.sh runs it
// under callgrind for every state and divides by the frames rendered.
//   sordel_frame_cost --list        prints the state names
//   sordel_frame_cost NAME          renders that state and prints the number of frames rendered

#include "host/DemoSignal.h"
#include "processor/PluginProcessor.h"
#include "processor/StageSettings.h"

#include <juce_events/juce_events.h>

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

int render(const BenchState& benchState)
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
            std::cout << render(benchState) << "\n";
            return 0;
        }
    }
    if (arg == "--list")
        return 0;
    std::cerr << "unknown state: " << arg << "\n";
    return 1;
}
