#pragma once

// Cheap replacements for libm functions on the audio path, each with a bounded, tested error.

#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace dsp
{
namespace libm_detail
{
inline std::uint32_t floatBits(float x) noexcept
{
    std::uint32_t u;
    std::memcpy(&u, &x, sizeof u);
    return u;
}

inline float floatFromBits(std::uint32_t u) noexcept
{
    float x;
    std::memcpy(&x, &u, sizeof x);
    return x;
}

// y times 2^k by adding k to its exponent (y and the result normal).
inline float scaleByPowerOfTwo(float y, int k) noexcept
{
    return floatFromBits(static_cast<std::uint32_t>(static_cast<std::int32_t>(floatBits(y)) + k * (1 << 23)));
}

// expm1 of finite x with |x| < 44, step for step as the fdlibm float expm1 (the one behind glibc's tanhf).
inline float expm1Fdlibm(float x) noexcept
{
    constexpr float kLn2Hi = 6.9313812256e-01f;
    constexpr float kLn2Lo = 9.0580006145e-06f;
    constexpr float kInvLn2 = 1.4426950216e+00f;
    constexpr float kQ[] = {-3.3333335072e-02f, 1.5873016091e-03f, -7.9365076090e-05f, 4.0082177293e-06f,
                            -2.0109921195e-07f};
    const bool negative = x < 0.0f;
    const std::uint32_t hx = floatBits(x) & 0x7fffffffu;
    int k = 0;
    float c = 0.0f;
    if (hx > 0x3eb17218u) // |x| > ln2 / 2: reduce by k ln2
    {
        float hi, lo;
        if (hx < 0x3f851592u) // and below 1.5 ln2
        {
            hi = negative ? x + kLn2Hi : x - kLn2Hi;
            lo = negative ? -kLn2Lo : kLn2Lo;
            k = negative ? -1 : 1;
        }
        else
        {
            k = static_cast<int>(kInvLn2 * x + (negative ? -0.5f : 0.5f));
            const float t = static_cast<float>(k);
            hi = x - t * kLn2Hi;
            lo = t * kLn2Lo;
        }
        x = hi - lo;
        c = (hi - x) - lo;
    }
    else if (hx < 0x33000000u) // |x| < 2^-25
        return x;
    const float hfx = 0.5f * x;
    const float hxs = x * hfx;
    const float r1 = 1.0f + hxs * (kQ[0] + hxs * (kQ[1] + hxs * (kQ[2] + hxs * (kQ[3] + hxs * kQ[4]))));
    const float t = 3.0f - r1 * hfx;
    float e = hxs * ((r1 - t) / (6.0f - x * t));
    if (k == 0)
        return x - (x * e - hxs);
    e = x * (e - c) - c;
    e -= hxs;
    if (k == -1)
        return 0.5f * (x - e) - 0.5f;
    if (k == 1)
        return x < -0.25f ? -2.0f * (e - (x + 0.5f)) : 1.0f + 2.0f * (x - e);
    if (k <= -2 || k > 56)
        return scaleByPowerOfTwo(1.0f - (e - x), k) - 1.0f;
    if (k < 23)
        return scaleByPowerOfTwo(floatFromBits(0x3f800000u - (0x1000000u >> k)) - (e - x), k);  // 1 - 2^-k
    const float y = x - (e + floatFromBits(static_cast<std::uint32_t>(0x7f - k) << 23)) + 1.0f; // 2^-k
    return scaleByPowerOfTwo(y, k);
}
} // namespace libm_detail

// tanh computed step for step as the fdlibm float tanh that glibc's tanhf is (up to 2.39, as on Debian 12):
// the very floats std::tanh gives here, inline and without the calls. For stages whose output feeds a
// quantiser, where an approximation of even an ulp moves steps. Tested against std::tanh.
inline float libmTanh(float x) noexcept
{
    const std::uint32_t jx = libm_detail::floatBits(x);
    const std::uint32_t ix = jx & 0x7fffffffu;
    if (ix >= 0x7f800000u) // inf or NaN
        return (jx >> 31) == 0 ? 1.0f / x + 1.0f : 1.0f / x - 1.0f;
    float z = 1.0f; // |x| >= 22
    if (ix < 0x41b00000u)
    {
        if (ix < 0x24000000u) // |x| < 2^-55, 0 included
            return ix == 0 ? x : x * (1.0f + x);
        const float a = std::fabs(x);
        if (ix >= 0x3f800000u) // |x| >= 1
            z = 1.0f - 2.0f / (libm_detail::expm1Fdlibm(2.0f * a) + 2.0f);
        else
        {
            const float t = libm_detail::expm1Fdlibm(-2.0f * a);
            z = -t / (t + 2.0f);
        }
    }
    return (jx >> 31) == 0 ? z : -z;
}
} // namespace dsp
