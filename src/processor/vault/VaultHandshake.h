#pragma once

// Shared by the processor's capture and audition: the busy-flag handshake and the length limit.

#include <atomic>
#include <chrono>
#include <thread>

// The most samples a capture (or a loaded audition) holds at a sample rate: 60 seconds and 8 samples.
inline int vaultCapacityFor(double sampleRate)
{
    constexpr int kSeconds = 60;
    constexpr int kExtraSamples = 8;
    return static_cast<int>(sampleRate * kSeconds) + kExtraSamples;
}

// The message thread's side of the busy-flag handshake with the audio thread: after clearing the run
// flag, poll the busy flag every 100 us, at most 2000 times. Returns true once it is clear.
inline bool waitWhileBusy(const std::atomic<bool>& busy)
{
    constexpr int kMaxPolls = 2000;
    for (int i = 0; i < kMaxPolls && busy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return !busy.load();
}
