#pragma once

// The last stage of the chain: DC blocker, soft knee, limiter and clamp, with a detector that
// notices loud output persisting while the input is silent.

#include "dsp/FastMath.h"
#include "dsp/Simd.h"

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

class OutputSafety
{
public:
    static constexpr int kMaxChannels = 2;
    static constexpr float kKnee = 0.95f;
    static constexpr float kLimit = 0.891f;
    static constexpr float kClamp = 0.945f;
    static constexpr float kDcPole = 0.9995f;
    static constexpr float kRunawayEnvelope = 0.3f;
    static constexpr float kSilentInput = 0.0015f;
    static constexpr float kTailInputFloor = 0.002f;
    static constexpr int kRunawayDecay = 4;

    void prepare(double sampleRate) noexcept
    {
        channelCount = kMaxChannels;
        releaseCoef = static_cast<float>(std::exp(-1.0 / (0.08 * sampleRate)));
        envelopeCoef = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * sampleRate)));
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
        if (tails.any())
            inputReference = std::max(inputReference, kTailInputFloor);
        const int channels = std::min({channelCount, numChannels, buffer.getNumChannels()});
        if (channels == 2)
        {
            float* const x[2] = {buffer.getWritePointer(0), buffer.getWritePointer(1)};
            return protect<dsp::Lanes2>(x, 0, numSamples, inputReference);
        }
        bool runaway = false;
        for (int c = 0; c < channels; ++c)
        {
            float* const x[1] = {buffer.getWritePointer(c)};
            runaway |= protect<dsp::Lanes1>(x, c, numSamples, inputReference);
        }
        return runaway;
    }

    // Whether a non-finite sample reached the stage since the last call (the flag is cleared).
    bool takeNonFiniteFlag() noexcept { return nonFiniteFlag.exchange(false); }

private:
    // Tests that look at the limiter's gains, the DC blocker and the runaway detector reach them through this one
    // accessor.
    friend struct OutputSafetyTestAccess;

    int channelCount = kMaxChannels;
    float releaseCoef = 0.0f;
    float envelopeCoef = 0.0f;
    int runawayLimit = 0;
    float dcX1[kMaxChannels]{};
    float dcY1[kMaxChannels]{};
    float gain[kMaxChannels]{1.0f, 1.0f};
    float envelope = 0.0f;
    int runawayCount = 0;
    std::atomic<bool> nonFiniteFlag{false};

    // process() of the channels first .. first + V::kLanes - 1, one lane each (x[lane] is its samples): the
    // same operations on every lane, the branches as masks. Channel 0, where it is among them, feeds the runaway
    // detector.
    template <class V>
    bool protect(float* const (&x)[V::kLanes], int first, int numSamples, float inputReference) noexcept
    {
        constexpr int kLanes = V::kLanes;
        constexpr float q = 1.0f - kKnee;
        const V knee = V::both(kKnee), minusKnee = V::both(-kKnee), width = V::both(q);
        const V limit = V::both(kLimit), one = V::pair(1.0f), pole = V::both(kDcPole);
        const V release = V::both(1.0f - releaseCoef);
        V xPrev = V::load(dcX1 + first), yPrev = V::load(dcY1 + first), g = V::load(gain + first);
        bool runaway = false;
        for (int i = 0; i < numSamples; ++i)
        {
            float in[kLanes];
            bool finite = true;
            for (int lane = 0; lane < kLanes; ++lane)
            {
                in[lane] = x[lane][i];
                finite = finite && std::isfinite(in[lane]);
            }
            if (!finite)
            {
                float xs[kLanes], ys[kLanes];
                xPrev.store(xs);
                yPrev.store(ys);
                for (int lane = 0; lane < kLanes; ++lane)
                    if (!std::isfinite(in[lane]))
                    {
                        xs[lane] = ys[lane] = 0.0f;
                        nonFiniteFlag.store(true, std::memory_order_relaxed);
                        in[lane] = 0.0f;
                    }
                xPrev = V::load(xs);
                yPrev = V::load(ys);
            }
            if (first == 0)
                runaway |= detectRunaway(in[0], inputReference);
            // The DC blocker.
            const V s = V::load(in);
            const V y = pole * yPrev + s - xPrev;
            xPrev = s;
            yPrev = y;
            // softKnee() of each lane.
            V k = y;
            const auto above = y > knee, below = y < minusKnee;
            const auto bend = above | below;
            if (!bend.none())
            {
                const V bent = width * dsp::fastTanh(select(above, y - knee, y + knee) / width);
                k = select(bend, select(above, knee + bent, minusKnee + bent), y);
            }
            // The limiter's gain: down at once, back up at the release rate.
            const V a = k.abs();
            const auto over = a > limit;
            V target = one;
            if (!over.none())
                target = select(over, limit / a, one);
            g = select(g > target, target, g + (target - g) * release);
            float out[kLanes];
            (k * g).clamp(-kClamp, kClamp).store(out);
            for (int lane = 0; lane < kLanes; ++lane)
                x[lane][i] = out[lane];
        }
        xPrev.store(dcX1 + first);
        yPrev.store(dcY1 + first);
        g.store(gain + first);
        return runaway;
    }

    bool detectRunaway(float s, float inputReference) noexcept
    {
        envelope += (std::abs(s) - envelope) * envelopeCoef;
        if (inputReference < kSilentInput && envelope > kRunawayEnvelope)
        {
            if (++runawayCount >= runawayLimit)
            {
                runawayCount = 0;
                return true;
            }
            return false;
        }
        runawayCount = std::max(runawayCount - kRunawayDecay, 0);
        return false;
    }
};
