#pragma once

// Cheap replacements for libm functions on the audio path, each with a bounded, tested error.

#include "dsp/Simd.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace dsp
{
// tanh as a 13/6 rational minimax fit, clamped where float tanh reaches +-1. Absolute error below 4e-7 (about
// -128 dB) over all floats; a NaN stays a NaN, so the stage sanitisers still see it.
namespace tanhfit
{
inline constexpr float kClamp = 7.90531110763549805f;
inline constexpr float kLinearBelow = 0.0004f;
inline constexpr float kNum[] = {-2.76076847742355e-16f, 2.00018790482477e-13f, -8.60467152213735e-11f,
                                 5.12229709037114e-08f,  1.48572235717979e-05f, 6.37261928875436e-04f,
                                 4.89352455891786e-03f};
inline constexpr float kDen[] = {1.19825839466702e-06f, 1.18534705686654e-04f, 2.26843463243900e-03f,
                                 4.89352518554385e-03f};
} // namespace tanhfit

inline float fastTanh(float x) noexcept
{
    using namespace tanhfit;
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

// 20 * log10(x) for a positive, finite, normal x: x = 2^e * m with m in [sqrt(1/2), sqrt(2)), and ln m as the
// atanh series 2 s (1 + s^2/3 + ... + s^8/9) with s = (m - 1) / (m + 1), |s| < 0.172 (the first term left out
// is below 1e-9). Absolute error below 1e-5 dB from 1e-6 to 1e6 (-120 to +120 dB), no more than the
// rounding of 20 * log10f in float there.
inline float fastDecibels(float x) noexcept
{
    constexpr std::uint32_t kMantissaMask = 0x007fffffu, kExponentOne = 0x3f800000u;
    constexpr int kExponentBias = 127, kMantissaBits = 23;
    constexpr float kSqrtTwo = 1.41421356f;
    constexpr float kDbPerOctave = 6.02059991f; // 20 log10(2)
    constexpr float kDbPerNeper = 8.68588964f;  // 20 / ln(10)
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    int e = static_cast<int>(bits >> kMantissaBits) - kExponentBias;
    bits = (bits & kMantissaMask) | kExponentOne;
    float m;
    std::memcpy(&m, &bits, sizeof m);
    if (m > kSqrtTwo)
    {
        m *= 0.5f;
        ++e;
    }
    const float s = (m - 1.0f) / (m + 1.0f);
    const float s2 = s * s;
    const float series = 1.0f + s2 * (1.0f / 3.0f + s2 * (1.0f / 5.0f + s2 * (1.0f / 7.0f + s2 * (1.0f / 9.0f))));
    return static_cast<float>(e) * kDbPerOctave + (2.0f * kDbPerNeper) * s * series;
}

inline constexpr float kFastDecibelsMaxError = 1.0e-5f;
} // namespace dsp

namespace dsp
{
// cos(2 pi phase) for a phase in 0..1, as a Taylor polynomial to the 12th power on the quarter turn nearest 0 or
// 0.5 turns. Absolute error below 3e-7 against the exact cosine of the phase (float's own rounding included);
// exactly 1 at phase 0 and -1 at 0.5.
inline float fastCosTwoPi(float phase) noexcept
{
    constexpr float kTwoPiF = 6.28318530717958648f;
    constexpr float kTaylor[] = {
        1.0f / 479001600.0f, -1.0f / 3628800.0f, 1.0f / 40320.0f, -1.0f / 720.0f, 1.0f / 24.0f, -0.5f, 1.0f};
    float u = phase < 0.5f ? phase : 1.0f - phase; // cos is even around a whole turn: u in 0..0.5
    float sign = 1.0f;
    if (u > 0.25f)
    {
        u = 0.5f - u; // cos(pi - a) = -cos(a)
        sign = -1.0f;
    }
    const float x = kTwoPiF * u;
    const float x2 = x * x;
    float c = kTaylor[0];
    for (int k = 1; k < 7; ++k)
        c = c * x2 + kTaylor[k];
    return sign * c;
}

inline constexpr float kFastCosTwoPiMaxError = 3.0e-7f;
} // namespace dsp

#include "dsp/Lanes.h"

namespace dsp
{
#if SORDEL_SSE2
// fastTanh of each of four lanes, bit for bit the scalar function's result in every lane (the same operations in
// the same order; the branches become masks).
inline __m128 fastTanhLanes(__m128 x) noexcept
{
    // Each constant of the scalar fit repeated over the four lanes, so that one aligned load gives it.
    struct alignas(16) Splat
    {
        float lane[4];
    };
    constexpr auto splat = [](float v) { return Splat{{v, v, v, v}}; };
    using namespace tanhfit;
    alignas(16) static constexpr Splat kConstants[] = {
        splat(kClamp),  splat(-kClamp), splat(kLinearBelow), splat(kNum[0]), splat(kNum[1]),
        splat(kNum[2]), splat(kNum[3]), splat(kNum[4]),      splat(kNum[5]), splat(kNum[6]),
        splat(kDen[0]), splat(kDen[1]), splat(kDen[2]),      splat(kDen[3])};
    // Read through a pointer the compiler cannot see into, so that each constant stays one aligned memory operand
    // instead of being rebuilt from a scalar.
    const float* constants = kConstants[0].lane;
#if defined(__GNUC__)
    asm("" : "+r"(constants));
#endif
    const auto k = [constants](int i) { return _mm_load_ps(constants + 4 * i); };
    const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 linear = _mm_cmplt_ps(_mm_and_ps(x, absMask), k(2));
    if (_mm_movemask_ps(linear) == 0xf)
        return x;
    const __m128 below = _mm_cmplt_ps(x, k(1));
    const __m128 above = _mm_cmpgt_ps(x, k(0));
    __m128 c = _mm_or_ps(_mm_and_ps(below, k(1)), _mm_andnot_ps(below, x));
    c = _mm_or_ps(_mm_and_ps(above, k(0)), _mm_andnot_ps(above, c));
    const __m128 c2 = _mm_mul_ps(c, c);
    __m128 p = k(3);
    for (int i = 4; i <= 9; ++i)
        p = _mm_add_ps(_mm_mul_ps(p, c2), k(i));
    __m128 q = k(10);
    for (int i = 11; i <= 13; ++i)
        q = _mm_add_ps(_mm_mul_ps(q, c2), k(i));
    const __m128 y = _mm_div_ps(_mm_mul_ps(c, p), q);
    return _mm_or_ps(_mm_and_ps(linear, x), _mm_andnot_ps(linear, y));
}
#endif

// fastTanh of a pair, as two scalar calls give it.
inline void fastTanhPair(float (&x)[2]) noexcept
{
#if SORDEL_SSE2
    storePair(x, fastTanhLanes(loadPair(x)));
#else
    x[0] = fastTanh(x[0]);
    x[1] = fastTanh(x[1]);
#endif
}

// fastTanh of each lane, for steps written once over the lane types.
inline Lanes1 fastTanh(Lanes1 x) noexcept { return {fastTanh(x.v)}; }
#if SORDEL_SSE2
inline Lanes2 fastTanh(Lanes2 x) noexcept { return {fastTanhLanes(x.v)}; }
inline Lanes4 fastTanh(Lanes4 x) noexcept { return {fastTanhLanes(x.v)}; }
#else
inline Lanes2 fastTanh(Lanes2 x) noexcept { return Lanes2::of(fastTanh(x.lane0()), fastTanh(x.lane1())); }
inline Lanes4 fastTanh(Lanes4 x) noexcept
{
    return Lanes4::of(fastTanh(x.a[0]), fastTanh(x.a[1]), fastTanh(x.a[2]), fastTanh(x.a[3]));
}
#endif
} // namespace dsp

namespace dsp
{
// tan(x) for x in 0..kFastTanLimit (a filter corner of up to about 0.47 of its rate, as pi fc / rate): on 0..pi/4
// the odd polynomial of the single-precision Cephes tangent, above it 1 / tan(pi/2 - x), with pi/2 split into two
// floats so that the reflected argument keeps its precision. Relative error below kFastTanMaxRelativeError
// against the tangent of the float argument.
inline constexpr float kFastTanLimit = 1.5f;

inline float fastTan(float x) noexcept
{
    constexpr float kQuarterPi = 0.785398163f;
    constexpr float kHalfPiHigh = 1.57079637f;    // pi/2 rounded to float
    constexpr float kHalfPiLow = -4.37113900e-8f; // pi/2 - kHalfPiHigh
    constexpr float kOdd[] = {9.38540185543e-3f, 3.11992232697e-3f, 2.44301354525e-2f,
                              5.34112807005e-2f, 1.33387994085e-1f, 3.33331568548e-1f};
    const bool reflect = x > kQuarterPi;
    const float y = reflect ? (kHalfPiHigh - x) + kHalfPiLow : x;
    const float z = y * y;
    float p = kOdd[0];
    for (int k = 1; k < 6; ++k)
        p = p * z + kOdd[k];
    const float t = p * z * y + y;
    return reflect ? 1.0f / t : t;
}

inline constexpr float kFastTanMaxRelativeError = 2.5e-7f;

// sin(x) for |x| <= kFastSinMaxArgument: x less the nearest multiple k of pi / 2 (pi / 2 in three parts, the first
// two short enough that k times them is exact), then the sine or cosine polynomial of the remainder on the
// quarter turn around 0 as k's quadrant asks. Absolute error below kFastSinMaxError against the exact sine of the
// float x, about the rounding of sinf itself. fastSinLanes gives it bit for bit on four lanes.
namespace sinfit
{
inline constexpr float kTwoOverPi = 0.636619772367581343f;
inline constexpr float kRoundMagic = 12582912.0f; // 1.5 * 2^23: adding and taking it away rounds to an integer
inline constexpr float kHalfPiA = 1.5703125f, kHalfPiB = 4.837512969970703125e-4f, kHalfPiC = 7.54978995489188216e-8f;
inline constexpr float kSin[] = {-1.9515295891e-4f, 8.3321608736e-3f, -1.6666654611e-1f};
inline constexpr float kCos[] = {2.443315711809948e-5f, -1.388731625493765e-3f, 4.166664568298827e-2f};
} // namespace sinfit

inline constexpr float kFastSinMaxArgument = 4096.0f;
inline constexpr float kFastSinMaxError = 1.0e-7f;

inline float fastSin(float x) noexcept
{
    using namespace sinfit;
    const float k = (x * kTwoOverPi + kRoundMagic) - kRoundMagic;
    const float r = ((x - k * kHalfPiA) - k * kHalfPiB) - k * kHalfPiC;
    const float z = r * r;
    const int quadrant = static_cast<int>(k);
    const float y = (quadrant & 1) != 0 ? ((kCos[0] * z + kCos[1]) * z + kCos[2]) * z * z - 0.5f * z + 1.0f
                                        : ((kSin[0] * z + kSin[1]) * z + kSin[2]) * z * r + r;
    return (quadrant & 2) != 0 ? -y : y;
}

#if SORDEL_SSE2
inline __m128 fastSinLanes(__m128 x) noexcept
{
    using namespace sinfit;
    // Each constant repeated over the four lanes and read through a pointer the compiler cannot see into, so that
    // it stays one aligned memory operand instead of being rebuilt from a scalar (as in fastTanhLanes).
    struct alignas(16) Splat
    {
        float lane[4];
    };
    constexpr auto splat = [](float v) { return Splat{{v, v, v, v}}; };
    enum Index
    {
        magicAt,
        twoOverPiAt,
        halfPiAAt,
        halfPiBAt,
        halfPiCAt,
        sinAt,
        cosAt = sinAt + 3,
        halfAt = cosAt + 3,
        oneAt
    };
    alignas(16) static constexpr Splat kConstants[] = {
        splat(kRoundMagic), splat(kTwoOverPi), splat(kHalfPiA), splat(kHalfPiB), splat(kHalfPiC),
        splat(kSin[0]),     splat(kSin[1]),    splat(kSin[2]),  splat(kCos[0]),  splat(kCos[1]),
        splat(kCos[2]),     splat(0.5f),       splat(1.0f)};
    const float* constants = kConstants[0].lane;
#if defined(__GNUC__)
    asm("" : "+r"(constants));
#endif
    const auto c = [constants](int i) { return _mm_load_ps(constants + 4 * i); };
    const __m128 magic = c(magicAt);
    const __m128 k = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(x, c(twoOverPiAt)), magic), magic);
    const __m128 r = _mm_sub_ps(_mm_sub_ps(_mm_sub_ps(x, _mm_mul_ps(k, c(halfPiAAt))), _mm_mul_ps(k, c(halfPiBAt))),
                                _mm_mul_ps(k, c(halfPiCAt)));
    const __m128 z = _mm_mul_ps(r, r);
    const __m128 s = _mm_add_ps(
        _mm_mul_ps(
            _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c(sinAt), z), c(sinAt + 1)), z), c(sinAt + 2)), z),
            r),
        r);
    const __m128 cosPoly = _mm_mul_ps(
        _mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(c(cosAt), z), c(cosAt + 1)), z), c(cosAt + 2)), z), z);
    const __m128 co = _mm_add_ps(_mm_sub_ps(cosPoly, _mm_mul_ps(c(halfAt), z)), c(oneAt));
    const __m128i quadrant = _mm_cvttps_epi32(k);
    const __m128 odd = _mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(1)), _mm_set1_epi32(1)));
    const __m128 y = _mm_or_ps(_mm_and_ps(odd, co), _mm_andnot_ps(odd, s));
    const __m128 flip = _mm_castsi128_ps(_mm_slli_epi32(_mm_and_si128(quadrant, _mm_set1_epi32(2)), 30));
    return _mm_xor_ps(y, flip);
}
#endif

// fastSin of each of four lanes, as four scalar calls give it.
inline Lanes4 fastSin(Lanes4 x) noexcept
{
#if SORDEL_SSE2
    return {fastSinLanes(x.v)};
#else
    return Lanes4::of(fastSin(x.a[0]), fastSin(x.a[1]), fastSin(x.a[2]), fastSin(x.a[3]));
#endif
}

// fastSin of a pair, as two scalar calls give it.
inline void fastSinPair(float (&x)[2]) noexcept
{
#if SORDEL_SSE2
    storePair(x, fastSinLanes(loadPair(x)));
#else
    x[0] = fastSin(x[0]);
    x[1] = fastSin(x[1]);
#endif
}
} // namespace dsp

#if SORDEL_SSE2
namespace dsp
{
// fastDecibels lane by lane, bit for bit the scalar function's result for every positive, finite, normal lane
// (the same operations in the same order; the octave fold becomes a mask), in the low kLanes lanes: 4, or 2
// with the upper two undefined, where each constant fills only the two lanes and so loads with its operation
// instead of being broadcast from a scalar first.
template <int kLanes>
inline __m128 fastDecibelsOfLanes(__m128 x) noexcept
{
    static_assert(kLanes == 2 || kLanes == 4);
    const auto k = [](float c) { return kLanes == 4 ? _mm_set1_ps(c) : _mm_setr_ps(c, c, 0.0f, 0.0f); };
    constexpr int kExponentBias = 127, kMantissaBits = 23;
    const __m128i bits = _mm_castps_si128(x);
    __m128i e = _mm_sub_epi32(_mm_srli_epi32(bits, kMantissaBits), _mm_set1_epi32(kExponentBias));
    __m128 m =
        _mm_castsi128_ps(_mm_or_si128(_mm_and_si128(bits, _mm_set1_epi32(0x007fffff)), _mm_set1_epi32(0x3f800000)));
    const __m128 fold = _mm_cmplt_ps(k(1.41421356f), m);
    m = _mm_or_ps(_mm_and_ps(fold, _mm_mul_ps(m, k(0.5f))), _mm_andnot_ps(fold, m));
    e = _mm_sub_epi32(e, _mm_castps_si128(fold));
    const __m128 s = _mm_div_ps(_mm_sub_ps(m, k(1.0f)), _mm_add_ps(m, k(1.0f)));
    const __m128 s2 = _mm_mul_ps(s, s);
    const auto term = [s2, k](float c, __m128 rest) { return _mm_add_ps(k(c), _mm_mul_ps(s2, rest)); };
    const __m128 series = term(1.0f, term(1.0f / 3.0f, term(1.0f / 5.0f, term(1.0f / 7.0f, k(1.0f / 9.0f)))));
    return _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(e), k(6.02059991f)),
                      _mm_mul_ps(_mm_mul_ps(k(2.0f * 8.68588964f), s), series));
}

// fastDecibels of each of four lanes.
inline __m128 fastDecibelsLanes(__m128 x) noexcept { return fastDecibelsOfLanes<4>(x); }
// fastDecibels of the two low lanes (the upper two undefined).
inline __m128 fastDecibelsPair(__m128 x) noexcept { return fastDecibelsOfLanes<2>(x); }
} // namespace dsp
#endif

#if SORDEL_SSE2
namespace dsp
{
// fastTanh of the two low lanes (a pair as loadPair gives it), bit for bit the scalar function's result there; the
// upper two lanes of the result are unspecified. The numerator runs in the low lanes and the denominator in the
// upper ones of one register, so one Horner chain gives both: the denominator's lanes start at 0 and stay 0
// (0 c^2 + 0) until its leading coefficient enters, three steps before the end. The clamp is a max and a min
// ordered so that a NaN passes as it is.
inline __m128 fastTanhPairLanes(__m128 x) noexcept
{
    struct alignas(16) Splat
    {
        float lane[4];
    };
    using namespace tanhfit;
    alignas(16) static constexpr Splat kConstants[] = {{{kClamp, kClamp, kClamp, kClamp}},
                                                       {{-kClamp, -kClamp, -kClamp, -kClamp}},
                                                       {{kLinearBelow, kLinearBelow, kLinearBelow, kLinearBelow}},
                                                       {{kNum[0], kNum[0], 0.0f, 0.0f}},
                                                       {{kNum[1], kNum[1], 0.0f, 0.0f}},
                                                       {{kNum[2], kNum[2], 0.0f, 0.0f}},
                                                       {{kNum[3], kNum[3], kDen[0], kDen[0]}},
                                                       {{kNum[4], kNum[4], kDen[1], kDen[1]}},
                                                       {{kNum[5], kNum[5], kDen[2], kDen[2]}},
                                                       {{kNum[6], kNum[6], kDen[3], kDen[3]}},
                                                       {{-0.0f, -0.0f, -0.0f, -0.0f}}};
    // Read through a pointer the compiler cannot see into, so that each constant stays one aligned memory operand.
    const float* constants = kConstants[0].lane;
#if defined(__GNUC__)
    asm("" : "+r"(constants));
#endif
    const auto k = [constants](int i) { return _mm_load_ps(constants + 4 * i); };
    const __m128 magnitude = _mm_andnot_ps(k(10), x);
    const __m128 linear = _mm_cmplt_ps(magnitude, k(2));
    if ((_mm_movemask_ps(linear) & 3) == 3)
        return x;
    const __m128 c = _mm_min_ps(k(0), _mm_max_ps(k(1), x));
    const __m128 c2 = _mm_mul_ps(c, c);
    const __m128 c2Both = _mm_movelh_ps(c2, c2);
    __m128 pq = k(3);
    for (int i = 4; i <= 9; ++i)
        pq = _mm_add_ps(_mm_mul_ps(pq, c2Both), k(i));
    const __m128 q = _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(pq), _MM_SHUFFLE(3, 2, 3, 2)));
    const __m128 y = _mm_div_ps(_mm_mul_ps(c, pq), q);
    return _mm_or_ps(_mm_and_ps(linear, x), _mm_andnot_ps(linear, y));
}
} // namespace dsp
#endif

namespace dsp
{
// fastTanh of a pair by the two-lane form (the lanes beyond the pair unspecified), as two scalar calls give it.
inline Lanes2 fastTanhPair(Lanes2 x) noexcept
{
#if SORDEL_SSE2
    return {fastTanhPairLanes(x.v)};
#else
    return Lanes2::of(fastTanh(x.lane0()), fastTanh(x.lane1()));
#endif
}
} // namespace dsp
