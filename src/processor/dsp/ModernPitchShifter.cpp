/*
 * Shifts pitch with a delay line: each channel writes into a ring, and two taps half a window
 * apart sweep through it, their raised-cosine gains hiding each tap's jump. nextRatio runs once
 * per frame, before processSample for each channel: it draws the smoothed ratio and advances the
 * shared phase, prefilter, gain and tap positions that processSample then reads. Near a ratio of 1
 * a dry weight fades the output toward a fixed dry tap, and above kDryHold the dry tap alone is
 * returned. PitchCharacter is a separate per-channel colouring stage driven by how far speed and
 * pitch are shifted up or down.
 */
#include "processor/dsp/ModernPitchShifter.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/FastMath.h"

#include <algorithm>
#include <cmath>

float ModernPitchShifter::windowFor(double sampleRate) noexcept
{
    // Never shorter than kMinWindow, whatever the rate.
    return std::max(static_cast<float>(kWindowSeconds * sampleRate), kMinWindow);
}

int ModernPitchShifter::dryDelayFor(double sampleRate) noexcept
{
    // Half a window plus minDelay is the delay of a tap at phase 0.5. Truncation to int puts the
    // dry tap on a whole sample.
    return static_cast<int>(0.5f * windowFor(sampleRate) + kMinDelay);
}

void ModernPitchShifter::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    window = windowFor(sampleRate);
    minDelay = kMinDelay;
    // Twice the window plus padding, so the longest tap and its interpolation neighbours stay in
    // the ring.
    ringLength = static_cast<int>(2.0f * window) + kRingPadding;
    dryDelay = dryDelayFor(sampleRate);
    for (auto& channelRing : ring)
        channelRing.assign(static_cast<size_t>(ringLength), 0.0f);
    writePos.fill(0);
    prefilter.prepare(sampleRate);
    phase = 0.0f;
    ratioTarget = 1.0f;
    // Default glide length in samples until applyRatioGlide sets its own.
    ratio.reset(static_cast<int>(std::floor(kDefaultRampSeconds * sampleRate)));
    ratio.setCurrentAndTargetValue(1.0f);
    // NaN equals nothing, so the first nextRatio always takes the unsettled path and derives rp,
    // phaseStep and the weights.
    settledFrom = std::numeric_limits<float>::quiet_NaN();
    rp = 1.0f;
    dryWeight = 1.0f;
}

void ModernPitchShifter::reset() noexcept
{
    for (auto& channelRing : ring)
        std::fill(channelRing.begin(), channelRing.end(), 0.0f);
    writePos.fill(0);
    prefilter.clear();
    phase = 0.0f;
    // Jumps straight to the target without a glide.
    ratio.setCurrentAndTargetValue(ratioTarget);
}

void ModernPitchShifter::setup(const ParamValues& params, const SpeedPitchTargets& targets,
                               float& lastPitchGlideMs) noexcept
{
    ratioTarget = targets.pitchRatio;
    ratio.setTargetValue(ratioTarget);
    blend = dsp::clampf(params[Param::pitchBlend] / 100.0f, 0.0f, 1.0f);
    const int q = std::clamp(params.index(Param::sliderQualityMode), 0, static_cast<int>(PitchQuality::high));
    // A quality change clears the prefilter so it does not carry state from another mode.
    if (q != quality)
    {
        quality = q;
        prefilter.clear();
    }
    applyRatioGlide(ratio, ratioTarget, params[Param::pitchGlide], lastPitchGlideMs, sampleRateHz);
}

float ModernPitchShifter::nextRatio() noexcept
{
    // Settled means the smoother has finished and its target is the value already drawn, so rp and
    // everything derived from it are current.
    const bool settled = !ratio.isSmoothing() && ratio.getTargetValue() == settledFrom;
    // The fast path needs the phase already snapped and gainA already derived for it.
    if (settled && snapToDryTap && phase == gainPhase && (phase == 0.0f || phase == 0.5f))
    {
        // Resting at the dry tap: the phase stays snapped where it is, and the gain and taps with it.
        if (quality >= static_cast<int>(PitchQuality::smooth) && ringLength > 0)
            prefilter.tick(quality, aaAmountTarget, rMax);
        return rp;
    }
    if (!settled)
    {
        float next = ratio.getNextValue();
        settledFrom = next;
        // A non-finite ratio falls back to 1.
        if (!std::isfinite(next))
            next = 1.0f;
        rp = dsp::clampf(next, kMinRatio, kMaxRatio);
        // For example, rp = 2 with a 2048-sample window gives a step of -1/2048. The tap delay
        // then shrinks by one sample per sample, so reads advance two samples per sample: an
        // octave up.
        phaseStep = (1.0f - rp) / window;
        // a is the distance past kUnityTolerance in units of kUnitySpan. dryWeight is 1 inside the
        // tolerance and falls linearly to 0 one span beyond it.
        const float a = (std::abs(rp - 1.0f) - kUnityTolerance) / kUnitySpan;
        dryWeight = a < 0.0f ? 1.0f : 1.0f - std::min(1.0f, a);
        snapToDryTap = a < 0.0f || dryWeight > kDryHold;
        aaAmountTarget = AntiAliasPrefilter::amountFor(rp);
        rMax = std::max(rp, 1.0f);
    }

    // A ratio above 1 makes the phase fall, which shortens the tap delays and raises the pitch.
    phase += phaseStep;
    if (!std::isfinite(phase))
        phase = 0.0f;
    // Loops rather than ifs, so any step size wraps back into [0, 1).
    while (phase >= 1.0f)
        phase -= 1.0f;
    while (phase < 0.0f)
        phase += 1.0f;
    if (snapToDryTap)
        phase = (phase < 0.25f || phase >= 0.75f) ? 0.0f : 0.5f; // full-gain tap in line with the dry tap

    if (quality >= static_cast<int>(PitchQuality::smooth) && ringLength > 0)
        prefilter.tick(quality, aaAmountTarget, rMax);

    if (!(phase == gainPhase)) // the phase rests at 0 or 0.5 near unity: the gain is derived again only when it moves
    {
        gainPhase = phase;
        gainA = (1.0f - dsp::fastCosTwoPi(phase)) * 0.5f; // within kFastCosTwoPiMaxError / 2 of the raised cosine
    }
    // The taps are needed only when some wet signal is mixed in.
    if (!(dryWeight > kDryHold))
    {
        float phaseB = phase + 0.5f;
        if (phaseB >= 1.0f)
            phaseB -= 1.0f;
        // Each tap's delay runs from minDelay up to window + minDelay as its phase goes from 0 to
        // 1.
        tapA = splitDelay(phase * window + minDelay);
        tapB = splitDelay(phaseB * window + minDelay);
    }
    return rp;
}

ModernPitchShifter::TapSplit ModernPitchShifter::splitDelay(float delay) noexcept
{
    TapSplit t;
    if (!std::isfinite(delay))
        return t;
    // newest - delay split exactly into index and fraction: delay >= minDelay, so its fraction is a multiple
    // of 2^-21 and 1 - fraction is exact in float.
    const int whole = static_cast<int>(delay);
    // The part of the delay below the whole sample count.
    const float below = delay - static_cast<float>(whole);
    t.back = whole;
    if (below > 0.0f)
    {
        // A fractional delay reads from the next older sample forward. For example, 10.25 gives
        // back 11 and fraction 0.75, which lands at newest - 10.25.
        ++t.back;
        t.fraction = 1.0f - below;
    }
    t.finite = true;
    return t;
}

float ModernPitchShifter::readTap(const float* channelRing, int newest, const TapSplit& tap) const noexcept
{
    if (!tap.finite)
        return 0.0f;
    // Wraps once, so back must stay below ringLength.
    int i = newest - tap.back;
    if (i < 0)
        i += ringLength;
    // Vintage quality interpolates linearly; the other qualities use Hermite interpolation.
    return quality == static_cast<int>(PitchQuality::vintage)
               ? pitchring::linearAt(channelRing, ringLength, i, tap.fraction)
               : pitchring::hermiteAt(channelRing, ringLength, i, tap.fraction);
}

float ModernPitchShifter::processSample(int channel, float x) noexcept
{
    const int L = ringLength;
    const auto ch = static_cast<size_t>(channel);
    float* const channelRing = ring[ch].data();
    if (L <= 0 || channelRing == nullptr)
        return x;

    if (quality >= static_cast<int>(PitchQuality::smooth))
        x = prefilter.process(channel, x, quality);

    const int old = writePos[ch];
    channelRing[old] = x;
    // The ring is written before the dry read, so dryDelay is counted from the sample just
    // written.
    writePos[ch] = dsp::nextIndex(old, L);

    // Adding L before wrapping once holds only while dryDelay ≤ L.
    const float dry = channelRing[dsp::wrapOnce(old - dryDelay + L, L)];
    if (dryWeight > kDryHold)
        return dry;
    return shifted(channelRing, old, dry);
}

float ModernPitchShifter::shifted(const float* channelRing, int old, float dry) const noexcept
{
    const float wet = readTap(channelRing, old, tapA) * gainA + readTap(channelRing, old, tapB) * (1.0f - gainA);
    // blend 0 returns the dry signal, 1 the dry/wet mix; the mix weights dry by dryWeight and wet
    // by the rest.
    return dry + ((dry * dryWeight + wet * (1.0f - dryWeight)) - dry) * blend;
}

// ---------------------------------------------------------------------------------------------------------------

void PitchCharacter::prepare(double sampleRate) noexcept
{
    sampleRateHz = static_cast<float>(sampleRate);
    reset();
    // coefQuality records the quality the coefficients were computed for, so setup recomputes them
    // only when it changes.
    computeCoefficients();
    coefQuality = quality;
}

void PitchCharacter::reset() noexcept
{
    upEnv.fill(0.0f);
    downEnv.fill(0.0f);
    lowMidState.fill(0.0f);
    lowState.fill(0.0f);
    highState.fill(0.0f);
    smoothState.fill(0.0f);
    fastEnv.fill(0.0f);
    slowEnv.fill(0.0f);
}

void PitchCharacter::computeCoefficients() noexcept
{
    const double rate = static_cast<double>(sampleRateHz);
    // The smoothing cutoff is picked by quality tier: below smooth, smooth, or above.
    const double smoothHz = quality < static_cast<int>(PitchQuality::smooth)    ? kSmoothHzVintage
                            : quality == static_cast<int>(PitchQuality::smooth) ? kSmoothHzSmooth
                                                                                : kSmoothHzHigh;
    lowMidCoef = dsp::onePoleFromFreq(kLowMidHz, rate);
    lowCoef = dsp::onePoleFromFreq(kLowHz, rate);
    highCoef = dsp::onePoleFromFreq(kHighHz, rate);
    smoothCoef = dsp::onePoleFromFreq(smoothHz, rate);
    envCoef = dsp::onePoleFromTime(kEnvSeconds, rate);
    attackCoef = dsp::onePoleFromTime(kAttackSeconds, rate);
    releaseCoef = dsp::onePoleFromTime(kReleaseSeconds, rate);
    slowCoef = dsp::onePoleFromTime(kSlowSeconds, rate);
}

void PitchCharacter::setup(const ParamValues& params, const SpeedPitchTargets& targets) noexcept
{
    quality = std::clamp(params.index(Param::sliderQualityMode), 0, static_cast<int>(PitchQuality::high));
    if (quality != coefQuality)
    {
        computeCoefficients();
        coefQuality = quality;
    }
    const auto amount = [&params](Param p) { return dsp::clampf(params[p] / 100.0f, 0.0f, 1.0f); };
    bodyAmount = amount(Param::pitchBody);
    antiThinAmount = amount(Param::antiThin);
    smoothAmount = amount(Param::pitchSmooth);
    recoverAmount = amount(Param::analogRecover);
    transientAmount = amount(Param::transientHold);
    recoverDrive = 1.0f + kRecoverDrive * recoverAmount;
    const float s = targets.speedSemitones;
    const float p = targets.pitchSemitones;
    // Each amount is taken from the larger upward or downward shift of speed and pitch, capped at
    // 1. For example, speed +6 with pitch -3 drives up from 6 and down from 3.
    upAmount = std::min(1.0f, std::max(0.0f, std::max(s, p)) / kFullShiftSemitones);
    downAmount = std::min(1.0f, std::max(0.0f, -std::min(s, p)) / kFullShiftSemitones);
}

float PitchCharacter::processSample(int channel, float x) noexcept
{
    const auto ch = static_cast<size_t>(channel);
    // Per-channel glides, so the character fades in and out instead of switching.
    upEnv[ch] += (upAmount - upEnv[ch]) * envCoef;
    downEnv[ch] += (downAmount - downEnv[ch]) * envCoef;
    const float up = upEnv[ch];
    const float down = downEnv[ch];
    const float m = std::max(up, down);
    // Below the threshold the shaping and its filter states are skipped entirely.
    if (m >= kActiveThreshold)
        x = shape(channel, x, up, down, m);
    // A non-finite result is silenced before the output clamp.
    if (!std::isfinite(x))
        return 0.0f;
    return dsp::clampf(x, -kOutputLimit, kOutputLimit);
}

float PitchCharacter::shape(int channel, float x, float up, float down, float m) noexcept
{
    const auto ch = static_cast<size_t>(channel);
    if (transientAmount > 0.0f)
    {
        const float level = std::abs(x);
        // The fast envelope uses attack while the level rises and release while it falls; the slow
        // one follows both the same way.
        fastEnv[ch] += (level - fastEnv[ch]) * (level > fastEnv[ch] ? attackCoef : releaseCoef);
        slowEnv[ch] += (level - slowEnv[ch]) * slowCoef;
        // An onset measure: how far the fast envelope leads the slow one, scaled and kept in [0,
        // 1].
        const float d = dsp::clampf(kTransientSlope * (fastEnv[ch] - slowEnv[ch]), 0.0f, 1.0f);
        x *= 1.0f + transientAmount * m * d * kTransientGain;
    }
    if (bodyAmount > 0.0f)
    {
        lowMidState[ch] += (x - lowMidState[ch]) * lowMidCoef;
        lowState[ch] += (x - lowState[ch]) * lowCoef;
        // The difference of two one-pole low-passes, a band between their corners, is added back
        // to thicken the low end.
        x += (kBodyUp * up + kBodyDown * down) * bodyAmount * (lowMidState[ch] - lowState[ch]) * kBodyGain;
    }
    if (up > 0.0f && antiThinAmount > 0.0f)
    {
        highState[ch] += (x - highState[ch]) * highCoef;
        // x minus its low-pass is the high band. It is pulled down while shifting up.
        x += -kAntiThinGain * up * antiThinAmount * (x - highState[ch]);
    }
    if (smoothAmount > 0.0f)
    {
        smoothState[ch] += (x - smoothState[ch]) * smoothCoef;
        // Moves x toward its low-passed copy by smoothAmount, m and kSmoothGain.
        x += (smoothState[ch] - x) * smoothAmount * m * kSmoothGain;
    }
    if (recoverAmount > 0.0f)
    {
        const float k = recoverDrive;
        const float y = dsp::fastTanh(k * x) / k; // within kFastTanhMaxError / k of tanh
        const float gm = dsp::clampf(kRecoverOnset * m, 0.0f, 1.0f);
        // The saturated value is blended in, its share rising with the shift through kRecoverOnset
        // * m.
        x += (y - x) * recoverAmount * kRecoverGain * gm;
    }
    return x;
}
