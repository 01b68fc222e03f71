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

    // The frame step's shaper constants for the amounts in shapeLaneAmounts (drive, negative and positive slope, for
    // each channel; the upper lanes give slope 1 and drive 1), then
    // the makeup, the output limits, the settled amount and the hiss per generator step over four lanes.
    enum FrameLane
    {
        driveLane,
        negativeLane,
        positiveLane,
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
    [[gnu::always_inline]] inline void laneFrame(float (&x)[2], dsp::Lanes2 amounts) noexcept;
    [[gnu::always_inline]] inline dsp::Lanes2 hissLanes(dsp::Lanes2 amounts) noexcept;
    // dsp::nextRandom's generator.
    static constexpr std::uint32_t kRandomMultiplier = 1664525u;
    static constexpr std::uint32_t kRandomIncrement = 1013904223u;
    // The channels one after the other from the histories as they were, with the amounts and hiss drawn.
    [[gnu::noinline, gnu::cold]] void fallbackFrame(float (&x)[2], dsp::Lanes2 amounts, dsp::Lanes2 hiss) noexcept;
#endif
};

#if SORDEL_SSE2
// Both generators stepped as dsp::nextRandom steps them.
inline dsp::Lanes2 ToneEngine::hissLanes(dsp::Lanes2 amounts) noexcept
{
    using dsp::Ints2;
    const Ints2 next = Ints2::loadBits(noiseSeed) * Ints2::both(static_cast<int>(kRandomMultiplier)) +
                       Ints2::both(static_cast<int>(kRandomIncrement));
    next.storeBits(noiseSeed);
    return dsp::Lanes2::fromInts(next) * dsp::Lanes2::loadAligned(frameLanes[hissStepLane]) * amounts;
}

inline void ToneEngine::laneFrame(float (&x)[2], dsp::Lanes2 amounts) noexcept
{
    using dsp::Lanes2;
    using dsp::Lanes4;
    const auto lane = [this](int k) { return Lanes2::loadAligned(frameLanes[k]); };
    // The shaper: each channel's slope picked by the sign of its driven input.
    const Lanes2 vx = Lanes2::load(x);
    const Lanes2 vDrive = lane(driveLane);
    const Lanes2 w = vDrive * vx;
    const Lanes2 slope = select(w >= Lanes2::zero(), lane(positiveLane), lane(negativeLane));
    Lanes2 in = dsp::fastTanhPair(w * slope) / vDrive;
    Lanes2 hiss = Lanes2::zero();
    if (model == sordel)
    {
        hiss = hissLanes(amounts);
        in = in + hiss;
    }
    // Each section: b0 in + b1 x1 + b2 x2 - a1 y1 - a2 y2 in that order, the x2 and y2 terms brought down from
    // the upper lanes; only the low two lanes carry the channels. A section's input with its last two inputs
    // above it, and its output with its last two outputs, are the histories the sample leaves; they are written
    // once the outputs are known to be finite.
    const Lanes4 firstInputs = Lanes4::loadAligned(hist.x);
    Lanes4 sectionIn = Lanes4::halves(in, firstInputs.low());
    const Lanes4 newFirstInputs = sectionIn;
    Lanes4 inputs = firstInputs;
    Lanes4 outputs[kNumSections];
    for (int s = 0; s < kNumSections; ++s)
    {
        const Lanes4 ys = Lanes4::loadAligned(hist.y[s]);
        const Lanes4 feedForward = inputs * Lanes4::loadAligned(sectionLanes[s][1]);
        const Lanes4 feedBack = ys * Lanes4::loadAligned(sectionLanes[s][2]);
        Lanes4 out = Lanes4::loadAligned(sectionLanes[s][0]) * sectionIn + feedForward;
        out = out + feedForward.highTwice();
        out = out - feedBack;
        out = out - feedBack.highTwice();
        sectionIn = outputs[s] = Lanes4::halves(out.low(), ys.low());
        inputs = ys;
    }
    // The upper lanes hold finite histories (a finite value less itself is 0, equal to itself; NaN is not).
    const Lanes4 difference = sectionIn - sectionIn;
    if (!(difference == difference).all())
    {
        fallbackFrame(x, amounts, hiss);
        return;
    }
    newFirstInputs.storeAligned(hist.x);
    for (int s = 0; s < kNumSections; ++s)
        outputs[s].storeAligned(hist.y[s]);
    const Lanes2 mixed = vx + (sectionIn.low() * lane(makeupLane) - vx) * amounts;
    min(max(mixed, lane(lowerLimitLane)), lane(upperLimitLane)).store(x);
}
#endif

inline void ToneEngine::settledFrame(float (&x)[2]) noexcept
{
#if SORDEL_SSE2
    laneFrame(x, dsp::Lanes2::loadAligned(frameLanes[amountLane]));
#else
    stepFrame(x, 2);
#endif
}
