// Cost of the edits file as it grows: reading its text, and a save (a fresh read under the lock, the merge of a
// tenth of the names and the writing of the whole file) and a scan's read of a captures folder whose edits file
// holds that many names. Each is run at 10000, 20000, 40000 and 80000 names, so that one can see that doubling
// the names doubles the time (Google Benchmark's complexity line fits it to N). Not a pass/fail test.

#include "TemporaryHome.h"
#include "vault/VaultStore.h"

#include <benchmark/benchmark.h>

#include <string>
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

// A captures folder in a temporary HOME whose edits file holds n entries.
struct Folder
{
    testutil::TemporaryHome home;
    juce::File captures = VaultStore::capturesFolder();

    explicit Folder(int n)
    {
        captures.createDirectory();
        const auto text = editsText(n);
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
} // namespace

BENCHMARK(parseEdits)->Apply(applyRange);
BENCHMARK(saveEdits)->Apply(applyRange);
BENCHMARK(scanEdits)->Apply(applyRange);

BENCHMARK_MAIN();
