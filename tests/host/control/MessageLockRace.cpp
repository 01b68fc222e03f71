// A test fixture, not a product (see CMakeLists.txt beside it): JUCE's message-manager lock taken the way JUCE's
// VST3 hosting takes it for every parameter text a host asks for from a thread of its own, with no plug-in at all.
//
//   sordel-message-lock-race [acquisitions] [busy threads] [message traffic per second]
//
// One thread takes and leaves a MessageManagerLock `acquisitions` times, each in a call of its own as a host's
// parameter text is, and goes on to a call that writes over that frame, while the main thread runs JUCE's dispatch
// loop; `busy threads` spin to keep the cores loaded and `message traffic` posts empty messages to the message
// thread. It prints how many locks it took and exits 0. Built with AddressSanitizer and run with
// detect_stack_use_after_return=1, the race is reported wherever it falls: the message thread's
// `Lock::abort()` signals the event of a lock whose thread saw the lock gained, left and returned. Without the
// sanitizer it shows only where what overwrote the frame breaks the mutex that lived there, as in a validator's
// aborts in pthread_mutex_lock.

#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace
{
constexpr long kDefaultAcquisitions = 2000000;
constexpr int kDefaultBusyThreads = 0;
constexpr int kDefaultTrafficPerSecond = 0;
constexpr long kReportEvery = 200000;
// What a host's thread goes on to do after a parameter's text reuses the stack the lock lived on.
constexpr std::size_t kStackScribbleBytes = 4096;

long argumentOr(int argc, char** argv, int index, long fallback)
{
    return argc > index ? std::strtol(argv[index], nullptr, 10) : fallback;
}

// One parameter text as the host asks for it: the lock lives in this call's own frame.
__attribute__((noinline)) bool takeTheLockOnce()
{
    const juce::MessageManagerLock lock;
    return lock.lockWasGained();
}

// The host's next call, at the same depth: it writes over the frame the lock lived in.
__attribute__((noinline)) unsigned scribbleOverTheStack()
{
    volatile unsigned char bytes[kStackScribbleBytes];
    for (std::size_t k = 0; k < kStackScribbleBytes; ++k)
        bytes[k] = static_cast<unsigned char>(k % 16 < 8 ? 0 : 1);
    return bytes[kStackScribbleBytes / 2];
}

void spinUntil(const std::atomic<bool>& done)
{
    volatile unsigned long sink = 0;
    while (!done.load(std::memory_order_relaxed))
        for (int k = 0; k < 10000; ++k)
            sink = sink + static_cast<unsigned long>(k);
}

void postTraffic(const std::atomic<bool>& done, long perSecond)
{
    const auto gap = std::chrono::microseconds(1000000 / perSecond);
    while (!done.load(std::memory_order_relaxed))
    {
        juce::MessageManager::callAsync([] {});
        std::this_thread::sleep_for(gap);
    }
}
} // namespace

int main(int argc, char** argv)
{
    const long acquisitions = argumentOr(argc, argv, 1, kDefaultAcquisitions);
    const long busyThreads = argumentOr(argc, argv, 2, kDefaultBusyThreads);
    const long trafficPerSecond = argumentOr(argc, argv, 3, kDefaultTrafficPerSecond);

    juce::ScopedJuceInitialiser_GUI juce;
    auto* messageManager = juce::MessageManager::getInstance();
    std::atomic<bool> done{false};
    std::atomic<long> taken{0};
    std::atomic<unsigned long> scribbled{0};

    std::vector<std::thread> load;
    for (long k = 0; k < busyThreads; ++k)
        load.emplace_back([&done] { spinUntil(done); });
    if (trafficPerSecond > 0)
        load.emplace_back([&done, trafficPerSecond] { postTraffic(done, trafficPerSecond); });

    std::thread asker(
        [&]
        {
            for (long k = 0; k < acquisitions; ++k)
            {
                if (takeTheLockOnce())
                    taken.fetch_add(1, std::memory_order_relaxed);
                scribbled.fetch_add(scribbleOverTheStack(), std::memory_order_relaxed);
                if ((k + 1) % kReportEvery == 0)
                    std::printf("%ld locks taken\n", k + 1), std::fflush(stdout);
            }
            done = true;
            messageManager->stopDispatchLoop();
        });

    messageManager->runDispatchLoop();
    asker.join();
    for (auto& t : load)
        t.join();
    std::printf("done: %ld of %ld locks taken\n", taken.load(), acquisitions);
    return 0;
}
