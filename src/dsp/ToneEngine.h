#pragma once

// The tone stage: five models (Punch, British, Console, Ladder, "Sordel"), each a waveshaper followed by three
// fixed equaliser sections, blended into the signal by an amount.

#include "dsp/FastMath.h"
#include "dsp/Lanes.h"
#include "dsp/Simd.h"
#include "params/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cstdint>

class ToneEngine
{
public:
    enum Model : int
    {
        punch = 0,
        british = 1,
        console = 2,
        ladder = 3,
        sordel = 4
    };
    static constexpr int kNumModels = 5;
    static constexpr int kNumSections = 3;
    static constexpr std::uint32_t kNoiseSeedLeft = 0xa5b3c7d1u;
    static constexpr std::uint32_t kNoiseSeedRight = 0x1d9e3f5bu;

    // Stores the rate, gives the amount smoother its 20 ms ramp and snaps it, computes the sections for the
    // model, clears the histories and restarts the hiss generators.
    void prepare(double sampleRate) noexcept;

    // Clears the section histories of both channels; coefficients, seeds and the smoother stay.
    void reset() noexcept;

    // Block setup from the raw parameter values: model (a change recomputes and clears), amount target.
    void setup(const ParamValues& params) noexcept;

    // One sample of one channel. Steps the amount smoother on every call (once per channel and sample).
    float processSample(int channel, float x) noexcept;

    // One sample of each channel, as processSample(0, x[0]) then processSample(1, x[1]) give them (two smoother
    // steps), the two channels' shaper and sections side by side. numChannels 1 runs channel 0 alone.
    void processFrame(float (&x)[2], int numChannels) noexcept
    {
        if (resting)
            return;
        if (settled && numChannels == 2)
            settledFrame(x);
        else
            processActiveFrame(x, numChannels);
    }

private:
    // Tests that look at the amount's target and the section histories reach them through this one accessor.
    friend struct ToneEngineTestAccess;

    // The first section's last two inputs and each section's last two outputs: x1 left, x1 right, x2 left,
    // x2 right (and y likewise). A later section's inputs are the outputs of the one before it.
    struct History
    {
        alignas(16) float x[4] = {};
        alignas(16) float y[kNumSections][4] = {};
    };
    float b0[kNumSections] = {1.0f, 1.0f, 1.0f};
    float b1[kNumSections] = {};
    float b2[kNumSections] = {};
    float a1[kNumSections] = {};
    float a2[kNumSections] = {};
    int numSections = 0;
    float modelDrive = 1.0f;
    float modelAsymmetry = 0.0f;
    float modelMakeup = 1.0f;
    double sampleRateHz = 44100.0;
    float invSampleRate = 1.0f / 44100.0f;
    int model = sordel;
    float targetAmount = 0.0f;
    juce::LinearSmoothedValue<float> amountSmoother;
    std::uint32_t noiseSeed[2] = {kNoiseSeedLeft, kNoiseSeedRight};

    History hist;

    // Sets the sections, drive, asymmetry and makeup for the model at the current rate.
    void updateCoeffs() noexcept;

    // What the frame step has to do: nothing while the amount rests below the threshold (the stage passes its
    // input and the smoother's steps give its target); the fixed lanes of an amount settled above it (settled,
    // kept apart so that each flag is one byte's test); else the general step, smoother and all.
    bool resting = false;

    // The waveshaper's constants for the amount they were derived from (modelled while the amount moves).
    float shapeAmount = -1.0f;
    float shapeDrive = 1.0f, shapePositive = 1.0f, shapeNegative = 1.0f;

    // Each section's coefficients over four lanes for the frame step (set with the coefficients): b0 b0 b0 b0,
    // b1 b1 b2 b2 and a1 a1 a2 a2, matching the history layout.
    alignas(16) float sectionLanes[kNumSections][3][4] = {};

    // The frame step's shaper constants for the amounts in shapeLaneAmounts (drive, negative slope and the bits
    // in which the positive slope differs from it, for each channel; the upper lanes give slope 1 and drive 1), then
    // the makeup, the output limits, the settled amount and the hiss per generator step over four lanes.
    enum FrameLane
    {
        driveLane,
        negativeLane,
        slopeFlipLane,
        makeupLane,
        upperLimitLane,
        lowerLimitLane,
        amountLane,
        hissStepLane,
        numFrameLanes
    };
    alignas(16) float frameLanes[numFrameLanes][4] = {};
    float shapeLaneAmounts[2] = {-1.0f, -1.0f};
    bool settled = false;
    void updateShapeLanes(const float (&amounts)[2]) noexcept;

    void setIdentity() noexcept;
    void updateShape(float amount) noexcept;
    float hissFor(int channel, float amount) noexcept;
    float channelStep(int channel, float x, float amount, float hiss) noexcept;
    void updateFrameMode() noexcept;
    void processActiveFrame(float (&x)[2], int numChannels) noexcept;
    void stepFrame(float (&x)[2], int numChannels) noexcept;
    inline void settledFrame(float (&x)[2]) noexcept;
#if SORDEL_SSE2
    // Both channels through the shaper (the lanes set for the amounts in the low two lanes of amounts), the hiss
    // and the sections; a non-finite result runs the channels one after the other from the histories as they were.
    // It stays beside channelStep() for speed: each section's two channels and their last values share one
    // register (the x2 and y2 terms in the upper lanes), a layout a one-channel step has no use for.
    [[gnu::always_inline]] inline void laneFrame(float (&x)[2], __m128 amounts) noexcept;
    [[gnu::always_inline]] inline __m128 hissLanes(__m128 amounts) noexcept;
    // dsp::nextRandom's generator.
    static constexpr std::uint32_t kRandomMultiplier = 1664525u;
    static constexpr std::uint32_t kRandomIncrement = 1013904223u;
    // The upper two lanes brought down (the upper lanes of the result as they were).
    static __m128 upperHalf(__m128 v) noexcept
    {
        return _mm_castsi128_ps(_mm_shuffle_epi32(_mm_castps_si128(v), _MM_SHUFFLE(3, 2, 3, 2)));
    }
    // The channels one after the other from the histories as they were, with the amounts and hiss drawn.
    [[gnu::noinline, gnu::cold]] void fallbackFrame(float (&x)[2], __m128 amounts, __m128 hiss) noexcept;
#endif
};

#if SORDEL_SSE2
// Both generators stepped as dsp::nextRandom steps them, each seed's product in its own 64-bit half.
inline __m128 ToneEngine::hissLanes(__m128 amounts) noexcept
{
    auto* seeds = reinterpret_cast<__m128i*>(noiseSeed);
    const __m128i pair = _mm_loadl_epi64(seeds);
    const __m128i stepped =
        _mm_add_epi32(_mm_mul_epu32(_mm_unpacklo_epi32(pair, pair), _mm_set1_epi32(kRandomMultiplier)),
                      _mm_set1_epi32(static_cast<int>(kRandomIncrement)));
    const __m128i next = _mm_shuffle_epi32(stepped, _MM_SHUFFLE(0, 0, 2, 0));
    _mm_storel_epi64(seeds, next);
    return _mm_mul_ps(_mm_mul_ps(_mm_cvtepi32_ps(next), _mm_load_ps(frameLanes[hissStepLane])), amounts);
}

inline void ToneEngine::laneFrame(float (&x)[2], __m128 amounts) noexcept
{
    const auto lane = [this](int k) { return _mm_load_ps(frameLanes[k]); };
    // The shaper: each channel's slope picked by the sign of its driven input.
    const __m128 vx = dsp::loadPair(x);
    const __m128 vDrive = lane(driveLane);
    const __m128 w = _mm_mul_ps(vDrive, vx);
    const __m128 nonNegative = _mm_cmpge_ps(w, _mm_setzero_ps());
    const __m128 slope = _mm_xor_ps(lane(negativeLane), _mm_and_ps(nonNegative, lane(slopeFlipLane)));
    __m128 in = _mm_div_ps(dsp::fastTanhPairLanes(_mm_mul_ps(w, slope)), vDrive);
    __m128 hiss = _mm_setzero_ps();
    if (model == sordel)
    {
        hiss = hissLanes(amounts);
        in = _mm_add_ps(in, hiss);
    }
    // Each section: b0 in + b1 x1 + b2 x2 - a1 y1 - a2 y2 in that order, the x2 and y2 terms brought down from
    // the upper lanes; only the low two lanes carry the channels. A section's input with its last two inputs
    // above it, and its output with its last two outputs, are the histories the sample leaves; they are written
    // once the outputs are known to be finite.
    const __m128 firstInputs = _mm_load_ps(hist.x);
    in = _mm_movelh_ps(in, firstInputs);
    const __m128 newFirstInputs = in;
    __m128 inputs = firstInputs;
    __m128 outputs[kNumSections];
    for (int s = 0; s < kNumSections; ++s)
    {
        const __m128 ys = _mm_load_ps(hist.y[s]);
        const __m128 feedForward = _mm_mul_ps(inputs, _mm_load_ps(sectionLanes[s][1]));
        const __m128 feedBack = _mm_mul_ps(ys, _mm_load_ps(sectionLanes[s][2]));
        __m128 out = _mm_add_ps(_mm_mul_ps(_mm_load_ps(sectionLanes[s][0]), in), feedForward);
        out = _mm_add_ps(out, upperHalf(feedForward));
        out = _mm_sub_ps(out, feedBack);
        out = _mm_sub_ps(out, upperHalf(feedBack));
        in = outputs[s] = _mm_movelh_ps(out, ys);
        inputs = ys;
    }
    // The upper lanes hold finite histories.
    const __m128 difference = _mm_sub_ps(in, in);
    if (_mm_movemask_ps(_mm_cmpord_ps(difference, difference)) != 0xf)
    {
        fallbackFrame(x, amounts, hiss);
        return;
    }
    _mm_store_ps(hist.x, newFirstInputs);
    for (int s = 0; s < kNumSections; ++s)
        _mm_store_ps(hist.y[s], outputs[s]);
    const __m128 mixed = _mm_add_ps(vx, _mm_mul_ps(_mm_sub_ps(_mm_mul_ps(in, lane(makeupLane)), vx), amounts));
    dsp::storePair(x, _mm_min_ps(lane(upperLimitLane), _mm_max_ps(lane(lowerLimitLane), mixed)));
}
#endif

inline void ToneEngine::settledFrame(float (&x)[2]) noexcept
{
#if SORDEL_SSE2
    laneFrame(x, _mm_load_ps(frameLanes[amountLane]));
#else
    stepFrame(x, 2);
#endif
}
