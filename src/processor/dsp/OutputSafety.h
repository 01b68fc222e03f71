/*
 * Guards the final output in four stages, each channel in turn: non-finite samples become 0, a DC
 * blocker, a soft knee past ±kKnee, a limiter with instant attack and exponential release, then a
 * hard clamp. Channel 0 alone feeds a detector that reports sustained loud output while the input
 * reference is silent. With SSE2, a stereo block takes a two-lane path that does the same
 * operations. prepare must run before process to set the time constants. nonFiniteFlag is atomic
 * so another thread can read it while process sets it.
 */
#pragma once

// The last stage of the chain: DC blocker, soft knee, limiter and clamp, with a detector that
// notices loud output persisting while the input is silent.

#include "processor/dsp/FastMath.h"
#include "processor/dsp/Simd.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <cmath>

// Stages whose output may legitimately outlast the input (echo repeats, a slowed varispeed still
// playing back its ring, stutter repeats). While any is active, silence at the input does not
// make loud output a runaway.
struct TailSources
{
    bool echo = false;
    bool varispeedLag = false;
    bool stutter = false;
    bool any() const noexcept { return echo || varispeedLag || stutter; }
};

struct OutputSafety
{
    static constexpr int kMaxChannels = 2;
    static constexpr float kKnee = 0.95f;
    // The limiter holds peaks after the knee at this level.
    static constexpr float kLimit = 0.891f;
    static constexpr float kClamp = 0.945f;
    static constexpr float kDcPole = 0.9995f;
    static constexpr float kRunawayEnvelope = 0.3f;
    static constexpr float kSilentInput = 0.0015f;
    static constexpr float kTailInputFloor = 0.002f;
    // How much the runaway count drops on each sample that does not qualify.
    static constexpr int kRunawayDecay = 4;

    double sampleRateHz = 44100.0;
    int channelCount = kMaxChannels;
    float releaseCoef = 0.0f;
    float envelopeCoef = 0.0f;
    int runawayLimit = 0;
    // Previous input and output of each channel's DC blocker.
    float dcX1[kMaxChannels]{};
    float dcY1[kMaxChannels]{};
    // Per-channel limiter gain, kept between blocks.
    float gain[kMaxChannels]{1.0f, 1.0f};
    // A single envelope, fed by channel 0 only.
    float envelope = 0.0f;
    int runawayCount = 0;
    std::atomic<bool> nonFiniteFlag{false};

    void prepare(double sampleRate) noexcept
    {
        sampleRateHz = sampleRate;
        channelCount = kMaxChannels;
        // Release per sample for an 80 ms time constant: 3840 samples at 48 kHz.
        releaseCoef = static_cast<float>(std::exp(-1.0 / (0.08 * sampleRate)));
        // A 5 ms one-pole coefficient for the runaway envelope.
        envelopeCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));
        // 60 ms of qualifying samples, for example 2880 at 48 kHz, fire the detector.
        runawayLimit = static_cast<int>(0.06 * sampleRate);
        reset();
    }

    void reset() noexcept
    {
        for (int c = 0; c < kMaxChannels; ++c)
        {
            dcX1[c] = dcY1[c] = 0.0f;
            gain[c] = 1.0f;
        }
        envelope = 0.0f;
        runawayCount = 0;
    }

    static float softKnee(float y) noexcept
    {
        const float q = 1.0f - kKnee;
        // Above the knee, output nears but never reaches kKnee + q = 1.0.
        if (y > kKnee)
            return kKnee + q * dsp::fastTanh((y - kKnee) / q);
        if (y < -kKnee)
            return -kKnee + q * dsp::fastTanh((y + kKnee) / q);
        return y;
    }

    // Protects channels 0..numChannels-1 in place. inputReference is the block's input peak;
    // returns true when the runaway detector fired in this block.
    bool process(juce::AudioBuffer<float>& buffer, int numChannels, int numSamples, float inputReference,
                 const TailSources& tails) noexcept
    {
        // While a tail is active, raising the reference to 0.002, above kSilentInput, stops the
        // detector from counting.
        if (tails.any())
            inputReference = std::max(inputReference, kTailInputFloor);
        // Never more than the prepared count, the caller's count or the buffer's channels.
        const int channels = std::min({channelCount, numChannels, buffer.getNumChannels()});
        bool runaway = false;
#if SORDEL_SSE2
        if (channels == 2)
            return processStereo(buffer.getWritePointer(0), buffer.getWritePointer(1), numSamples, inputReference);
#endif
        for (int c = 0; c < channels; ++c)
        {
            float* x = buffer.getWritePointer(c);
            for (int i = 0; i < numSamples; ++i)
            {
                float s = x[i];
                if (!std::isfinite(s))
                {
                    // The filter history is cleared too, so a NaN does not keep coming back
                    // through dcX1 and dcY1.
                    dcX1[c] = dcY1[c] = 0.0f;
                    nonFiniteFlag.store(true, std::memory_order_relaxed);
                    s = 0.0f;
                }
                if (c == 0)
                    runaway |= detectRunaway(s, inputReference);
                // A one-pole DC blocker: y = p·y1 + x − x1.
                const float y = kDcPole * dcY1[c] + s - dcX1[c];
                dcX1[c] = s;
                dcY1[c] = y;
                const float knee = softKnee(y);
                const float a = std::abs(knee);
                // The gain that brings this peak down to kLimit. For example, a knee output of
                // 0.98 gives 0.891 / 0.98 ≈ 0.909.
                const float target = a > kLimit ? kLimit / a : 1.0f;
                // A drop is taken at once; a rise glides at the release rate.
                if (gain[c] > target)
                    gain[c] = target;
                else
                    gain[c] += (target - gain[c]) * (1.0f - releaseCoef);
                x[i] = juce::jlimit(-kClamp, kClamp, knee * gain[c]);
            }
        }
        return runaway;
    }

private:
#if SORDEL_SSE2
    // process() of two channels side by side, bit for bit: the same operations on the two lanes, the branches
    // as masks.
    bool processStereo(float* x0, float* x1, int numSamples, float inputReference) noexcept
    {
        constexpr float q = 1.0f - kKnee;
        const __m128 knee = _mm_set1_ps(kKnee), minusKnee = _mm_set1_ps(-kKnee), width = _mm_set1_ps(q);
        const __m128 limit = _mm_set1_ps(kLimit), one = _mm_set1_ps(1.0f), pole = _mm_set1_ps(kDcPole);
        const __m128 release = _mm_set1_ps(1.0f - releaseCoef), absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        __m128 xPrev = dsp::loadPair(dcX1), yPrev = dsp::loadPair(dcY1), g = dsp::loadPair(gain);
        bool runaway = false;
        for (int i = 0; i < numSamples; ++i)
        {
            float in[2] = {x0[i], x1[i]};
            // The per-lane repair runs only when a sample is non-finite, then reloads the
            // registers.
            if (!std::isfinite(in[0]) || !std::isfinite(in[1]))
            {
                float xs[2], ys[2];
                dsp::storePair(xs, xPrev);
                dsp::storePair(ys, yPrev);
                for (int c = 0; c < 2; ++c)
                    if (!std::isfinite(in[c]))
                    {
                        xs[c] = ys[c] = 0.0f;
                        nonFiniteFlag.store(true, std::memory_order_relaxed);
                        in[c] = 0.0f;
                    }
                xPrev = dsp::loadPair(xs);
                yPrev = dsp::loadPair(ys);
            }
            runaway |= detectRunaway(in[0], inputReference);
            const __m128 s = dsp::loadPair(in);
            const __m128 y = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(pole, yPrev), s), xPrev);
            xPrev = s;
            yPrev = y;
            __m128 k = y;
            const __m128 above = _mm_cmpgt_ps(y, knee), below = _mm_cmplt_ps(y, minusKnee);
            // The tanh work is skipped unless some lane is outside the knee.
            if (_mm_movemask_ps(_mm_or_ps(above, below)) != 0)
            {
                const __m128 shifted =
                    _mm_or_ps(_mm_and_ps(above, _mm_sub_ps(y, knee)), _mm_andnot_ps(above, _mm_add_ps(y, knee)));
                const __m128 bent = _mm_mul_ps(width, dsp::fastTanhLanes(_mm_div_ps(shifted, width)));
                const __m128 kneed = _mm_or_ps(_mm_and_ps(above, _mm_add_ps(knee, bent)),
                                               _mm_andnot_ps(above, _mm_add_ps(minusKnee, bent)));
                const __m128 bend = _mm_or_ps(above, below);
                k = _mm_or_ps(_mm_and_ps(bend, kneed), _mm_andnot_ps(bend, y));
            }
            const __m128 a = _mm_and_ps(k, absMask);
            const __m128 over = _mm_cmpgt_ps(a, limit);
            __m128 target = one;
            if (_mm_movemask_ps(over) != 0)
                target = _mm_or_ps(_mm_and_ps(over, _mm_div_ps(limit, a)), _mm_andnot_ps(over, one));
            const __m128 drop = _mm_cmpgt_ps(g, target);
            const __m128 glide = _mm_add_ps(g, _mm_mul_ps(_mm_sub_ps(target, g), release));
            g = _mm_or_ps(_mm_and_ps(drop, target), _mm_andnot_ps(drop, glide));
            const __m128 out = _mm_min_ps(_mm_set1_ps(kClamp), _mm_max_ps(_mm_set1_ps(-kClamp), _mm_mul_ps(k, g)));
            float o[2];
            dsp::storePair(o, out);
            x0[i] = o[0];
            x1[i] = o[1];
        }
        // State goes back to the arrays, so scalar and stereo blocks can follow one another.
        dsp::storePair(dcX1, xPrev);
        dsp::storePair(dcY1, yPrev);
        dsp::storePair(gain, g);
        return runaway;
    }
#endif

    bool detectRunaway(float s, float inputReference) noexcept
    {
        envelope += (std::abs(s) - envelope) * envelopeCoef;
        // Counts samples while the input is silent and the envelope is loud. It fires once the
        // count reaches runawayLimit, then starts over.
        if (inputReference < kSilentInput && envelope > kRunawayEnvelope)
        {
            if (++runawayCount >= runawayLimit)
            {
                runawayCount = 0;
                return true;
            }
            return false;
        }
        // Otherwise the count decays by kRunawayDecay, so a brief lapse does not erase the
        // progress made.
        runawayCount = std::max(runawayCount - kRunawayDecay, 0);
        return false;
    }
};
