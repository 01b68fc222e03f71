#pragma once

// The sampler stage: each channel's input is written into a ring at the host rate and read back by a head
// that moves at the speed ratio, so pitch and time change together as on a varispeed machine. When the
// head is about to overtake the newest input, or to fall behind the oldest, it jumps and crossfades (a
// splice). With the stutter on the same head repeats a slice of tempo-synced or free length. The stage
// output is blended with a dry tap 512 samples behind the newest input, so the stage always delays the
// signal by exactly kDryLag samples.
//
// This header also holds the block computation of the speed and pitch targets (snap and link) that the
// pitch shifter, the pitch character and the rate reducer share, and the anti-alias prefilter that the
// sampler stage and the pitch shifter both run ahead of their rings.

#include "dsp/BlockContext.h"
#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/RingReads.h"
#include "dsp/Simd.h"
#include "params/ParamIds.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <limits>
#include <vector>

// Interpolation and anti-alias quality, the index of "sliderQualityMode".
enum class PitchQuality : int
{
    vintage = 0, // linear reads, no prefilter
    smooth = 1,  // Hermite reads, two-pole prefilter
    high = 2     // Hermite reads, four-pole prefilter
};

// The block's speed and pitch targets after snapping and linking.
struct SpeedPitchTargets
{
    float speedSemitones = 0.0f; // s: "samplerSpeed", snapped when "snap" is on
    float pitchSemitones = 0.0f; // p: "modernPitch", snapped, or s while "speedPitchLink" is on
    float speedRatio = 1.0f;     // 2^(s/12), the target of the varispeed ratio
    float pitchRatio = 1.0f;     // 2^(p/12), the target of the pitch shifter's ratio
};

// Run once per block, before the sampler, pitch shifter and pitch character block setups.
SpeedPitchTargets computeSpeedPitchTargets(const ParamValues& params) noexcept;

// Applies a glide time to a ratio smoother: when glideMs differs from lastGlideMs the ramp length becomes
// floor(glideMs / 1000 x sampleRate) samples, the running ramp is dropped where it stands and a ramp of the
// new length starts towards target (or the value jumps there when the length is 0).
void applyRatioGlide(juce::LinearSmoothedValue<float>& ratio, float target, float glideMs, float& lastGlideMs,
                     double sampleRate) noexcept;

// Cascaded one-pole low-pass ahead of a ring that is read faster than it is written. Its amount fades in
// from 1.05 times speed and is full from 1.25; its cutoff is k x rate / ratio, capped at 0.47 x rate.
class AntiAliasPrefilter
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kMaxPoles = 4;
    static constexpr int kRefreshInterval = 64; // samples between cutoff updates
    static constexpr float kSmoothCutoffFactor = 0.6975f;
    static constexpr float kHighCutoffFactor = 1.035f;
    static constexpr float kMaxCutoffFraction = 0.47f;
    static constexpr double kMixTimeSeconds = 0.011;
    static constexpr float kOnsetRatio = 1.05f;
    static constexpr float kOnsetSpan = 0.2f;

    // Prefilter amount a ratio asks for: 0 up to 1.05, 1 from 1.25.
    static float amountFor(float ratio) noexcept;

    void prepare(double sampleRate) noexcept;
    // Clears the poles, the smoothed amounts and the refresh countdown.
    void clear() noexcept;

    // Once per sample frame, before the channels, while the prefilter runs: quality smooth or high;
    // amountTarget from amountFor(), rMax = max(ratio, 1). The cutoff and the amount target are refreshed
    // every kRefreshInterval frames.
    void tick(int quality, float amountTarget, float rMax) noexcept
    {
        if (aaCountdown-- <= 1)
            refresh(quality, amountTarget, rMax);
    }

    // One channel's sample, after this frame's tick().
    float process(int channel, float x, int quality) noexcept
    {
        const auto ch = static_cast<size_t>(channel);
        float& mix = aaMix[ch];
        mix += (aaMixTarget - mix) * aaMixCoef;
        const float coef = aaCoef;
        float in = x;
        const int poles = quality >= static_cast<int>(PitchQuality::high) ? kMaxPoles : kMaxPoles / 2;
        for (int p = 0; p < poles; ++p)
        {
            float& pole = aaPole[static_cast<size_t>(p)][ch];
            in = pole += (in - pole) * coef;
        }
        return x + (in - x) * mix;
    }

    // Both channels' samples side by side, after this frame's tick(): the floats process() gives for
    // channel 0 and then channel 1 (channel 0 alone when numChannels is 1).
    void processFrame(float (&x)[2], int numChannels, int quality) noexcept
    {
#if SORDEL_SSE2
        if (numChannels < kChannels)
        {
            x[0] = process(0, x[0], quality);
            return;
        }
        const __m128 dry = dsp::loadPair(x);
        __m128 mix = dsp::loadPair(aaMix.data());
        mix = _mm_add_ps(mix, _mm_mul_ps(_mm_sub_ps(lanes.mixTarget, mix), lanes.mixCoef));
        dsp::storePair(aaMix.data(), mix);
        const __m128 coef = lanes.coef;
        const auto pole = [coef](float* state, __m128 in)
        {
            const __m128 held = dsp::loadPair(state);
            const __m128 out = _mm_add_ps(held, _mm_mul_ps(_mm_sub_ps(in, held), coef));
            dsp::storePair(state, out);
            return out;
        };
        __m128 in = pole(aaPole[1].data(), pole(aaPole[0].data(), dry));
        if (quality >= static_cast<int>(PitchQuality::high))
            in = pole(aaPole[3].data(), pole(aaPole[2].data(), in));
        dsp::storePair(x, _mm_add_ps(dry, _mm_mul_ps(_mm_sub_ps(in, dry), mix)));
#else
        for (int c = 0; c < numChannels; ++c)
            x[c] = process(c, x[c], quality);
#endif
    }

    // An engine's frame: the prefilter at quality smooth or high, then tail(channel, x) per channel.
    template <typename Tail>
    void runFrame(float (&x)[2], int numChannels, int quality, Tail&& tail) noexcept
    {
        if (quality >= static_cast<int>(PitchQuality::smooth))
            processFrame(x, numChannels, quality);
        for (int c = 0; c < numChannels; ++c)
            x[c] = tail(c, x[c]);
    }

    float getCoef() const noexcept { return aaCoef; }
    float getMix(int channel) const noexcept { return aaMix[static_cast<size_t>(channel)]; }

private:
    // The countdown's refresh: the amount target, and the cutoff coefficient when its inputs changed.
    [[gnu::noinline]] void refresh(int quality, float amountTarget, float rMax) noexcept;

    double sampleRateHz = 44100.0;
    std::array<std::array<float, kChannels>, kMaxPoles> aaPole{}; // [pole][channel]: a pole's channels side by side
    std::array<float, kChannels> aaMix{};
    float aaMixTarget = 0.0f;
    float aaCoef = 0.0f;
    float aaMixCoef = 0.0f;
    int aaCountdown = 0;
    // The cutoff factor and rMax the coefficient was derived from (none after prepare).
    float coefFactor = 0.0f;
    float coefRMax = 0.0f;
#if SORDEL_SSE2
    // aaCoef, aaMixTarget and aaMixCoef in every lane, for processFrame().
    struct Lanes
    {
        __m128 coef, mixTarget, mixCoef;
    };
    Lanes lanes{};
#endif
    void updateLanes() noexcept
    {
#if SORDEL_SSE2
        lanes = {_mm_set1_ps(aaCoef), _mm_set1_ps(aaMixTarget), _mm_set1_ps(aaMixCoef)};
#endif
    }
};

class SamplerPitchEngine
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kDryLag = 512; // fixed delay of the stage, part of the reported latency
    static constexpr double kRingSeconds = 3.0;
    static constexpr int kRingPadding = 4;
    static constexpr double kCycleSeconds = 0.2;
    static constexpr double kCrossfadeSeconds = 0.005;
    static constexpr double kDefaultRampSeconds = 0.04;
    static constexpr float kMinRatio = 0.0625f; // four octaves down
    static constexpr float kMaxRatio = 16.0f;   // four octaves up
    // Unity zone: below kUnityTolerance the stage is the dry tap; over the next kUnitySpan it fades to the head.
    static constexpr float kUnityTolerance = 0.0012f;
    static constexpr float kUnitySpan = 0.0133f;
    static constexpr float kUnityHold = 0.999f;
    static constexpr double kVarispeedJumpSeconds = 1.25;
    static constexpr double kGuardPadding = 96.0;
    static constexpr double kMinBackJump = 128.0;
    static constexpr double kJumpMargin = 128.0;
    static constexpr double kMinForwardJump = 256.0;
    static constexpr double kFallOutMargin = 128.0;
    static constexpr float kMaxStutterRatio = 1.02f;
    static constexpr float kMinRecycleAmount = 0.01f;
    static constexpr double kRecycleRoomMargin = 300.0;
    static constexpr int kMinRepeatPeriod = 256;
    static constexpr float kMinStutterLength = 128.0f;
    static constexpr float kMaxStutterFraction = 0.9f;
    static constexpr float kMinTempoBpm = 20.0f;
    // Until the ring has been filled once after a reset, heads keep to the audio written since then:
    // a head stays at least kMinHeadAge samples behind the newest input and kHistoryMargin samples inside
    // the oldest written one (room for the interpolation taps).
    static constexpr double kMinHeadAge = 4.0;
    static constexpr double kHistoryMargin = 4.0;

    static constexpr int kModeUnprepared = 0;
    static constexpr int kModeVarispeed = 1;
    static constexpr int kModeStutter = 2;

    static constexpr int kRecycleDepth = 0;
    static constexpr int kRecycleMix = 1;

    // Quarter-note beats of each tempo division in "stutterDivision" choice order (thirds to five decimals).
    static constexpr std::array<float, SyncGear::kNumDivisions> frac{
        0.125f, 0.25f, 0.375f, 0.16667f, 0.5f, 0.75f, 0.33333f, 1.0f, 1.5f, 0.66667f, 2.0f, 4.0f, 0.0625f};
    static_assert(SyncGear::agreesWithMult(frac, 0.0001f), "the stutter's divisions must be the echo's, in its order");

    // Samples this stage delays the wet path by at a rate (its dry tap's lag, the same at every rate, counted
    // in the latency).
    static constexpr int latencyFor(double) noexcept { return kDryLag; }

    // Allocates the rings and sets every field; the only place that allocates.
    void prepare(double sampleRate);
    // Clears rings and heads in place; the ratio jumps to its target.
    void reset() noexcept;

    // Block setup. targets from computeSpeedPitchTargets(); lastSpeedGlideMs is the processor's record of the
    // glide time that set the current ramp (-1 after prepareToPlay). ctx.tempoBpm is the block tempo.
    void setup(const ParamValues& params, const BlockContext& ctx, const SpeedPitchTargets& targets,
               float& lastSpeedGlideMs) noexcept;

    // Once per sample frame, before the channels: advances the glided ratio and returns it (clamped to
    // 0.0625..16), and the prefilter's refresh countdown. The rate reducer follows this value while
    // "samplerLink" is on. While the ratio rests the values of the last call stand.
    float nextRatio() noexcept
    {
        if (!ratioRests)
            deriveRatio();
        if (prefilterRuns)
            prefilter.tick(quality, aaAmountTarget, rMin1);
        return r;
    }

    // Stage 3 for one channel: x is the sanitised drive/crunch output.
    float processSample(int channel, float x) noexcept;
    // Stage 3 for both channels at once (channel 0 alone when numChannels is 1): the floats processSample()
    // gives for channel 0 and then channel 1.
    void processFrame(float (&x)[2], int numChannels) noexcept
    {
#if SORDEL_SSE2
        if (headWaits && channelsInStep && numChannels == kChannels)
        {
            // Both heads wait at the dry tap: the prefilter, the ring writes and the dry taps.
            if (prefilterRuns)
                prefilter.processFrame(x, numChannels, quality);
            const int L0 = ringLength;
            const int old = pitchring::writeFrame(ring[0].data(), ring[1].data(), writePos, x, L0);
            if (history[0] < L0)
                history[1] = ++history[0];
            waitAtDryTap(x, dsp::wrapOnce(old + L0 - kDryLag, L0));
            return;
        }
#endif
        processFrameMoving(x, numChannels);
    }

    // The ratio returned by the last nextRatio().
    float currentRatio() const noexcept { return r; }

    int getRingLength() const noexcept { return ringLength; }
    float getCycleLength() const noexcept { return cycleLength; }
    int getCrossfadeLength() const noexcept { return crossfadeLength; }
    float getStutterLength() const noexcept { return stutterLength; }
    float getRecycleAmount() const noexcept { return recycleAmount; }
    float getRatioTarget() const noexcept { return ratioTarget; }
    float getBlend() const noexcept { return blend; }
    int getQuality() const noexcept { return quality; }
    int getMode() const noexcept { return mode; }
    double getReadPosition(int channel) const noexcept { return readPos[static_cast<size_t>(channel)]; }
    double getSplicePosition(int channel) const noexcept { return spliceReadPos[static_cast<size_t>(channel)]; }
    int getCrossfadeRemaining(int channel) const noexcept { return crossfadeRemaining[static_cast<size_t>(channel)]; }
    int getWritePosition(int channel) const noexcept { return writePos[static_cast<size_t>(channel)]; }

private:
    // processFrame() while the heads play, or apart: playPlainFrame() when it applies, else playFrame().
    [[gnu::noinline]] void processFrameMoving(float (&x)[2], int numChannels) noexcept;
    [[gnu::noinline]] void playFrame(float (&x)[2], int numChannels) noexcept;
#if SORDEL_SSE2
    // The stereo frame of a varispeed head in step that neither splices nor crossfades this frame and, while
    // the ring fills, stays inside the written audio: stereoAfterPrefilter()'s operations on that path alone.
    // Returns false, having changed nothing, when the frame is not such a frame.
    [[gnu::always_inline]] inline bool playPlainFrame(float (&x)[2]) noexcept;
#endif
    // Both heads, in step, wait at the dry tap dryIdx; x becomes the dry taps.
    void waitAtDryTap(float (&x)[2], int dryIdx) noexcept
    {
        if (stutterActive[0])
        {
            stutterActive[0] = stutterActive[1] = false;
            cycleCountdown[0] = cycleCountdown[1] = 0;
        }
        readPos[0] = readPos[1] = dryIdx;
        crossfadeRemaining[0] = crossfadeRemaining[1] = 0;
        x[0] = ring[0][static_cast<size_t>(dryIdx)];
        x[1] = ring[1][static_cast<size_t>(dryIdx)];
    }
    // processSample() after the prefilter: the ring write, the dry tap and the head.
    [[gnu::always_inline]] inline float afterPrefilter(int channel, float x) noexcept;
    // The stage output while the head plays (away from unity, or the stutter): its step, splices, repeats
    // and reads.
    [[gnu::noinline]] float playHead(int channel, float dry, int dryIdx) noexcept;
    // Where a head reads this sample: at position, and while a crossfade plays (fade = its count before this
    // sample, 1..crossfadeLength) also at splicePosition.
    struct HeadStep
    {
        double position = 0.0;
        double splicePosition = 0.0;
        int fade = 0;
    };
    // A channel's head one sample on, its splices and repeats included.
    [[gnu::always_inline]] inline HeadStep stepHead(int channel, int dryIdx) noexcept;
    // True when both channels' heads (and write positions) are in the same state.
    bool headsAgree() const noexcept;
#if SORDEL_SSE2
    // afterPrefilter() of both channels while their heads agree: the head steps once for both.
    [[gnu::always_inline]] inline void stereoAfterPrefilter(float (&x)[2]) noexcept;
    // The reads of a head step in both rings, lanes {channel 0, channel 1}.
    [[gnu::always_inline]] inline __m128 readPair(const float* ring0, const float* ring1,
                                                  const HeadStep& step) const noexcept;
    // readPair() of a step that reads outside 0..ringLength.
    [[gnu::noinline]] __m128 readPairWrapping(const float* ring0, const float* ring1,
                                              const HeadStep& step) const noexcept;
#endif
    // playHead()'s output of a head read for the channels of V's lanes: the stutter's recycle mix, then
    // dsp::blendFromDry() with the unity weight on the dry tap and the rest on the read.
    template <class V>
    V headOutput(V dry, V y) const noexcept
    {
        const bool stutter = mode == kModeStutter;
        if (stutter && recycleMix == kRecycleMix)
            y = y * V::both(recycleAmount) + dry * V::both(1.0f - recycleAmount);
        const float w = stutter ? 0.0f : unityWeight;
        return dsp::blendFromDry(dry, y, V::both(w), V::both(1.0f - w), V::both(blend));
    }
    // The per-sample values below from the smoother's next value.
    [[gnu::noinline]] void deriveRatio() noexcept;
    // ratioRests and prefilterRuns from the smoother and the quality, after either changed.
    void updateRestFlags() noexcept;
    // headVaries, plainLow, plainHigh and the blend lanes, after the ratio, the mode or the blend changed.
    void updatePlainRange() noexcept;
    [[gnu::always_inline]] inline float read(const float* ring, double position) const noexcept;
    double wrap(double position) const noexcept;
    void clearHeads() noexcept;
    void updateStutterLength(const ParamValues& params, const BlockContext& ctx) noexcept;
    // Starts a splice when the head is about to overtake the write head or fall out of the ring.
    void checkSplices(int ch, double dist, double sliceLength, double guard) noexcept;
    // Stutter repeats: jumps the head back one slice every slice length (counted through crossfades), or
    // captures a fresh slice at the dry tap when the ring has no room for another pass.
    void checkRepeats(int ch, double dist, double sliceLength, int dryIdx) noexcept;
    // How far back from the newest input the ring holds audio written since the reset, less the margin.
    double writtenReach(int ch) const noexcept;
    // While the ring is not yet full, keeps a head that has just advanced by rr inside the audio written
    // since the reset: never past the newest input, never older than the oldest written sample (or than
    // the dry tap, whose first kDryLag samples after a reset are the stage's delay).
    [[gnu::always_inline]] inline double keepInWrittenAudio(int ch, double position) const noexcept;

    double sampleRateHz = 44100.0;
    int ringLength = 0;
    float ratioTarget = 1.0f;
    int quality = static_cast<int>(PitchQuality::vintage);
    std::array<std::vector<float>, kChannels> ring;
    std::array<int, kChannels> writePos{};
    std::array<int, kChannels> history{}; // samples written since the last reset, at most ringLength
    std::array<double, kChannels> readPos{};
    float blend = 1.0f;
    int mode = kModeUnprepared;
    float cycleLength = 0.0f;
    float stutterLength = kMinStutterLength;
    int recycleMix = kRecycleDepth;
    float recycleAmount = 0.0f;
    int crossfadeLength = 0;
    // Equal-power splice gains by the crossfade's remaining count c (1..crossfadeLength): the outgoing head's
    // cos and the incoming head's sin of (1 - c / crossfadeLength) x pi/2.
    std::vector<float> fadeOutGain, fadeInGain;
    std::array<double, kChannels> spliceReadPos{};
    std::array<int, kChannels> crossfadeRemaining{};
    std::array<int, kChannels> cycleCountdown{};
    std::array<bool, kChannels> stutterActive{};
    // Both channels' heads agree (as after a reset, and while every frame is stereo): processFrame() then
    // steps the head once for both.
    bool channelsInStep = true;
    AntiAliasPrefilter prefilter; // aaPole, aaMix, aaMixTarget, aaCoef, aaMixCoef, aaCountdown
    juce::LinearSmoothedValue<float> ratio{1.0f};

    // Per-sample values shared by both channels, set by nextRatio() from the smoother's value, which
    // settledFrom records (NaN: none) so that a settled ratio is not derived again every sample.
    float settledFrom = std::numeric_limits<float>::quiet_NaN();
    // The smoother rests at settledFrom: the values below are those of its next value too.
    bool ratioRests = false;
    bool prefilterRuns = false; // quality smooth or high, and prepared
    bool headWaits = false;     // prepared, no stutter and the ratio at unity: the head waits at the dry tap
    float r = 1.0f;
    double rr = 1.0;
    float unityWeight = 1.0f;
    bool awayFromUnity = false;
    float aaAmountTarget = 0.0f;
    float rMin1 = 1.0f;
    double below = 0.0;
    double spliceGuard =
        kGuardPadding;            // crossfadeLength x rr + kGuardPadding: how close the head may near the newest input
    double fallOutDistance = 0.0; // ringLength - crossfadeLength - kFallOutMargin: how far it may fall behind
    // The head plays in varispeed (prepared, no stutter, away from unity), and the distances from the newest
    // input at which it plays on without a splice check: plainLow <= dist <= plainHigh.
    bool headVaries = false;
    double plainLow = 0.0, plainHigh = 0.0;
    double plainLowFilling = 0.0; // plainLow while the ring fills: at least kMinHeadAge + 1
    // While the ring fills the head plays on without a check up to written - kFillingMargin samples behind the
    // newest input: a sample inside the oldest written one, and 2 x kMaxRatio inside the ring's length.
    static constexpr int kFillingMargin = static_cast<int>(kHistoryMargin) + 1 + 2 * static_cast<int>(kMaxRatio);
#if SORDEL_SSE2
    // The output blend's weights in every lane: unityWeight, 1 - unityWeight and blend.
    __m128 laneUnity{}, laneAway{}, laneBlend{};
#endif
};
