#include "dsp/ModernPitchShifter.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/RingReads.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>

float ModernPitchShifter::windowFor(double sampleRate) noexcept
{
    return std::max(static_cast<float>(kWindowSeconds * sampleRate), kMinWindow);
}

int ModernPitchShifter::latencyFor(double sampleRate) noexcept
{
    return static_cast<int>(0.5f * windowFor(sampleRate) + kMinDelay);
}

void ModernPitchShifter::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    window = windowFor(sampleRate);
    minDelay = kMinDelay;
    ringLength = static_cast<int>(2.0f * window) + kRingPadding;
    dryDelay = latencyFor(sampleRate);
    for (auto& channelRing : ring)
        channelRing.assign(static_cast<size_t>(ringLength), 0.0f);
    writePos.fill(0);
    prefilter.prepare(sampleRate);
    phase = 0.0f;
    ratioTarget = 1.0f;
    ratio.reset(static_cast<int>(std::floor(kDefaultRampSeconds * sampleRate)));
    ratio.setCurrentAndTargetValue(1.0f);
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
    ratio.setCurrentAndTargetValue(ratioTarget);
    updateRestFlags();
}

void ModernPitchShifter::setup(const ParamValues& params, const SpeedPitchTargets& targets,
                               float& lastPitchGlideMs) noexcept
{
    ratioTarget = targets.pitchRatio;
    ratio.setTargetValue(ratioTarget);
    blend = dsp::clampf(params[Param::pitchBlend] / 100.0f, 0.0f, 1.0f);
    const int q = std::clamp(params.index(Param::sliderQualityMode), 0, static_cast<int>(PitchQuality::high));
    if (q != quality)
    {
        quality = q;
        prefilter.clear();
    }
    applyRatioGlide(ratio, ratioTarget, params[Param::pitchGlide], lastPitchGlideMs, sampleRateHz);
    updateRestFlags();
}

void ModernPitchShifter::updateRestFlags() noexcept
{
    ratioSettled = !ratio.isSmoothing();
    const bool settled = ratioSettled && ratio.getTargetValue() == settledFrom;
    restsAtDryTap = settled && snapToDryTap && phase == gainPhase && (phase == 0.0f || phase == 0.5f);
    prefilterRuns = quality >= static_cast<int>(PitchQuality::smooth) && ringLength > 0;
    playsDryTap = dryWeight > kDryHold && ringLength > 0 && !ring[0].empty();
    updateSweep();
}

void ModernPitchShifter::updateSweep() noexcept
{
    const bool settled = ratioSettled && ratio.getTargetValue() == settledFrom;
    sweeps = settled && !snapToDryTap && !(dryWeight > kDryHold) && ringLength > 0 && !ring[0].empty();
#if SORDEL_SSE2
    laneDry = _mm_set1_ps(dryWeight);
    laneWet = _mm_set1_ps(1.0f - dryWeight);
    laneBlend = _mm_set1_ps(blend);
    laneWindow = _mm_set1_ps(window);
    laneMinDelay = _mm_set1_ps(minDelay);
#endif
}

float ModernPitchShifter::moveRatio() noexcept
{
    // nextRatio() away from the settled sweep (sweeps false).
    const bool settled = ratioSettled && ratio.getTargetValue() == settledFrom; // setup() and reset() keep the flag
    if (!settled)
    {
        float next = ratio.getNextValue();
        settledFrom = next;
        if (!std::isfinite(next))
            next = 1.0f;
        rp = dsp::clampf(next, kMinRatio, kMaxRatio);
        phaseStep = (1.0f - rp) / window;
        const float a = (std::abs(rp - 1.0f) - kUnityTolerance) / kUnitySpan;
        dryWeight = a < 0.0f ? 1.0f : 1.0f - std::min(1.0f, a);
        snapToDryTap = a < 0.0f || dryWeight > kDryHold;
        aaAmountTarget = AntiAliasPrefilter::amountFor(rp);
        rMax = std::max(rp, 1.0f);
        ratioSettled = !ratio.isSmoothing();
        playsDryTap = dryWeight > kDryHold && ringLength > 0 && !ring[0].empty();
    }

    // A ratio above 1 makes the phase fall, which shortens the tap delays and raises the pitch.
    phase += phaseStep;
    if (!std::isfinite(phase))
        phase = 0.0f;
    while (phase >= 1.0f)
        phase -= 1.0f;
    while (phase < 0.0f)
        phase += 1.0f;
    if (snapToDryTap)
        phase = (phase < 0.25f || phase >= 0.75f) ? 0.0f : 0.5f; // full-gain tap in line with the dry tap

    if (prefilterRuns)
        prefilter.tick(quality, aaAmountTarget, rMax);

    if (!(phase == gainPhase)) // the phase rests at 0 or 0.5 near unity: the gain is derived again only when it moves
    {
        gainPhase = phase;
        gainA = (1.0f - dsp::fastCosTwoPi(phase)) * 0.5f; // within kFastCosTwoPiMaxError / 2 of the raised cosine
    }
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
    int i = newest - tap.back;
    if (i < 0)
        i += ringLength;
    return quality == static_cast<int>(PitchQuality::vintage)
               ? pitchring::linearAt(channelRing, ringLength, i, tap.fraction)
               : pitchring::hermiteAt(channelRing, ringLength, i, tap.fraction);
}

float ModernPitchShifter::processSample(int channel, float x) noexcept
{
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
    if (numChannels == kChannels && writePos[0] == writePos[1])
    {
        if (quality >= static_cast<int>(PitchQuality::smooth))
            prefilter.processFrame(x, numChannels, quality);
        stereoAfterPrefilter(x);
        return;
    }
#endif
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
    const __m128 f = _mm_unpacklo_ps(_mm_set1_ps(tapA.fraction), _mm_set1_ps(tapB.fraction)); // {fA, fB, fA, fB}
    mixTaps(x, ring0, ring1, {index(tapA), index(tapB), _mm_unpacklo_ps(f, f)}, gainA);
}

ModernPitchShifter::TapPair ModernPitchShifter::sweepTaps(int old) const noexcept
{
    // deriveSweep()'s splitFiniteDelay() of both taps' delays, lanes {A, B}: the same float operations.
    float phaseB = phase + 0.5f;
    if (phaseB >= 1.0f)
        phaseB -= 1.0f;
    const __m128 delay =
        _mm_add_ps(_mm_mul_ps(_mm_unpacklo_ps(_mm_set_ss(phase), _mm_set_ss(phaseB)), laneWindow), laneMinDelay);
    const __m128i whole = _mm_cvttps_epi32(delay);
    const __m128 below = _mm_sub_ps(delay, _mm_cvtepi32_ps(whole));
    const __m128 up = _mm_cmpgt_ps(below, _mm_setzero_ps()); // a fraction below: one sample further back
    const __m128i back = _mm_sub_epi32(whole, _mm_castps_si128(up));
    const __m128 fraction = _mm_and_ps(up, _mm_sub_ps(_mm_set1_ps(1.0f), below));
    __m128i index = _mm_sub_epi32(_mm_set1_epi32(old), back);
    index =
        _mm_add_epi32(index, _mm_and_si128(_mm_cmplt_epi32(index, _mm_setzero_si128()), _mm_set1_epi32(ringLength)));
    return {_mm_cvtsi128_si32(index), _mm_cvtsi128_si32(_mm_shuffle_epi32(index, _MM_SHUFFLE(1, 1, 1, 1))),
            _mm_unpacklo_ps(fraction, fraction)};
}

void ModernPitchShifter::mixTaps(float (&x)[2], const float* ring0, const float* ring1, const TapPair& t,
                                 float gain) const noexcept
{
    // {A0, A1, B0, B1} x {gain, gain, 1 - gain, 1 - gain}, then the A lanes plus the B lanes.
    const int L = ringLength;
    const float fA = _mm_cvtss_f32(t.fractions);
    const float fB = _mm_cvtss_f32(_mm_movehl_ps(t.fractions, t.fractions));
    __m128 taps;
    if (quality == static_cast<int>(PitchQuality::vintage))
        taps = pitchring::linearQuad(ring0, ring1, L, t.iA, fA, t.iB, fB);
    else if (pitchring::awayFromEnds(t.iA, L) && pitchring::awayFromEnds(t.iB, L))
    {
        __m128 loA, hiA, loB, hiB;
        pitchring::tapsAt(ring0, ring1, t.iA, loA, hiA);
        pitchring::tapsAt(ring0, ring1, t.iB, loB, hiB);
        taps = pitchring::hermiteLanes(_mm_movelh_ps(loA, loB), _mm_movehl_ps(loB, loA), _mm_movelh_ps(hiA, hiB),
                                       _mm_movehl_ps(hiB, hiA), t.fractions);
    }
    else
        taps = _mm_movelh_ps(pitchring::hermitePair(ring0, ring1, L, t.iA, fA),
                             pitchring::hermitePair(ring0, ring1, L, t.iB, fB));
    const __m128 gains = _mm_shuffle_ps(_mm_set_ss(gain), _mm_set_ss(1.0f - gain), _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 weighted = _mm_mul_ps(taps, gains);
    const __m128 wet = _mm_add_ps(weighted, _mm_movehl_ps(weighted, weighted));
    using dsp::Lanes2;
    dsp::blendFromDry(Lanes2::load(x), Lanes2{wet}, Lanes2{laneDry}, Lanes2{laneWet}, Lanes2{laneBlend}).store(x);
}
#endif

float ModernPitchShifter::afterPrefilter(int channel, float x) noexcept
{
    const int L = ringLength;
    const auto ch = static_cast<size_t>(channel);
    float* const channelRing = ring[ch].data();

    const int old = writePos[ch];
    channelRing[old] = x;
    writePos[ch] = dsp::nextIndex(old, L);

    const float dry = channelRing[dsp::wrapOnce(old - dryDelay + L, L)];
    if (dryWeight > kDryHold)
        return dry;
    return shifted(channelRing, old, dry);
}

float ModernPitchShifter::shifted(const float* channelRing, int old, float dry) const noexcept
{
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
    coefQuality = quality;
#if SORDEL_SSE2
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
    upAmount = std::min(1.0f, std::max(0.0f, std::max(s, p)) / kFullShiftSemitones);
    downAmount = std::min(1.0f, std::max(0.0f, -std::min(s, p)) / kFullShiftSemitones);
    // The envelopes rest when their step leaves them where they are (so it does all block long) and the
    // character is inactive there.
    bool still = true, inactive = true, active = true;
    for (size_t c = 0; c < kChannels; ++c)
    {
        const float up = upEnv[c], down = downEnv[c];
        still = still && up + (upAmount - up) * envCoef == up && down + (downAmount - down) * envCoef == down;
        inactive = inactive && std::max(up, down) < kActiveThreshold;
        active = active && std::max(up, down) >= kActiveThreshold;
    }
    envelopesRest = still && inactive;
#if SORDEL_SSE2
    broadcastConstants();
    // Envelopes that stand still and are active in both channels: their terms once for the block.
    stillShapes = still && active;
    if (stillShapes)
    {
        const __m128 vup = dsp::loadPair(upEnv.data());
        const __m128 vdown = dsp::loadPair(downEnv.data());
        stillTerms = termsFor(vup, vdown, _mm_max_ps(vdown, vup));
        constexpr int kAllSteps = kStepTransient | kStepBody | kStepAntiThin | kStepSmooth | kStepRecover;
        stillFull = activeSteps == kAllSteps && (_mm_movemask_ps(stillTerms.antiThinOn) & 3) == 3;
    }
#endif
}

float PitchCharacter::processSample(int channel, float x) noexcept
{
    float up, down;
    const float m = stepEnvelopes(static_cast<size_t>(channel), up, down);
    if (m >= kActiveThreshold)
        x = shape(channel, x, up, down, m);
    return bound(x);
}

void PitchCharacter::processFrame(float (&x)[2], int numChannels) noexcept
{
    if (numChannels < kChannels)
    {
        x[0] = processSample(0, x[0]);
        return;
    }
#if SORDEL_SSE2
    if (!envelopesRest)
        stepAndShapeFrame(x);
    const __m128 v = dsp::loadPair(x);
    const __m128 finite = _mm_cmple_ps(_mm_and_ps(v, lanes.absMask), lanes.largest);
    const __m128 clamped = _mm_min_ps(lanes.outputLimit, _mm_max_ps(lanes.negOutputLimit, v));
    dsp::storePair(x, _mm_and_ps(finite, clamped));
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
    const __m128 coef = lanes.env;
    __m128 vup = dsp::loadPair(upEnv.data());
    __m128 vdown = dsp::loadPair(downEnv.data());
    vup = _mm_add_ps(vup, _mm_mul_ps(_mm_sub_ps(lanes.up, vup), coef));
    vdown = _mm_add_ps(vdown, _mm_mul_ps(_mm_sub_ps(lanes.down, vdown), coef));
    dsp::storePair(upEnv.data(), vup);
    dsp::storePair(downEnv.data(), vdown);
    const __m128 vm = _mm_max_ps(vdown, vup);
    const int active = _mm_movemask_ps(_mm_cmpge_ps(vm, _mm_set1_ps(kActiveThreshold))) & 3;
    if (active == 3)
    {
        shapeFrameLanes<false>(x, termsFor(vup, vdown, vm));
    }
    else if (active != 0)
    {
        float up[kChannels], down[kChannels], m[kChannels];
        dsp::storePair(up, vup);
        dsp::storePair(down, vdown);
        dsp::storePair(m, vm);
        x[active - 1] = shape(active - 1, x[active - 1], up[active - 1], down[active - 1], m[active - 1]);
    }
}

void PitchCharacter::broadcastConstants() noexcept
{
    lanes.attack = _mm_set1_ps(attackCoef);
    lanes.release = _mm_set1_ps(releaseCoef);
    lanes.slow = _mm_set1_ps(slowCoef);
    lanes.transient = _mm_set1_ps(transientAmount);
    lanes.lowMid = _mm_set1_ps(lowMidCoef);
    lanes.low = _mm_set1_ps(lowCoef);
    lanes.body = _mm_set1_ps(bodyAmount);
    lanes.high = _mm_set1_ps(highCoef);
    lanes.antiThin = _mm_set1_ps(antiThinAmount);
    lanes.smoothCoef = _mm_set1_ps(smoothCoef);
    lanes.smoothAmount = _mm_set1_ps(smoothAmount);
    lanes.recoverDrive = _mm_set1_ps(recoverDrive);
    lanes.recoverAmount = _mm_set1_ps(recoverAmount);
    lanes.env = _mm_set1_ps(envCoef);
    lanes.up = _mm_set1_ps(upAmount);
    lanes.down = _mm_set1_ps(downAmount);
    lanes.one = _mm_set1_ps(1.0f);
    lanes.largest = _mm_set1_ps(std::numeric_limits<float>::max());
    lanes.outputLimit = _mm_set1_ps(kOutputLimit);
    lanes.negOutputLimit = _mm_set1_ps(-kOutputLimit);
    lanes.absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    lanes.transientSlope = _mm_set1_ps(kTransientSlope);
    lanes.transientGain = _mm_set1_ps(kTransientGain);
    lanes.bodyUp = _mm_set1_ps(kBodyUp);
    lanes.bodyDown = _mm_set1_ps(kBodyDown);
    lanes.bodyGain = _mm_set1_ps(kBodyGain);
    lanes.antiThinGain = _mm_set1_ps(-kAntiThinGain);
    lanes.smoothGain = _mm_set1_ps(kSmoothGain);
    lanes.recoverOnset = _mm_set1_ps(kRecoverOnset);
    lanes.recoverGain = _mm_set1_ps(kRecoverGain);
    activeSteps = (transientAmount > 0.0f ? kStepTransient : 0) | (bodyAmount > 0.0f ? kStepBody : 0) |
                  (antiThinAmount > 0.0f ? kStepAntiThin : 0) | (smoothAmount > 0.0f ? kStepSmooth : 0) |
                  (recoverAmount > 0.0f ? kStepRecover : 0);
}
#endif

float PitchCharacter::shape(int channel, float x, float up, float down, float m) noexcept
{
    float lane[1] = {x};
    const float laneUp[1] = {up}, laneDown[1] = {down}, laneM[1] = {m};
    shapeLanes<1>(static_cast<size_t>(channel), lane, laneUp, laneDown, laneM);
    return lane[0];
}

void PitchCharacter::shapeFrame(float (&x)[2], const float (&up)[2], const float (&down)[2],
                                const float (&m)[2]) noexcept
{
#if SORDEL_SSE2
    shapeFrameLanes<false>(x, termsFor(dsp::loadPair(up), dsp::loadPair(down), dsp::loadPair(m)));
#else
    shapeLanes<kChannels>(0, x, up, down, m);
#endif
}

#if SORDEL_SSE2
PitchCharacter::EnvelopeTerms PitchCharacter::termsFor(__m128 vup, __m128 vdown, __m128 vm) const noexcept
{
    // The first operations of shapeLanes<2>()'s steps, which depend on the envelopes alone.
    const __m128 one = lanes.one;
    EnvelopeTerms t;
    t.transientLift = _mm_mul_ps(lanes.transient, vm);
    t.bodyWeight = _mm_mul_ps(_mm_add_ps(_mm_mul_ps(lanes.bodyUp, vup), _mm_mul_ps(lanes.bodyDown, vdown)), lanes.body);
    t.antiThinGain = _mm_mul_ps(_mm_mul_ps(lanes.antiThinGain, vup), lanes.antiThin);
    t.antiThinOn = _mm_cmpgt_ps(vup, _mm_setzero_ps());
    t.m = vm;
    t.recoverOnset = _mm_min_ps(one, _mm_max_ps(_mm_setzero_ps(), _mm_mul_ps(lanes.recoverOnset, vm)));
    return t;
}

template <bool kFull>
void PitchCharacter::shapeFrameLanes(float (&x)[2], const EnvelopeTerms& terms) noexcept
{
    // shapeLanes<2>() in two-lane SSE2: the same float operations in the same order, a select where the
    // scalar form branches per channel (the min/max operand order keeps clampf's and fastTanh's results).
    const auto select = [](__m128 mask, __m128 a, __m128 b)
    { return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b)); };
    const auto onePole = [](__m128 state, __m128 in, __m128 coef)
    { return _mm_add_ps(state, _mm_mul_ps(_mm_sub_ps(in, state), coef)); };
    const __m128 one = lanes.one;
    const auto clampUnit = [one](__m128 v) { return _mm_min_ps(one, _mm_max_ps(_mm_setzero_ps(), v)); };
    const __m128 absMask = lanes.absMask;
    const __m128 vm = terms.m;
    __m128 v = dsp::loadPair(x);
    if (kFull || (activeSteps & kStepTransient))
    {
        const __m128 level = _mm_and_ps(v, absMask);
        __m128 fast = dsp::loadPair(fastEnv.data());
        const __m128 rising = _mm_cmpgt_ps(level, fast);
        const __m128 coef = select(rising, lanes.attack, lanes.release);
        fast = _mm_add_ps(fast, _mm_mul_ps(_mm_sub_ps(level, fast), coef));
        const __m128 slow = onePole(dsp::loadPair(slowEnv.data()), level, lanes.slow);
        dsp::storePair(fastEnv.data(), fast);
        dsp::storePair(slowEnv.data(), slow);
        const __m128 d = clampUnit(_mm_mul_ps(lanes.transientSlope, _mm_sub_ps(fast, slow)));
        const __m128 lift = _mm_mul_ps(_mm_mul_ps(terms.transientLift, d), lanes.transientGain);
        v = _mm_mul_ps(v, _mm_add_ps(one, lift));
    }
    if (kFull || (activeSteps & kStepBody))
    {
        const __m128 lowMid = onePole(dsp::loadPair(lowMidState.data()), v, lanes.lowMid);
        const __m128 low = onePole(dsp::loadPair(lowState.data()), v, lanes.low);
        dsp::storePair(lowMidState.data(), lowMid);
        dsp::storePair(lowState.data(), low);
        const __m128 band = _mm_mul_ps(terms.bodyWeight, _mm_sub_ps(lowMid, low));
        v = _mm_add_ps(v, _mm_mul_ps(band, lanes.bodyGain));
    }
    if (kFull || (activeSteps & kStepAntiThin))
    {
        const __m128 held = dsp::loadPair(highState.data());
        const __m128 high = onePole(held, v, lanes.high);
        const __m128 thinned = _mm_add_ps(v, _mm_mul_ps(terms.antiThinGain, _mm_sub_ps(v, high)));
        const __m128 on = terms.antiThinOn;
        dsp::storePair(highState.data(), kFull ? high : select(on, high, held));
        v = kFull ? thinned : select(on, thinned, v);
    }
    if (kFull || (activeSteps & kStepSmooth))
    {
        const __m128 smooth = onePole(dsp::loadPair(smoothState.data()), v, lanes.smoothCoef);
        dsp::storePair(smoothState.data(), smooth);
        const __m128 pull = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(smooth, v), lanes.smoothAmount), vm);
        v = _mm_add_ps(v, _mm_mul_ps(pull, lanes.smoothGain));
    }
    if (kFull || (activeSteps & kStepRecover))
    {
        const __m128 k = lanes.recoverDrive;
        const __m128 y = _mm_div_ps(dsp::fastTanhLanes(_mm_mul_ps(k, v)), k);
        const __m128 pull = _mm_mul_ps(_mm_mul_ps(_mm_sub_ps(y, v), lanes.recoverAmount), lanes.recoverGain);
        v = _mm_add_ps(v, _mm_mul_ps(pull, terms.recoverOnset));
    }
    dsp::storePair(x, v);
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
            const float gm = dsp::clampf(kRecoverOnset * m[c], 0.0f, 1.0f);
            x[c] += (y - x[c]) * recoverAmount * kRecoverGain * gm;
        }
}
