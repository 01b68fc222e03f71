#pragma once

// Ends the whole test process with a message when the step it guards has not finished within its bound: a hang in a
// reader is then a failure after seconds, not after the test runner's time-out.

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace testutil
{
class Watchdog
{
public:
    Watchdog(const char* stepName, std::chrono::seconds bound) : step(stepName), thread([this, bound] { watch(bound); })
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> held(lock);
            done = true;
        }
        finished.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    void watch(std::chrono::seconds bound)
    {
        std::unique_lock<std::mutex> held(lock);
        if (finished.wait_for(held, bound, [this] { return done; }))
            return;
        std::fprintf(stderr, "hang: %s took longer than %lld s\n", step, static_cast<long long>(bound.count()));
        std::abort();
    }

    const char* step;
    std::mutex lock;
    std::condition_variable finished;
    bool done = false;
    std::thread thread;
};
} // namespace testutil
