// The message thread's share of the vault's work at scale, not a pass/fail test:
// - rescanTakeIn: a rescan of a large captures folder, the call that starts it and the take-in of its result at the
//   next tick (the scan itself runs on the vault's library thread and is not counted), at 1000, 5000 and 20,000
//   takes, with an edits file that holds a tenth of them and with one that cannot be read (whose rescans come back
//   by themselves). The takes are hard links to one small take, so the folder is cheap to make. Every step of the
//   take-in is linear: the time per take stays the same as the takes grow.
// - letGoOfALargeTake: the strip letting go of a loaded ten-minute take at 48 kHz, freed where it is let go of
//   (handedOff:0, as it was) and handed to the vault's library thread (handedOff:1, as the strip does).

#include "TemporaryHome.h"
#include "processor/PluginProcessor.h"
#include "vault/VaultStore.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <memory>
#include <string>

namespace
{
constexpr int kEditedShare = 10; // one take in this many has edits in the edits file
constexpr int kBaseFrames = 64;
constexpr int kLibraryWaitMs = 600000;
constexpr int kLargeTakeFrames = 10 * 60 * 48000;

juce::String takeName(int i) { return "t" + juce::String(i).paddedLeft('0', 5) + ".wav"; }

// A captures folder in a temporary HOME of n hard links to one take, and its edits file (or a folder in its place,
// which cannot be read).
struct LinkedFolder
{
    testutil::TemporaryHome home;
    juce::File captures = VaultStore::capturesFolder();

    LinkedFolder(int n, bool editsReadable)
    {
        captures.createDirectory();
        const auto base = home.path().getChildFile("base.wav");
        juce::AudioBuffer<float> samples(2, kBaseFrames);
        samples.clear();
        VaultStore::writeStereoWav(base, samples, 0, kBaseFrames, 48000.0);
        juce::String edits = "{";
        for (int i = 0; i < n; ++i)
        {
            const auto link = captures.getChildFile(takeName(i));
            if (::link(base.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) != 0)
                std::abort();
            if (i % kEditedShare == 0)
                edits << (i > 0 ? "," : "") << "\"" << takeName(i) << "\":{\"s\":0.25,\"e\":0.75}";
        }
        const auto editsFile = captures.getChildFile(VaultStore::kEditsFileName);
        if (editsReadable)
            editsFile.replaceWithText(edits + "}");
        else
            editsFile.createDirectory();
    }
};

void waitForScan(CaptureVault& vault)
{
    const auto end = juce::Time::getMillisecondCounter() + kLibraryWaitMs;
    while (vault.libraryBusy() && juce::Time::getMillisecondCounter() < end)
        juce::Thread::sleep(1);
}

// One rescan's message-thread work: rescanSoon and the tick that takes its result in.
void rescanTakeIn(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const LinkedFolder folder(n, state.range(1) != 0);
    auto processor = std::make_unique<SordelProcessor>();
    auto& vault = processor->vault();
    vault.rescanSoon({});
    vault.waitForLibrary(kLibraryWaitMs); // listed once: each rescan then merges into a full list
    if (static_cast<int>(vault.takes().size()) != n)
        state.SkipWithError("the folder was not listed whole");
    for (auto _ : state)
    {
        vault.rescanSoon({});
        state.PauseTiming();
        waitForScan(vault);
        state.ResumeTiming();
        vault.tick();
    }
    if (static_cast<int>(vault.takes().size()) != n)
        state.SkipWithError("the rescan lost takes");
    state.SetComplexityN(n);
    state.counters["us_per_take"] = benchmark::Counter(
        static_cast<double>(n), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void applyTakes(benchmark::internal::Benchmark* b)
{
    for (int readable : {1, 0})
        for (int n : {1000, 5000, 20000})
            b->Args({n, readable});
    b->ArgNames({"takes", "editsReadable"})->Unit(benchmark::kMillisecond)->Iterations(5);
}
void letGoOfALargeTake(benchmark::State& state)
{
    const bool handedOff = state.range(0) != 0;
    const testutil::TemporaryHome home;
    auto processor = std::make_unique<SordelProcessor>();
    auto& vault = processor->vault();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto samples = std::make_shared<juce::AudioBuffer<float>>(2, kLargeTakeFrames);
        samples->clear(); // every page touched, as a load's are
        state.ResumeTiming();
        if (handedOff)
            vault.freeSoon(std::move(samples));
        else
            samples.reset();
        state.PauseTiming();
        vault.waitForLibrary(kLibraryWaitMs);
        state.ResumeTiming();
    }
}
} // namespace

BENCHMARK(rescanTakeIn)->Apply(applyTakes);
BENCHMARK(letGoOfALargeTake)->Arg(0)->Arg(1)->ArgName("handedOff")->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
