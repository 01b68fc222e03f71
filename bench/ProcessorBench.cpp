// Cost of SordelProcessor::processBlock, in process, for the default state and every factory preset at two rates
// and two block sizes. The counter "realtime" is the real-time factor: seconds of audio processed per second of
// CPU time.

#include "host/DemoSignal.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <string>

namespace
{
constexpr double kRates[] = {44100.0, 48000.0};
constexpr int kBlockSizes[] = {64, 512};
constexpr int kDefaultState = -1;
constexpr double kInputSeconds = 4.0;
constexpr double kInputTempo = 120.0;

// Puts a fresh processor into the benchmarked state. A fresh processor's current program is already 0, so
// selecting 0 would apply nothing: program 1 is applied first and then replaced, all of its values included.
void selectState(SordelProcessor& processor, int program)
{
    if (program == kDefaultState)
        return;
    if (program == 0)
        processor.setCurrentProgram(1);
    processor.setCurrentProgram(program);
}

void processBlockBenchmark(benchmark::State& state, double rate, int blockSize, int program)
{
    auto processor = std::make_unique<SordelProcessor>();
    selectState(*processor, program);
    processor->prepareToPlay(rate, blockSize);

    const auto input = sordelhost::makeDemoSignal(rate, kInputSeconds, kInputTempo);
    const int inputLength = input.getNumSamples() - input.getNumSamples() % blockSize;
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, position, blockSize);
        processor->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        position = (position + blockSize) % inputLength;
    }
    const auto seconds = static_cast<double>(state.iterations()) * blockSize / rate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(state.iterations() * blockSize);
    processor->releaseResources();
}

void registerBenchmarks()
{
    SordelProcessor names;
    for (const double rate : kRates)
        for (const int blockSize : kBlockSizes)
            for (int program = kDefaultState; program < names.getNumPrograms(); ++program)
            {
                const auto label =
                    program == kDefaultState ? std::string("default") : names.getProgramName(program).toStdString();
                const auto name = "processBlock/" + std::to_string(static_cast<int>(rate)) + "Hz/" +
                                  std::to_string(blockSize) + "/" + label;
                benchmark::RegisterBenchmark(name.c_str(), processBlockBenchmark, rate, blockSize, program);
            }
}
} // namespace

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    registerBenchmarks();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
