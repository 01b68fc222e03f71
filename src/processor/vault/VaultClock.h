#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

// The vault's clock for retries and due times: milliseconds of a monotonic counter.
inline std::int64_t vaultNowMs() { return static_cast<std::int64_t>(juce::Time::getMillisecondCounterHiRes()); }
