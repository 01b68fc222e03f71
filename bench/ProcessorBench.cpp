// Cost of SordelProcessor::processBlock, in process, for the default state, every factory preset and a busy
// setting of each stage, at two rates and two block sizes. The counter "realtime" is the real-time factor: seconds of audio processed per second of
// CPU time.

#include "host/DemoSignal.h"
#include "processor/PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr double kRates[] = {44100.0, 48000.0};
constexpr int kBlockSizes[] = {64, 512};
constexpr int kDefaultState = -1;
constexpr double kInputSeconds = 4.0;
constexpr double kInputTempo = 120.0;

// Stage settings benchmarked on top of the defaults, so that each engine's busy path is measured.
struct StageSetting
{
    const char* label;
    std::vector<std::pair<const char*, float>> values;
};

const std::vector<StageSetting> kStageSettings = {
    {"speed-7", {{"samplerSpeed", -7}, {"sliderQualityMode", 2}}},
    {"speed+12-pitch-5", {{"samplerSpeed", 12}, {"modernPitch", -5}, {"sliderQualityMode", 1}}},
    {"pitch+7-high", {{"modernPitch", 7}, {"sliderQualityMode", 2}}},
    {"stutter", {{"stutterEnable", 1}, {"stutterSync", 0}, {"stutterRateMs", 180}}},
    {"grit",
     {{"bitDepth", 6.5f},
      {"bitMode", 1},
      {"sampleRate", 9000},
      {"drive", 12},
      {"crunch", 80},
      {"jitter", 80},
      {"jitterTrans", 50},
      {"noise", 40},
      {"noiseType", 4}}},
    {"colour",
     {{"lpf", 6000}, {"hpf", 200}, {"tone", -40}, {"machineDrift", 80}, {"driftTone", 60}, {"driftStereo", 90}}},
    {"filter-tone",
     {{"filterEnabled", 1},
      {"filterModel", 1},
      {"filterRes", 70},
      {"filterMovement", 60},
      {"filterPosition", 4},
      {"toneModel", 1},
      {"toneAmount", 80}}},
    {"gate-echo",
     {{"gateThreshold", -30},
      {"gateAutoThresh", 1},
      {"gateDelayEnable", 1},
      {"gateDelayMix", 50},
      {"gateDelayRouting", 3},
      {"gateDelayMod", 60},
      {"gateDelayDucking", 40}}},
};

void applyStageSetting(SordelProcessor& processor, const StageSetting& setting)
{
    for (const auto& [id, value] : setting.values)
        if (auto* param = processor.parameters.getParameter(id))
            param->setValueNotifyingHost(param->convertTo0to1(value));
}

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

void processBlockBenchmark(benchmark::State& state, double rate, int blockSize, int program,
                           const StageSetting* setting)
{
    auto processor = std::make_unique<SordelProcessor>();
    selectState(*processor, program);
    if (setting != nullptr)
        applyStageSetting(*processor, *setting);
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
                benchmark::RegisterBenchmark(name.c_str(), processBlockBenchmark, rate, blockSize, program, nullptr);
            }
    for (const double rate : kRates)
        for (const int blockSize : kBlockSizes)
            for (const auto& setting : kStageSettings)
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
