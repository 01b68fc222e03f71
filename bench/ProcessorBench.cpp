// Cost of SordelProcessor::processBlock, in process, for the default state, every factory preset and a busy
// setting of each stage, at two rates and two block sizes. The counter "realtime" is the real-time factor
// (seconds of audio processed per second of CPU time), "ms_per_s" its inverse in ms of CPU per second of audio.
// Instructions per frame are counted by callgrind instead (bench/compare.sh, run by `make bench`).

#include "host/DemoSignal.h"
#include "processor/PluginProcessor.h"
#include "processor/StageSettings.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
// Registers and runs one processBlock benchmark for every rate and block size below, over each
// program from kDefaultState up and each stage setting on top of the default state. Each benchmark
// builds its own processor, prepares it, then feeds it the demo signal one block per iteration,
// looping through the signal. After the loop it derives its counters from the iteration count and
// from the process CPU time.
constexpr double kRates[] = {44100.0, 48000.0, 96000.0, 192000.0};
constexpr int kBlockSizes[] = {64, 512};
constexpr double kInputSeconds = 4.0;
constexpr double kInputTempo = 120.0;

using testutil::kDefaultState;
using testutil::StageSetting;

void processBlockBenchmark(benchmark::State& state, double rate, int blockSize, int program,
                           const StageSetting* setting)
{
    auto processor = std::make_unique<SordelProcessor>();
    testutil::selectState(*processor, program);
    if (setting != nullptr)
        testutil::applyStageSetting(*processor, *setting);
    processor->prepareToPlay(rate, blockSize);

    const auto input = sordelhost::makeDemoSignal(rate, kInputSeconds, kInputTempo);
    // The input used is trimmed to whole blocks so that a copy never reads past its end: with
    // 176400 samples and 512-sample blocks, 176400 % 512 = 272, so 176128 samples (344 blocks) are
    // used before position wraps to 0.
    const int inputLength = input.getNumSamples() - input.getNumSamples() % blockSize;
    juce::AudioBuffer<float> block(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    // std::clock counts process CPU time from here to after the loop, so ms_per_s excludes the
    // setup above.
    const std::clock_t cpuStart = std::clock();
    for (auto _ : state)
    {
        for (int ch = 0; ch < 2; ++ch)
            block.copyFrom(ch, 0, input, ch, position, blockSize);
        processor->processBlock(block, midi);
        benchmark::DoNotOptimize(block.getReadPointer(0));
        position = (position + blockSize) % inputLength;
    }
    // Seconds of audio processed; kIsRate divides this by the benchmark's elapsed time, giving
    // audio seconds per second.
    const auto seconds = static_cast<double>(state.iterations()) * blockSize / rate;
    state.counters["realtime"] = benchmark::Counter(seconds, benchmark::Counter::kIsRate);
    const double cpuSeconds = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    // With no iterations there is no audio to divide by, so the counter is 0.
    state.counters["ms_per_s"] = seconds > 0.0 ? 1000.0 * cpuSeconds / seconds : 0.0;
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
                // The default state gets the name "default"; every other program is labelled with
                // its program name.
                const auto label =
                    program == kDefaultState ? std::string("default") : names.getProgramName(program).toStdString();
                const auto name = "processBlock/" + std::to_string(static_cast<int>(rate)) + "Hz/" +
                                  std::to_string(blockSize) + "/" + label;
                benchmark::RegisterBenchmark(name.c_str(), processBlockBenchmark, rate, blockSize, program, nullptr);
            }
    // The stage settings are applied over the default state, one benchmark per setting at each
    // rate and block size.
    for (const double rate : kRates)
        for (const int blockSize : kBlockSizes)
            for (const auto& setting : testutil::stageSettings())
            {
                const auto name = "processBlock/" + std::to_string(static_cast<int>(rate)) + "Hz/" +
                                  std::to_string(blockSize) + "/stage:" + setting.label;
                benchmark::RegisterBenchmark(name.c_str(), processBlockBenchmark, rate, blockSize, kDefaultState,
                                             &setting);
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
