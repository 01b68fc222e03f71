#pragma once

// How long the message thread and JUCE's timer thread have waited, ready to run, for a CPU: the kernel's scheduler
// statistics of each thread (/proc/self/task/TID/schedstat, its second field, in nanoseconds). On a loaded machine a
// timer tick comes late by that much through no fault of the program's; a thread that is blocked (on a lock, a file)
// or busy is not waiting for a CPU, so what it keeps the message thread from doing still counts. Linux only; 0 where
// the kernel keeps no such statistics.

#include <juce_core/juce_core.h>

#include <sys/syscall.h>
#include <unistd.h>

class CpuWait
{
public:
    // Call on the message thread, once JUCE's timer thread runs (after the first startTimer).
    void watchMessageThread()
    {
        messageThread = static_cast<long>(::syscall(SYS_gettid));
        findTimerThread();
    }

    // The time both threads have waited for a CPU so far, in ms.
    double waitedMs()
    {
        if (timerThread == 0)
            findTimerThread();
        return (runQueueNs(messageThread) + runQueueNs(timerThread)) / 1.0e6;
    }

private:
    static juce::File taskFolder() { return juce::File("/proc/self/task"); }

    void findTimerThread()
    {
        for (const auto& task : taskFolder().findChildFiles(juce::File::findDirectories, false))
            if (task.getChildFile("comm").loadFileAsString().trim() == "JUCE Timer")
                timerThread = task.getFileName().getLargeIntValue();
    }

    static double runQueueNs(long tid)
    {
        if (tid == 0)
            return 0.0;
        const auto fields = juce::StringArray::fromTokens(
            taskFolder().getChildFile(juce::String(tid)).getChildFile("schedstat").loadFileAsString(), " ", "");
        return fields.size() >= 2 ? fields[1].getDoubleValue() : 0.0;
    }

    long messageThread = 0;
    long timerThread = 0;
};
