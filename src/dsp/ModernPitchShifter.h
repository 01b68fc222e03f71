#pragma once

// Stage 4: a two-tap delay-line pitch shifter that changes pitch without changing time, followed by the
// pitch character, which re-shapes the tone in proportion to how far speed or pitch is moved.
//
// The shifter's two taps sweep through a window half a window apart under a raised-cosine crossfade. At
// unity (and whenever its blend is 0) the shifter is its dry tap, dryDelay = (int)(window / 2 + 4) samples
// behind the input; that delay is part of the reported latency.

#include "dsp/Lanes.h"
#include "dsp/SamplerPitchEngine.h"
#include "dsp/Simd.h"
#include "params/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>
#include <vector>

class ModernPitchShifter
{
public:
    static constexpr int kChannels = 2;
    static constexpr double kWindowSeconds = 0.05;
    static constexpr float kMinWindow = 512.0f;
    static constexpr float kMinDelay = 4.0f;
    static constexpr int kRingPadding = 16;
    static constexpr double kDefaultRampSeconds = 0.04;
    static constexpr float kMinRatio = 0.0625f;
    static constexpr float kMaxRatio = 16.0f;
    static constexpr float kUnityTolerance = 0.0012f;
    static constexpr float kUnitySpan = 0.0133f;
    static constexpr float kDryHold = 0.999f;

    // Sweep window and dry delay for a rate, as prepare() sets them. The dry delay is the samples this stage
    // adds to the wet path at the rate (counted in the latency).
    static float windowFor(double sampleRate) noexcept;
    static int latencyFor(double sampleRate) noexcept;

    // Allocates the rings; the only place that allocates.
    void prepare(double sampleRate);
    // Clears rings, prefilter and phase in place; the ratio jumps to its target.
    void reset() noexcept;

    // Block setup. targets from computeSpeedPitchTargets(); lastPitchGlideMs is the processor's record of the
    // "pitchGlide" value that set the current ramp (-1 after prepareToPlay).
    void setup(const ParamValues& params, const SpeedPitchTargets& targets, float& lastPitchGlideMs) noexcept;

    // Once per sample frame, before the channels: advances the glided ratio, the sweep phase and the
    // prefilter's refresh countdown.
    // Returns the pitch ratio of this sample.
    float nextRatio() noexcept
    {
        if (restsAtDryTap)
        {
            // Resting at the dry tap: the phase stays snapped where it is, and the gain and taps with it.
            if (prefilterRuns)
                prefilter.tick(quality, aaAmountTarget, rMax);
            return rp;
        }
        if (!sweeps)
            return moveRatio();
        // The settled sweep away from unity (never at rest): the phase is finite and in 0..1 and |phaseStep| is
        // at most 15 / kMinWindow, so each wrap runs at most once. The frame derives the gain and the taps.
        float p = phase + phaseStep;
        if (p >= 1.0f)
            p -= 1.0f;
        if (p < 0.0f)
            p += 1.0f;
        phase = p;
        if (prefilterRuns)
            prefilter.tick(quality, aaAmountTarget, rMax);
        return rp;
    }

    // One channel's sample: x is the sanitised sampler-stage output.
    float processSample(int channel, float x) noexcept;
    // Both channels at once (channel 0 alone when numChannels is 1): the floats processSample() gives for
    // channel 0 and then channel 1.
    void processFrame(float (&x)[2], int numChannels) noexcept
    {
#if SORDEL_SSE2
        if (playsDryTap && numChannels == kChannels && writePos[0] == writePos[1])
        {
            // At the dry tap: the prefilter, the ring writes and the dry taps.
            if (prefilterRuns)
                prefilter.processFrame(x, numChannels, quality);
            const int L = ringLength;
            const int old = pitchring::writeFrame(ring[0].data(), ring[1].data(), writePos, x, L);
            const auto dryIdx = static_cast<size_t>(dsp::wrapOnce(old - dryDelay + L, L));
            x[0] = ring[0][dryIdx];
            x[1] = ring[1][dryIdx];
            return;
        }
#endif
        processFrameShifting(x, numChannels);
    }

    float getWindow() const noexcept { return window; }
    int getDryDelay() const noexcept { return dryDelay; }
    int getRingLength() const noexcept { return ringLength; }
    float getPhase() const noexcept { return phase; }
    float getRatioTarget() const noexcept { return ratioTarget; }
    float getBlend() const noexcept { return blend; }
    int getQuality() const noexcept { return quality; }

private:
    // processFrame() away from the dry tap, or with the rings apart.
    [[gnu::noinline]] void processFrameShifting(float (&x)[2], int numChannels) noexcept;
    // processFrameShifting() away from sweepFrame().
    [[gnu::noinline]] void shiftFrame(float (&x)[2], int numChannels) noexcept;
    // nextRatio() away from rest.
    [[gnu::noinline]] float moveRatio() noexcept;
    // restsAtDryTap and prefilterRuns from the smoother, the phase and the quality, after any changed.
    void updateRestFlags() noexcept;
    // processSample() after the prefilter: the ring write, the dry tap and the taps.
    [[gnu::always_inline]] inline float afterPrefilter(int channel, float x) noexcept;
    // The output away from unity: both taps under their crossfade, blended with the dry tap.
    [[gnu::noinline]] float shifted(const float* ring, int newest, float dry) const noexcept;
#if SORDEL_SSE2
    // afterPrefilter() of both channels while their rings are written at the same index.
    [[gnu::always_inline]] inline void stereoAfterPrefilter(float (&x)[2]) noexcept;
    // shifted() of both channels, x holding their dry taps; newest is the index just written.
    [[gnu::always_inline]] inline void shiftedFrame(float (&x)[2], const float* ring0, const float* ring1,
                                                    int newest) const noexcept;
    // Two finite taps: their ring indices and the lanes {fA, fA, fB, fB} of their fractions.
    struct TapPair
    {
        int iA = 0, iB = 0;
        dsp::Lanes4 fractions{};
    };
    // The taps of the phase while the sweep runs, newest being the index written this frame.
    [[gnu::always_inline]] inline TapPair sweepTaps(int newest) const noexcept;
    // shiftedFrame() from finite taps and the gain of tap A, x holding the dry taps.
    [[gnu::always_inline]] inline void mixTaps(float (&x)[2], const float* ring0, const float* ring1,
                                               const TapPair& taps, float gain) const noexcept;
    // processFrame() of both channels while the sweep runs and its taps lie away from the ring's ends; false,
    // with nothing changed, otherwise.
    [[gnu::always_inline]] inline bool sweepFrame(float (&x)[2]) noexcept;
#endif
    // A tap's delay split into whole samples back from the newest input and the fraction forward from there.
    struct TapSplit
    {
        int back = 0;
        float fraction = 0.0f;
        bool finite = false; // a delay that is not finite reads 0
    };
    static TapSplit splitDelay(float delay) noexcept;
    [[gnu::always_inline]] static inline TapSplit splitFiniteDelay(float delay) noexcept;
    // While the sweep runs (sweeps), gainA and the taps of the phase, which nextRatio() leaves to the frame.
    void deriveSweep() noexcept;
    // sweeps from the smoother, the snap and the dry weight; the blend's lanes.
    void updateSweep() noexcept;
    float readTap(const float* ring, int newest, const TapSplit& tap) const noexcept;

    double sampleRateHz = 44100.0;
    float window = kMinWindow;
    float minDelay = kMinDelay;
    int ringLength = 0;
    int dryDelay = 0;
    float phase = 0.0f;
    float ratioTarget = 1.0f;
    float blend = 1.0f;
    int quality = static_cast<int>(PitchQuality::vintage);
    std::array<std::vector<float>, kChannels> ring;
    std::array<int, kChannels> writePos{};
    AntiAliasPrefilter prefilter; // aaPole, aaMix, aaMixTarget, aaCoef, aaMixCoef, aaCountdown
    juce::LinearSmoothedValue<float> ratio{1.0f};

    // Per-sample values shared by both channels, set by nextRatio(). Those that follow from the smoother's
    // value alone are derived again only when it moves; settledFrom records it (NaN: none).
    float settledFrom = std::numeric_limits<float>::quiet_NaN();
    // The smoother rests at settledFrom near unity, the phase snapped at 0 or 0.5 with its gain derived:
    // nextRatio() then changes nothing but the prefilter's countdown.
    bool restsAtDryTap = false;
    // The smoother rests at settledFrom away from unity (no snap, the dry weight below kDryHold): nextRatio()
    // moves the phase alone, and gainA, gainPhase and the taps stand where they were until deriveSweep().
    bool sweeps = false;
    bool ratioSettled = false;  // the smoother is not ramping
    bool prefilterRuns = false; // quality smooth or high, and prepared
    bool playsDryTap = false;   // prepared, and the dry weight holds the output at the dry tap
    float phaseStep = 0.0f;     // (1 - rp) / window
    bool snapToDryTap = true;   // near unity the phase rests at 0 or 0.5
    float rp = 1.0f;
    float dryWeight = 1.0f;
    float aaAmountTarget = 0.0f;
    float rMax = 1.0f;
    TapSplit tapA, tapB; // the delays of taps A and B, phase x window + minDelay, half a window apart
    float gainA = 0.0f;  // raised-cosine gain of tap A; tap B gets 1 - gainA
    float gainPhase = std::numeric_limits<float>::quiet_NaN(); // the phase gainA was derived from
#if SORDEL_SSE2
    // The output blend's weights and the tap delay's terms in every lane, for the frame step.
    dsp::Lanes2 laneDry{}, laneWet{}, laneBlend{}, laneWindow{}, laneMinDelay{};
#endif
};

// Pitch character: transient hold, body, anti-thin, smooth and recover, scaled by how far the block's speed
// or pitch target lies above or below unity (full at 24 semitones).
class PitchCharacter
{
public:
    static constexpr int kChannels = 2;
    static constexpr float kFullShiftSemitones = 24.0f;
    static constexpr double kLowMidHz = 450.0, kLowHz = 120.0, kHighHz = 5000.0;
    static constexpr double kSmoothHzVintage = 9000.0, kSmoothHzSmooth = 7500.0, kSmoothHzHigh = 6000.0;
    static constexpr double kEnvSeconds = 0.011;
    static constexpr double kAttackSeconds = 0.000038;
    static constexpr double kReleaseSeconds = 0.000745;
    static constexpr double kSlowSeconds = 0.0057;
    static constexpr float kActiveThreshold = 0.0005f;
    static constexpr float kTransientSlope = 4.0f, kTransientGain = 0.6f;
    static constexpr float kBodyUp = 0.9f, kBodyDown = 0.45f, kBodyGain = 0.9f;
    static constexpr float kAntiThinGain = 0.5f;
    static constexpr float kSmoothGain = 0.6f;
    static constexpr float kRecoverDrive = 1.2f, kRecoverGain = 0.85f, kRecoverOnset = 20.0f;
    static constexpr float kOutputLimit = 4.0f;

    void prepare(double sampleRate) noexcept;
    void reset() noexcept;
    // Block setup from the raw amounts and "sliderQualityMode"; targets from computeSpeedPitchTargets().
    void setup(const ParamValues& params, const SpeedPitchTargets& targets) noexcept;
    // One channel's sample: x is the sanitised pitch shifter output. The result lies in -4..4.
    float processSample(int channel, float x) noexcept;
    // Both channels at once (channel 0 alone when numChannels is 1): the floats processSample() gives for
    // channel 0 and then channel 1.
    void processFrame(float (&x)[2], int numChannels) noexcept;

    float getUpAmount() const noexcept { return upAmount; }
    float getDownAmount() const noexcept { return downAmount; }
    float getSmoothCoef() const noexcept { return smoothCoef; }

private:
    void computeCoefficients() noexcept;
#if SORDEL_SSE2
    // processFrame() before bound() while the envelopes move or the character is active (the still terms while
    // stillShapes).
    void stepAndShapeFrame(float (&x)[2]) noexcept;
    // The shape steps' factors that follow from the envelopes alone, lane by lane: transient x m, the body's
    // weight x body, the anti-thin gain and where it runs (up > 0), m, and the recover step's onset gain.
    struct EnvelopeTerms
    {
        dsp::Lanes2 transientLift, bodyWeight, antiThinGain;
        dsp::Lanes2::Mask antiThinOn;
        dsp::Lanes2 m, recoverOnset;
    };
    EnvelopeTerms termsFor(dsp::Lanes2 up, dsp::Lanes2 down, dsp::Lanes2 m) const noexcept;
    // shapeFrame() from the terms of the lanes' envelopes. kFull: every step active and the anti-thin step on in
    // both lanes (fullSteps()), so that neither needs a test or a select.
    template <bool kFull>
    [[gnu::noinline]] void shapeFrameLanes(float (&x)[2], const EnvelopeTerms& terms) noexcept;
    // The block's coefficients and amounts in every lane, for the frame step.
    void broadcastConstants() noexcept;
    struct LaneConstants
    {
        dsp::Lanes2 attack, release, slow, transient, lowMid, low, body, high, antiThin, smoothCoef, smoothAmount,
            recoverDrive, recoverAmount, env, up, down;
        // The fixed gains, splatted once so that each step reads them as an operand.
        dsp::Lanes2 one, transientSlope, transientGain, bodyUp, bodyDown, bodyGain, antiThinGain, smoothGain,
            recoverOnset, recoverGain, largest, outputLimit, negOutputLimit;
    };
    // The shape steps whose amounts are above 0 this block (kStep... bits), for shapeFrameLanes().
    static constexpr int kStepTransient = 1, kStepBody = 2, kStepAntiThin = 4, kStepSmooth = 8, kStepRecover = 16;
    int activeSteps = 0;
    LaneConstants lanes{};
    // Both channels' envelopes stand still this block, both active: stillTerms holds their terms.
    bool stillShapes = false;
    bool stillFull = false; // and every step is active, the anti-thin step on in both lanes
    EnvelopeTerms stillTerms{};
#endif
    // The active character at envelope amounts up and down, m = max(up, down).
    [[gnu::noinline]] float shape(int channel, float x, float up, float down, float m) noexcept;
    // shape() for both channels side by side, when both are active.
    [[gnu::noinline]] void shapeFrame(float (&x)[2], const float (&up)[2], const float (&down)[2],
                                      const float (&m)[2]) noexcept;
    // The character's steps over N lanes, lane i being channel first + i.
    template <size_t N>
    [[gnu::always_inline]] inline void shapeLanes(size_t first, float (&x)[N], const float (&up)[N],
                                                  const float (&down)[N], const float (&m)[N]) noexcept;
    // Both envelopes one sample on; returns m = max(up, down).
    [[gnu::always_inline]] inline float stepEnvelopes(size_t ch, float& up, float& down) noexcept
    {
        upEnv[ch] += (upAmount - upEnv[ch]) * envCoef;
        downEnv[ch] += (downAmount - downEnv[ch]) * envCoef;
        up = upEnv[ch];
        down = downEnv[ch];
        return std::max(up, down);
    }
    static float bound(float x) noexcept
    {
        if (!std::isfinite(x))
            return 0.0f;
        return dsp::clampf(x, -kOutputLimit, kOutputLimit);
    }

    float sampleRateHz = 44100.0f;
    int quality = static_cast<int>(PitchQuality::smooth);
    int coefQuality = -1; // the quality the coefficients were computed for (-1: none)
    float bodyAmount = 0.35f, antiThinAmount = 0.40f, smoothAmount = 0.35f, recoverAmount = 0.20f,
          transientAmount = 0.30f;
    float recoverDrive = 1.0f; // 1 + kRecoverDrive x recoverAmount
    float upAmount = 0.0f;
    float downAmount = 0.0f;
    std::array<float, kChannels> upEnv{}, downEnv{};
    bool envelopesRest = false; // both channels' envelopes stand still below kActiveThreshold this block
    float lowMidCoef = 0.0f, lowCoef = 0.0f, highCoef = 0.0f, smoothCoef = 0.0f;
    float envCoef = 0.0f, attackCoef = 0.0f, releaseCoef = 0.0f, slowCoef = 0.0f;
    std::array<float, kChannels> lowMidState{}, lowState{}, highState{}, smoothState{};
    std::array<float, kChannels> fastEnv{}, slowEnv{};
};
