#pragma once

// Two channels' values side by side: the low two lanes of an SSE register (the upper two held at 0), or a
// pair of floats where SSE2 is missing. Each operation is the IEEE float operation of each lane, so a
// stage stepped on lanes gives bit for bit what its two scalar steps give.

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/Simd.h"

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

struct Lanes2
{
#if SORDEL_SSE2
    __m128 v;

    static Lanes2 of(float a, float b) noexcept { return {_mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b))}; }
    static Lanes2 both(float a) noexcept { return {_mm_set1_ps(a)}; }
    static Lanes2 load(const float* p) noexcept { return {loadPair(p)}; }
    void store(float* p) const noexcept { storePair(p, v); }
    float lane0() const noexcept { return _mm_cvtss_f32(v); }
    float lane1() const noexcept { return _mm_cvtss_f32(_mm_shuffle_ps(v, v, 1)); }

    friend Lanes2 operator+(Lanes2 a, Lanes2 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes2 operator-(Lanes2 a, Lanes2 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes2 operator*(Lanes2 a, Lanes2 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
    Lanes2 abs() const noexcept { return {_mm_andnot_ps(_mm_set1_ps(-0.0f), v)}; }
    // x < lo ? lo : x, then hi < that ? hi : that, lane by lane (dsp::clampf, NaN passed as it is).
    Lanes2 clamp(float lo, float hi) const noexcept
    {
        return {_mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), v))};
    }
#else
    float a0, a1;

    static Lanes2 of(float a, float b) noexcept { return {a, b}; }
    static Lanes2 both(float a) noexcept { return {a, a}; }
    static Lanes2 load(const float* p) noexcept { return {p[0], p[1]}; }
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
    Lanes2 abs() const noexcept { return {std::fabs(a0), std::fabs(a1)}; }
    Lanes2 clamp(float lo, float hi) const noexcept { return {clampf(a0, lo, hi), clampf(a1, lo, hi)}; }
#endif
};
} // namespace dsp
