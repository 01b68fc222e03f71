#pragma once

// Interpolated reads of the sample rings that the sampler stage, the pitch shifter and the echo share: one ring or
// two side by side, at a read position split into an index and a fraction.

#include "dsp/DspHelpers.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"

#include <array>

// Ring reads at a split position: index i (0 <= i < length) and fraction f, wrapping only near the ring's end.
namespace pitchring
{
inline float linearAt(const float* x, int length, int i, float f) noexcept
{
    const int i1 = i + 1 < length ? i + 1 : 0;
    return x[i] * (1.0f - f) + x[i1] * f;
}

// 4-point cubic Hermite (Catmull-Rom), as dsp::readHermite.
inline float hermiteAt(const float* x, int length, int i, float f) noexcept
{
    float xm1, x0, x1, x2;
    if (i >= 1 && i + 2 < length)
    {
        xm1 = x[i - 1];
        x0 = x[i];
        x1 = x[i + 1];
        x2 = x[i + 2];
    }
    else
    {
        const int i1 = i + 1 < length ? i + 1 : 0;
        xm1 = x[i == 0 ? length - 1 : i - 1];
        x0 = x[i];
        x1 = x[i1];
        x2 = x[i1 + 1 < length ? i1 + 1 : 0];
    }
    return dsp::hermite(xm1, x0, x1, x2, f);
}

// Writes a frame into two rings at their shared write index, advances both write indices and returns the
// index written.
inline int writeFrame(float* a, float* b, std::array<int, 2>& writePos, const float (&x)[2], int length) noexcept
{
    const int old = writePos[0];
    a[old] = x[0];
    b[old] = x[1];
    writePos[0] = writePos[1] = dsp::nextIndex(old, length);
    return old;
}

#if SORDEL_SSE2
// dsp::hermite lane by lane: the same float operations in the same order.
inline __m128 hermiteLanes(__m128 xm1, __m128 x0, __m128 x1, __m128 x2, __m128 f) noexcept
{
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 c = _mm_mul_ps(_mm_sub_ps(x1, xm1), half);
    const __m128 v = _mm_sub_ps(x0, x1);
    const __m128 w = _mm_add_ps(c, v);
    const __m128 a = _mm_add_ps(_mm_add_ps(w, v), _mm_mul_ps(_mm_sub_ps(x2, x0), half));
    const __m128 b = _mm_add_ps(w, a);
    return _mm_add_ps(_mm_mul_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(_mm_mul_ps(a, f), b), f), c), f), x0);
}

// The four taps x[i - 1] .. x[i + 2] of rings a and b at an index away from the ends (1 <= i, i + 2 < length),
// as lo = {a[i-1], b[i-1], a[i], b[i]} and hi = {a[i+1], b[i+1], a[i+2], b[i+2]}.
inline void tapsAt(const float* a, const float* b, int i, __m128& lo, __m128& hi) noexcept
{
    const __m128 ta = _mm_loadu_ps(a + i - 1);
    const __m128 tb = _mm_loadu_ps(b + i - 1);
    lo = _mm_unpacklo_ps(ta, tb);
    hi = _mm_unpackhi_ps(ta, tb);
}

inline bool awayFromEnds(int i, int length) noexcept { return i >= 1 && i + 2 < length; }

// True when a read at index i needs no wrap: linear reads take i and i + 1, Hermite reads i - 1 .. i + 2.
inline bool readsInside(int i, int length, bool linear) noexcept
{
    return linear ? i + 1 < length : awayFromEnds(i, length);
}

// Reads of two rings at one split position, lanes {a, b}: hermiteAt (or linearAt) of each.
inline __m128 hermitePair(const float* a, const float* b, int length, int i, float f) noexcept
{
    if (!awayFromEnds(i, length))
        return _mm_unpacklo_ps(_mm_set_ss(hermiteAt(a, length, i, f)), _mm_set_ss(hermiteAt(b, length, i, f)));
    __m128 lo, hi;
    tapsAt(a, b, i, lo, hi);
    return hermiteLanes(lo, _mm_movehl_ps(lo, lo), hi, _mm_movehl_ps(hi, hi), _mm_set1_ps(f));
}

inline __m128 linearPair(const float* a, const float* b, int length, int i, float f) noexcept
{
    if (i + 1 >= length)
        return _mm_unpacklo_ps(_mm_set_ss(linearAt(a, length, i, f)), _mm_set_ss(linearAt(b, length, i, f)));
    const __m128 t = _mm_unpacklo_ps(dsp::loadPair(a + i), dsp::loadPair(b + i)); // {a[i], b[i], a[i+1], b[i+1]}
    const __m128 vf = _mm_set1_ps(f);
    return _mm_add_ps(_mm_mul_ps(t, _mm_sub_ps(_mm_set1_ps(1.0f), vf)), _mm_mul_ps(_mm_movehl_ps(t, t), vf));
}

// Reads of two rings at two split positions, lanes {a at 1, b at 1, a at 2, b at 2}.
inline __m128 hermiteQuad(const float* a, const float* b, int length, int i1, float f1, int i2, float f2) noexcept
{
    const __m128 f = _mm_unpacklo_ps(_mm_set1_ps(f1), _mm_set1_ps(f2)); // {f1, f2, f1, f2}
    const __m128 fl = _mm_unpacklo_ps(f, f);                            // {f1, f1, f2, f2}
    if (!awayFromEnds(i1, length) || !awayFromEnds(i2, length))
        return _mm_movelh_ps(hermitePair(a, b, length, i1, f1), hermitePair(a, b, length, i2, f2));
    __m128 lo1, hi1, lo2, hi2;
    tapsAt(a, b, i1, lo1, hi1);
    tapsAt(a, b, i2, lo2, hi2);
    return hermiteLanes(_mm_movelh_ps(lo1, lo2), _mm_movehl_ps(lo2, lo1), _mm_movelh_ps(hi1, hi2),
                        _mm_movehl_ps(hi2, hi1), fl);
}

inline __m128 linearQuad(const float* a, const float* b, int length, int i1, float f1, int i2, float f2) noexcept
{
    return _mm_movelh_ps(linearPair(a, b, length, i1, f1), linearPair(a, b, length, i2, f2));
}
#endif

#if SORDEL_SSE2
// The ring reads of the SSE2 frame steps on the lane types.
inline void tapsAt(const float* a, const float* b, int i, dsp::Lanes4& lo, dsp::Lanes4& hi) noexcept
{
    tapsAt(a, b, i, lo.v, hi.v);
}
inline dsp::Lanes2 hermitePairOf(const float* a, const float* b, int length, int i, float f) noexcept
{
    return {hermitePair(a, b, length, i, f)};
}
inline dsp::Lanes4 linearQuadOf(const float* a, const float* b, int length, int i1, float f1, int i2, float f2) noexcept
{
    return {linearQuad(a, b, length, i1, f1, i2, f2)};
}
#endif

// dsp::hermite of each of two lanes.
inline dsp::Lanes2 hermite(dsp::Lanes2 xm1, dsp::Lanes2 x0, dsp::Lanes2 x1, dsp::Lanes2 x2, dsp::Lanes2 f) noexcept
{
#if SORDEL_SSE2
    return {hermiteLanes(xm1.v, x0.v, x1.v, x2.v, f.v)};
#else
    return dsp::Lanes2::of(dsp::hermite(xm1.lane0(), x0.lane0(), x1.lane0(), x2.lane0(), f.lane0()),
                           dsp::hermite(xm1.lane1(), x0.lane1(), x1.lane1(), x2.lane1(), f.lane1()));
#endif
}

// dsp::hermite of each of four lanes.
inline dsp::Lanes4 hermite(dsp::Lanes4 xm1, dsp::Lanes4 x0, dsp::Lanes4 x1, dsp::Lanes4 x2, dsp::Lanes4 f) noexcept
{
#if SORDEL_SSE2
    return {hermiteLanes(xm1.v, x0.v, x1.v, x2.v, f.v)};
#else
    dsp::Lanes4 y{};
    for (int i = 0; i < 4; ++i)
        y.a[i] = dsp::hermite(xm1.a[i], x0.a[i], x1.a[i], x2.a[i], f.a[i]);
    return y;
#endif
}
} // namespace pitchring
