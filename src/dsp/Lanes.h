#pragma once

// Two channels' values side by side: the low two lanes of an SSE register (the upper two held at 0), or a
// pair of floats where SSE2 is missing. Each operation is the IEEE float operation of each lane, so a
// stage stepped on lanes gives bit for bit what its two scalar steps give.

#include "dsp/DspHelpers.h"
#include "dsp/Simd.h"

#include <atomic>
#include <cmath>

namespace dsp
{
#if SORDEL_SSE2
// Two consecutive floats into the low lanes (upper lanes zero), and back; any float alignment will do. The pair
// is read as two single floats: the stages mostly write a frame's channels one float at a time, and one eight-byte
// read of two fresh four-byte writes would wait for both to reach the cache instead of taking them from the store
// buffer.
inline __m128 loadPair(const float* p) noexcept { return _mm_unpacklo_ps(_mm_load_ss(p), _mm_load_ss(p + 1)); }
inline void storePair(float* p, __m128 v) noexcept { _mm_storel_pi(reinterpret_cast<__m64*>(p), v); }

// dsp::sanitise of each of four lanes: one comparison when all are within the stage limit (the common case),
// else the scalar sanitiser lane by lane.
inline __m128 sanitiseLanes(__m128 v, std::atomic<int>& faultCount) noexcept
{
    const __m128 magnitude = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
    if (_mm_movemask_ps(_mm_cmple_ps(magnitude, _mm_set1_ps(kStageLimit))) == 0xf)
        return v;
    alignas(16) float lane[4];
    _mm_store_ps(lane, v);
    for (float& x : lane)
        x = sanitise(x, faultCount);
    return _mm_load_ps(lane);
}
#endif

// dsp::sanitise of the first numChannels values of a frame.
inline void sanitiseFrame(float (&x)[2], int numChannels, std::atomic<int>& faultCount) noexcept
{
#if SORDEL_SSE2
    if (numChannels == 2)
    {
        storePair(x, sanitiseLanes(loadPair(x), faultCount));
        return;
    }
#endif
    for (int channel = 0; channel < numChannels; ++channel)
        x[channel] = sanitise(x[channel], faultCount);
}

// A step written once over a lane type serves one channel (Lanes1) and two (Lanes2) with the same float operations
// in the same order. Comparisons give a Mask; select(m, a, b) is m ? a : b lane by lane; min(a, b) and max(a, b) are
// std::min(a, b) and std::max(a, b) of each lane, NaNs and signed zeros included (b < a ? b : a, a < b ? b : a).
struct Lanes2
{
#if SORDEL_SSE2
    __m128 v;

    // All bits set in a lane where the comparison holds, else none; only the two low lanes count.
    struct Mask
    {
        __m128 m;
        friend Mask operator|(Mask a, Mask b) noexcept { return {_mm_or_ps(a.m, b.m)}; }
        friend Mask operator&(Mask a, Mask b) noexcept { return {_mm_and_ps(a.m, b.m)}; }
        bool all() const noexcept { return (_mm_movemask_ps(m) & 3) == 3; }
        bool none() const noexcept { return (_mm_movemask_ps(m) & 3) == 0; }
    };

    static Lanes2 of(float a, float b) noexcept { return {_mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b))}; }
    static Lanes2 both(float a) noexcept { return {_mm_set1_ps(a)}; }
    // a in the two low lanes, the upper two 0 (unlike a splat of all four, it loads with its operation).
    static Lanes2 pair(float a) noexcept { return {_mm_setr_ps(a, a, 0.0f, 0.0f)}; }
    static Lanes2 zero() noexcept { return {_mm_setzero_ps()}; }
    static Lanes2 load(const float* p) noexcept { return {loadPair(p)}; }
    // Four floats of a 16-byte aligned array (a constant splat over the lanes).
    static Lanes2 loadAligned(const float (&p)[4]) noexcept { return {_mm_load_ps(p)}; }
    void store(float* p) const noexcept { storePair(p, v); }
    float lane0() const noexcept { return _mm_cvtss_f32(v); }
    float lane1() const noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

    friend Lanes2 operator+(Lanes2 a, Lanes2 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes2 operator-(Lanes2 a, Lanes2 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
    friend Lanes2 operator/(Lanes2 a, Lanes2 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }
    // The sign bits of the two low lanes cleared, the upper two 0 (the mask second: it stays in memory).
    Lanes2 abs() const noexcept
    {
        return {_mm_and_ps(v, _mm_castsi128_ps(_mm_setr_epi32(0x7fffffff, 0x7fffffff, 0, 0)))};
    }
    // x < lo ? lo : x, then hi < that ? hi : that, lane by lane (dsp::clampf, NaN passed as it is).
    Lanes2 clamp(float lo, float hi) const noexcept
    {
        return {_mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), v))};
    }

    friend Mask operator<(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmplt_ps(a.v, b.v)}; }
    friend Mask operator<=(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmple_ps(a.v, b.v)}; }
    friend Mask operator>(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }
    friend Mask operator>=(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmpge_ps(a.v, b.v)}; }
    friend Lanes2 select(Mask m, Lanes2 a, Lanes2 b) noexcept
    {
        return {_mm_or_ps(_mm_and_ps(m.m, a.v), _mm_andnot_ps(m.m, b.v))};
    }
    // m ? a : 0, lane by lane.
    friend Lanes2 selectOrZero(Mask m, Lanes2 a) noexcept { return {_mm_and_ps(m.m, a.v)}; }
    friend Lanes2 min(Lanes2 a, Lanes2 b) noexcept { return {_mm_min_ps(b.v, a.v)}; }
    friend Lanes2 max(Lanes2 a, Lanes2 b) noexcept { return {_mm_max_ps(b.v, a.v)}; }
#else
    float a0, a1;

    struct Mask
    {
        bool m0, m1;
        friend Mask operator|(Mask a, Mask b) noexcept { return {a.m0 || b.m0, a.m1 || b.m1}; }
        friend Mask operator&(Mask a, Mask b) noexcept { return {a.m0 && b.m0, a.m1 && b.m1}; }
        bool all() const noexcept { return m0 && m1; }
        bool none() const noexcept { return !m0 && !m1; }
    };

    static Lanes2 of(float a, float b) noexcept { return {a, b}; }
    static Lanes2 both(float a) noexcept { return {a, a}; }
    static Lanes2 pair(float a) noexcept { return {a, a}; }
    static Lanes2 zero() noexcept { return {0.0f, 0.0f}; }
    static Lanes2 load(const float* p) noexcept { return {p[0], p[1]}; }
    static Lanes2 loadAligned(const float (&p)[4]) noexcept { return {p[0], p[1]}; }
    void store(float* p) const noexcept
    {
        p[0] = a0;
        p[1] = a1;
    }
    float lane0() const noexcept { return a0; }
    float lane1() const noexcept { return a1; }

    friend Lanes2 operator+(Lanes2 a, Lanes2 b) noexcept { return {a.a0 + b.a0, a.a1 + b.a1}; }
    friend Lanes2 operator-(Lanes2 a, Lanes2 b) noexcept { return {a.a0 - b.a0, a.a1 - b.a1}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) noexcept { return {a.a0 * b.a0, a.a1 * b.a1}; }
    friend Lanes2 operator/(Lanes2 a, Lanes2 b) noexcept { return {a.a0 / b.a0, a.a1 / b.a1}; }
    Lanes2 abs() const noexcept { return {std::fabs(a0), std::fabs(a1)}; }
    Lanes2 clamp(float lo, float hi) const noexcept { return {clampf(a0, lo, hi), clampf(a1, lo, hi)}; }

    friend Mask operator<(Lanes2 a, Lanes2 b) noexcept { return {a.a0 < b.a0, a.a1 < b.a1}; }
    friend Mask operator<=(Lanes2 a, Lanes2 b) noexcept { return {a.a0 <= b.a0, a.a1 <= b.a1}; }
    friend Mask operator>(Lanes2 a, Lanes2 b) noexcept { return {a.a0 > b.a0, a.a1 > b.a1}; }
    friend Mask operator>=(Lanes2 a, Lanes2 b) noexcept { return {a.a0 >= b.a0, a.a1 >= b.a1}; }
    friend Lanes2 select(Mask m, Lanes2 a, Lanes2 b) noexcept { return {m.m0 ? a.a0 : b.a0, m.m1 ? a.a1 : b.a1}; }
    friend Lanes2 selectOrZero(Mask m, Lanes2 a) noexcept { return {m.m0 ? a.a0 : 0.0f, m.m1 ? a.a1 : 0.0f}; }
    friend Lanes2 min(Lanes2 a, Lanes2 b) noexcept { return {b.a0 < a.a0 ? b.a0 : a.a0, b.a1 < a.a1 ? b.a1 : a.a1}; }
    friend Lanes2 max(Lanes2 a, Lanes2 b) noexcept { return {a.a0 < b.a0 ? b.a0 : a.a0, a.a1 < b.a1 ? b.a1 : a.a1}; }
#endif
    static constexpr int kLanes = 2;
};

#if SORDEL_SSE2
// Four values of one channel (consecutive samples of a block) with the operations of Lanes2 that a block step
// needs, each on all four lanes. Only with SSE2: without it a block runs its per-sample step.
struct Lanes4
{
    __m128 v;

    struct Mask
    {
        __m128 m;
    };

    static Lanes4 both(float a) noexcept { return {_mm_set1_ps(a)}; }
    static Lanes4 zero() noexcept { return {_mm_setzero_ps()}; }

    friend Lanes4 operator+(Lanes4 a, Lanes4 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes4 operator-(Lanes4 a, Lanes4 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes4 operator*(Lanes4 a, Lanes4 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
    friend Lanes4 operator/(Lanes4 a, Lanes4 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }
    friend Mask operator>(Lanes4 a, Lanes4 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }
    friend Lanes4 select(Mask m, Lanes4 a, Lanes4 b) noexcept
    {
        return {_mm_or_ps(_mm_and_ps(m.m, a.v), _mm_andnot_ps(m.m, b.v))};
    }
    static constexpr int kLanes = 4;
};
#endif

// One channel's value with the operations of Lanes2 (plain float operations).
struct Lanes1
{
    float v;

    struct Mask
    {
        bool m;
        friend Mask operator|(Mask a, Mask b) noexcept { return {a.m || b.m}; }
        friend Mask operator&(Mask a, Mask b) noexcept { return {a.m && b.m}; }
        bool all() const noexcept { return m; }
        bool none() const noexcept { return !m; }
    };

    static Lanes1 both(float a) noexcept { return {a}; }
    static Lanes1 pair(float a) noexcept { return {a}; }
    static Lanes1 zero() noexcept { return {0.0f}; }
    static Lanes1 load(const float* p) noexcept { return {*p}; }
    // The first of four floats of a 16-byte aligned array (a constant splat over the lanes).
    static Lanes1 loadAligned(const float (&p)[4]) noexcept { return {p[0]}; }
    void store(float* p) const noexcept { *p = v; }
    float lane0() const noexcept { return v; }

    friend Lanes1 operator+(Lanes1 a, Lanes1 b) noexcept { return {a.v + b.v}; }
    friend Lanes1 operator-(Lanes1 a, Lanes1 b) noexcept { return {a.v - b.v}; }
    friend Lanes1 operator*(Lanes1 a, Lanes1 b) noexcept { return {a.v * b.v}; }
    friend Lanes1 operator/(Lanes1 a, Lanes1 b) noexcept { return {a.v / b.v}; }
    Lanes1 abs() const noexcept { return {std::fabs(v)}; }
    Lanes1 clamp(float lo, float hi) const noexcept { return {clampf(v, lo, hi)}; }

    friend Mask operator<(Lanes1 a, Lanes1 b) noexcept { return {a.v < b.v}; }
    friend Mask operator<=(Lanes1 a, Lanes1 b) noexcept { return {a.v <= b.v}; }
    friend Mask operator>(Lanes1 a, Lanes1 b) noexcept { return {a.v > b.v}; }
    friend Mask operator>=(Lanes1 a, Lanes1 b) noexcept { return {a.v >= b.v}; }
    friend Lanes1 select(Mask m, Lanes1 a, Lanes1 b) noexcept { return m.m ? a : b; }
    friend Lanes1 selectOrZero(Mask m, Lanes1 a) noexcept { return {m.m ? a.v : 0.0f}; }
    friend Lanes1 min(Lanes1 a, Lanes1 b) noexcept { return {b.v < a.v ? b.v : a.v}; }
    friend Lanes1 max(Lanes1 a, Lanes1 b) noexcept { return {a.v < b.v ? b.v : a.v}; }
    static constexpr int kLanes = 1;
};

// The stage output of a dry value and a wet one, lane by lane: dryShare on the dry and wetShare on the wet, then the
// blend (mix) toward that sum from the dry.
template <class V>
inline V blendFromDry(V dry, V wet, V dryShare, V wetShare, V mix) noexcept
{
    return dry + ((dry * dryShare + wet * wetShare) - dry) * mix;
}
} // namespace dsp
