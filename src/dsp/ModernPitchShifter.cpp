/*
 * Shifts pitch by reading two taps from a per-channel ring whose delays sweep through a window as
 * a shared phase advances. The taps sit half a window apart and are crossfaded by a raised cosine,
 * so each tap is silent at the phase where its delay jumps. The result is blended with a dry tap
 * delayed by the stage's latency. setup() sets the ratio target and rest flags once per block;
 * moveRatio() glides the ratio and moves the phase, gain and taps; the sample and frame paths
 * write the ring and mix. PitchCharacter then shapes the output with envelope-driven transient,
 * body, anti-thin, smooth and recover steps, and its lane paths repeat the scalar float
 * operations.
 */
#include "dsp/ModernPitchShifter.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/RingReads.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

float ModernPitchShifter::windowFor(double sampleRate) noexcept
{
    // The window is the span in samples that each tap's delay sweeps through. It never drops below
    // kMinWindow, so low rates still get a usable window.
    return std::max(static_cast<float>(kWindowSeconds * sampleRate), kMinWindow);
}

int ModernPitchShifter::latencyFor(double sampleRate) noexcept
{
    // Half a window past the minimum delay is where the full-gain tap rests at unity, so the dry
    // path, delayed by this many samples, lines up with it. The cast truncates, so the dry tap can
    // sit up to a sample short of that position.
    return static_cast<int>(0.5f * windowFor(sampleRate) + kMinDelay);
}

void ModernPitchShifter::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    window = windowFor(sampleRate);
    minDelay = kMinDelay;
    // Holds twice the window plus padding. Tap delays stay below window + minDelay, since the
    // phase stays below 1.
    ringLength = static_cast<int>(2.0f * window) + kRingPadding;
    dryDelay = latencyFor(sampleRate);
    for (auto& channelRing : ring)
        channelRing.assign(static_cast<size_t>(ringLength), 0.0f);
    writePos.fill(0);
    prefilter.prepare(sampleRate);
    phase = 0.0f;
    ratioTarget = 1.0f;
    // The ramp length is a whole number of samples: the floor of kDefaultRampSeconds times the
    // rate.
    ratio.reset(static_cast<int>(std::floor(kDefaultRampSeconds * sampleRate)));
    ratio.setCurrentAndTargetValue(1.0f);
    // A NaN compares unequal to every target. moveRatio() therefore counts the ratio as unsettled
    // and derives rp, phaseStep and dryWeight on its first call.
    settledFrom = std::numeric_limits<float>::quiet_NaN();
    rp = 1.0f;
    dryWeight = 1.0f;
    updateRestFlags();
}

void ModernPitchShifter::reset() noexcept
{
    for (auto& channelRing : ring)
        std::fill(channelRing.begin(), channelRing.end(), 0.0f);
    writePos.fill(0);
    prefilter.clear();
    phase = 0.0f;
    // Jumps the smoothed ratio straight to its target and drops any glide in progress. settledFrom
    // keeps the last value moveRatio() derived.
    ratio.setCurrentAndTargetValue(ratioTarget);
    updateRestFlags();
}

void ModernPitchShifter::setup(const ParamValues& params, const SpeedPitchTargets& targets,
                               float& lastPitchGlideMs) noexcept
{
    ratioTarget = targets.pitchRatio;
    ratio.setTargetValue(ratioTarget);
    blend = dsp::clampf(params[Param::pitchBlend] / 100.0f, 0.0f, 1.0f);
    // The raw quality index is clamped to the PitchQuality range. A change of mode clears the
    // prefilter, so the new mode does not start from the old mode's state.
    const int q = std::clamp(params.index(Param::sliderQualityMode), 0, static_cast<int>(PitchQuality::high));
    if (q != quality)
    {
        quality = q;
        prefilter.clear();
    }
    // lastPitchGlideMs is passed by reference, so the caller keeps the value across blocks.
    applyRatioGlide(ratio, ratioTarget, params[Param::pitchGlide], lastPitchGlideMs, sampleRateHz);
    updateRestFlags();
}

void ModernPitchShifter::updateRestFlags() noexcept
{
    ratioSettled = !ratio.isSmoothing();
    // Settled means the ratio has stopped gliding and the last value moveRatio() derived equals
    // the target. rp, phaseStep and dryWeight are then current and need not be derived again.
    const bool settled = ratioSettled && ratio.getTargetValue() == settledFrom;
    // Resting needs the phase snapped to 0 or 0.5 and gainA derived for that phase. At either
    // point one tap carries full gain at the dry tap's delay.
    restsAtDryTap = settled && snapToDryTap && phase == gainPhase && (phase == 0.0f || phase == 0.5f);
    prefilterRuns = quality >= static_cast<int>(PitchQuality::smooth) && ringLength > 0;
    playsDryTap = dryWeight > kDryHold && ringLength > 0 && !ring[0].empty();
    updateSweep();
}

void ModernPitchShifter::updateSweep() noexcept
{
    const bool settled = ratioSettled && ratio.getTargetValue() == settledFrom;
    // The sweep runs while the ratio is settled away from unity: the phase moves freely, and the
    // taps rather than the dry tap make the output. The lane copies below are refreshed here so
    // the SSE paths see the current weights.
    sweeps = settled && !snapToDryTap && !(dryWeight > kDryHold) && ringLength > 0 && !ring[0].empty();
#if SORDEL_SSE2
    laneDry = dsp::Lanes2::both(dryWeight);
    laneWet = dsp::Lanes2::both(1.0f - dryWeight);
    laneBlend = dsp::Lanes2::both(blend);
    laneWindow = dsp::Lanes2::both(window);
    laneMinDelay = dsp::Lanes2::both(minDelay);
#endif
}

float ModernPitchShifter::moveRatio() noexcept
{
    // nextRatio() away from the settled sweep (sweeps false).
    const bool settled = ratioSettled && ratio.getTargetValue() == settledFrom; // setup() and reset() keep the flag
    if (!settled)
    {
        float next = ratio.getNextValue();
        // The raw value is recorded before the non-finite guard. A NaN from the smoother therefore
        // never matches the target, and the next call tries again.
        settledFrom = next;
        if (!std::isfinite(next))
            next = 1.0f;
        rp = dsp::clampf(next, kMinRatio, kMaxRatio);
        // The phase moves (1 - rp) / window per sample, so a tap's delay changes by 1 - rp samples
        // per sample. Example: rp = 2 gives -1/window; the delay shrinks by one sample while the
        // write moves one ahead, so the tap reads two samples per output sample, an octave up.
        phaseStep = (1.0f - rp) / window;
        const float a = (std::abs(rp - 1.0f) - kUnityTolerance) / kUnitySpan;
        // dryWeight is 1 while |rp - 1| is within kUnityTolerance. It falls linearly to 0 over the
        // next kUnitySpan. Example: |rp - 1| = kUnityTolerance + kUnitySpan / 2 gives a = 0.5 and
        // dryWeight = 0.5.
        dryWeight = a < 0.0f ? 1.0f : 1.0f - std::min(1.0f, a);
        snapToDryTap = a < 0.0f || dryWeight > kDryHold;
        aaAmountTarget = AntiAliasPrefilter::amountFor(rp);
        rMax = std::max(rp, 1.0f);
        ratioSettled = !ratio.isSmoothing();
        playsDryTap = dryWeight > kDryHold && ringLength > 0 && !ring[0].empty();
    }

    // A ratio above 1 makes the phase fall, which shortens the tap delays and raises the pitch.
    phase += phaseStep;
    // A non-finite phase restarts at 0. The loops below would never end on infinity and would pass
    // NaN through unchanged.
    if (!std::isfinite(phase))
        phase = 0.0f;
    while (phase >= 1.0f)
        phase -= 1.0f;
    while (phase < 0.0f)
        phase += 1.0f;
    // Near unity the phase is held at 0 or 0.5, whichever is nearer. At 0, gainA is 0 and tap B,
    // at phase 0.5, carries everything. At 0.5, gainA is 1 and tap A carries it. Both give the
    // delay 0.5 * window + minDelay.
    if (snapToDryTap)
        phase = (phase < 0.25f || phase >= 0.75f) ? 0.0f : 0.5f; // full-gain tap in line with the dry tap

    if (prefilterRuns)
        prefilter.tick(quality, aaAmountTarget, rMax);

    // Written as a negated equality, so a NaN gainPhase also forces the gain to be derived.
    if (!(phase == gainPhase)) // the phase rests at 0 or 0.5 near unity: the gain is derived again only when it moves
    {
        gainPhase = phase;
        gainA = (1.0f - dsp::fastCosTwoPi(phase)) * 0.5f; // within kFastCosTwoPiMaxError / 2 of the raised cosine
    }
    // While the dry weight holds, every path returns the dry tap alone. The taps are split only
    // when they will be read.
    if (!(dryWeight > kDryHold))
    {
        float phaseB = phase + 0.5f;
        if (phaseB >= 1.0f)
            phaseB -= 1.0f;
        tapA = splitDelay(phase * window + minDelay);
        tapB = splitDelay(phaseB * window + minDelay);
    }
    restsAtDryTap = snapToDryTap && (phase == 0.0f || phase == 0.5f) && phase == gainPhase && ratioSettled &&
                    ratio.getTargetValue() == settledFrom;
    updateSweep();
    return rp;
}

void ModernPitchShifter::deriveSweep() noexcept
{
    // The phase is finite and in 0..1, so the tap delays are finite.
    gainPhase = phase; // gainA is always the gain of gainPhase: deriving it again where the phase stood is exact
    gainA = (1.0f - dsp::fastCosTwoPi(phase)) * 0.5f;
    float phaseB = phase + 0.5f;
    if (phaseB >= 1.0f)
        phaseB -= 1.0f;
    tapA = splitFiniteDelay(phase * window + minDelay);
    tapB = splitFiniteDelay(phaseB * window + minDelay);
}

ModernPitchShifter::TapSplit ModernPitchShifter::splitDelay(float delay) noexcept
{
    // A non-finite delay cannot be cast to int. It yields the default split instead, and readTap()
    // returns 0 for any split not marked finite.
    if (!std::isfinite(delay))
        return {};
    return splitFiniteDelay(delay);
}

ModernPitchShifter::TapSplit ModernPitchShifter::splitFiniteDelay(float delay) noexcept
{
    TapSplit t;
    // newest - delay split exactly into index and fraction: delay >= minDelay, so its fraction is a multiple
    // of 2^-21 and 1 - fraction is exact in float.
    const int whole = static_cast<int>(delay);
    // The tap is rounded up to a whole sample back, and the fraction leans forward from there.
    // Example: delay 10.25 gives whole 10 and below 0.25, then back 11 and fraction 0.75, since
    // newest - 10.25 = (newest - 11) + 0.75. A whole delay leaves back = whole and the fraction at
    // its default.
    const float below = delay - static_cast<float>(whole);
    t.back = whole;
    if (below > 0.0f)
    {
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
    // One wrap is enough as long as back is at most ringLength, which the delays kept below window
    // + minDelay allow.
    int i = newest - tap.back;
    if (i < 0)
        i += ringLength;
    // Vintage quality reads linearly between two ring points. Smooth and high use Hermite
    // interpolation.
    return quality == static_cast<int>(PitchQuality::vintage)
               ? pitchring::linearAt(channelRing, ringLength, i, tap.fraction)
               : pitchring::hermiteAt(channelRing, ringLength, i, tap.fraction);
}

float ModernPitchShifter::processSample(int channel, float x) noexcept
{
    // An unprepared ring passes the input straight through.
    if (ringLength <= 0 || ring[static_cast<size_t>(channel)].empty())
        return x;
    if (sweeps)
        deriveSweep();
    if (quality >= static_cast<int>(PitchQuality::smooth))
        x = prefilter.process(channel, x, quality);
    return afterPrefilter(channel, x);
}

void ModernPitchShifter::processFrameShifting(float (&x)[2], int numChannels) noexcept
{
#if SORDEL_SSE2
    // The SSE sweep path needs stereo input, a running sweep and both rings at one write index. If
    // sweepFrame() declines, it has changed nothing and the general path takes the frame.
    if (numChannels == kChannels && sweeps && writePos[0] == writePos[1] && sweepFrame(x))
        return;
#endif
    shiftFrame(x, numChannels);
}

#if SORDEL_SSE2
bool ModernPitchShifter::sweepFrame(float (&x)[2]) noexcept
{
    // stereoAfterPrefilter() while the sweep runs, its taps away from the ring's ends (else false, nothing
    // changed): the taps from the phase before the prefilter, so that nothing else runs at the ends.
    const int old = writePos[0];
    // The taps are found before the prefilter runs or the ring is written. A frame whose taps
    // touch the ring's ends can then be refused with all state untouched.
    const TapPair taps = sweepTaps(old);
    const bool linear = quality == static_cast<int>(PitchQuality::vintage);
    const int L = ringLength;
    if (!pitchring::readsInside(taps.iA, L, linear) || !pitchring::readsInside(taps.iB, L, linear))
        return false;
    if (prefilterRuns)
        prefilter.processFrame(x, kChannels, quality);
    float* const ring0 = ring[0].data();
    float* const ring1 = ring[1].data();
    pitchring::writeFrame(ring0, ring1, writePos, x, L);
    const int dryIdx = dsp::wrapOnce(old - dryDelay + L, L);
    x[0] = ring0[dryIdx];
    x[1] = ring1[dryIdx];
    // The gain comes from the phase as it stands. gainA, gainPhase, tapA and tapB are not updated
    // on this path.
    const float gain =
        (1.0f - dsp::fastCosTwoPi(phase)) * 0.5f; // within kFastCosTwoPiMaxError / 2 of the raised cosine
    mixTaps(x, ring0, ring1, taps, gain);
    return true;
}
#endif

void ModernPitchShifter::shiftFrame(float (&x)[2], int numChannels) noexcept
{
    if (ringLength <= 0 || ring[0].empty())
        return; // prepare() fills both rings
#if SORDEL_SSE2
    // With both rings at one index, the stereo path prefilters the frame at smooth and high
    // quality and then mixes both channels together.
    if (numChannels == kChannels && writePos[0] == writePos[1])
    {
        if (quality >= static_cast<int>(PitchQuality::smooth))
            prefilter.processFrame(x, numChannels, quality);
        stereoAfterPrefilter(x);
        return;
    }
#endif
    // deriveSweep() runs here only on the per-channel path; the stereo path takes its sweep taps
    // from sweepTaps() inside shiftedFrame().
    if (sweeps)
        deriveSweep();
    prefilter.runFrame(x, numChannels, quality, [this](int c, float v) { return afterPrefilter(c, v); });
}

#if SORDEL_SSE2
void ModernPitchShifter::stereoAfterPrefilter(float (&x)[2]) noexcept
{
    // afterPrefilter() of both channels, whose rings are written at the same index. It stays beside
    // afterPrefilter() for speed: the dry taps and the tap indices are found once for both channels and the four
    // taps (two per ring) are read and crossfaded in one register; the blend is dsp::blendFromDry(), shared with
    // shifted().
    const int L = ringLength;
    float* const ring0 = ring[0].data();
    float* const ring1 = ring[1].data();
    // writeFrame() returns the index just written. The dry tap is dryDelay samples behind it,
    // wrapped once.
    const int old = pitchring::writeFrame(ring0, ring1, writePos, x, L);
    const int dryIdx = dsp::wrapOnce(old - dryDelay + L, L);
    x[0] = ring0[dryIdx];
    x[1] = ring1[dryIdx];
    if (!(dryWeight > kDryHold))
        shiftedFrame(x, ring0, ring1, old);
}

void ModernPitchShifter::shiftedFrame(float (&x)[2], const float* ring0, const float* ring1, int old) const noexcept
{
    if (sweeps)
    {
        mixTaps(x, ring0, ring1, sweepTaps(old), (1.0f - dsp::fastCosTwoPi(phase)) * 0.5f);
        return;
    }
    // With a non-finite split, the scalar shifted() reads that tap as 0, so the per-lane index
    // arithmetic is skipped.
    if (!tapA.finite || !tapB.finite)
    {
        x[0] = shifted(ring0, old, x[0]);
        x[1] = shifted(ring1, old, x[1]);
        return;
    }
    const auto index = [this, old](const TapSplit& tap)
    {
        const int i = old - tap.back;
        return i < 0 ? i + ringLength : i;
    };
    mixTaps(x, ring0, ring1, {index(tapA), index(tapB), dsp::Lanes4::pairs(tapA.fraction, tapB.fraction)}, gainA);
}

ModernPitchShifter::TapPair ModernPitchShifter::sweepTaps(int old) const noexcept
{
    // deriveSweep()'s splitFiniteDelay() of both taps' delays, lanes {A, B}: the same float operations.
    float phaseB = phase + 0.5f;
    if (phaseB >= 1.0f)
        phaseB -= 1.0f;
    using dsp::Ints2;
    using dsp::Lanes2;
    const Lanes2 delay = Lanes2::of(phase, phaseB) * laneWindow + laneMinDelay;
    const Ints2 whole = delay.truncated();
    const Lanes2 below = delay - Lanes2::fromInts(whole);
    // The mask plays the part of splitFiniteDelay()'s branch. Lanes with a fraction step one
    // sample further back and get 1 - below; whole delays get back = whole and a fraction of 0.
    const Lanes2::Mask up = below > Lanes2::zero(); // a fraction below: one sample further back
    const Ints2 back = plusOneWhere(whole, up);
    const Lanes2 fraction = selectOrZero(up, Lanes2::both(1.0f) - below);
    Ints2 index = Ints2::both(old) - back;
    // Negative indices get ringLength added once, as readTap() does.
    index = index + selectOrZero(index < Ints2::zero(), Ints2::both(ringLength));
    // Each fraction is doubled across lanes, {A, A, B, B}, to match the two channels per tap in
    // mixTaps().
    return {index.lane0(), index.lane1(), dsp::Lanes4::eachTwice(fraction)};
}

void ModernPitchShifter::mixTaps(float (&x)[2], const float* ring0, const float* ring1, const TapPair& t,
                                 float gain) const noexcept
{
    // {A0, A1, B0, B1} x {gain, gain, 1 - gain, 1 - gain}, then the A lanes plus the B lanes.
    const int L = ringLength;
    using dsp::Lanes2;
    using dsp::Lanes4;
    const float fA = t.fractions.lane0();
    const float fB = t.fractions.high().lane0();
    Lanes4 taps;
    if (quality == static_cast<int>(PitchQuality::vintage))
        taps = pitchring::linearQuadOf(ring0, ring1, L, t.iA, fA, t.iB, fB);
    else if (pitchring::awayFromEnds(t.iA, L) && pitchring::awayFromEnds(t.iB, L))
    {
        Lanes4 loA, hiA, loB, hiB;
        pitchring::tapsAt(ring0, ring1, t.iA, loA, hiA);
        pitchring::tapsAt(ring0, ring1, t.iB, loB, hiB);
        taps = pitchring::hermite(dsp::shuffle<0, 1, 0, 1>(loA, loB), dsp::shuffle<2, 3, 2, 3>(loA, loB),
                                  dsp::shuffle<0, 1, 0, 1>(hiA, hiB), dsp::shuffle<2, 3, 2, 3>(hiA, hiB), t.fractions);
    }
    else
        taps = Lanes4::halves(pitchring::hermitePairOf(ring0, ring1, L, t.iA, fA),
                              pitchring::hermitePairOf(ring0, ring1, L, t.iB, fB));
    // Tap A's two channels are weighted by gain and tap B's by 1 - gain. Adding the halves then
    // gives each channel's wet sample.
    const Lanes4 weighted = taps * Lanes4::pairs(gain, 1.0f - gain);
    const Lanes2 wet = weighted.low() + weighted.high();
    dsp::blendFromDry(Lanes2::load(x), wet, laneDry, laneWet, laneBlend).store(x);
}
#endif

float ModernPitchShifter::afterPrefilter(int channel, float x) noexcept
{
    const int L = ringLength;
    const auto ch = static_cast<size_t>(channel);
    float* const channelRing = ring[ch].data();

    const int old = writePos[ch];
    // The new sample is written before the dry tap is read. With dryDelay 0 the dry read would
    // return this same sample.
    channelRing[old] = x;
    writePos[ch] = dsp::nextIndex(old, L);

    const float dry = channelRing[dsp::wrapOnce(old - dryDelay + L, L)];
    if (dryWeight > kDryHold)
        return dry;
    return shifted(channelRing, old, dry);
}

float ModernPitchShifter::shifted(const float* channelRing, int old, float dry) const noexcept
{
    // The wet sample is the raised-cosine crossfade of the two taps. It is then blended with dry
    // using the same dryWeight and blend as the lane paths.
    const float wet = readTap(channelRing, old, tapA) * gainA + readTap(channelRing, old, tapB) * (1.0f - gainA);
    using dsp::Lanes1;
    return dsp::blendFromDry(Lanes1{dry}, Lanes1{wet}, Lanes1{dryWeight}, Lanes1{1.0f - dryWeight}, Lanes1{blend}).v;
}

// ---------------------------------------------------------------------------------------------------------------

void PitchCharacter::prepare(double sampleRate) noexcept
{
    sampleRateHz = static_cast<float>(sampleRate);
    reset();
    computeCoefficients();
    // coefQuality records the quality the coefficients were computed for. setup() compares against
    // it and recomputes only on a change.
    coefQuality = quality;
#if SORDEL_SSE2
    // The lane constants are broadcast after computeCoefficients(), because they copy its
    // coefficients.
    broadcastConstants();
#endif
}

void PitchCharacter::reset() noexcept
{
    envelopesRest = false;
#if SORDEL_SSE2
    stillShapes = false;
#endif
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
    // Quality picks the smoothing cutoff: below smooth uses the vintage frequency, smooth its own,
    // and anything above uses the high one.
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
    // The recover step soft-clips with tanh(k * x) / k, with k = recoverDrive. A larger recover
    // amount drives harder.
    recoverDrive = 1.0f + kRecoverDrive * recoverAmount;
    const float s = targets.speedSemitones;
    const float p = targets.pitchSemitones;
    // The up and down targets are the larger rise and the larger fall among the speed and pitch
    // shifts, each divided by kFullShiftSemitones and capped at 1. Example: speed -3 and pitch +6
    // give up from 6 and down from 3.
    upAmount = std::min(1.0f, std::max(0.0f, std::max(s, p)) / kFullShiftSemitones);
    downAmount = std::min(1.0f, std::max(0.0f, -std::min(s, p)) / kFullShiftSemitones);
    // The envelopes rest when their step leaves them where they are (so it does all block long) and the
    // character is inactive there.
    bool still = true, inactive = true, active = true;
    for (size_t c = 0; c < kChannels; ++c)
    {
        const float up = upEnv[c], down = downEnv[c];
        // This is an exact float test. If one step maps both envelopes onto themselves, every
        // later step in the block does too, since the targets and coefficient stay fixed.
        still = still && up + (upAmount - up) * envCoef == up && down + (downAmount - down) * envCoef == down;
        inactive = inactive && std::max(up, down) < kActiveThreshold;
        active = active && std::max(up, down) >= kActiveThreshold;
    }
    // Envelopes that rest below the threshold shape nothing all block. The SSE frame path then
    // skips stepping and shaping and only bounds the output.
    envelopesRest = still && inactive;
#if SORDEL_SSE2
    // The constants are broadcast before termsFor() below, which reads them.
    broadcastConstants();
    // Envelopes that stand still and are active in both channels: their terms once for the block.
    stillShapes = still && active;
    if (stillShapes)
    {
        const dsp::Lanes2 vup = dsp::Lanes2::load(upEnv.data());
        const dsp::Lanes2 vdown = dsp::Lanes2::load(downEnv.data());
        stillTerms = termsFor(vup, vdown, max(vup, vdown));
        constexpr int kAllSteps = kStepTransient | kStepBody | kStepAntiThin | kStepSmooth | kStepRecover;
        // With every step on and anti-thin active in both lanes, the full template drops all step
        // checks and selects.
        stillFull = activeSteps == kAllSteps && stillTerms.antiThinOn.all();
    }
#endif
}

float PitchCharacter::processSample(int channel, float x) noexcept
{
    float up, down;
    const float m = stepEnvelopes(static_cast<size_t>(channel), up, down);
    // The shaping steps run only while the larger envelope reaches kActiveThreshold. The bound
    // applies either way.
    if (m >= kActiveThreshold)
        x = shape(channel, x, up, down, m);
    return bound(x);
}

void PitchCharacter::processFrame(float (&x)[2], int numChannels) noexcept
{
    // With fewer than two channels, only channel 0 is processed; x[1] is left as it is.
    if (numChannels < kChannels)
    {
        x[0] = processSample(0, x[0]);
        return;
    }
#if SORDEL_SSE2
    if (!envelopesRest)
        stepAndShapeFrame(x);
    const dsp::Lanes2 v = dsp::Lanes2::load(x);
    // A lane counts as finite when its magnitude is at most the largest float. NaN and infinities
    // fail that test and are zeroed; the rest are clamped to plus or minus kOutputLimit.
    const dsp::Lanes2::Mask finite = v.abs() <= lanes.largest;
    selectOrZero(finite, min(max(v, lanes.negOutputLimit), lanes.outputLimit)).store(x);
#else
    float up[kChannels], down[kChannels], m[kChannels];
    for (size_t c = 0; c < kChannels; ++c)
        m[c] = stepEnvelopes(c, up[c], down[c]);
    if (m[0] >= kActiveThreshold && m[1] >= kActiveThreshold)
        shapeFrame(x, up, down, m);
    else
        for (int c = 0; c < kChannels; ++c)
            if (m[c] >= kActiveThreshold)
                x[c] = shape(c, x[c], up[c], down[c], m[c]);
    x[0] = bound(x[0]);
    x[1] = bound(x[1]);
#endif
}

#if SORDEL_SSE2
void PitchCharacter::stepAndShapeFrame(float (&x)[2]) noexcept
{
    if (stillShapes)
    {
        // The envelopes' step leaves them where they are: their terms stand for the block.
        if (stillFull)
            shapeFrameLanes<true>(x, stillTerms);
        else
            shapeFrameLanes<false>(x, stillTerms);
        return;
    }
    // stepEnvelopes() for both lanes, std::max(up, down) being max_ps(down, up), and the active lanes' shape.
    using dsp::Lanes2;
    const Lanes2 coef = lanes.env;
    Lanes2 vup = Lanes2::load(upEnv.data());
    Lanes2 vdown = Lanes2::load(downEnv.data());
    vup = vup + (lanes.up - vup) * coef;
    vdown = vdown + (lanes.down - vdown) * coef;
    vup.store(upEnv.data());
    vdown.store(downEnv.data());
    const Lanes2 vm = max(vup, vdown);
    // Bit 0 is lane 0 and bit 1 is lane 1. With exactly one lane active, active - 1 is that
    // channel: 1 selects channel 0 and 2 selects channel 1.
    const int active = (vm >= Lanes2::both(kActiveThreshold)).bits();
    if (active == 3)
    {
        shapeFrameLanes<false>(x, termsFor(vup, vdown, vm));
    }
    else if (active != 0)
    {
        float up[kChannels], down[kChannels], m[kChannels];
        vup.store(up);
        vdown.store(down);
        vm.store(m);
        x[active - 1] = shape(active - 1, x[active - 1], up[active - 1], down[active - 1], m[active - 1]);
    }
}

void PitchCharacter::broadcastConstants() noexcept
{
    lanes.attack = dsp::Lanes2::both(attackCoef);
    lanes.release = dsp::Lanes2::both(releaseCoef);
    lanes.slow = dsp::Lanes2::both(slowCoef);
    lanes.transient = dsp::Lanes2::both(transientAmount);
    lanes.lowMid = dsp::Lanes2::both(lowMidCoef);
    lanes.low = dsp::Lanes2::both(lowCoef);
    lanes.body = dsp::Lanes2::both(bodyAmount);
    lanes.high = dsp::Lanes2::both(highCoef);
    lanes.antiThin = dsp::Lanes2::both(antiThinAmount);
    lanes.smoothCoef = dsp::Lanes2::both(smoothCoef);
    lanes.smoothAmount = dsp::Lanes2::both(smoothAmount);
    lanes.recoverDrive = dsp::Lanes2::both(recoverDrive);
    lanes.recoverAmount = dsp::Lanes2::both(recoverAmount);
    lanes.env = dsp::Lanes2::both(envCoef);
    lanes.up = dsp::Lanes2::both(upAmount);
    lanes.down = dsp::Lanes2::both(downAmount);
    lanes.one = dsp::Lanes2::both(1.0f);
    lanes.largest = dsp::Lanes2::both(std::numeric_limits<float>::max());
    lanes.outputLimit = dsp::Lanes2::both(kOutputLimit);
    lanes.negOutputLimit = dsp::Lanes2::both(-kOutputLimit);
    lanes.transientSlope = dsp::Lanes2::both(kTransientSlope);
    lanes.transientGain = dsp::Lanes2::both(kTransientGain);
    lanes.bodyUp = dsp::Lanes2::both(kBodyUp);
    lanes.bodyDown = dsp::Lanes2::both(kBodyDown);
    lanes.bodyGain = dsp::Lanes2::both(kBodyGain);
    lanes.antiThinGain = dsp::Lanes2::both(-kAntiThinGain);
    lanes.smoothGain = dsp::Lanes2::both(kSmoothGain);
    lanes.recoverOnset = dsp::Lanes2::both(kRecoverOnset);
    lanes.recoverGain = dsp::Lanes2::both(kRecoverGain);
    // activeSteps marks each step whose amount is above zero. The lane shaper skips the others, as
    // the scalar shaper's amount checks do.
    activeSteps = (transientAmount > 0.0f ? kStepTransient : 0) | (bodyAmount > 0.0f ? kStepBody : 0) |
                  (antiThinAmount > 0.0f ? kStepAntiThin : 0) | (smoothAmount > 0.0f ? kStepSmooth : 0) |
                  (recoverAmount > 0.0f ? kStepRecover : 0);
}
#endif

float PitchCharacter::shape(int channel, float x, float up, float down, float m) noexcept
{
    float lane[1] = {x};
    const float laneUp[1] = {up}, laneDown[1] = {down}, laneM[1] = {m};
    // A one-lane call of the shared scalar shaper, for a single channel's filter and envelope
    // state.
    shapeLanes<1>(static_cast<size_t>(channel), lane, laneUp, laneDown, laneM);
    return lane[0];
}

void PitchCharacter::shapeFrame(float (&x)[2], const float (&up)[2], const float (&down)[2],
                                const float (&m)[2]) noexcept
{
#if SORDEL_SSE2
    shapeFrameLanes<false>(x, termsFor(dsp::Lanes2::load(up), dsp::Lanes2::load(down), dsp::Lanes2::load(m)));
#else
    shapeLanes<kChannels>(0, x, up, down, m);
#endif
}

#if SORDEL_SSE2
PitchCharacter::EnvelopeTerms PitchCharacter::termsFor(dsp::Lanes2 vup, dsp::Lanes2 vdown,
                                                       dsp::Lanes2 vm) const noexcept
{
    // The first operations of shapeLanes<2>()'s steps, which depend on the envelopes alone.
    using dsp::Lanes2;
    EnvelopeTerms t;
    t.transientLift = lanes.transient * vm;
    t.bodyWeight = (lanes.bodyUp * vup + lanes.bodyDown * vdown) * lanes.body;
    // The anti-thin weight is kAntiThinGain negated, times up and the amount. The step applies
    // only in lanes where up is above zero.
    t.antiThinGain = lanes.antiThinGain * vup * lanes.antiThin;
    t.antiThinOn = vup > Lanes2::zero();
    t.m = vm;
    // The recover step's weight, kRecoverOnset times m, is clamped to 0..1.
    t.recoverOnset = min(max(lanes.recoverOnset * vm, Lanes2::zero()), lanes.one);
    return t;
}

template <bool kFull>
void PitchCharacter::shapeFrameLanes(float (&x)[2], const EnvelopeTerms& terms) noexcept
{
    // shapeLanes<2>() on two lanes: the same float operations in the same order, a select where the scalar form
    // branches per channel (the min/max operand order keeps clampf's and fastTanh's results).
    using dsp::Lanes2;
    const auto onePole = [](Lanes2 state, Lanes2 in, Lanes2 coef) { return state + (in - state) * coef; };
    const Lanes2 one = lanes.one;
    const auto clampUnit = [one](Lanes2 v) { return min(max(v, Lanes2::zero()), one); };
    const Lanes2 vm = terms.m;
    Lanes2 v = Lanes2::load(x);
    if (kFull || (activeSteps & kStepTransient))
    {
        const Lanes2 level = v.abs();
        Lanes2 fast = Lanes2::load(fastEnv.data());
        // The fast envelope rises with the attack coefficient and falls with the release
        // coefficient. The slow envelope follows the level at one fixed rate, so their difference
        // shows onsets.
        const Lanes2 coef = select(level > fast, lanes.attack, lanes.release);
        fast = fast + (level - fast) * coef;
        const Lanes2 slow = onePole(Lanes2::load(slowEnv.data()), level, lanes.slow);
        fast.store(fastEnv.data());
        slow.store(slowEnv.data());
        const Lanes2 d = clampUnit(lanes.transientSlope * (fast - slow));
        const Lanes2 lift = terms.transientLift * d * lanes.transientGain;
        v = v * (one + lift);
    }
    if (kFull || (activeSteps & kStepBody))
    {
        const Lanes2 lowMid = onePole(Lanes2::load(lowMidState.data()), v, lanes.lowMid);
        const Lanes2 low = onePole(Lanes2::load(lowState.data()), v, lanes.low);
        lowMid.store(lowMidState.data());
        low.store(lowState.data());
        // The band is the difference of two one-pole low-passes at kLowMidHz and kLowHz. It is
        // weighted by the up and down envelopes and the body amount.
        const Lanes2 band = terms.bodyWeight * (lowMid - low);
        v = v + band * lanes.bodyGain;
    }
    if (kFull || (activeSteps & kStepAntiThin))
    {
        const Lanes2 held = Lanes2::load(highState.data());
        const Lanes2 high = onePole(held, v, lanes.high);
        const Lanes2 thinned = v + terms.antiThinGain * (v - high);
        const Lanes2::Mask on = terms.antiThinOn;
        (kFull ? high : select(on, high, held)).store(highState.data());
        v = kFull ? thinned : select(on, thinned, v);
    }
    if (kFull || (activeSteps & kStepSmooth))
    {
        const Lanes2 smooth = onePole(Lanes2::load(smoothState.data()), v, lanes.smoothCoef);
        smooth.store(smoothState.data());
        // The pull toward the smoothed signal scales with the smooth amount and the envelope m.
        const Lanes2 pull = (smooth - v) * lanes.smoothAmount * vm;
        v = v + pull * lanes.smoothGain;
    }
    if (kFull || (activeSteps & kStepRecover))
    {
        const Lanes2 k = lanes.recoverDrive;
        // The soft-clipped value, divided back by the drive, stays near v for small signals. The
        // step pulls v toward it by the recover amount, the gain and the onset weight.
        const Lanes2 y = dsp::fastTanh(k * v) / k;
        const Lanes2 pull = (y - v) * lanes.recoverAmount * lanes.recoverGain;
        v = v + pull * terms.recoverOnset;
    }
    v.store(x);
}
#endif

template <size_t N>
void PitchCharacter::shapeLanes(size_t first, float (&x)[N], const float (&up)[N], const float (&down)[N],
                                const float (&m)[N]) noexcept
{
    // Lane i is channel first + i; the anti-thin step, which runs only while up > 0, is selected per lane.
    float* const fast = fastEnv.data() + first;
    float* const slow = slowEnv.data() + first;
    float* const lowMid = lowMidState.data() + first;
    float* const low = lowState.data() + first;
    float* const highS = highState.data() + first;
    float* const smoothS = smoothState.data() + first;
    // The steps run in a fixed order, each on the output of the one before: transient, body,
    // anti-thin, smooth, recover. The lane form keeps this order to match results.
    if (transientAmount > 0.0f)
        for (size_t c = 0; c < N; ++c)
        {
            const float level = std::abs(x[c]);
            fast[c] += (level - fast[c]) * (level > fast[c] ? attackCoef : releaseCoef);
            slow[c] += (level - slow[c]) * slowCoef;
            const float d = dsp::clampf(kTransientSlope * (fast[c] - slow[c]), 0.0f, 1.0f);
            x[c] *= 1.0f + transientAmount * m[c] * d * kTransientGain;
        }
    if (bodyAmount > 0.0f)
        for (size_t c = 0; c < N; ++c)
        {
            lowMid[c] += (x[c] - lowMid[c]) * lowMidCoef;
            low[c] += (x[c] - low[c]) * lowCoef;
            x[c] += (kBodyUp * up[c] + kBodyDown * down[c]) * bodyAmount * (lowMid[c] - low[c]) * kBodyGain;
        }
    if (antiThinAmount > 0.0f)
        for (size_t c = 0; c < N; ++c)
        {
            const float high = highS[c] + (x[c] - highS[c]) * highCoef;
            const float thinned = x[c] + -kAntiThinGain * up[c] * antiThinAmount * (x[c] - high);
            // The filter state and output update only while up is above zero. Otherwise both keep
            // their previous values.
            const bool on = up[c] > 0.0f;
            highS[c] = on ? high : highS[c];
            x[c] = on ? thinned : x[c];
        }
    if (smoothAmount > 0.0f)
        for (size_t c = 0; c < N; ++c)
        {
            smoothS[c] += (x[c] - smoothS[c]) * smoothCoef;
            x[c] += (smoothS[c] - x[c]) * smoothAmount * m[c] * kSmoothGain;
        }
    if (recoverAmount > 0.0f)
        for (size_t c = 0; c < N; ++c)
        {
            const float k = recoverDrive;
            const float y = dsp::fastTanh(k * x[c]) / k; // within kFastTanhMaxError / k of tanh
            // The recover weight is kRecoverOnset times m, clamped to 0..1, so it fades in as the
            // envelope rises.
            const float gm = dsp::clampf(kRecoverOnset * m[c], 0.0f, 1.0f);
            x[c] += (y - x[c]) * recoverAmount * kRecoverGain * gm;
        }
}
