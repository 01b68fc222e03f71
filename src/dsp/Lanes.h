#pragma once

// Two channels' values side by side: the low two lanes of an SSE register (what the upper two hold is never
// read as a channel's value), or a pair of floats where SSE2 is missing. Each operation is the IEEE float operation of each lane, so a
// stage stepped on lanes gives bit for bit what its two scalar steps give.

#include "dsp/DspHelpers.h"
#include "dsp/Simd.h"

#include <atomic>
#include <cmath>
#include <cstdint>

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

// Two 32-bit integers side by side (the two channels' read indices): the low integer lanes of an SSE register, or
// two ints where SSE2 is missing. Comparisons give a Mask; sums and differences wrap as two's complement.
struct Ints2
{
#if SORDEL_SSE2
    __m128i v;

    struct Mask
    {
        __m128i m;
    };

    static Ints2 of(int a, int b) noexcept { return {_mm_setr_epi32(a, b, 0, 0)}; }
    static Ints2 both(int a) noexcept { return {_mm_set1_epi32(a)}; }
    static Ints2 zero() noexcept { return {_mm_setzero_si128()}; }
    // Two unsigned 32-bit values as the ints of the same bits, and back.
    static Ints2 loadBits(const std::uint32_t (&p)[2]) noexcept
    {
        return {_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))};
    }
    void storeBits(std::uint32_t (&p)[2]) const noexcept { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
    int lane0() const noexcept { return _mm_cvtsi128_si32(v); }
    int lane1() const noexcept { return _mm_cvtsi128_si32(_mm_shuffle_epi32(v, _MM_SHUFFLE(1, 1, 1, 1))); }

    friend Ints2 operator+(Ints2 a, Ints2 b) noexcept { return {_mm_add_epi32(a.v, b.v)}; }
    friend Ints2 operator-(Ints2 a, Ints2 b) noexcept { return {_mm_sub_epi32(a.v, b.v)}; }
    // The low 32 bits of each lane's product (the same bits signed or unsigned): SSE2's unsigned 64-bit products
    // of lanes 0 and 2, each lane's value spread over two, then the low halves brought together.
    friend Ints2 operator*(Ints2 a, Ints2 b) noexcept
    {
        const __m128i products = _mm_mul_epu32(_mm_unpacklo_epi32(a.v, a.v), _mm_unpacklo_epi32(b.v, b.v));
        return {_mm_shuffle_epi32(products, _MM_SHUFFLE(0, 0, 2, 0))};
    }
    friend Mask operator<(Ints2 a, Ints2 b) noexcept { return {_mm_cmplt_epi32(a.v, b.v)}; }
    // m ? a : 0, lane by lane.
    friend Ints2 selectOrZero(Mask m, Ints2 a) noexcept { return {_mm_and_si128(m.m, a.v)}; }
#else
    int a0, a1;

    struct Mask
    {
        bool m0, m1;
    };

    static Ints2 of(int a, int b) noexcept { return {a, b}; }
    static Ints2 both(int a) noexcept { return {a, a}; }
    static Ints2 zero() noexcept { return {0, 0}; }
    static Ints2 loadBits(const std::uint32_t (&p)[2]) noexcept { return {wrap(p[0]), wrap(p[1])}; }
    void storeBits(std::uint32_t (&p)[2]) const noexcept
    {
        p[0] = static_cast<std::uint32_t>(a0);
        p[1] = static_cast<std::uint32_t>(a1);
    }
    int lane0() const noexcept { return a0; }
    int lane1() const noexcept { return a1; }

    friend Ints2 operator+(Ints2 a, Ints2 b) noexcept
    {
        return {wrap(unsigned(a.a0) + unsigned(b.a0)), wrap(unsigned(a.a1) + unsigned(b.a1))};
    }
    friend Ints2 operator-(Ints2 a, Ints2 b) noexcept
    {
        return {wrap(unsigned(a.a0) - unsigned(b.a0)), wrap(unsigned(a.a1) - unsigned(b.a1))};
    }
    friend Ints2 operator*(Ints2 a, Ints2 b) noexcept
    {
        return {wrap(static_cast<unsigned>(a.a0) * static_cast<unsigned>(b.a0)),
                wrap(static_cast<unsigned>(a.a1) * static_cast<unsigned>(b.a1))};
    }
    friend Mask operator<(Ints2 a, Ints2 b) noexcept { return {a.a0 < b.a0, a.a1 < b.a1}; }
    friend Ints2 selectOrZero(Mask m, Ints2 a) noexcept { return {m.m0 ? a.a0 : 0, m.m1 ? a.a1 : 0}; }

private:
    // An unsigned sum's bits as the int they are in two's complement.
    static int wrap(unsigned bits) noexcept
    {
        return bits > 0x7fffffffu ? -static_cast<int>(~bits) - 1 : static_cast<int>(bits);
    }

public:
#endif
};

// A step written once over a lane type serves one channel (Lanes1) and two (Lanes2) with the same float operations
// in the same order. Comparisons give a Mask; select(m, a, b) is m ? a : b lane by lane; min(a, b) and max(a, b) are
// std::min(a, b) and std::max(a, b) of each lane, NaNs and signed zeros included (b < a ? b : a, a < b ? b : a).
struct Lanes2
{
#if SORDEL_SSE2
    __m128 v;
    static constexpr int kSignBit = static_cast<int>(0x80000000u);

    // All bits set in a lane where the comparison holds, else none; only the two low lanes count.
    struct Mask
    {
        __m128 m;
        friend Mask operator|(Mask a, Mask b) noexcept { return {_mm_or_ps(a.m, b.m)}; }
        friend Mask operator&(Mask a, Mask b) noexcept { return {_mm_and_ps(a.m, b.m)}; }
        bool all() const noexcept { return (_mm_movemask_ps(m) & 3) == 3; }
        bool none() const noexcept { return (_mm_movemask_ps(m) & 3) == 0; }
        // Bit c set where lane c holds.
        int bits() const noexcept { return _mm_movemask_ps(m) & 3; }
    };

    static Lanes2 of(float a, float b) noexcept { return {_mm_unpacklo_ps(_mm_set_ss(a), _mm_set_ss(b))}; }
    // a, then lane 0 of b.
    static Lanes2 of(float a, Lanes2 b) noexcept { return {_mm_unpacklo_ps(_mm_set_ss(a), b.v)}; }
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
    // std::copysign(magnitude, sign) of each lane: magnitude's bits with sign's sign bit.
    friend Lanes2 copySign(Lanes2 magnitude, Lanes2 sign) noexcept
    {
        const __m128 signBits = _mm_castsi128_ps(_mm_setr_epi32(kSignBit, kSignBit, 0, 0));
        return {_mm_or_ps(_mm_andnot_ps(signBits, magnitude.v), _mm_and_ps(signBits, sign.v))};
    }
    // Lane 0 as it is, lane 1 negated (its sign bit flipped, as unary minus does).
    Lanes2 negatedLane1() const noexcept { return {_mm_xor_ps(v, _mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f))}; }
    // x < lo ? lo : x, then hi < that ? hi : that, lane by lane (dsp::clampf, NaN passed as it is).
    Lanes2 clamp(float lo, float hi) const noexcept
    {
        return {_mm_min_ps(_mm_set1_ps(hi), _mm_max_ps(_mm_set1_ps(lo), v))};
    }

    friend Mask operator<(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmplt_ps(a.v, b.v)}; }
    friend Mask operator<=(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmple_ps(a.v, b.v)}; }
    friend Mask operator>(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }
    friend Mask operator>=(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmpge_ps(a.v, b.v)}; }
    friend Mask operator==(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmpeq_ps(a.v, b.v)}; }
    friend Mask operator!=(Lanes2 a, Lanes2 b) noexcept { return {_mm_cmpneq_ps(a.v, b.v)}; }
    friend Lanes2 select(Mask m, Lanes2 a, Lanes2 b) noexcept
    {
        return {_mm_or_ps(_mm_and_ps(m.m, a.v), _mm_andnot_ps(m.m, b.v))};
    }
    // m ? a : 0, lane by lane.
    friend Lanes2 selectOrZero(Mask m, Lanes2 a) noexcept { return {_mm_and_ps(m.m, a.v)}; }
    friend Lanes2 min(Lanes2 a, Lanes2 b) noexcept { return {_mm_min_ps(b.v, a.v)}; }
    friend Lanes2 max(Lanes2 a, Lanes2 b) noexcept { return {_mm_max_ps(b.v, a.v)}; }
    // Each lane truncated toward zero to an int, for lanes within the int range; and ints back to floats.
    Ints2 truncated() const noexcept { return {_mm_cvttps_epi32(v)}; }
    static Lanes2 fromInts(Ints2 i) noexcept { return {_mm_cvtepi32_ps(i.v)}; }
#else
    float a0, a1;

    struct Mask
    {
        bool m0, m1;
        friend Mask operator|(Mask a, Mask b) noexcept { return {a.m0 || b.m0, a.m1 || b.m1}; }
        friend Mask operator&(Mask a, Mask b) noexcept { return {a.m0 && b.m0, a.m1 && b.m1}; }
        bool all() const noexcept { return m0 && m1; }
        bool none() const noexcept { return !m0 && !m1; }
        int bits() const noexcept { return (m0 ? 1 : 0) | (m1 ? 2 : 0); }
    };

    static Lanes2 of(float a, float b) noexcept { return {a, b}; }
    static Lanes2 of(float a, Lanes2 b) noexcept { return {a, b.a0}; }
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
    Lanes2 negatedLane1() const noexcept { return {a0, -a1}; }
    friend Lanes2 copySign(Lanes2 magnitude, Lanes2 sign) noexcept
    {
        return {std::copysign(magnitude.a0, sign.a0), std::copysign(magnitude.a1, sign.a1)};
    }
    Lanes2 clamp(float lo, float hi) const noexcept { return {clampf(a0, lo, hi), clampf(a1, lo, hi)}; }

    friend Mask operator<(Lanes2 a, Lanes2 b) noexcept { return {a.a0 < b.a0, a.a1 < b.a1}; }
    friend Mask operator<=(Lanes2 a, Lanes2 b) noexcept { return {a.a0 <= b.a0, a.a1 <= b.a1}; }
    friend Mask operator>(Lanes2 a, Lanes2 b) noexcept { return {a.a0 > b.a0, a.a1 > b.a1}; }
    friend Mask operator>=(Lanes2 a, Lanes2 b) noexcept { return {a.a0 >= b.a0, a.a1 >= b.a1}; }
    friend Mask operator==(Lanes2 a, Lanes2 b) noexcept { return {a.a0 == b.a0, a.a1 == b.a1}; }
    friend Mask operator!=(Lanes2 a, Lanes2 b) noexcept { return {a.a0 != b.a0, a.a1 != b.a1}; }
    friend Lanes2 select(Mask m, Lanes2 a, Lanes2 b) noexcept { return {m.m0 ? a.a0 : b.a0, m.m1 ? a.a1 : b.a1}; }
    friend Lanes2 selectOrZero(Mask m, Lanes2 a) noexcept { return {m.m0 ? a.a0 : 0.0f, m.m1 ? a.a1 : 0.0f}; }
    friend Lanes2 min(Lanes2 a, Lanes2 b) noexcept { return {b.a0 < a.a0 ? b.a0 : a.a0, b.a1 < a.a1 ? b.a1 : a.a1}; }
    friend Lanes2 max(Lanes2 a, Lanes2 b) noexcept { return {a.a0 < b.a0 ? b.a0 : a.a0, a.a1 < b.a1 ? b.a1 : a.a1}; }
    Ints2 truncated() const noexcept { return {static_cast<int>(a0), static_cast<int>(a1)}; }
    static Lanes2 fromInts(Ints2 i) noexcept { return {static_cast<float>(i.a0), static_cast<float>(i.a1)}; }
#endif
    static constexpr int kLanes = 2;
};

// x + 1 in the lanes where m holds, x elsewhere (an SSE2 mask lane is -1 as an int).
inline Ints2 plusOneWhere(Ints2 x, Lanes2::Mask m) noexcept
{
#if SORDEL_SSE2
    return {_mm_sub_epi32(x.v, _mm_castps_si128(m.m))};
#else
    return {m.m0 ? x.a0 + 1 : x.a0, m.m1 ? x.a1 + 1 : x.a1};
#endif
}

// x - 1 in the lanes where m holds, x elsewhere.
inline Ints2 minusOneWhere(Ints2 x, Lanes2::Mask m) noexcept
{
#if SORDEL_SSE2
    return {_mm_add_epi32(x.v, _mm_castps_si128(m.m))};
#else
    return {m.m0 ? x.a0 - 1 : x.a0, m.m1 ? x.a1 - 1 : x.a1};
#endif
}

// Four 32-bit integers side by side (read indices, ceilings of read positions): the integer lanes of an SSE
// register, or four ints where SSE2 is missing. Comparisons give a Mask.
struct Ints4
{
#if SORDEL_SSE2
    __m128i v;

    struct Mask
    {
        __m128i m;
        // keep and not drop, lane by lane.
        friend Mask butNot(Mask keep, Mask drop) noexcept { return {_mm_andnot_si128(drop.m, keep.m)}; }
        bool any() const noexcept { return _mm_movemask_ps(_mm_castsi128_ps(m)) != 0; }
    };

    static Ints4 of(int a, int b, int c, int d) noexcept { return {_mm_setr_epi32(a, b, c, d)}; }
    static Ints4 both(int a) noexcept { return {_mm_set1_epi32(a)}; }
    static Ints4 zero() noexcept { return {_mm_setzero_si128()}; }
    void store(int (&p)[4]) const noexcept { _mm_store_si128(reinterpret_cast<__m128i*>(p), v); }

    friend Ints4 operator+(Ints4 a, Ints4 b) noexcept { return {_mm_add_epi32(a.v, b.v)}; }
    friend Ints4 operator-(Ints4 a, Ints4 b) noexcept { return {_mm_sub_epi32(a.v, b.v)}; }
    friend Mask operator<(Ints4 a, Ints4 b) noexcept { return {_mm_cmplt_epi32(a.v, b.v)}; }
    // m ? a : 0, lane by lane.
    friend Ints4 selectOrZero(Mask m, Ints4 a) noexcept { return {_mm_and_si128(m.m, a.v)}; }
#else
    int a[4];

    struct Mask
    {
        bool m[4];
        friend Mask butNot(Mask keep, Mask drop) noexcept
        {
            return {
                {keep.m[0] && !drop.m[0], keep.m[1] && !drop.m[1], keep.m[2] && !drop.m[2], keep.m[3] && !drop.m[3]}};
        }
        bool any() const noexcept { return m[0] || m[1] || m[2] || m[3]; }
    };

    static Ints4 of(int a, int b, int c, int d) noexcept { return {{a, b, c, d}}; }
    static Ints4 both(int a) noexcept { return {{a, a, a, a}}; }
    static Ints4 zero() noexcept { return {{0, 0, 0, 0}}; }
    void store(int (&p)[4]) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = a[i];
    }

    // Wrapping as the SSE2 lanes do (unsigned arithmetic, then back).
    friend Ints4 operator+(Ints4 x, Ints4 y) noexcept
    {
        return map(x, y,
                   [](int p, int q) { return static_cast<int>(static_cast<unsigned>(p) + static_cast<unsigned>(q)); });
    }
    friend Ints4 operator-(Ints4 x, Ints4 y) noexcept
    {
        return map(x, y,
                   [](int p, int q) { return static_cast<int>(static_cast<unsigned>(p) - static_cast<unsigned>(q)); });
    }
    friend Mask operator<(Ints4 x, Ints4 y) noexcept
    {
        return {{x.a[0] < y.a[0], x.a[1] < y.a[1], x.a[2] < y.a[2], x.a[3] < y.a[3]}};
    }
    friend Ints4 selectOrZero(Mask m, Ints4 x) noexcept
    {
        return {{m.m[0] ? x.a[0] : 0, m.m[1] ? x.a[1] : 0, m.m[2] ? x.a[2] : 0, m.m[3] ? x.a[3] : 0}};
    }

private:
    template <class Op>
    static Ints4 map(Ints4 x, Ints4 y, Op op) noexcept
    {
        return {{op(x.a[0], y.a[0]), op(x.a[1], y.a[1]), op(x.a[2], y.a[2]), op(x.a[3], y.a[3])}};
    }

public:
#endif
};

// Four values side by side with the operations of Lanes2, each on all four lanes: consecutive samples of one
// channel in a block step, or two channels' pairs of values (each channel's own ring and the other's, the feedback
// and the wet path) in a frame step. Without SSE2 it is four floats; the steps that read it that way are the SSE2
// paths' tests, the engines run their per-sample steps there.
struct Lanes4
{
#if SORDEL_SSE2
    __m128 v;

    struct Mask
    {
        __m128 m;
        bool all() const noexcept { return _mm_movemask_ps(m) == 0xf; }
    };

    static Lanes4 of(float a, float b, float c, float d) noexcept { return {_mm_setr_ps(a, b, c, d)}; }
    static Lanes4 both(float a) noexcept { return {_mm_set1_ps(a)}; }
    static Lanes4 zero() noexcept { return {_mm_setzero_ps()}; }
    // Lanes 0 and 1 of low, then lanes 0 and 1 of high.
    static Lanes4 halves(Lanes2 low, Lanes2 high) noexcept { return {_mm_movelh_ps(low.v, high.v)}; }
    // {a, a, b, b}.
    static Lanes4 pairs(float a, float b) noexcept
    {
        return {_mm_shuffle_ps(_mm_set_ss(a), _mm_set_ss(b), _MM_SHUFFLE(0, 0, 0, 0))};
    }
    // {p0, p0, p1, p1}.
    static Lanes4 eachTwice(Lanes2 p) noexcept { return {_mm_unpacklo_ps(p.v, p.v)}; }
    // Four floats of a 16-byte aligned array, and back.
    static Lanes4 loadAligned(const float* p) noexcept { return {_mm_load_ps(p)}; }
    void storeAligned(float* p) const noexcept { _mm_store_ps(p, v); }
    // Four consecutive floats at any float alignment.
    static Lanes4 loadUnaligned(const float* p) noexcept { return {_mm_loadu_ps(p)}; }
    float lane0() const noexcept { return _mm_cvtss_f32(v); }
    // Lanes 0 and 1 as a pair, and lanes 2 and 3 as one.
    Lanes2 low() const noexcept { return {v}; }
    Lanes2 high() const noexcept { return {_mm_movehl_ps(v, v)}; }
    // {v2, v3, v2, v3}: lanes 2 and 3 brought down, the upper lanes as they were (one copy-free shuffle).
    Lanes4 highTwice() const noexcept
    {
        return {_mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(3, 2, 3, 2)))};
    }

    friend Lanes4 operator+(Lanes4 a, Lanes4 b) noexcept { return {_mm_add_ps(a.v, b.v)}; }
    friend Lanes4 operator-(Lanes4 a, Lanes4 b) noexcept { return {_mm_sub_ps(a.v, b.v)}; }
    friend Lanes4 operator*(Lanes4 a, Lanes4 b) noexcept { return {_mm_mul_ps(a.v, b.v)}; }
    friend Lanes4 operator/(Lanes4 a, Lanes4 b) noexcept { return {_mm_div_ps(a.v, b.v)}; }
    // The sign bits cleared (the mask second: it stays in memory).
    Lanes4 abs() const noexcept { return {_mm_and_ps(v, _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff)))}; }
    friend Mask operator<(Lanes4 a, Lanes4 b) noexcept { return {_mm_cmplt_ps(a.v, b.v)}; }
    friend Mask operator>(Lanes4 a, Lanes4 b) noexcept { return {_mm_cmpgt_ps(a.v, b.v)}; }
    friend Mask operator>=(Lanes4 a, Lanes4 b) noexcept { return {_mm_cmpge_ps(a.v, b.v)}; }
    friend Mask operator==(Lanes4 a, Lanes4 b) noexcept { return {_mm_cmpeq_ps(a.v, b.v)}; }
    friend Lanes4 select(Mask m, Lanes4 a, Lanes4 b) noexcept
    {
        return {_mm_or_ps(_mm_and_ps(m.m, a.v), _mm_andnot_ps(m.m, b.v))};
    }
    friend Lanes4 selectOrZero(Mask m, Lanes4 a) noexcept { return {_mm_and_ps(m.m, a.v)}; }
    friend Lanes4 min(Lanes4 a, Lanes4 b) noexcept { return {_mm_min_ps(b.v, a.v)}; }
    friend Lanes4 max(Lanes4 a, Lanes4 b) noexcept { return {_mm_max_ps(b.v, a.v)}; }
    // The four rows a, b, c, d become the four columns.
    friend void transpose(Lanes4& a, Lanes4& b, Lanes4& c, Lanes4& d) noexcept
    {
        _MM_TRANSPOSE4_PS(a.v, b.v, c.v, d.v);
    }
    // The least integer not below each lane, for lanes within the int range (truncation, then one up where that
    // fell below).
    Ints4 ceilToInt() const noexcept
    {
        const __m128i whole = _mm_cvttps_epi32(v);
        return {_mm_sub_epi32(whole, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(whole), v)))};
    }
    static Lanes4 fromInts(Ints4 i) noexcept { return {_mm_cvtepi32_ps(i.v)}; }
#else
    float a[4];

    struct Mask
    {
        bool m[4];
        bool all() const noexcept { return m[0] && m[1] && m[2] && m[3]; }
    };

    static Lanes4 of(float p, float q, float r, float s) noexcept { return {{p, q, r, s}}; }
    static Lanes4 both(float x) noexcept { return {{x, x, x, x}}; }
    static Lanes4 zero() noexcept { return {{0.0f, 0.0f, 0.0f, 0.0f}}; }
    static Lanes4 halves(Lanes2 low, Lanes2 high) noexcept
    {
        return {{low.lane0(), low.lane1(), high.lane0(), high.lane1()}};
    }
    static Lanes4 pairs(float x, float y) noexcept { return {{x, x, y, y}}; }
    static Lanes4 eachTwice(Lanes2 p) noexcept { return {{p.lane0(), p.lane0(), p.lane1(), p.lane1()}}; }
    static Lanes4 loadAligned(const float* p) noexcept { return {{p[0], p[1], p[2], p[3]}}; }
    void storeAligned(float* p) const noexcept
    {
        for (int i = 0; i < 4; ++i)
            p[i] = a[i];
    }
    static Lanes4 loadUnaligned(const float* p) noexcept { return loadAligned(p); }
    float lane0() const noexcept { return a[0]; }
    Lanes2 low() const noexcept { return Lanes2::of(a[0], a[1]); }
    Lanes2 high() const noexcept { return Lanes2::of(a[2], a[3]); }
    Lanes4 highTwice() const noexcept { return {{a[2], a[3], a[2], a[3]}}; }

    friend Lanes4 operator+(Lanes4 x, Lanes4 y) noexcept
    {
        return map(x, y, [](float p, float q) { return p + q; });
    }
    friend Lanes4 operator-(Lanes4 x, Lanes4 y) noexcept
    {
        return map(x, y, [](float p, float q) { return p - q; });
    }
    friend Lanes4 operator*(Lanes4 x, Lanes4 y) noexcept
    {
        return map(x, y, [](float p, float q) { return p * q; });
    }
    friend Lanes4 operator/(Lanes4 x, Lanes4 y) noexcept
    {
        return map(x, y, [](float p, float q) { return p / q; });
    }
    Lanes4 abs() const noexcept { return {{std::fabs(a[0]), std::fabs(a[1]), std::fabs(a[2]), std::fabs(a[3])}}; }
    friend Mask operator<(Lanes4 x, Lanes4 y) noexcept
    {
        return test(x, y, [](float p, float q) { return p < q; });
    }
    friend Mask operator>(Lanes4 x, Lanes4 y) noexcept
    {
        return test(x, y, [](float p, float q) { return p > q; });
    }
    friend Mask operator>=(Lanes4 x, Lanes4 y) noexcept
    {
        return test(x, y, [](float p, float q) { return p >= q; });
    }
    friend Mask operator==(Lanes4 x, Lanes4 y) noexcept
    {
        return test(x, y, [](float p, float q) { return p == q; });
    }
    friend Lanes4 select(Mask m, Lanes4 x, Lanes4 y) noexcept
    {
        return {
            {m.m[0] ? x.a[0] : y.a[0], m.m[1] ? x.a[1] : y.a[1], m.m[2] ? x.a[2] : y.a[2], m.m[3] ? x.a[3] : y.a[3]}};
    }
    friend Lanes4 selectOrZero(Mask m, Lanes4 x) noexcept { return select(m, x, zero()); }
    friend Lanes4 min(Lanes4 x, Lanes4 y) noexcept
    {
        return map(x, y, [](float p, float q) { return q < p ? q : p; });
    }
    friend Lanes4 max(Lanes4 x, Lanes4 y) noexcept
    {
        return map(x, y, [](float p, float q) { return p < q ? q : p; });
    }
    friend void transpose(Lanes4& p, Lanes4& q, Lanes4& r, Lanes4& s) noexcept
    {
        Lanes4* rows[] = {&p, &q, &r, &s};
        for (int i = 0; i < 4; ++i)
            for (int j = i + 1; j < 4; ++j)
                std::swap(rows[i]->a[j], rows[j]->a[i]);
    }
    Ints4 ceilToInt() const noexcept
    {
        Ints4 result{};
        for (int i = 0; i < 4; ++i)
        {
            const int whole = static_cast<int>(a[i]);
            result.a[i] = static_cast<float>(whole) < a[i] ? whole + 1 : whole;
        }
        return result;
    }
    static Lanes4 fromInts(Ints4 i) noexcept
    {
        return {{static_cast<float>(i.a[0]), static_cast<float>(i.a[1]), static_cast<float>(i.a[2]),
                 static_cast<float>(i.a[3])}};
    }

private:
    template <class Op>
    static Lanes4 map(Lanes4 x, Lanes4 y, Op op) noexcept
    {
        return {{op(x.a[0], y.a[0]), op(x.a[1], y.a[1]), op(x.a[2], y.a[2]), op(x.a[3], y.a[3])}};
    }
    template <class Op>
    static Mask test(Lanes4 x, Lanes4 y, Op op) noexcept
    {
        return {{op(x.a[0], y.a[0]), op(x.a[1], y.a[1]), op(x.a[2], y.a[2]), op(x.a[3], y.a[3])}};
    }

public:
#endif
    static constexpr int kLanes = 4;
};

// {a[i0], a[i1], b[i2], b[i3]}: two lanes of a, then two of b.
template <int i0, int i1, int i2, int i3>
inline Lanes4 shuffle(Lanes4 a, Lanes4 b) noexcept
{
#if SORDEL_SSE2
    return {_mm_shuffle_ps(a.v, b.v, _MM_SHUFFLE(i3, i2, i1, i0))};
#else
    return {{a.a[i0], a.a[i1], b.a[i2], b.a[i3]}};
#endif
}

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
    friend Lanes1 copySign(Lanes1 magnitude, Lanes1 sign) noexcept { return {std::copysign(magnitude.v, sign.v)}; }
    Lanes1 clamp(float lo, float hi) const noexcept { return {clampf(v, lo, hi)}; }

    friend Mask operator<(Lanes1 a, Lanes1 b) noexcept { return {a.v < b.v}; }
    friend Mask operator<=(Lanes1 a, Lanes1 b) noexcept { return {a.v <= b.v}; }
    friend Mask operator>(Lanes1 a, Lanes1 b) noexcept { return {a.v > b.v}; }
    friend Mask operator>=(Lanes1 a, Lanes1 b) noexcept { return {a.v >= b.v}; }
    friend Mask operator==(Lanes1 a, Lanes1 b) noexcept { return {a.v == b.v}; }
    friend Mask operator!=(Lanes1 a, Lanes1 b) noexcept { return {a.v != b.v}; }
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
