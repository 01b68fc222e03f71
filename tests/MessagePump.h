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
inline void pumpMessages(int maxMessages = 1000)
{
    for (int i = 0; i < maxMessages && juce::dispatchNextMessageOnSystemQueue(true); ++i)
    {
    }
}
} // namespace testpump
