// The vault's serial worker thread.

#include "processor/vault/SerialWorker.h"

#include <pthread.h>

#include <new>
#include <utility>

namespace
{
constexpr std::size_t kMaxThreadNameBytes = 15; // Linux keeps 15 bytes of a thread's name
}

SerialWorker::SerialWorker(std::string threadName) : name(std::move(threadName)), thread([this] { run(); }) {}

SerialWorker::~SerialWorker()
{
    {
        const std::lock_guard<std::mutex> held(lock);
        ending = true;
    }
    wake.notify_all();
    thread.join();
}

void SerialWorker::post(std::function<void()> job)
{
    {
        const std::lock_guard<std::mutex> held(lock);
        jobs.push_back(std::move(job));
    }
    wake.notify_one();
}

void SerialWorker::run()
{
#if defined(__linux__)
    pthread_setname_np(pthread_self(), name.substr(0, kMaxThreadNameBytes).c_str());
#endif
    for (;;)
    {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> held(lock);
            wake.wait(held, [this] { return ending || !jobs.empty(); });
            if (jobs.empty())
                return; // ending, and nothing is left to run
            job = std::move(jobs.front());
            jobs.pop_front();
        }
        try
        {
            if (job)
                job();
        }
        catch (const std::bad_alloc&)
        {
            // The job ran out of memory where it could not say so itself: counted (nothing is allocated to tell
            // it), and the thread goes on serving the next jobs.
            ++jobsOutOfMemory;
        }
        job = nullptr; // what the job held goes here, before the thread waits again
    }
}
