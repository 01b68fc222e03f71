// Several instances share one captures folder and its edits file, and a user works them in random, seeded
// sequences: trims and fade changes, renames and deletes (from views that may be stale), strips closed and opened,
// instances that exit and start, with the folder's lock held by another program and saves failing at random
// moments. A plain reference says what the user did last to each take; whenever the lock and the folder let
// saves through again, every instance's view after a rescan must equal it, and so must the edits file once every
// instance has exited and one has started again.
//
// SORDEL_MODEL_SEEDS (default 24) sequences run, from SORDEL_MODEL_FIRST_SEED (default 1); `make model-test` runs
// thousands. A failure names its seed: run it again with SORDEL_MODEL_FIRST_SEED=<seed> SORDEL_MODEL_SEEDS=1.

#include "MessagePump.h"
#include "TemporaryHome.h"
#include "vault/EditsLock.h"
#include "vault/VaultTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
constexpr int kTakes = 4;
constexpr int kMaxInstances = 3;
constexpr int kSteps = 10;
constexpr int kMaxOpsPerStep = 4;
constexpr int kSettleRounds = 20;

int envInt(const char* name, int fallback)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::atoi(value) : fallback;
}

// What the user set on a take: its region and fades, on a grid of exact floats.
struct Edits
{
    float s = 0.0f, e = 1.0f, fi = 0.0f, fo = 0.0f;
    bool operator==(const Edits& o) const { return s == o.s && e == o.e && fi == o.fi && fo == o.fo; }
};

Edits editsOf(const VaultCapture& take)
{
    if (!take.hasEdits)
        return {};
    return {take.regionStart, take.regionEnd, take.fadeIn, take.fadeOut};
}

std::string text(const Edits& e)
{
    std::ostringstream out;
    out << e.s << ".." << e.e << " fi " << e.fi << " fo " << e.fo;
    return out.str();
}

// The reference: each take by identity, with its name now and what the user did to it last.
struct Reference
{
    struct Take
    {
        std::string name;
        Edits edits;
        bool alive = true;
    };
    std::vector<Take> takes;
    int idOf(const std::string& name) const
    {
        for (std::size_t i = 0; i < takes.size(); ++i)
            if (takes[i].alive && takes[i].name == name)
                return static_cast<int>(i);
        return -1;
    }
};

// An instance of the plug-in: its processor while it runs, and which take each name of its view meant when it last
// read the folder.
struct Instance
{
    std::unique_ptr<SordelProcessor> proc;
    std::map<std::string, int> idByName;
};

// The folder's edits lock held by another program, on a thread of its own, until released.
class OutsideHolder
{
public:
    void take(const juce::File& folder)
    {
        if (thread.joinable())
            return;
        release.reset();
        taken.reset();
        thread = std::thread(
            [this, folder]
            {
                const VaultStore::EditsLock lock(folder, 5000);
                taken.signal();
                release.wait(-1);
            });
        taken.wait(-1);
    }
    void letGo()
    {
        if (!thread.joinable())
            return;
        release.signal();
        thread.join();
    }
    ~OutsideHolder() { letGo(); }

private:
    juce::WaitableEvent taken, release;
    std::thread thread;
};

class Sequence
{
public:
    explicit Sequence(unsigned seed) : random(seed) {}

    // The whole sequence; an empty string when it held, else what went wrong.
    std::string run()
    {
        const testutil::TemporaryHome home;
        const auto captures = VaultStore::capturesFolder();
        captures.createDirectory();
        for (int i = 0; i < kTakes; ++i)
        {
            const auto name = "t" + std::to_string(i) + ".wav";
            VaultStore::writeStereoWav(captures.getChildFile(name), vaulttest::rampTake(2, 400), 0, 400, 44100.0);
            Reference::Take take;
            take.name = name;
            reference.takes.push_back(take);
        }
        instances.resize(static_cast<std::size_t>(2 + pick(kMaxInstances - 1)));
        for (auto& instance : instances)
            start(instance);
        if (auto failed = settleAndCheck("start"); !failed.empty())
            return failed;
        for (int step = 0; step < kSteps; ++step)
        {
            // The adversity of this step: another program holds the lock, saves fail (for now, or for good).
            const bool lockHeld = pick(10) < 3;
            const int failure = pick(10) < 2 ? (pick(2) == 0 ? EIO : EPERM) : 0;
            note("step " + std::to_string(step) + (lockHeld ? ", the lock held elsewhere" : "") +
                 (failure == EIO     ? ", saves fail"
                  : failure == EPERM ? ", saves refused"
                                     : "") +
                 ":");
            if (lockHeld)
                holder.take(captures);
            VaultStore::testhooks::editsReplaceError = failure;
            const int ops = 1 + pick(kMaxOpsPerStep);
            for (int op = 0; op < ops; ++op)
                act();
            holder.letGo();
            VaultStore::testhooks::editsReplaceError = 0;
            if (auto failed = settleAndCheck("step " + std::to_string(step)); !failed.empty())
                return failed;
        }
        for (auto& instance : instances)
            instance.proc.reset();
        start(instances[0]);
        if (auto failed = settleAndCheck("restart"); !failed.empty())
            return failed;
        if (auto failed = checkFile(captures); !failed.empty())
            return failed;
        for (auto& instance : instances)
            instance.proc.reset();
        return {};
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random); }
    float grid(int steps) { return static_cast<float>(pick(steps + 1)) / static_cast<float>(steps); }

    void note(const std::string& what) { log += (what.rfind("step", 0) == 0 ? "" : "  ") + what + "\n"; }

    void start(Instance& instance)
    {
        instance.proc = vaulttest::preparedProcessor();
        instance.proc->vault().waitForLibrary(testpump::kGenerousWaitMs); // kept edits of earlier exits claimed
        rescan(instance);
    }

    void rescan(Instance& instance)
    {
        instance.proc->vaultRescanFromDisk();
        instance.proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
        instance.idByName.clear();
        for (const auto& take : instance.proc->vaultCaptures())
            instance.idByName[take.file.getFileName().toStdString()] =
                reference.idOf(take.file.getFileName().toStdString());
    }

    // One thing the user does in one instance (started again when it is not running).
    void act()
    {
        const int which = pick(static_cast<int>(instances.size()));
        auto& instance = instances[static_cast<std::size_t>(which)];
        const auto who = "instance " + std::to_string(which) + ": ";
        if (instance.proc == nullptr)
        {
            note(who + "starts");
            start(instance);
            return;
        }
        auto& takes = instance.proc->vault().takes();
        const int kind = pick(100);
        if (kind < 8)
        {
            note(who + "exits");
            instance.proc.reset();
            return;
        }
        if (kind < 11)
        {
            note(who + "crashes");
            crash(which);
            return;
        }
        if (kind < 18)
        {
            note(who + "closes and opens its strip");
            rescan(instance);
            return;
        }
        if (takes.empty())
            return;
        const auto index = static_cast<std::size_t>(pick(static_cast<int>(takes.size())));
        auto& take = takes[index];
        const auto name = take.file.getFileName().toStdString();
        const auto known = instance.idByName.find(name);
        const int id = known != instance.idByName.end() ? known->second : -1;
        if (kind < 58)
        {
            Edits e;
            e.s = grid(8) * 0.5f;
            e.e = 0.5f + grid(8) * 0.5f;
            if (!(e.s < e.e))
                e = {};
            e.fi = editsOf(take).fi;
            e.fo = editsOf(take).fo;
            setEdits(instance, take, e, id, who + "trims " + name + " to " + text(e));
        }
        else if (kind < 75)
        {
            auto e = editsOf(take);
            e.fi = grid(4) * 0.25f;
            e.fo = grid(4) * 0.25f;
            setEdits(instance, take, e, id, who + "fades " + name + " to " + text(e));
        }
        else if (kind < 93)
        {
            const auto newName = "r" + std::to_string(nextName++);
            const auto outcome = instance.proc->vault().renameTake(take.file, newName);
            note(who + "renames " + name + " to " + newName + (outcome.ok() ? "" : " (refused)"));
            if (outcome.ok() && id >= 0 && reference.takes[static_cast<std::size_t>(id)].alive)
            {
                reference.takes[static_cast<std::size_t>(id)].name = outcome.file.getFileName().toStdString();
                instance.idByName.erase(name);
                instance.idByName[outcome.file.getFileName().toStdString()] = id;
            }
        }
        else
        {
            const auto file = take.file; // the record goes with the removal
            const bool fileThere = file.existsAsFile();
            const auto removal = instance.proc->vault().removeTake(file, true);
            note(who + "deletes " + name + (removal.removed ? "" : " (refused)"));
            if (removal.removed && fileThere && !file.existsAsFile() && id >= 0)
                reference.takes[static_cast<std::size_t>(id)].alive = false;
        }
    }

    // The host crashes once the vault's retry has run: nothing the instance had not written of its changes is lost
    // (what a failed save left is in its journal, which the next start or another instance's rescan writes).
    void crash(int which)
    {
        auto& instance = instances[static_cast<std::size_t>(which)];
        // A save in flight holds back the next one: the retry has run once nothing is left to post.
        for (int round = 0; round < kSettleRounds; ++round)
        {
            instance.proc->vault().saveEditsSoon();
            instance.proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
            if (!instance.proc->vault().editsPending())
                break;
        }
        instance.proc->vault().endLikeACrashForTests();
        instance.proc.reset();
    }

    void setEdits(Instance& instance, VaultCapture& take, const Edits& e, int id, const std::string& what)
    {
        note(what);
        take.regionStart = e.s;
        take.regionEnd = e.e;
        take.fadeIn = e.fi;
        take.fadeOut = e.fo;
        take.hasEdits = true;
        instance.proc->vaultNoteEdited(take);
        // The take the user meant, wherever it is now: the change is the last made to it.
        if (id >= 0 && reference.takes[static_cast<std::size_t>(id)].alive)
        {
            auto& meant = reference.takes[static_cast<std::size_t>(id)];
            meant.edits = e;
        }
    }

    // With the lock free and the folder taking saves, every instance's pending edits go through; then each view,
    // read again, must be the reference.
    std::string settleAndCheck(const std::string& when)
    {
        for (int round = 0; round < kSettleRounds; ++round)
        {
            bool pending = false;
            for (auto& instance : instances)
                if (instance.proc != nullptr)
                {
                    instance.proc->vault().saveEditsSoon();
                    instance.proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
                    pending = pending || instance.proc->vault().editsPending();
                }
            if (!pending)
                break;
        }
        for (auto& instance : instances)
            if (instance.proc != nullptr)
                rescan(instance);
        for (std::size_t i = 0; i < instances.size(); ++i)
        {
            auto& instance = instances[i];
            if (instance.proc == nullptr)
                continue;
            if (instance.proc->vault().editsPending())
                return when + ": instance " + std::to_string(i) + " still has edits pending";
            std::map<std::string, Edits> seen;
            for (const auto& take : instance.proc->vaultCaptures())
                seen[take.file.getFileName().toStdString()] = editsOf(take);
            std::map<std::string, Edits> wanted;
            for (const auto& take : reference.takes)
                if (take.alive)
                    wanted[take.name] = take.edits;
            if (seen != wanted)
                return when + ": instance " + std::to_string(i) + " shows " + describe(seen) + ", the user made " +
                       describe(wanted) + "; the edits file holds " +
                       VaultStore::capturesFolder()
                           .getChildFile(VaultStore::kEditsFileName)
                           .loadFileAsString()
                           .toStdString();
        }
        return {};
    }

    std::string checkFile(const juce::File& captures) const
    {
        const auto edits = juce::JSON::parse(captures.getChildFile(VaultStore::kEditsFileName).loadFileAsString());
        for (const auto& take : reference.takes)
        {
            if (!take.alive)
                continue;
            const auto entry = edits[juce::Identifier(take.name)];
            Edits held;
            if (entry.hasProperty("s") && !entry.hasProperty("to"))
                held = {static_cast<float>(static_cast<double>(entry["s"])),
                        static_cast<float>(static_cast<double>(entry["e"])),
                        static_cast<float>(static_cast<double>(entry["fi"])),
                        static_cast<float>(static_cast<double>(entry["fo"]))};
            if (!(held == take.edits))
                return "the edits file holds " + text(held) + " for " + take.name + ", the user made " +
                       text(take.edits);
        }
        return {};
    }

    static std::string describe(const std::map<std::string, Edits>& takes)
    {
        std::string out = "{";
        for (const auto& [name, e] : takes)
            out += " " + name + ": " + text(e);
        return out + " }";
    }

public:
    std::string log;

private:
    std::mt19937 random;
    Reference reference;
    std::vector<Instance> instances;
    OutsideHolder holder;
    int nextName = 0;
};

class VaultEditsModel : public ::testing::Test
{
protected:
    void SetUp() override { VaultStore::testhooks::lockWaitCapMs = 2; } // a busy lock fails at once
    void TearDown() override
    {
        VaultStore::testhooks::lockWaitCapMs = -1;
        VaultStore::testhooks::editsReplaceError = 0;
    }
};

TEST_F(VaultEditsModel, EveryInstanceShowsWhatTheUserDidLastToEachTake)
{
    const int first = envInt("SORDEL_MODEL_FIRST_SEED", 1);
    const int count = envInt("SORDEL_MODEL_SEEDS", 24);
    for (int seed = first; seed < first + count; ++seed)
    {
        Sequence sequence(static_cast<unsigned>(seed));
        const auto failed = sequence.run();
        ASSERT_EQ(failed, "") << "seed " << seed << " (SORDEL_MODEL_FIRST_SEED=" << seed
                              << " SORDEL_MODEL_SEEDS=1 to replay):\n"
                              << sequence.log;
    }
}
} // namespace
