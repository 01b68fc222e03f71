#pragma once

// One thread of the vault's own that runs the jobs handed to it one at a time, in the order they came.
//
// Its thread is joined, never killed: the destructor runs what is still queued, then waits for the thread to end
// for as long as that takes. (A juce::ThreadPool stops its threads with a timeout of half a second and kills one
// that has not ended by then, even one that has not started yet; the killed thread then runs on in an object
// that is gone. On a loaded machine, or under a debugger, that is a crash in the host.)
//
// A job that runs out of memory (std::bad_alloc) ends there and the thread goes on with the next one: each job
// catches that itself and reports it to its caller; the worker only keeps its thread alive and counts the jobs that
// did not.
//
// Any thread may post; the destructor must not run on the worker's own thread.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class SerialWorker
{
public:
    explicit SerialWorker(std::string threadName);
    ~SerialWorker();

    void post(std::function<void()> job);
    // The jobs that ended on an allocation failure they did not catch themselves.
    int outOfMemoryCount() const noexcept { return jobsOutOfMemory.load(); }

private:
    void run();

    const std::string name;
    std::mutex lock;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs;
    bool ending = false;
    std::atomic<int> jobsOutOfMemory{0};
    std::thread thread; // last: it starts once everything it uses is built

    SerialWorker(const SerialWorker&) = delete;
    SerialWorker& operator=(const SerialWorker&) = delete;
};
