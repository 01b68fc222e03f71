// The threads the vault starts (the take loader's, the library's) on a machine too busy to run them soon: a host
// under a debugger or beside a heavy session can keep a thread that was just started waiting for longer than half
// a second. The objects that start them are made and destroyed at once, on a core that busy threads share and
// outrank, as a validator opens and closes editors. Each thread must be waited for, however long it takes: a thread
// stopped by force (JUCE logs "killing thread by force") runs on in an object that is gone.

#include "processor/vault/SerialWorker.h"
#include "processor/vault/TakeLoader.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
constexpr int kBusyThreads = 8;         // each outranks the starved thread's children many times over
constexpr int kLowestPriorityNice = 19; // what the threads made by the starved thread inherit
constexpr int kRounds = 5; // objects made and destroyed: each of their threads waits about a second to start
constexpr auto kLongestRun = std::chrono::seconds(15); // then the test stops making them (without a verdict)

// Counts what JUCE logs when it stops a thread by force.
struct KillLog : juce::Logger
{
    KillLog() { juce::Logger::setCurrentLogger(this); }
    ~KillLog() override { juce::Logger::setCurrentLogger(nullptr); }
    void logMessage(const juce::String& message) override
    {
        if (message.containsIgnoreCase("killing thread"))
            ++kills;
    }
    std::atomic<int> kills{0};
};

// Runs makeAndDestroy over and over on a thread that shares one core with busy threads of normal priority while it
// runs at the lowest, so that every thread it starts waits long for its first turn. Returns the rounds run.
int runStarved(const std::function<void()>& makeAndDestroy, const std::atomic<int>& stopWhenNonZero)
{
    int rounds = 0;
    std::thread starved(
        [&]
        {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(std::max(0, sched_getcpu()), &one);
            sched_setaffinity(0, sizeof(one), &one); // this thread only; the threads it starts inherit it
            std::atomic<bool> stop{false};
            std::vector<std::thread> busy;
            for (int k = 0; k < kBusyThreads; ++k)
                busy.emplace_back(
                    [&stop]
                    {
                        while (!stop.load(std::memory_order_relaxed))
                        {
                        }
                    });
            setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kLowestPriorityNice);
            const auto end = std::chrono::steady_clock::now() + kLongestRun;
            while (rounds < kRounds && stopWhenNonZero.load() == 0 && std::chrono::steady_clock::now() < end)
            {
                makeAndDestroy();
                ++rounds;
            }
            stop.store(true);
            for (auto& t : busy)
                t.join();
        });
    starved.join();
    return rounds;
}

TEST(VaultThreadLifetime, ATakeLoaderDestroyedBeforeItsThreadRanWaitsForIt)
{
    KillLog log;
    const int rounds = runStarved([] { TakeLoader loader; }, log.kills);
    EXPECT_EQ(log.kills.load(), 0) << "a loader's thread was stopped by force after " << rounds << " loaders";
    EXPECT_GT(rounds, 0);
}

TEST(VaultThreadLifetime, AWorkerRunsWhatWasPostedBeforeItsDestructorReturns)
{
    KillLog log;
    std::atomic<int> posted{0}, ran{0};
    const int rounds = runStarved(
        [&]
        {
            SerialWorker worker("Sordel test");
            for (int k = 0; k < 3; ++k, ++posted)
                worker.post([&ran] { ++ran; });
        },
        log.kills);
    EXPECT_EQ(log.kills.load(), 0);
    EXPECT_EQ(ran.load(), posted.load()) << "after " << rounds << " workers";
}
} // namespace
