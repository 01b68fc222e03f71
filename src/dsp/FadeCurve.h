#pragma once

// The five shapes of a vault fade, shared by the audition player and the trimmed export.

#include <cmath>

namespace FadeCurve
{
enum : int
{
    linear = 0,
    exponential = 1,
    logarithmic = 2,
    sCurve = 3,
    equalPower = 4
};

inline constexpr int kNumCurves = 5;
inline constexpr const char* kNames[kNumCurves] = {"Linear", "Exp", "Log", "S-Curve", "Equal Pwr"};
inline constexpr float kHalfPi = 1.5707964f;

// Gain of a fade of the given shape at progress x (0 silent .. 1 full level). Unknown shapes are linear.
inline float gain(int curve, float x) noexcept
{
    switch (curve)
    {
    case exponential:
        return x * x;
    case logarithmic:
        return std::sqrt(x);
    case sCurve:
        return x * x * (3.0f - 2.0f * x);
    case equalPower:
        return std::sin(x * kHalfPi);
    default:
        return x;
    }
}

// Gain of sample k (0-based) of a region of regionLength samples with a fade-in of fadeIn samples and a
// fade-out of fadeOut samples (both already limited to the region). The first faded-in sample has the
// gain of progress 1 / fadeIn, the last faded-out sample that of 1 / fadeOut; overlapping fades multiply.
inline float regionGain(int k, int regionLength, int fadeIn, int fadeOut, int inCurve, int outCurve) noexcept
{
    float g = 1.0f;
    if (fadeIn > 0 && k < fadeIn)
        g = gain(inCurve, std::fmin(1.0f, std::fmax(0.0f, static_cast<float>(k + 1) / static_cast<float>(fadeIn))));
    if (fadeOut > 0 && k >= regionLength - fadeOut)
        g *= gain(outCurve,
                  std::fmin(1.0f, std::fmax(0.0f, static_cast<float>(regionLength - k) / static_cast<float>(fadeOut))));
    return g;
}
} // namespace FadeCurve
