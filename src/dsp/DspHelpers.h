#pragma once

// Small numeric helpers shared by every engine of the chain.

#include <array>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace dsp
{
inline constexpr float kTwoPi = 6.283185307179586f;

// Every coded stage's output is clamped to this range; a non-finite sample becomes 0.
inline constexpr float kStageLimit = 24.0f;

// Sanitises one stage output: non-finite -> 0 (and counted as a fault), finite -> clamped.
inline float sanitise(float x, std::atomic<int>& faultCount) noexcept
{
    if (std::fabs(x) <= kStageLimit) // the common case; false for NaN
        return x;
    if (!std::isfinite(x))
    {
        faultCount.fetch_add(1, std::memory_order_relaxed);
        return 0.0f;
    }
    return x < -kStageLimit ? -kStageLimit : (x > kStageLimit ? kStageLimit : x);
}

// clampf(sanitise(x), -limit, limit) for a limit within the stage limit, in one test for the common case.
inline float sanitiseWithin(float x, float limit, std::atomic<int>& faultCount) noexcept
{
    if (std::fabs(x) <= limit)
        return x;
    if (!std::isfinite(x))
    {
        faultCount.fetch_add(1, std::memory_order_relaxed);
        return 0.0f;
    }
    return x < -limit ? -limit : limit;
}

// What sanitise gives, without counting a fault: for a value whose fault another sanitiser counts already.
inline float sanitiseUncounted(float x) noexcept
{
    if (std::fabs(x) <= kStageLimit)
        return x;
    if (!std::isfinite(x))
        return 0.0f;
    return x < -kStageLimit ? -kStageLimit : (x > kStageLimit ? kStageLimit : x);
}

// The steps of a linear ramp of the given length at a rate (whole samples, rounded down).
inline int rampSteps(double seconds, double sampleRate) noexcept
{
    return static_cast<int>(std::floor(seconds * sampleRate));
}

// In the form of two single min/max instructions; a NaN passes through as before.
inline float clampf(float x, float lo, float hi) noexcept
{
    const float low = x < lo ? lo : x;
    return hi < low ? hi : low;
}

// Linear gain of a level in dB; 0 at or below -100 dB.
inline float dbToGain(float db) noexcept { return db <= -100.0f ? 0.0f : std::pow(10.0f, db * 0.05f); }

// dbToGain of the last level asked for, derived again only when the level changes.
class CachedDbGain
{
public:
    float operator()(float db) noexcept
    {
        if (!(db == lastDb))
        {
            lastDb = db;
            gain = dbToGain(db);
        }
        return gain;
    }

private:
    float lastDb = std::numeric_limits<float>::quiet_NaN();
    float gain = 1.0f;
};

// One-pole smoothing coefficient for y += (x - y) * c, from a time constant in seconds.
inline float onePoleFromTime(double tauSeconds, double sampleRate) noexcept
{
    return static_cast<float>(1.0 - std::exp(-1.0 / (tauSeconds * sampleRate)));
}

// One-pole coefficient from a corner frequency in Hz.
inline float onePoleFromFreq(double hz, double sampleRate) noexcept
{
    return static_cast<float>(1.0 - std::exp(-2.0 * 3.141592653589793 * hz / sampleRate));
}

inline void onePole(float& state, float x, float coef) noexcept { state += (x - state) * coef; }

// Linear congruential random source: one 32-bit state per channel; returns a value in -1..1.
inline float nextRandom(std::uint32_t& state) noexcept
{
    state = state * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<std::int32_t>(state)) * 4.656612873077393e-10f; // 2^-31
}

// The ring index after i (0 <= i < length).
inline int nextIndex(int i, int length) noexcept { return i + 1 < length ? i + 1 : 0; }

// A ring index from j in 0 .. 2 * length - 1: j modulo length without the division.
inline int wrapOnce(int j, int length) noexcept { return j >= length ? j - length : j; }

// Wraps a fractional ring position into 0..length and splits it into index and fraction.
inline void wrapRingPosition(double position, int length, int& i, float& f) noexcept
{
    const double len = static_cast<double>(length);
    while (position < 0.0)
        position += len;
    while (position >= len)
        position -= len;
    i = static_cast<int>(position);
    if (i < 0 || i > length - 1)
        i = 0;
    f = static_cast<float>(position - i);
}

inline float readLinear(const float* x, int length, double position) noexcept
{
    int i;
    float f;
    wrapRingPosition(position, length, i, f);
    const int i1 = nextIndex(i, length);
    return x[i] * (1.0f - f) + x[i1] * f;
}

// 4-point cubic Hermite (Catmull-Rom) interpolation at fraction f between x0 and x1.
inline float hermite(float xm1, float x0, float x1, float x2, float f) noexcept
{
    const float c = (x1 - xm1) * 0.5f;
    const float v = x0 - x1;
    const float w = c + v;
    const float a = w + v + (x2 - x0) * 0.5f;
    const float b = w + a;
    return ((a * f - b) * f + c) * f + x0;
}

// 4-point cubic Hermite (Catmull-Rom) read.
inline float readHermite(const float* x, int length, double position) noexcept
{
    int i;
    float f;
    wrapRingPosition(position, length, i, f);
    const int i1 = nextIndex(i, length);
    return hermite(x[i == 0 ? length - 1 : i - 1], x[i], x[i1], x[nextIndex(i1, length)], f);
}

inline float readLinear(const std::vector<float>& ring, double position) noexcept
{
    return readLinear(ring.data(), static_cast<int>(ring.size()), position);
}

inline float readHermite(const std::vector<float>& ring, double position) noexcept
{
    return readHermite(ring.data(), static_cast<int>(ring.size()), position);
}

// Filter and bit-depth coefficients are refreshed at the start of every chunk of this size.
inline constexpr int kControlRateChunk = 32;

// Highest corner, as a fraction of the host rate, that a state-variable filter is given: JUCE's TPT
// filter asserts below Nyquist and diverges above it, so every cutoff stays a little under it.
inline constexpr double kMaxCutoffFraction = 0.49;

// The highest cutoff in Hz a filter may take at this host rate.
inline float maxFilterCutoff(double sampleRate) noexcept { return static_cast<float>(kMaxCutoffFraction * sampleRate); }
} // namespace dsp
