#pragma once

// Runs the message thread's pending work (async updates, posted callbacks) from inside a test, which runs on the
// message thread itself and has no dispatch loop of its own.

#include <juce_events/juce_events.h>

namespace juce
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace testpump
{
// How long a test waits for the effect of what it did through a window or another thread: generous, since a loaded
// machine may take seconds for what an idle one does at once. A wait returns as soon as the effect is seen.
constexpr int kGenerousWaitMs = 30000;

inline void pumpMessages(int maxMessages = 1000)
{
    for (int i = 0; i < maxMessages && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}

// Runs the message thread's work until the condition holds or the bound has passed; true when it held.
template <typename Condition>
bool pumpUntil(Condition&& holds, int timeoutMs = kGenerousWaitMs)
{
    constexpr int kPollMs = 5;
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        pumpMessages();
        if (holds())
            return true;
        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;
        juce::Thread::sleep(kPollMs);
    }
}
} // namespace testpump
