#pragma once

// Cheap replacements for libm functions on the audio path, each with a bounded, tested error.

#include <cmath>

namespace dsp
{
// tanh as a 13/6 rational minimax fit, clamped where float tanh reaches +-1. Absolute error below 4e-7 (about
// -128 dB) over all floats; a NaN stays a NaN, so the stage sanitisers still see it.
inline float fastTanh(float x) noexcept
{
    constexpr float kClamp = 7.90531110763549805f;
    constexpr float kLinearBelow = 0.0004f;
    constexpr float kNum[] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                              5.12229709037114e-08f,  1.48572235717979e-05f, 6.37261928875436e-04f,
                              4.89352455891786e-03f};
    constexpr float kDen[] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                              4.89352518554385e-03f};
    if (std::fabs(x) < kLinearBelow)
        return x;
    const float c = x < -kClamp ? -kClamp : (x > kClamp ? kClamp : x);
    const float c2 = c * c;
    float p = kNum[0];
    for (int k = 1; k < 7; ++k)
        p = p * c2 + kNum[k];
    float q = kDen[0];
    for (int k = 1; k < 4; ++k)
        q = q * c2 + kDen[k];
    return c * p / q;
}

inline constexpr float kFastTanhMaxError = 4.0e-7f;
} // namespace dsp
