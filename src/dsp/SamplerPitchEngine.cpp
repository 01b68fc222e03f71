/*
 * Shifts speed and pitch with a sampler stage. Each channel's input is written into its own ring,
 * and a read head advances by the smoothed ratio r per sample, read with Hermite or linear
 * interpolation and mixed with a dry tap kDryLag behind the write index through headOutput. When
 * the head nears the newest input (r > 1) or the oldest audio (r < 1), or a stutter repeat falls
 * due, a second position is set and the two are crossfaded with equal-power gains over
 * crossfadeLength samples. Near unity the head waits at the dry tap, and while the ring fills,
 * history keeps heads inside audio written since the reset. While both channels' head state agrees
 * (channelsInStep), the SSE2 frame paths step one head for both; any per-channel step clears the
 * flag, and setup() sets it again only when headsAgree().
 */
#include "dsp/SamplerPitchEngine.h"

#include "dsp/DspHelpers.h"
#include "dsp/RingReads.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float kSemitonesPerOctave = 12.0f;
constexpr double kHalfPi = 1.5707963267948966;
constexpr float kMsPerMinute = 60000.0f;
constexpr double kMsPerSecond = 1000.0;
} // namespace

// Snap rounds both values first, then the link copies the (rounded) speed into pitch. For example,
// 7 semitones gives ratio 2^(7/12) ≈ 1.498 and -12 gives 0.5.
SpeedPitchTargets computeSpeedPitchTargets(const ParamValues& params) noexcept
{
    SpeedPitchTargets t;
    float s = params[Param::samplerSpeed];
    float p = params[Param::modernPitch];
    if (params.on(Param::snap))
    {
        s = std::roundf(s); // halves away from zero
        p = std::roundf(p);
    }
    if (params.on(Param::speedPitchLink))
        p = s;
    t.speedSemitones = s;
    t.pitchSemitones = p;
    t.speedRatio = exp2f(s / kSemitonesPerOctave);
    t.pitchRatio = exp2f(p / kSemitonesPerOctave);
    return t;
}

void applyRatioGlide(juce::LinearSmoothedValue<float>& ratio, float target, float glideMs, float& lastGlideMs,
                     double sampleRate) noexcept
{
    // Only a changed glide time rebuilds the ramp; otherwise the target the caller already set
    // keeps ramping at its current length.
    if (glideMs == lastGlideMs)
        return;
    // For example, 50 ms at 48 kHz gives floor(0.05 * 48000) = 2400 steps. A negative glide is
    // clamped to 0 steps in the next call.
    const double steps = std::floor(static_cast<double>(glideMs) / kMsPerSecond * sampleRate);
    const float current = ratio.getCurrentValue();
    // LinearSmoothedValue::reset snaps the current value to the target, which is why the value
    // read just before is restored straight after.
    ratio.reset(std::max(0, static_cast<int>(steps)));
    ratio.setCurrentAndTargetValue(current); // drop the running ramp where it stands
    ratio.setTargetValue(target);
    lastGlideMs = glideMs;
}

// ---------------------------------------------------------------------------------------------------------------

float AntiAliasPrefilter::amountFor(float ratio) noexcept
{
    // Linear from 0 at kOnsetRatio to 1 at kOnsetRatio + kOnsetSpan, clamped outside that range.
    return dsp::clampf((ratio - kOnsetRatio) / kOnsetSpan, 0.0f, 1.0f);
}

void AntiAliasPrefilter::prepare(double sampleRate) noexcept
{
    sampleRateHz = sampleRate;
    aaMixCoef = dsp::onePoleFromTime(kMixTimeSeconds, sampleRate);
    aaMixTarget = 0.0f;
    aaCoef = 0.0f;
    coefFactor = 0.0f; // no coefficient derived yet
    coefRMax = 0.0f;
    updateLanes();
    clear();
}

void AntiAliasPrefilter::clear() noexcept
{
    for (auto& pole : aaPole)
        pole.fill(0.0f);
    aaMix.fill(0.0f);
    aaCountdown = 0;
}

void AntiAliasPrefilter::refresh(int quality, float amountTarget, float rMax) noexcept
{
    // The countdown and the mix target are renewed on every call, but aaCoef is derived again only
    // when the cutoff factor or rMax differs from the last derivation.
    aaCountdown = kRefreshInterval;
    aaMixTarget = amountTarget;
    const float k = quality >= static_cast<int>(PitchQuality::high) ? kHighCutoffFactor : kSmoothCutoffFactor;
    if (k != coefFactor || rMax != coefRMax)
    {
        coefFactor = k;
        coefRMax = rMax;
        const float rate = static_cast<float>(sampleRateHz);
        // The cutoff falls as rMax rises (doubling rMax halves it) and never exceeds
        // kMaxCutoffFraction of the sample rate.
        const float fc = std::min(k * rate / rMax, kMaxCutoffFraction * rate);
        aaCoef = dsp::onePoleFromFreq(fc, sampleRateHz);
    }
    updateLanes();
}

// ---------------------------------------------------------------------------------------------------------------

void SamplerPitchEngine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    // fallOutDistance is the farthest the head may trail the write index, leaving room for a
    // crossfade plus kFallOutMargin before the oldest samples are overwritten.
    ringLength = static_cast<int>(kRingSeconds * sampleRate) + kRingPadding;
    cycleLength = static_cast<float>(sampleRate) * static_cast<float>(kCycleSeconds);
    crossfadeLength = static_cast<int>(sampleRate * kCrossfadeSeconds);
    fallOutDistance = static_cast<double>(ringLength) - crossfadeLength - kFallOutMargin;
    for (auto& channelRing : ring)
        channelRing.assign(static_cast<size_t>(ringLength), 0.0f);
    fadeOutGain.assign(static_cast<size_t>(crossfadeLength) + 1, 0.0f);
    fadeInGain.assign(static_cast<size_t>(crossfadeLength) + 1, 0.0f);
    // Index 0 stays 0 and is never read, because fades are read only while the count is above 0.
    // At c = N, theta = 0 (out 1, in 0); at c = 1, out ≈ 0 and in ≈ 1. cos² + sin² = 1 keeps the
    // power even as the count falls from N.
    for (int c = 1; c <= crossfadeLength; ++c)
    {
        const double theta = (1.0 - static_cast<double>(c) / crossfadeLength) * kHalfPi;
        fadeOutGain[static_cast<size_t>(c)] = static_cast<float>(std::cos(theta));
        fadeInGain[static_cast<size_t>(c)] = static_cast<float>(std::sin(theta));
    }
    clearHeads();
    prefilter.prepare(sampleRate);
    // The ratio ramps over kDefaultRampSeconds until applyRatioGlide sets the glide time.
    ratio.reset(static_cast<int>(std::floor(kDefaultRampSeconds * sampleRate)));
    ratio.setCurrentAndTargetValue(1.0f);
    ratioTarget = 1.0f;
    mode = kModeVarispeed;
    // NaN never equals a target, so ratioRests stays false until deriveRatio records a real value.
    settledFrom = std::numeric_limits<float>::quiet_NaN();
    r = 1.0f;
    rr = 1.0;
    // The samples the head covers during one crossfade (crossfadeLength * r), plus padding.
    // deriveRatio recomputes this with each new r.
    spliceGuard = crossfadeLength * rr + kGuardPadding;
    updateRestFlags();
}

void SamplerPitchEngine::reset() noexcept
{
    for (auto& channelRing : ring)
        std::fill(channelRing.begin(), channelRing.end(), 0.0f);
    clearHeads();
    prefilter.clear();
    // Jumps the ratio to its target, dropping any glide in progress.
    ratio.setCurrentAndTargetValue(ratioTarget);
    updateRestFlags();
}

void SamplerPitchEngine::clearHeads() noexcept
{
    // With writePos at kDryLag, the first dry tap lands on index 0, and the dry output starts as
    // the ring's zeros.
    writePos.fill(kDryLag);
    history.fill(0);
    readPos.fill(0.0);
    spliceReadPos.fill(0.0);
    crossfadeRemaining.fill(0);
    cycleCountdown.fill(0);
    stutterActive.fill(false);
    channelsInStep = true;
}

void SamplerPitchEngine::setup(const ParamValues& params, const BlockContext& ctx, const SpeedPitchTargets& targets,
                               float& lastSpeedGlideMs) noexcept
{
    ratioTarget = targets.speedRatio;
    ratio.setTargetValue(ratioTarget);
    // The target is set first, so a glide change restarts the ramp from the current value toward
    // this block's target.
    applyRatioGlide(ratio, ratioTarget, params[Param::speedGlide], lastSpeedGlideMs, sampleRateHz);

    blend = dsp::clampf(params[Param::speedBlend] / 100.0f, 0.0f, 1.0f);

    const int q = std::clamp(params.index(Param::sliderQualityMode), 0, static_cast<int>(PitchQuality::high));
    if (q != quality)
    {
        quality = q;
        // A new quality mode starts with cleared prefilter poles and mix.
        prefilter.clear();
    }

    const bool stutterOn = params.on(Param::stutterEnable);
    mode = stutterOn ? kModeStutter : kModeVarispeed;
    updateRestFlags();
    // Once the channels diverge, the flag returns only when every head field matches again, and
    // this is checked once per block.
    channelsInStep = channelsInStep || headsAgree();
    recycleMix = params.index(Param::recycleMode) > 0 ? kRecycleMix : kRecycleDepth;
    if (!stutterOn)
    {
        // Stutter off returns early, leaving stutterLength as it was.
        recycleAmount = 0.0f;
        return;
    }
    recycleAmount = dsp::clampf(params[Param::recycleBlend] / 100.0f, 0.0f, 1.0f);
    updateStutterLength(params, ctx);
}

void SamplerPitchEngine::updateStutterLength(const ParamValues& params, const BlockContext& ctx) noexcept
{
    float ms = params[Param::stutterRateMs];
    if (params.on(Param::stutterSync))
    {
        const float tempo = std::max(ctx.tempoBpm, kMinTempoBpm);
        const int division = std::clamp(params.index(Param::stutterDivision), 0, SyncGear::kNumDivisions - 1);
        // For example, at 120 BPM one beat is 60000 / 120 = 500 ms, which is scaled by the
        // division's fraction.
        ms = kMsPerMinute / tempo * frac[static_cast<size_t>(division)];
    }
    if (ringLength <= 0)
        return;
    // Milliseconds to samples: 100 ms at 48 kHz gives 4800.
    const float n = static_cast<float>(static_cast<double>(ms) * sampleRateHz / kMsPerSecond);
    stutterLength =
        n < kMinStutterLength ? kMinStutterLength : std::min(n, kMaxStutterFraction * static_cast<float>(ringLength));
}

void SamplerPitchEngine::updateRestFlags() noexcept
{
    // True only when no ramp runs and the target equals the last value deriveRatio took.
    ratioRests = !ratio.isSmoothing() && ratio.getTargetValue() == settledFrom;
    prefilterRuns = quality >= static_cast<int>(PitchQuality::smooth) && ringLength > 0;
    // The same condition under which afterPrefilter holds the head at the dry tap.
    headWaits = ringLength > 0 && mode != kModeStutter && !awayFromUnity;
    updatePlainRange();
}

void SamplerPitchEngine::updatePlainRange() noexcept
{
    // stepHead() checks for a splice when r > 1 and dist < spliceGuard, or r < 1 and dist > fallOutDistance.
    headVaries = ringLength > 0 && mode == kModeVarispeed && awayFromUnity;
    // At exactly r = 1 neither bound applies, so any distance is plain.
    plainLow = r > 1.0f ? spliceGuard : -std::numeric_limits<double>::infinity();
    plainHigh = r < 1.0f ? fallOutDistance : std::numeric_limits<double>::infinity();
    // While the ring fills, the head must also be more than kMinHeadAge + 1 behind, so that
    // keepInWrittenAudio would not move it.
    plainLowFilling = std::max(plainLow, kMinHeadAge + 1.0);
#if SORDEL_SSE2
    laneUnity = _mm_set1_ps(unityWeight);
    laneAway = _mm_set1_ps(1.0f - unityWeight);
    laneBlend = _mm_set1_ps(blend);
#endif
}

void SamplerPitchEngine::deriveRatio() noexcept
{
    float next = ratio.getNextValue();
    settledFrom = next;
    ratioRests = !ratio.isSmoothing() && ratio.getTargetValue() == settledFrom;
    // settledFrom keeps the raw value, even a non-finite one. Only r falls back to unity.
    if (!std::isfinite(next))
        next = 1.0f;
    r = dsp::clampf(next, kMinRatio, kMaxRatio);
    rr = static_cast<double>(r);
    // a <= 0 (within tolerance) gives unityWeight 1 and a >= 1 gives 0. Halfway through the span,
    // a = 0.5 gives 0.5. The head leaves the dry tap only once the weight drops to kUnityHold or
    // less.
    const float a = (std::abs(r - 1.0f) - kUnityTolerance) / kUnitySpan;
    unityWeight = 1.0f - std::min(1.0f, a);
    awayFromUnity = a >= 0.0f && unityWeight <= kUnityHold;
    headWaits = ringLength > 0 && mode != kModeStutter && !awayFromUnity;
    aaAmountTarget = AntiAliasPrefilter::amountFor(r);
    rMin1 = std::max(r, 1.0f);
    // 0 for r >= 1 and 0.5 at r = 0.5. checkRepeats uses it to stretch the room a slice needs when
    // the head moves slower than the input.
    below = 1.0 - std::min(1.0, rr);
    spliceGuard = crossfadeLength * rr + kGuardPadding;
    updatePlainRange();
}

float SamplerPitchEngine::read(const float* channelRing, double position) const noexcept
{
    const int L0 = ringLength;
    if (position >= 0.0 && position < static_cast<double>(L0)) // heads are kept wrapped: the common case
    {
        const int i = static_cast<int>(position);
        const float f = static_cast<float>(position - i);
        return quality == static_cast<int>(PitchQuality::vintage) ? pitchring::linearAt(channelRing, L0, i, f)
                                                                  : pitchring::hermiteAt(channelRing, L0, i, f);
    }
    // Positions outside 0..ringLength go to the dsp readers with the unsplit position.
    return quality == static_cast<int>(PitchQuality::vintage) ? dsp::readLinear(channelRing, L0, position)
                                                              : dsp::readHermite(channelRing, L0, position);
}

double SamplerPitchEngine::wrap(double position) const noexcept
{
    const double len = static_cast<double>(ringLength);
    // The loops need a finite position, which stepHead ensures by replacing non-finite values
    // before it wraps.
    while (position >= len)
        position -= len;
    while (position < 0.0)
        position += len;
    return position;
}

double SamplerPitchEngine::writtenReach(int channel) const noexcept
{
    const int written = history[static_cast<size_t>(channel)];
    // Once the ring has filled, the whole ring is readable; before that, only the written count
    // less kHistoryMargin.
    if (written >= ringLength)
        return static_cast<double>(ringLength);
    return static_cast<double>(written) - kHistoryMargin;
}

double SamplerPitchEngine::keepInWrittenAudio(int channel, double position) const noexcept
{
    const auto ch = static_cast<size_t>(channel);
    if (history[ch] >= ringLength)
        return position;
    // The head's distance behind the newest input before this step's advance, less the advance.
    const double write = static_cast<double>(writePos[ch]);
    // For example, write 1000, previous position 988.5 and rr 1.5 give wrap(11.5) - 1.5 = 10.
    // Taking the age from the pre-step position lets a step across the ring's end wrap correctly.
    const double age = wrap(write - (position - rr)) - rr;
    if (age < kMinHeadAge)
        return wrap(write - kMinHeadAge);
    // No older than the oldest written sample, or than the dry tap while it still plays the silence
    // that stands for the stage's delay.
    const double oldest = std::max(static_cast<double>(kDryLag + 1), writtenReach(channel));
    return age > oldest ? wrap(write - oldest) : position;
}

void SamplerPitchEngine::checkSplices(int channel, double dist, double sliceLength, double guard) noexcept
{
    const auto ch = static_cast<size_t>(channel);
    const double L0 = static_cast<double>(ringLength);
    const bool stutter = mode == kModeStutter;
    if (r > 1.0f && dist < guard)
    {
        // About to overtake the newest input: jump back and crossfade, but no further back than the
        // audio written since the reset. Without room for the shortest jump the head waits, held
        // behind the newest input, until the ring holds enough.
        const double base = stutter ? sliceLength : kVarispeedJumpSeconds * sampleRateHz;
        // The jump grows with r - 1: a 4800-sample slice at r = 1.5 gives 2400. It is at least
        // kMinBackJump and never so far that the guard and margin would no longer fit in the ring.
        double jump = std::max(base * (rr - 1.0), kMinBackJump);
        jump = std::min(jump, L0 - guard - kJumpMargin);
        const double reach = writtenReach(channel) - dist;
        // Without a splice the head keeps moving, and nearNewest triggers this check again on the
        // next sample.
        if (reach < kMinBackJump)
            return;
        jump = std::min(jump, reach);
        spliceReadPos[ch] = wrap(readPos[ch] - jump);
        crossfadeRemaining[ch] = crossfadeLength;
        // Restarting the countdown keeps a stutter repeat from falling due right after the splice.
        cycleCountdown[ch] = static_cast<int>(sliceLength);
    }
    else if (!stutter && r < 1.0f && dist > fallOutDistance)
    {
        // About to fall behind the oldest audio: jump forward.
        const double jump = std::min(std::max((1.0 - rr) * sliceLength, kMinForwardJump), dist - kMinForwardJump);
        if (jump >= kMinForwardJump)
        {
            spliceReadPos[ch] = wrap(readPos[ch] + jump);
            crossfadeRemaining[ch] = crossfadeLength;
        }
    }
}

void SamplerPitchEngine::checkRepeats(int channel, double dist, double sliceLength, int dryIdx) noexcept
{
    const auto ch = static_cast<size_t>(channel);
    const bool fading = crossfadeRemaining[ch] > 0;
    // In depth mode with a negligible amount, the head follows the dry tap whenever no crossfade
    // is playing.
    if (recycleMix == kRecycleDepth && recycleAmount < kMinRecycleAmount)
    {
        if (!fading)
        {
            readPos[ch] = dryIdx;
            cycleCountdown[ch] = 0;
        }
        return;
    }
    // The countdown also runs while a crossfade plays, so repeats come every slice length; a repeat that
    // falls due during a crossfade starts when it ends.
    const bool due = cycleCountdown[ch]-- <= 1;
    if (!due || fading)
        return;
    const double L0 = static_cast<double>(ringLength);
    // When a slice, its crossfade and the extra lag at r < 1 would not fit, the repeat restarts
    // from the dry tap instead of one slice back.
    const bool noRoom = L0 - kRecycleRoomMargin <= dist + sliceLength + (crossfadeLength + sliceLength) * below;
    // A slice is only taken from audio written since the reset: until the ring holds it, the head goes on
    // playing and the repeat stays due.
    const double dryAge = wrap(static_cast<double>(writePos[ch] - dryIdx));
    if ((noRoom ? dryAge : dist + sliceLength) > writtenReach(channel))
    {
        // A count of 0 keeps the repeat due, since the next decrement sees 0 <= 1.
        cycleCountdown[ch] = 0;
        return;
    }
    spliceReadPos[ch] = noRoom ? static_cast<double>(dryIdx) : wrap(readPos[ch] - sliceLength);
    crossfadeRemaining[ch] = crossfadeLength;
    // The period never drops below kMinRepeatPeriod, even for very short slices.
    cycleCountdown[ch] = std::max(static_cast<int>(sliceLength), kMinRepeatPeriod);
}

float SamplerPitchEngine::processSample(int channel, float x) noexcept
{
    if (ringLength <= 0)
        return x;
    // A per-channel step may make the heads diverge, so the frame paths stop stepping them
    // together.
    channelsInStep = false;
    if (quality >= static_cast<int>(PitchQuality::smooth))
        x = prefilter.process(channel, x, quality);
    return afterPrefilter(channel, x);
}

void SamplerPitchEngine::processFrameMoving(float (&x)[2], int numChannels) noexcept
{
#if SORDEL_SSE2
    // playPlainFrame returns false before changing any state, so the general path can still run on
    // the same frame.
    if (numChannels == kChannels && playPlainFrame(x))
        return;
#endif
    playFrame(x, numChannels);
}

#if SORDEL_SSE2
bool SamplerPitchEngine::playPlainFrame(float (&x)[2]) noexcept
{
    // The plain path covers only a moving varispeed head with both channels in step, no stutter
    // and no crossfade; anything else needs stepHead.
    if (!headVaries || !channelsInStep || stutterActive[0] || crossfadeRemaining[0] != 0)
        return false;
    const int L0 = ringLength;
    const double len = static_cast<double>(L0);
    const int old = writePos[0];
    const int newest = dsp::nextIndex(old, L0);
    // The head's step: readPos lies in 0..len and rr in 1/16..16, so pos is finite and wraps at most once, and
    // the distance from the write index at most once.
    double pos = readPos[0] + rr;
    if (pos >= len)
        pos -= len;
    double dist = static_cast<double>(newest) - pos;
    if (dist < 0.0)
        dist += len;
    // Mirrors afterPrefilter's saturating history increment, but it is stored only after every
    // check passes.
    int written = history[0];
    if (written < L0)
        ++written;
    double low = plainLow, high = plainHigh;
    if (written < L0)
    {
        // keepInWrittenAudio() leaves the head where it is while its age (dist, up to roundings far below a
        // sample) lies a sample inside kMinHeadAge .. the oldest written sample (written - kHistoryMargin, or
        // more) and dist + rr stays below len, so that the age wraps as dist does.
        low = plainLowFilling;
        // While filling, the head must also stay kFillingMargin inside the written audio.
        high = std::min(high, static_cast<double>(written - kFillingMargin));
    }
    // Outside the plain range, stepHead may splice or clamp, so playFrame handles the frame.
    if (!(dist >= low && dist <= high))
        return false;
    const int i = static_cast<int>(pos);
    const bool linear = quality == static_cast<int>(PitchQuality::vintage);
    // Reads that would wrap around the ring's end also go to the general path.
    if (!pitchring::readsInside(i, L0, linear))
        return false;

    // A plain frame: the prefilter, the ring writes, the dry taps and the head's read.
    float* const ring0 = ring[0].data();
    float* const ring1 = ring[1].data();
    if (prefilterRuns)
        prefilter.processFrame(x, kChannels, quality);
    pitchring::writeFrame(ring0, ring1, writePos, x, L0);
    history[0] = history[1] = written;
    readPos[0] = readPos[1] = pos;
    // The dry tap sits kDryLag behind the index just written, wrapped once.
    const int dryIdx = dsp::wrapOnce(old + L0 - kDryLag, L0);
    const __m128 dry = _mm_unpacklo_ps(_mm_set_ss(ring0[dryIdx]), _mm_set_ss(ring1[dryIdx]));
    const float f = static_cast<float>(pos - i);
    const __m128 y =
        linear ? pitchring::linearPair(ring0, ring1, L0, i, f) : pitchring::hermitePair(ring0, ring1, L0, i, f);
    using dsp::Lanes2;
    dsp::blendFromDry(Lanes2{dry}, Lanes2{y}, Lanes2{laneUnity}, Lanes2{laneAway}, Lanes2{laneBlend}).store(x);
    return true;
}
#endif

void SamplerPitchEngine::playFrame(float (&x)[2], int numChannels) noexcept
{
    if (ringLength <= 0)
        return;
#if SORDEL_SSE2
    // With both channels in step, one stereo step serves both. Otherwise each channel runs through
    // afterPrefilter through runFrame's callback.
    if (numChannels == kChannels && channelsInStep)
    {
        if (quality >= static_cast<int>(PitchQuality::smooth))
            prefilter.processFrame(x, numChannels, quality);
        stereoAfterPrefilter(x);
        return;
    }
#endif
    channelsInStep = false;
    prefilter.runFrame(x, numChannels, quality, [this](int c, float v) { return afterPrefilter(c, v); });
}

bool SamplerPitchEngine::headsAgree() const noexcept
{
    // Every per-channel head field must match before one head step can stand for both channels.
    return writePos[0] == writePos[1] && history[0] == history[1] && readPos[0] == readPos[1] &&
           spliceReadPos[0] == spliceReadPos[1] && crossfadeRemaining[0] == crossfadeRemaining[1] &&
           cycleCountdown[0] == cycleCountdown[1] && stutterActive[0] == stutterActive[1];
}

float SamplerPitchEngine::afterPrefilter(int channel, float x) noexcept
{
    const int L0 = ringLength;
    const auto ch = static_cast<size_t>(channel);
    float* const channelRing = ring[ch].data();

    const int old = writePos[ch];
    channelRing[old] = x;
    writePos[ch] = dsp::nextIndex(old, L0);
    // history saturates at the ring length, which marks the ring as full.
    if (history[ch] < L0)
        ++history[ch];

    const int dryIdx = dsp::wrapOnce(old + L0 - kDryLag, L0); // the ring is far longer than kDryLag
    const float dry = channelRing[dryIdx];

    if (mode != kModeStutter && !awayFromUnity)
    {
        // The head waits at the dry tap.
        if (stutterActive[ch])
        {
            stutterActive[ch] = false;
            cycleCountdown[ch] = 0;
        }
        // Keeping readPos on the dry tap means a head that starts moving starts from there. Any
        // crossfade is dropped.
        readPos[ch] = dryIdx;
        crossfadeRemaining[ch] = 0;
        return dry;
    }
    return playHead(channel, dry, dryIdx);
}

float SamplerPitchEngine::playHead(int channel, float dry, int dryIdx) noexcept
{
    const HeadStep step = stepHead(channel, dryIdx);
    const float* const channelRing = ring[static_cast<size_t>(channel)].data();
    float y;
    // The fade count falls from crossfadeLength to 1, so the gains move from the old position to
    // the new one.
    if (const auto c = static_cast<size_t>(step.fade); c > 0)
        y = read(channelRing, step.position) * fadeOutGain[c] + read(channelRing, step.splicePosition) * fadeInGain[c];
    else
        y = read(channelRing, step.position);
    return headOutput(dsp::Lanes1{dry}, dsp::Lanes1{y}).v;
}

SamplerPitchEngine::HeadStep SamplerPitchEngine::stepHead(int channel, int dryIdx) noexcept
{
    const int L0 = ringLength;
    const auto ch = static_cast<size_t>(channel);
    const bool stutter = mode == kModeStutter;
    // Entering or leaving stutter restarts the head at the dry tap with no crossfade.
    if (stutterActive[ch] != stutter)
    {
        // The head restarts at the dry tap.
        stutterActive[ch] = stutter;
        readPos[ch] = dryIdx;
        crossfadeRemaining[ch] = 0;
        cycleCountdown[ch] = 0;
    }
    else
    {
        double pos = readPos[ch] + rr;
        // A non-finite step is reset to 0, because wrap() needs a finite value.
        if (!std::isfinite(pos))
            pos = 0.0;
        pos = wrap(pos);
        readPos[ch] = history[ch] < L0 ? keepInWrittenAudio(channel, pos) : pos;
    }

    const double dist = wrap(static_cast<double>(writePos[ch]) - readPos[ch]);
    double sliceLength = cycleLength;
    // Mix mode uses stutterLength directly. Depth mode moves from cycleLength toward it by
    // recycleAmount: cycle 4800 and stutter 2400 at 0.5 give 3600.
    if (stutter)
        sliceLength =
            recycleMix == kRecycleMix ? stutterLength : cycleLength + (stutterLength - cycleLength) * recycleAmount;
    const double guard = spliceGuard;

    const bool fadingBefore = crossfadeRemaining[ch] > 0;
    const bool nearNewest = r > 1.0f && dist < guard;
    const bool nearOldest = !stutter && r < 1.0f && dist > fallOutDistance;
    // A new splice is considered only when no crossfade is already running.
    if (!fadingBefore && (nearNewest || nearOldest))
        checkSplices(channel, dist, sliceLength, guard);
    const bool spliceStarted = !fadingBefore && crossfadeRemaining[ch] > 0;
    // A splice started this sample skips the repeat check, and repeats run only while r <=
    // kMaxStutterRatio.
    if (stutter && r <= kMaxStutterRatio && !spliceStarted)
        checkRepeats(channel, dist, sliceLength, dryIdx);

    HeadStep step;
    step.position = readPos[ch];
    if (const int c = crossfadeRemaining[ch]; c > 0)
    {
        // The incoming position advances at the same rate r as the outgoing head.
        const double splicePos = wrap(spliceReadPos[ch] + rr);
        spliceReadPos[ch] = history[ch] < L0 ? keepInWrittenAudio(channel, splicePos) : splicePos;
        step.fade = c;
        step.splicePosition = spliceReadPos[ch];
        crossfadeRemaining[ch] = c - 1;
        // On the last crossfade sample the head takes over the splice position, completing the
        // splice.
        if (c == 1)
            readPos[ch] = spliceReadPos[ch];
    }
    return step;
}

#if SORDEL_SSE2
void SamplerPitchEngine::stereoAfterPrefilter(float (&x)[2]) noexcept
{
    // afterPrefilter() of both channels, whose heads agree: the head steps once for both. It stays beside
    // afterPrefilter() for speed: one head step (splices and repeats included) serves both channels and both rings
    // are read in one four-lane read; the output mix is headOutput(), shared with playHead().
    const int L0 = ringLength;
    float* const ring0 = ring[0].data();
    float* const ring1 = ring[1].data();
    const int old = pitchring::writeFrame(ring0, ring1, writePos, x, L0);
    if (history[0] < L0)
        history[1] = ++history[0];

    const int dryIdx = dsp::wrapOnce(old + L0 - kDryLag, L0);
    if (mode != kModeStutter && !awayFromUnity)
    {
        waitAtDryTap(x, dryIdx);
        return;
    }

    const HeadStep step = stepHead(0, dryIdx);
    // Channel 1 receives channel 0's stepped head state, so the channels remain in step for the
    // next frame.
    readPos[1] = readPos[0];
    spliceReadPos[1] = spliceReadPos[0];
    crossfadeRemaining[1] = crossfadeRemaining[0];
    cycleCountdown[1] = cycleCountdown[0];
    stutterActive[1] = stutterActive[0];

    const dsp::Lanes2 dry = dsp::Lanes2::of(ring0[dryIdx], ring1[dryIdx]);
    headOutput(dry, dsp::Lanes2{readPair(ring0, ring1, step)}).store(x);
}

__m128 SamplerPitchEngine::readPairWrapping(const float* ring0, const float* ring1, const HeadStep& step) const noexcept
{
    // read()'s wrapping form, channel by channel.
    const auto at = [&](const float* channelRing)
    {
        const auto c = static_cast<size_t>(step.fade);
        return c > 0 ? read(channelRing, step.position) * fadeOutGain[c] +
                           read(channelRing, step.splicePosition) * fadeInGain[c]
                     : read(channelRing, step.position);
    };
    return _mm_unpacklo_ps(_mm_set_ss(at(ring0)), _mm_set_ss(at(ring1)));
}

__m128 SamplerPitchEngine::readPair(const float* ring0, const float* ring1, const HeadStep& step) const noexcept
{
    const double L0 = static_cast<double>(ringLength);
    // A position outside the ring (the splice position counts only while fading) falls back to the
    // per-channel wrapping read.
    const bool inRange = step.position >= 0.0 && step.position < L0 &&
                         (step.fade == 0 || (step.splicePosition >= 0.0 && step.splicePosition < L0));
    if (!inRange)
        return readPairWrapping(ring0, ring1, step);
    const bool linear = quality == static_cast<int>(PitchQuality::vintage);
    const int i = static_cast<int>(step.position);
    const float f = static_cast<float>(step.position - i);
    if (step.fade == 0)
        return linear ? pitchring::linearPair(ring0, ring1, ringLength, i, f)
                      : pitchring::hermitePair(ring0, ring1, ringLength, i, f);
    const int j = static_cast<int>(step.splicePosition);
    const float g = static_cast<float>(step.splicePosition - j);
    const __m128 both = linear ? pitchring::linearQuad(ring0, ring1, ringLength, i, f, j, g)
                               : pitchring::hermiteQuad(ring0, ring1, ringLength, i, f, j, g);
    // {out0, out1, in0, in1} x {fadeOut, fadeOut, fadeIn, fadeIn}, then the outgoing plus the incoming lanes.
    const auto c = static_cast<size_t>(step.fade);
    const __m128 gains = _mm_unpacklo_ps(_mm_unpacklo_ps(_mm_set_ss(fadeOutGain[c]), _mm_set_ss(fadeInGain[c])),
                                         _mm_unpacklo_ps(_mm_set_ss(fadeOutGain[c]), _mm_set_ss(fadeInGain[c])));
    const __m128 weighted = _mm_mul_ps(both, gains);
    // The low two lanes become out * fadeOut + in * fadeIn for channel 0 and channel 1; the upper
    // lanes are not used.
    return _mm_add_ps(weighted, _mm_movehl_ps(weighted, weighted));
}
#endif
