// Renders one benchmarked state through the processor (48 kHz, 512-sample blocks, one second of the demo signal)
// so that callgrind can count the instructions spent in SordelProcessor::processBlock; bench/compare.sh runs it
// under callgrind for every state and divides by the frames rendered. The command line is StateRender.h's.

#include "StateRender.h"
#include "processor/PluginProcessor.h"
#include "processor/StageSettings.h"

#include <juce_events/juce_events.h>

#include <string>
#include <vector>

namespace
{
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

int render(const BenchState& benchState, staterender::Digest* digest)
{
    SordelProcessor processor;
    testutil::selectState(processor, benchState.program);
    if (benchState.setting != nullptr)
        testutil::applyStageSetting(processor, *benchState.setting);
    processor.prepareToPlay(staterender::kRate, staterender::kBlockSize);
    juce::MidiBuffer midi;
    const int frames =
        staterender::renderDemo([&](juce::AudioBuffer<float>& block) { processor.processBlock(block, midi); }, digest);
    processor.releaseResources();
    return frames;
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    const auto states = benchStates();
    std::vector<std::string> names;
    for (const auto& state : states)
        names.push_back(state.name);
    return staterender::runCommand(argc, argv, names,
                                   [&](std::size_t index, staterender::Digest* digest)
                                   { return render(states[index], digest); });
}
