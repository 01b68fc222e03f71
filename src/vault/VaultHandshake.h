#pragma once

#include <atomic>
#include <chrono>
#include <thread>

// Gain of a vault fade shape (0 Linear, 1 Exp, 2 Log, 3 S-Curve, 4 Equal Pwr) at progress x in 0..1.
float fadeCurveGain(int curve, float x) noexcept;

// The message thread's side of the busy-flag handshake with the audio thread: polls the flag
// every 100 us, at most 2000 times. Returns true once it is clear.
inline bool waitWhileBusy(const std::atomic<bool>& busy)
{
    constexpr int kMaxPolls = 2000;
    for (int i = 0; i < kMaxPolls && busy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    return !busy.load();
}
