// Cost of the edits file as it grows: reading its text, and a save (a fresh read under the lock, the merge of a
// tenth of the names and the writing of the whole file) and a scan's read of a captures folder whose edits file
// holds that many names. Each is run at 10000, 20000, 40000 and 80000 names, so that one can see that doubling
// the names doubles the time (Google Benchmark's complexity line fits it to N). And what opening the vault strip
// costs the message thread (openStrip) in a small folder whose edits file holds 80000 or 200000 names, or while
// another program holds the edits file's lock: it must stay far below 100 ms. Not a pass/fail test.

#include "TemporaryHome.h"
#include "processor/ProcessorTestUtils.h"
#include "processor/vault/CaptureVault.h"
#include "vault/VaultStore.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kChangedShare = 10; // one name in this many is changed by the save

juce::String takeName(int i) { return "t" + juce::String(i).paddedLeft('0', 5) + ".wav"; }

// An edits file of n short entries with short names (80000 entries as the vault writes them, six members each,
// would not fit the most an edits file may hold).
std::string editsText(int n)
{
    std::string text = "{";
    for (int i = 0; i < n; ++i)
    {
        if (i > 0)
            text += ',';
        text += '"' + takeName(i).toStdString() + R"(":{"s":0.25,"e":0.75})";
    }
    return text + "}";
}

void applyRange(benchmark::internal::Benchmark* b)
{
    for (int n : {10000, 20000, 40000, 80000})
        b->Arg(n);
    b->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);
}

void parseEdits(benchmark::State& state)
{
    const auto text = editsText(static_cast<int>(state.range(0)));
    for (auto _ : state)
    {
        juce::var edits;
        benchmark::DoNotOptimize(VaultStore::parseEditsText(text.data(), text.size(), edits));
    }
    state.SetComplexityN(state.range(0));
}

// The same with empty entries, so that 200000 names fit the most an edits file may hold.
std::string emptyEntriesText(int n)
{
    std::string text = "{";
    for (int i = 0; i < n; ++i)
        text += (i > 0 ? ",\"" : "\"") + takeName(i).toStdString() + "\":{}";
    return text + "}";
}

// A captures folder in a temporary HOME whose edits file holds n entries.
struct Folder
{
    testutil::TemporaryHome home;
    juce::File captures = VaultStore::capturesFolder();

    explicit Folder(int n, bool emptyEntries = false)
    {
        captures.createDirectory();
        const auto text = emptyEntries ? emptyEntriesText(n) : editsText(n);
        captures.getChildFile(VaultStore::kEditsFileName).replaceWithData(text.data(), text.size());
    }
};

void saveEdits(benchmark::State& state)
{
    const int n = static_cast<int>(state.range(0));
    const Folder folder(n);
    std::vector<VaultStore::Take> takes;
    juce::StringArray names;
    for (int i = 0; i < n; i += kChangedShare)
    {
        auto take = VaultStore::makeTake(folder.captures.getChildFile(takeName(i)), 1.0);
        take.hasEdits = (i / kChangedShare) % 2 == 0; // half the changed names get new edits, half lose theirs
        take.regionStart = 0.25f;
        take.regionEnd = 0.75f;
        takes.push_back(take);
        names.add(takeName(i));
    }
    for (auto _ : state)
        if (!VaultStore::saveEdits(folder.captures, takes, names))
            state.SkipWithError("the save failed");
    state.SetComplexityN(state.range(0));
}

void scanEdits(benchmark::State& state)
{
    const Folder folder(static_cast<int>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(VaultStore::scanFolderReport(folder.captures).edits);
    state.SetComplexityN(state.range(0));
}
constexpr int kStripTakes = 20;
constexpr int kTakeFrames = 4410;
constexpr int kLibraryWaitMs = 60000;

// Another program holding the folder's edits lock until destroyed: a child process.
class LockHolder
{
public:
    explicit LockHolder(const juce::File& folder)
    {
        int ready[2];
        if (::pipe(ready) != 0)
            return;
        child = ::fork();
        if (child == 0)
        {
            const VaultStore::EditsLock lock(folder);
            const char byte = lock.held() ? 'y' : 'n';
            if (::write(ready[1], &byte, 1) == 1)
                ::pause(); // until killed
            ::_exit(0);
        }
        char byte = 0;
        held = child > 0 && ::read(ready[0], &byte, 1) == 1 && byte == 'y';
        ::close(ready[0]);
        ::close(ready[1]);
    }
    ~LockHolder()
    {
        if (child > 0)
        {
            ::kill(child, SIGKILL);
            ::waitpid(child, nullptr, 0);
        }
    }
    bool held = false;

private:
    pid_t child = -1;
};

// The strip opening on an empty list, as its constructor does it on the message thread: a small folder is scanned at
// once, a large one (or one whose edits file is large) is handed to the library thread. Timed: that step alone; the
// library's scan is waited for, untimed, and the list emptied again.
void openStrip(benchmark::State& state)
{
    const int names = static_cast<int>(state.range(0));
    const bool lockHeld = state.range(1) != 0;
    const Folder folder(names, true);
    juce::AudioBuffer<float> samples(2, kTakeFrames);
    samples.clear();
    for (int i = 0; i < kStripTakes; ++i)
        VaultStore::writeStereoWav(folder.captures.getChildFile(takeName(i)), samples, 0, kTakeFrames, 44100.0);
    auto proc = testutil::makeProcessor();
    auto& vault = proc->vault();
    vault.waitForLibrary(kLibraryWaitMs);
    const LockHolder holder(lockHeld ? folder.captures : juce::File());
    if (lockHeld && !holder.held)
        state.SkipWithError("the lock could not be held");
    for (auto _ : state)
    {
        if (CaptureVault::rescansAtOnce(folder.captures))
            vault.rescan();
        else
            vault.rescanSoon({});
        state.PauseTiming();
        vault.waitForLibrary(kLibraryWaitMs);
        vault.takes().clear();
        state.ResumeTiming();
    }
}

// What the vault's tick costs the message thread with 20000 edited takes listed while every save fails (the folder
// refuses the new edits file), with one of them or all of them changed and not saved: the tick looks only at the
// changes pending, and a retry that falls due copies those alone for the library thread.
void tickWhileSavesFail(benchmark::State& state)
{
    constexpr int kListed = 20000;
    const int changed = static_cast<int>(state.range(0));
    const Folder folder(0);
    auto proc = testutil::makeProcessor();
    auto& vault = proc->vault();
    vault.waitForLibrary(kLibraryWaitMs);
    auto& takes = vault.takes();
    for (int i = 0; i < kListed; ++i)
    {
        auto take = VaultStore::makeTake(folder.captures.getChildFile(takeName(i)), 1.0);
        take.hasEdits = true;
        take.regionStart = 0.25f;
        take.regionEnd = 0.75f;
        takes.push_back(take);
    }
    if (!vault.saveEdits()) // every take's entry is in the file: nothing pending
        state.SkipWithError("the first save failed");
    VaultStore::testhooks::editsReplaceError = EIO;
    for (int i = 0; i < changed; ++i)
    {
        takes[static_cast<std::size_t>(i)].regionStart = 0.5f;
        vault.noteEdited(takes[static_cast<std::size_t>(i)]);
    }
    for (auto _ : state)
    {
        vault.saveEditsSoon(); // as a retry that falls due does
        benchmark::DoNotOptimize(vault.tick());
        state.PauseTiming();
        vault.waitForLibrary(kLibraryWaitMs);
        state.ResumeTiming();
        benchmark::DoNotOptimize(vault.tick());
    }
    VaultStore::testhooks::editsReplaceError = 0;
}

void stripCases(benchmark::internal::Benchmark* b)
{
    for (int n : {0, 80000, 200000})
        b->Args({n, 0});
    b->Args({0, 1});
    b->ArgNames({"names", "lockHeld"})->Unit(benchmark::kMillisecond)->Iterations(5);
}
} // namespace

BENCHMARK(parseEdits)->Apply(applyRange);
BENCHMARK(saveEdits)->Apply(applyRange);
BENCHMARK(scanEdits)->Apply(applyRange);
BENCHMARK(openStrip)->Apply(stripCases);
BENCHMARK(tickWhileSavesFail)->Arg(1)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI juce; // the processor's timer needs the message manager
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
