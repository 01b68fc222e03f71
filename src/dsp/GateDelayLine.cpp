#include "dsp/GateDelayLine.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/RingReads.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace
{
constexpr double kFallbackRate = 44100.0;

// Clamps to [-limit, limit]; a non-finite value becomes 0.
inline float clampFinite(float x, float limit) noexcept
{
    return std::isfinite(x) ? dsp::clampf(x, -limit, limit) : 0.0f;
}

inline int clampIndex(float raw, int last) noexcept { return std::clamp(static_cast<int>(raw), 0, last); }

// One-pole glide toward a target that cannot stall short of it: once the float step underflows the
// value's precision (long delays at high rates stall many samples away otherwise), it creeps on by one
// representable step per sample until it lands on the target.
inline void glide(float& value, float target, float coef) noexcept
{
    const float next = value + (target - value) * coef;
    value = (next == value && value != target) ? std::nextafter(value, target) : next;
}

inline void advancePhase(float& phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}

} // namespace

void GateDelayLine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate > 0.0 ? sampleRate : kFallbackRate;
    ringLength = std::max(kMinRingCore, static_cast<int>(kRingSeconds * sampleRateHz)) + kRingGuard;
    xfadeLength = std::max(1, static_cast<int>(kCrossfadeSeconds * sampleRateHz));
    ringL.assign(static_cast<size_t>(ringLength), 0.0f);
    ringR.assign(static_cast<size_t>(ringLength), 0.0f);
    phases[kMotionLane] = 0.0f;
    updateDerived();
    reset();
}

void GateDelayLine::reset() noexcept
{
    std::fill(ringL.begin(), ringL.end(), 0.0f);
    std::fill(ringR.begin(), ringR.end(), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        writePos[c] = 0;
        currentDelay[c] = targetDelaySamples(c);
        duckEnv[c] = mixSmoothed[c] = widthSmoothed[c] = lastInput[c] = 0.0f;
        idle[c] = true;
        clearPos[c] = -1;
        xfadeCounter[c] = 0;
    }
    paths = {};
    phases[0] = 0.0f;
    phases[1] = 0.25f;
    previousRouting = routing;
    smoothersSettled = false;
    refreshLaneStep();
}

void GateDelayLine::setup(const ParamValues& p, const BlockContext& context) noexcept
{
    enabled = p.on(Param::gateDelayEnable);
    character = clampIndex(p[Param::gateDelayMode], numCharacters - 1);
    requestedRouting = clampIndex(p[Param::gateDelayRouting], numRoutings - 1);
    channelCount = std::clamp(context.numChannels, 0, 2);
    timeMs = dsp::clampf(p[Param::gateDelayTime], kMinTimeMs, kMaxTimeMs);
    if (p.on(Param::gateDelayLink))
    {
        timeMsR = timeMs;
        divisionR = clampIndex(p[Param::gateDelayDivision], kLastDivision);
    }
    else
    {
        timeMsR = dsp::clampf(p[Param::gateDelayTimeR], kMinTimeMs, kMaxTimeMs);
        divisionR = clampIndex(p[Param::gateDelayDivisionR], kLastDivision);
    }
    sync = p.on(Param::gateDelaySync);
    division = clampIndex(p[Param::gateDelayDivision], kLastDivision);
    feedback = dsp::clampf(p[Param::gateDelayFeedback] / 100.0f, 0.0f, kMaxFeedback);
    feedbackR = dsp::clampf(p[Param::gateDelayFeedbackR] / 100.0f, 0.0f, kMaxFeedback);
    wetMix = enabled ? dsp::clampf(p[Param::gateDelayMix] / 100.0f, 0.0f, 1.0f) : 0.0f;
    echoTone = dsp::clampf(p[Param::gateDelayTone] / 100.0f, -1.0f, 1.0f);
    modAmount = dsp::clampf(p[Param::gateDelayMod] / 100.0f, 0.0f, 1.0f);
    widthAmount = dsp::clampf(p[Param::gateDelayWidth] / 100.0f, 0.0f, 1.0f);
    duckAmount = dsp::clampf(p[Param::gateDelayDucking] / 100.0f, 0.0f, 1.0f);
    hpfHz = dsp::clampf(p[Param::gateDelayHPF], kMinHpfHz, kMaxHpfHz);
    lpfHz = dsp::clampf(p[Param::gateDelayLPF], kMinLpfHz, kMaxLpfHz);
    const float tempo = context.tempoBpm;
    tempoBpm = (std::isfinite(tempo) && tempo > kTempoKnownAbove) ? std::max(tempo, kMinTempo) : kDefaultTempo;
    updateDerived();
}

void GateDelayLine::advanceClearing() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        if (clearPos[c] < 0)
            continue;
        auto& r = ring(c);
        const int end = std::min(clearPos[c] + kClearChunk, std::min(ringLength, static_cast<int>(r.size())));
        if (clearPos[c] < end)
            std::fill(r.begin() + clearPos[c], r.begin() + end, 0.0f);
        clearPos[c] = end >= ringLength ? -1 : end;
    }
}

void GateDelayLine::updateDerived() noexcept
{
    const double sr = sampleRateHz;
    advanceClearing();

    targetDelay[0] = targetDelaySamples(0);
    targetDelay[1] = targetDelaySamples(1);

    // One-pole coefficients stay inside (0, 1) at any corner, so these filters are stable at every rate.
    const CharacterSpec& spec = kCharacters[static_cast<size_t>(character)];
    activeSpec = &spec;
    firstTapAtDelay = spec.tapFraction[0] == 1.0f;
    wowPhase = motionSinPhase = -1.0f; // no phase: the kept values are taken anew
    stereoOffsetSamples = static_cast<float>(kStereoWidthSeconds * sampleRateHz);
    maxDelaySamples = static_cast<float>(ringLength - kRingGuard);
    const float toneHz = dsp::clampf(std::pow(2.0f, 1.5f * echoTone) * spec.toneBaseHz, kMinToneHz, kMaxToneHz);
    toneCoef = dsp::onePoleFromFreq(toneHz, sr);
    charHpCoef = dsp::onePoleFromFreq(spec.charHpHz, sr);
    lpfCoef = dsp::onePoleFromFreq(lpfHz, sr);
    hpfCoef = dsp::onePoleFromFreq(hpfHz, sr);

    modDepthSamples = static_cast<float>((0.25f + 0.75f * modAmount) * spec.wowDepthMs * sr / 1000.0);
    modRatePerSample = static_cast<float>(spec.wowRateHz / sr);
    motionRatePerSample = static_cast<float>((0.05f + 0.75f * modAmount) / sr);

    if (channelCount <= 1)
        xfadeCounter[1] = 0;

    if (requestedRouting != routing && xfadeCounter[0] <= 0 && xfadeCounter[1] <= 0)
    {
        previousRouting = routing;
        routing = requestedRouting;
        xfadeCounter = {xfadeLength, xfadeLength};
    }

    lanesReady = channelCount == 2 && firstTapAtDelay && wetMix >= kIdleMix;
#if SORDEL_SSE2
    static constexpr std::array<std::array<LaneStep, numCharacters>, numRoutings> kLaneSteps{
        laneStepsOf<stereo>(), laneStepsOf<pingPong>(), laneStepsOf<dualMono>(), laneStepsOf<motion>()};
    static constexpr std::array<LaneStep, numCharacters> kLaneCrossfades = laneStepsOf<kCrossfading>();
    laneStep = kLaneSteps[static_cast<size_t>(routing)][static_cast<size_t>(character)];
    laneCrossfade = kLaneCrossfades[static_cast<size_t>(character)];
#endif
    smoothersSettled = false;
    refreshLaneStep();

    delayGlideCoef = dsp::onePoleFromTime(kDelayGlideSeconds, sr);
    mixGlideCoef = dsp::onePoleFromTime(kMixGlideSeconds, sr);
    duckAttackCoef = dsp::onePoleFromTime(kDuckAttackSeconds, sr);
    duckReleaseCoef = dsp::onePoleFromTime(kDuckReleaseSeconds, sr);
    prepareLaneConstants();
}

void GateDelayLine::prepareLaneConstants() noexcept
{
    LaneConstants& k = laneConstants;
    const CharacterSpec& spec = *activeSpec;
    const std::pair<float(*)[4], float> splats[] = {
        {&k.mixCoef, mixGlideCoef},
        {&k.wetMix, wetMix},
        {&k.width, widthAmount},
        {&k.delayCoef, delayGlideCoef},
        {&k.modDepth, modDepthSamples},
        {&k.stereoOffset, stereoOffsetSamples},
        {&k.tapScale, spec.tapScale},
        {&k.toneCoef, toneCoef},
        {&k.charHpCoef, charHpCoef},
        {&k.satOutGain, spec.satOutGain},
        {&k.satDrive, spec.satDrive},
        {&k.lpfCoef, lpfCoef},
        {&k.hpfCoef, hpfCoef},
        {&k.duckAttack, duckAttackCoef},
        {&k.duckRelease, duckReleaseCoef},
        {&k.duckAmount, duckAmount},
        {&k.maxDelay, maxDelaySamples},
    };
    for (const auto& [lanes, value] : splats)
        std::fill(std::begin(*lanes), std::end(*lanes), value);
    for (size_t t = 0; t < static_cast<size_t>(kMaxTaps); ++t)
    {
        std::fill(std::begin(k.tapFraction[t]), std::end(k.tapFraction[t]), spec.tapFraction[t]);
        std::fill(std::begin(k.tapWeight[t]), std::end(k.tapWeight[t]), spec.tapWeight[t]);
    }
    const std::pair<float(*)[4], float> fixed[] = {
        {&k.twoPi, dsp::kTwoPi},
        {&k.one, 1.0f},
        {&k.minDelay, kMinDelaySamples},
        {&k.bump, 0.0f},
        {&k.signBit, -0.0f},
        {&k.finiteMax, std::numeric_limits<float>::max()},
        {&k.signalLow, -kSignalLimit},
        {&k.signalHigh, kSignalLimit},
        {&k.feedbackLow, -kMaxFeedback},
        {&k.feedbackHigh, kMaxFeedback},
        {&k.zero, 0.0f},
    };
    for (const auto& [lanes, value] : fixed)
        std::fill(std::begin(*lanes), std::end(*lanes), value);
    k.bump[3] = 1.0f; // the right reads the left's ring from the left's advanced write index
    // The wow's sines: both channels' own phases {left, left, right, right} where the routing gives each its own,
    // else the left's advanced phase twice and the Motion phase (and 0); each pair a sine and its harmonic.
    const float wowArgScale[] = {1.0f, spec.wowHarmonicRatio, 1.0f, spec.wowHarmonicRatio};
    const float wowMix[] = {1.0f - spec.wowHarmonicMix, spec.wowHarmonicMix, 1.0f - spec.wowHarmonicMix,
                            spec.wowHarmonicMix};
    const float phaseStep[] = {modRatePerSample, modRatePerSample, motionRatePerSample, 0.0f};
    std::copy(std::begin(wowArgScale), std::end(wowArgScale), std::begin(k.wowArgScale));
    std::copy(std::begin(wowMix), std::end(wowMix), std::begin(k.wowMix));
    std::copy(std::begin(phaseStep), std::end(phaseStep), std::begin(k.phaseStep));
    k.stereoOffset[0] = -stereoOffsetSamples;
    for (auto& gains : k.feedbackGain)
        std::fill(std::begin(gains), std::end(gains), feedback);
    for (const int r : {pingPong, dualMono})
    {
        float(&gains)[4] = k.feedbackGain[r];
        gains[1] = r == pingPong ? spec.pingPongReturn : feedbackR;
        gains[2] = gains[3] = 0.0f;
    }
}

float GateDelayLine::targetDelaySamples(int channel) const noexcept
{
    const bool ownTime = channel == 1 && routing == dualMono;
    const int div = ownTime ? divisionR : division;
    const float ms = sync ? 60000.0f / tempoBpm * SyncGear::mult[static_cast<size_t>(std::clamp(div, 0, kLastDivision))]
                          : (ownTime ? timeMsR : timeMs);
    const float samples = static_cast<float>(ms * sampleRateHz / 1000.0);
    const float maxDelay = static_cast<float>(std::max(ringLength - kRingGuard, static_cast<int>(kMinDelaySamples)));
    return dsp::clampf(samples, kMinDelaySamples, maxDelay);
}

GateDelayLine::RingPoint GateDelayLine::locate(int r, float d) const noexcept
{
    return locateFrom(writePos[static_cast<size_t>(r)], d);
}

GateDelayLine::RingPoint GateDelayLine::locateFrom(int wp, float d) const noexcept
{
    // The read position writePos - d split into a ring index and a fraction with int and float arithmetic
    // alone: for d >= 1 its floor is writePos - ceil(d) and its fraction ceil(d) - d, which float holds
    // exactly, so reads at it are the cubic reads at that position to the bit.
    const int whole = static_cast<int>(d);
    const int back = static_cast<float>(whole) < d ? whole + 1 : whole;
    int i = wp - back;
    while (i < 0)
        i += ringLength;
    return {i, static_cast<float>(back) - d};
}

bool GateDelayLine::inside(int i) const noexcept { return i >= 1 && i < ringLength - 2; }

float GateDelayLine::readAt(int r, RingPoint p) const noexcept
{
    const float* x = ring(r).data();
    const int i = p.i;
    if (inside(i))
        return dsp::hermite(x[i - 1], x[i], x[i + 1], x[i + 2], p.f);
    const int i1 = dsp::nextIndex(i, ringLength);
    return dsp::hermite(x[i == 0 ? ringLength - 1 : i - 1], x[i], x[i1], x[dsp::nextIndex(i1, ringLength)], p.f);
}

float GateDelayLine::readRing(int r, float d) const noexcept { return readAt(r, locate(r, d)); }

void GateDelayLine::wetReadBoth(int c, float delay, std::array<float, 2>& wet,
                                std::array<float, 2>& firstTap) const noexcept
{
    // Lane 0 reads the channel's own ring, lane 1 the other one, each exactly as wetRead would. Where both
    // rings are read at the same point (the usual case: the rings advance together) the two cubic reads
    // run side by side.
    const CharacterSpec& spec = *activeSpec;
    const int o = 1 - c;
    const float otherBump = o < c ? 1.0f : 0.0f;
#if SORDEL_SSE2
    const float* own = ring(c).data();
    const float* far = ring(o).data();
    const auto oi = static_cast<size_t>(o), ci = static_cast<size_t>(c);
    const bool inStep = writePos[oi] == (o < c ? dsp::nextIndex(writePos[ci], ringLength) : writePos[ci]);
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < spec.tapCount; ++k)
    {
        const float td = spec.tapFraction[static_cast<size_t>(k)] * delay;
        const RingPoint a = locate(c, std::max(kMinDelaySamples, td + 0.0f));
        // With the rings in step, the other ring's point is this one whenever neither delay is raised to
        // the minimum and td + otherBump is exact (its ceiling and fraction then follow td's).
        const bool samePoint = inStep && td >= kMinDelaySamples && (td + otherBump) - otherBump == td;
        const RingPoint b = samePoint ? a : locate(o, std::max(kMinDelaySamples, td + otherBump));
        __m128 t;
        if (samePoint && inside(a.i))
        {
            const int i = a.i;
            const __m128 xm1 = _mm_unpacklo_ps(_mm_load_ss(own + i - 1), _mm_load_ss(far + i - 1));
            const __m128 x0 = _mm_unpacklo_ps(_mm_load_ss(own + i), _mm_load_ss(far + i));
            const __m128 x1 = _mm_unpacklo_ps(_mm_load_ss(own + i + 1), _mm_load_ss(far + i + 1));
            const __m128 x2 = _mm_unpacklo_ps(_mm_load_ss(own + i + 2), _mm_load_ss(far + i + 2));
            t = pitchring::hermiteLanes(xm1, x0, x1, x2, _mm_set1_ps(a.f));
        }
        else
        {
            t = _mm_setr_ps(readAt(c, a), readAt(o, b), 0.0f, 0.0f);
        }
        if (k == 0)
        {
            firstTap[0] = _mm_cvtss_f32(t);
            firstTap[1] = _mm_cvtss_f32(_mm_shuffle_ps(t, t, 1));
        }
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(spec.tapWeight[static_cast<size_t>(k)]), t));
    }
    const __m128 scaled = _mm_mul_ps(_mm_set1_ps(spec.tapScale), sum);
    wet[0] = _mm_cvtss_f32(scaled);
    wet[1] = _mm_cvtss_f32(_mm_shuffle_ps(scaled, scaled, 1));
#else
    static_cast<void>(spec);
    static_cast<void>(otherBump);
    wet[0] = wetRead(c, c, delay, firstTap[0]);
    wet[1] = wetRead(o, c, delay, firstTap[1]);
#endif
}

float GateDelayLine::tap(int r, int channel, float delay) const noexcept
{
    // A ring whose channel already ran in this sample has advanced its write index by one.
    return readRing(r, std::max(kMinDelaySamples, delay + (r < channel ? 1.0f : 0.0f)));
}

float GateDelayLine::wetRead(int r, int channel, float delay, float& firstTap) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    firstTap = tap(r, channel, spec.tapFraction[0] * delay);
    float sum = 0.0f;
    sum += spec.tapWeight[0] * firstTap;
    for (int k = 1; k < spec.tapCount; ++k)
        sum +=
            spec.tapWeight[static_cast<size_t>(k)] * tap(r, channel, spec.tapFraction[static_cast<size_t>(k)] * delay);
    return spec.tapScale * sum;
}

float GateDelayLine::feedbackRead(int r, int channel, float delay, float firstTap) const noexcept
{
    // The first wet tap sits at the full delay in every character; the feedback reads the same point.
    return firstTapAtDelay ? firstTap : tap(r, channel, delay);
}

float GateDelayLine::wowValue(float phase) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    const float angle = dsp::kTwoPi * phase;
    // Through the fast sine (within 1e-7 of the exact sine; the wow is at most a few dozen samples deep).
    const float s = dsp::fastSin(angle);
    if (spec.wowHarmonicMix <= 0.0f)
        return s;
    return wowOf(s, dsp::fastSin(spec.wowHarmonicRatio * angle));
}

float GateDelayLine::wowOf(float s, float harmonic) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    if (spec.wowHarmonicMix <= 0.0f)
        return s;
    return (1.0f - spec.wowHarmonicMix) * s + spec.wowHarmonicMix * harmonic;
}

float GateDelayLine::wowAt(float phase) noexcept
{
    // Routings that share the left's phase read each of its values twice (the right reads it after the
    // left advanced it, the left at the next sample), so the last value is kept.
    if (phase != wowPhase)
    {
        wowPhase = phase;
        wowLast = wowValue(phase);
    }
    return wowLast;
}

float GateDelayLine::motionSin() noexcept
{
    const float phase = phases[kMotionLane];
    if (phase != motionSinPhase)
    {
        motionSinPhase = phase;
        motionSinLast = dsp::fastSin(dsp::kTwoPi * phase);
    }
    return motionSinLast;
}

inline GateDelayLine::RouteValues GateDelayLine::route(int c, int R, float x) noexcept
{
    const bool ownPhase = R == stereo || R == pingPong;
    const float m = wowAt(ownPhase ? phases[static_cast<size_t>(c)] : phases[0]);

    const auto ch = static_cast<size_t>(c);
    float d = currentDelay[ch] + m * modDepthSamples;
    if (R == stereo)
    {
        const float offset = stereoOffsetSamples * widthSmoothed[ch];
        d += c == 0 ? -offset : offset;
    }
    d = dsp::clampf(d, kMinDelaySamples, maxDelaySamples);

    const int other = 1 - c;
    const float w = widthSmoothed[ch];
    float own = 0.0f;
    switch (R)
    {
    case pingPong:
    {
        const float p = 0.75f + 0.25f * w;
        std::array<float, 2> wets{}, firsts{};
        wetReadBoth(c, d, wets, firsts);
        const float wet = p * wets[0] + (1.0f - p) * wets[1];
        const float fbTap = feedbackRead(other, c, d, firsts[1]);
        if (c == 0)
            return {(x + lastInput[1]) * 0.5f, feedback, fbTap, wet};
        return {0.0f, activeSpec->pingPongReturn, fbTap, wet};
    }
    case dualMono:
    {
        const float wet = wetRead(c, c, d, own);
        return {x, c == 0 ? feedback : feedbackR, feedbackRead(c, c, d, own), wet};
    }
    case motion:
    {
        float q = motionSin();
        if (c == 1)
            q = -q;
        const float a = 1.0f - 0.5f * w * (1.0f - q);
        const float b = 0.5f * w * (1.0f + q);
        std::array<float, 2> wets{}, firsts{};
        wetReadBoth(c, d, wets, firsts);
        const float wet = a * wets[0] + b * wets[1];
        return {x, feedback, feedbackRead(c, c, d, firsts[0]), wet};
    }
    case stereo:
    default:
    {
        const float wet = wetRead(c, c, d, own);
        return {x, feedback, feedbackRead(c, c, d, own), wet};
    }
    }
}

inline float GateDelayLine::saturate(float v) const noexcept
{
    const CharacterSpec& spec = *activeSpec;
    switch (spec.saturation)
    {
    case Saturation::tanhCurve:
        return spec.satOutGain * dsp::fastTanh(spec.satDrive * v);
    case Saturation::rational:
        return v / (1.0f + spec.satDrive * std::fabs(v));
    case Saturation::none:
    default:
        return v;
    }
}

inline float GateDelayLine::filterPath(float v, int lane) noexcept
{
    PathLanes& s = paths;
    if (!activeSpec->bypassCharacterFilters)
    {
        dsp::onePole(s.toneLp[lane], v, toneCoef);
        v = s.toneLp[lane];
        dsp::onePole(s.charHp[lane], v, charHpCoef);
        v = saturate(v - s.charHp[lane]);
    }
    dsp::onePole(s.userLp[lane], v, lpfCoef);
    v = s.userLp[lane];
    dsp::onePole(s.userHp[lane], v, hpfCoef);
    return v - s.userHp[lane];
}

void GateDelayLine::goIdle(int c) noexcept
{
    for (float* state : {paths.toneLp, paths.charHp, paths.userLp, paths.userHp})
        state[c] = state[c + kWetLane] = 0.0f;
    duckEnv[c] = mixSmoothed[c] = lastInput[c] = 0.0f;
    idle[c] = true;
    clearPos[c] = 0;
}

float GateDelayLine::processSample(int c, float x, float duckKey) noexcept
{
    if (!enabled && idle[0] && idle[1])
        return x;
    if (ringLength <= 0 || c < 0 || c > 1)
        return x;
    // Mono buffers always run the Stereo routing, so there is nothing to crossfade.
    const int now = channelCount < 2 ? static_cast<int>(stereo) : routing;
    const int before = channelCount < 2 ? static_cast<int>(stereo) : previousRouting;
    const float y = step(c, x, duckKey, now, before);
    smoothersSettled = false;
    refreshLaneStep();
    return y;
}

void GateDelayLine::refreshLaneStep() noexcept
{
    const bool running = lanesReady && !idle[0] && !idle[1];
    if (running && xfadeCounter[0] <= 0 && xfadeCounter[1] <= 0)
        activeLaneStep = laneStep;
    else if (running && xfadeCounter[0] > 0 && xfadeCounter[0] == xfadeCounter[1])
        activeLaneStep = laneCrossfade;
    else
        activeLaneStep = nullptr;
}

void GateDelayLine::processFrame(float (&x)[2], const std::array<float, 2>& duckKeys, int nCh) noexcept
{
    // A lane step is active only while both channels run, so after prepare.
    if (nCh == 2 && activeLaneStep != nullptr)
        activeLaneStep(*this, x, duckKeys);
    else
        processFrameByChannel(x, duckKeys, nCh);
}

#if defined(__GNUC__)
__attribute__((noinline))
#endif
void GateDelayLine::processFrameByChannel(float (&x)[2], const std::array<float, 2>& duckKeys, int nCh) noexcept
{
    if (ringLength <= 0)
        return;
    const int now = channelCount < 2 ? static_cast<int>(stereo) : routing;
    const int before = channelCount < 2 ? static_cast<int>(stereo) : previousRouting;
    for (int c = 0; c < nCh; ++c)
        // The left may have gone idle in this frame, which can leave the whole echo at rest for the right.
        if (enabled || !idle[0] || !idle[1])
            x[c] = step(c, x[c], duckKeys[static_cast<size_t>(c)], now, before);
    smoothersSettled = false;
    refreshLaneStep();
}

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline float
GateDelayLine::step(int c, float x, float duckKey, int now, int before) noexcept
{
    x = clampFinite(x, kSignalLimit);
    lastInput[c] = x; // the left's Ping Pong input reads the right's value of the previous sample

    glide(mixSmoothed[c], wetMix, mixGlideCoef);
    glide(widthSmoothed[c], widthAmount, mixGlideCoef);

    if (wetMix < kIdleMix)
    {
        if (idle[c])
            return x;
        if (mixSmoothed[c] < kIdleFadeFloor)
        {
            goIdle(c);
            return x;
        }
    }
    else if (idle[c])
    {
        if (clearPos[c] >= 0)
            return x;
        idle[c] = false;
        currentDelay[c] = targetDelay[c];
    }

    glide(currentDelay[c], targetDelay[c], delayGlideCoef);

    RouteValues v = route(c, now, x);
    if (xfadeCounter[c] > 0)
    {
        if (before != now)
        {
            const RouteValues old = route(c, before, x);
            const float t = static_cast<float>(xfadeCounter[c]) / static_cast<float>(xfadeLength);
            v.ringInput += (old.ringInput - v.ringInput) * t;
            v.feedbackGain += (old.feedbackGain - v.feedbackGain) * t;
            v.feedbackTap += (old.feedbackTap - v.feedbackTap) * t;
            v.wet += (old.wet - v.wet) * t;
        }
        --xfadeCounter[c];
    }

    const float tapFiltered = filterPath(v.feedbackTap, c);
    const float wetFiltered = filterPath(v.wet, c + kWetLane);

    const float fb = dsp::clampf(clampFinite(v.feedbackGain * tapFiltered, kSignalLimit), -kMaxFeedback, kMaxFeedback);
    auto& buf = ring(c);
    buf[static_cast<size_t>(writePos[c])] = clampFinite(v.ringInput + fb, kSignalLimit);
    if (++writePos[c] >= ringLength)
        writePos[c] = 0;

    advancePhase(phases[static_cast<size_t>(c)], modRatePerSample);
    if (c == 1)
        advancePhase(phases[kMotionLane], motionRatePerSample);

    float level = mixSmoothed[c];
    if (duckAmount > kDuckThreshold)
    {
        const float k = dsp::clampf(std::isfinite(duckKey) ? duckKey : 0.0f, 0.0f, 1.0f);
        glide(duckEnv[c], k, k > duckEnv[c] ? duckAttackCoef : duckReleaseCoef);
        level *= 1.0f - duckEnv[c] * duckAmount;
    }

    return clampFinite(x + wetFiltered * level, kSignalLimit);
}

#if SORDEL_SSE2
namespace
{
inline __m128 selectLanes(__m128 mask, __m128 a, __m128 b) noexcept
{
    return _mm_or_ps(_mm_and_ps(mask, a), _mm_andnot_ps(mask, b));
}

// glide for both channels' values; a lane that stalls takes its one representable step as glide does.
inline void glidePair(std::array<float, 2>& value, __m128 target, __m128 coef) noexcept
{
    const __m128 v = dsp::loadPair(value.data());
    const __m128 next = _mm_add_ps(v, _mm_mul_ps(_mm_sub_ps(target, v), coef));
    dsp::storePair(value.data(), next);
    const int stalled = _mm_movemask_ps(_mm_and_ps(_mm_cmpeq_ps(next, v), _mm_cmpneq_ps(v, target))) & 3;
    if (stalled != 0)
    {
        alignas(16) float t[4];
        _mm_store_ps(t, target);
        for (int c = 0; c < 2; ++c)
            if ((stalled & (1 << c)) != 0)
                value[static_cast<size_t>(c)] = std::nextafter(value[static_cast<size_t>(c)], t[c]);
    }
}

// Whether both channels' values sit on their targets: a glide there leaves them as they are.
inline __m128 landedPair(const std::array<float, 2>& value, __m128 target) noexcept
{
    return _mm_cmpeq_ps(dsp::loadPair(value.data()), target);
}

inline __m128 lanes4(__m128 low, __m128 high) noexcept { return _mm_movelh_ps(low, high); }
inline __m128 highPair(__m128 x) noexcept { return _mm_movehl_ps(x, x); }
} // namespace

template <int stepRouting, int C>
void GateDelayLine::stepBoth(float (&io)[2], const std::array<float, 2>& duckKeys) noexcept
{
    // Lanes 0 and 1 are the left and the right. The right's step in the per-channel order sees the left's
    // write to its ring and the left's advanced wow phase; its reads never reach the slot the left wrote
    // (every read sits at least kMinDelaySamples back), and its phase is the left's advanced one, so both
    // channels can take their reads before either writes.
    constexpr const CharacterSpec& spec = kCharacters[C];
    const LaneConstants& K = laneConstants;
    const auto lanes = [](const float(&v)[4]) { return _mm_load_ps(v); };
    // clampFinite, lane by lane (a NaN or an infinity becomes 0), to [lo, hi]: a clamp to a narrower range after
    // it is this with that range.
    const auto clampFiniteLanes = [&](__m128 v, const float(&lo)[4], const float(&hi)[4])
    {
        const __m128 finite = _mm_cmple_ps(_mm_andnot_ps(lanes(K.signBit), v), lanes(K.finiteMax));
        return _mm_and_ps(finite, _mm_min_ps(lanes(hi), _mm_max_ps(lanes(lo), v)));
    };
    const __m128 one = lanes(K.one);

    const __m128 x = clampFiniteLanes(dsp::loadPair(io), K.signalLow, K.signalHigh);
    [[maybe_unused]] const float previousRight = lastInput[1];
    dsp::storePair(lastInput.data(), x);

    // The glides, until all three have landed (a landed glide is the identity).
    if (!smoothersSettled)
    {
        const __m128 mixCoef = lanes(K.mixCoef);
        const __m128 target = dsp::loadPair(targetDelay.data());
        glidePair(mixSmoothed, lanes(K.wetMix), mixCoef);
        glidePair(widthSmoothed, lanes(K.width), mixCoef);
        glidePair(currentDelay, target, lanes(K.delayCoef));
        const __m128 landed =
            _mm_and_ps(_mm_and_ps(landedPair(mixSmoothed, lanes(K.wetMix)), landedPair(widthSmoothed, lanes(K.width))),
                       landedPair(currentDelay, target));
        smoothersSettled = (_mm_movemask_ps(landed) & 3) == 3;
    }
    const __m128 w = dsp::loadPair(widthSmoothed.data());

    // The phases advance (advancePhase on each lane); the wow reads them before, or the left's after, as step does.
    const __m128 before = _mm_load_ps(phases.data());
    __m128 after = _mm_add_ps(before, lanes(K.phaseStep));
    after = _mm_sub_ps(after, _mm_and_ps(_mm_cmpge_ps(after, one), one));
    _mm_store_ps(phases.data(), after);

    // Taps: lanes 0 and 1 each channel's own ring, lanes 2 and 3 the other ring (read by the left, then by the
    // right), for the routings that mix the two.
    const float* ring0 = ringL.data();
    const float* ring1 = ringR.data();
    const int wp0 = writePos[0], wp1 = writePos[1];
    const int wp0After = dsp::nextIndex(wp0, ringLength);
    // locate for the four reads at once: the right reads the left's ring one sample further back from the
    // left's advanced write index.
    const __m128i from = _mm_setr_epi32(wp0, wp1, wp1, wp0After);

    // What one routing asks of both channels for this frame (route, lane by lane).
    struct RouteLanes
    {
        __m128 ringInput, feedbackGain, feedbackTap, wet;
    };
    const auto route = [&](auto routingConstant)
    {
        constexpr int R = decltype(routingConstant)::value;
        constexpr bool ownPhase = R == stereo || R == pingPong;
        constexpr bool needFar = R == pingPong || R == motion;
        __m128 d = dsp::loadPair(currentDelay.data());
        [[maybe_unused]] float motionSine = 0.0f;
        if constexpr (spec.wowDepthMs != 0.0f || R == motion)
        {
            // wowAt for both channels (and the motion sine), the sines in one register: {left, its harmonic, right,
            // its harmonic} for the routings that give each channel its own phase; else {the left's advanced phase,
            // its harmonic, the motion phase, unused}, the left's wow being the one the right took in the previous
            // frame.
            const __m128 phase = ownPhase ? _mm_shuffle_ps(before, before, _MM_SHUFFLE(1, 1, 0, 0))
                                          : _mm_shuffle_ps(after, before, _MM_SHUFFLE(3, 2, 0, 0));
            const __m128 sines = dsp::fastSinLanes(_mm_mul_ps(_mm_mul_ps(lanes(K.twoPi), phase), lanes(K.wowArgScale)));
            motionSine = _mm_cvtss_f32(_mm_movehl_ps(sines, sines));
            __m128 wow; // wowOf of each pair, in lanes 0 and 2
            if constexpr (spec.wowHarmonicMix > 0.0f)
            {
                const __m128 parts = _mm_mul_ps(sines, lanes(K.wowMix));
                wow = _mm_add_ps(parts, _mm_shuffle_ps(parts, parts, _MM_SHUFFLE(3, 3, 3, 1)));
            }
            else
            {
                wow = sines;
            }
            __m128 m;
            if constexpr (ownPhase)
            {
                m = _mm_shuffle_ps(wow, wow, _MM_SHUFFLE(2, 2, 2, 0));
            }
            else
            {
                const float p0 = _mm_cvtss_f32(before);
                const float m0 = p0 == wowPhase ? wowLast : wowValue(p0);
                wowPhase = _mm_cvtss_f32(after);
                wowLast = _mm_cvtss_f32(wow);
                m = _mm_unpacklo_ps(_mm_set_ss(m0), wow);
            }
            if constexpr (spec.wowDepthMs != 0.0f)
                d = _mm_add_ps(d, _mm_mul_ps(m, lanes(K.modDepth)));
        }
        if constexpr (R == stereo)
            d = _mm_add_ps(d, _mm_mul_ps(lanes(K.stereoOffset), w));
        d = _mm_min_ps(lanes(K.maxDelay), _mm_max_ps(lanes(K.minDelay), d)); // clampLanes

        const __m128 delays = _mm_movelh_ps(d, d);
        // A tap's read position: the delay raised to the minimum and its ceiling (the index is that far back from the
        // write index).
        constexpr int taps = spec.tapCount;
        static_assert(spec.tapFraction[0] == 1.0f, "the first tap sits at the full delay");
        const auto split = [&](int k, __m128& delay)
        {
            const __m128 td = k == 0 ? delays : _mm_mul_ps(lanes(K.tapFraction[k]), delays);
            delay = _mm_max_ps(_mm_add_ps(td, lanes(K.bump)), lanes(K.minDelay));
            const __m128i whole = _mm_cvttps_epi32(delay);
            return _mm_sub_epi32(whole, _mm_castps_si128(_mm_cmplt_ps(_mm_cvtepi32_ps(whole), delay))); // ceil
        };
        __m128 firstDelay, lastDelay;
        const __m128i firstBack = split(0, firstDelay);
        const __m128i lastBack = taps == 1 ? firstBack : split(taps - 1, lastDelay);
        if constexpr (taps == 1)
            lastDelay = firstDelay;
        // The first tap is the furthest back (its fraction is 1, the others' below), the last the nearest, at least
        // kMinDelaySamples behind a write index. A lane whose first index is at least 1, or whose last is below -2
        // (every tap's then wraps once), has each tap's four points inside the ring; only a lane that straddles the
        // ring's start needs its points taken one by one.
        const __m128i straddles = _mm_andnot_si128(_mm_cmplt_epi32(_mm_sub_epi32(from, lastBack), _mm_set1_epi32(-2)),
                                                   _mm_cmplt_epi32(_mm_sub_epi32(from, firstBack), _mm_set1_epi32(1)));
        const auto readTaps = [&](auto pointwise)
        {
            const __m128i length = _mm_set1_epi32(ringLength);
            const auto load4 = [this](const float* r, int i)
            {
                if (inside(i))
                    return _mm_loadu_ps(r + i - 1);
                const int i1 = dsp::nextIndex(i, ringLength);
                return _mm_setr_ps(r[i == 0 ? ringLength - 1 : i - 1], r[i], r[i1], r[dsp::nextIndex(i1, ringLength)]);
            };
            __m128 sum = _mm_setzero_ps(), first = sum;
            for (int k = 0; k < taps; ++k)
            {
                __m128 delay = k == 0 ? firstDelay : lastDelay;
                const __m128i back = k == 0 ? firstBack : (k == taps - 1 ? lastBack : split(k, delay));
                __m128i index = _mm_sub_epi32(from, back);
                index = _mm_add_epi32(index, _mm_and_si128(_mm_cmplt_epi32(index, _mm_setzero_si128()), length));
                alignas(16) int at[4];
                _mm_store_si128(reinterpret_cast<__m128i*>(at), index);
                __m128 a, b, c, e;
                if constexpr (decltype(pointwise)::value)
                {
                    a = load4(ring0, at[0]);
                    b = load4(ring1, at[1]);
                    c = needFar ? load4(ring1, at[2]) : a;
                    e = needFar ? load4(ring0, at[3]) : b;
                }
                else
                {
                    a = _mm_loadu_ps(ring0 + at[0] - 1);
                    b = _mm_loadu_ps(ring1 + at[1] - 1);
                    c = needFar ? _mm_loadu_ps(ring1 + at[2] - 1) : a;
                    e = needFar ? _mm_loadu_ps(ring0 + at[3] - 1) : b;
                }
                _MM_TRANSPOSE4_PS(a, b, c, e); // a: x[i - 1] of the four reads, b: x[i], c: x[i + 1], e: x[i + 2]
                const __m128 t = pitchring::hermiteLanes(a, b, c, e, _mm_sub_ps(_mm_cvtepi32_ps(back), delay));
                if (k == 0)
                    first = t;
                sum = _mm_add_ps(sum, _mm_mul_ps(lanes(K.tapWeight[k]), t));
            }
            return std::make_pair(_mm_mul_ps(lanes(K.tapScale), sum), first);
        };
        const auto [wets, first] = _mm_movemask_ps(_mm_castsi128_ps(straddles)) != 0 ? readTaps(std::true_type{})
                                                                                     : readTaps(std::false_type{});

        // route, for both channels
        __m128 wet = wets, fbTap = first, ringInput = x;
        if constexpr (R == pingPong)
        {
            const __m128 p = _mm_add_ps(_mm_set1_ps(0.75f), _mm_mul_ps(_mm_set1_ps(0.25f), w));
            wet = _mm_add_ps(_mm_mul_ps(p, wets), _mm_mul_ps(_mm_sub_ps(one, p), highPair(wets)));
            fbTap = highPair(first);
            ringInput = _mm_set_ss((_mm_cvtss_f32(x) + previousRight) * 0.5f);
        }
        else if constexpr (R == motion)
        {
            const __m128 q = _mm_xor_ps(_mm_set1_ps(motionSine), _mm_setr_ps(0.0f, -0.0f, 0.0f, 0.0f));
            const __m128 halfW = _mm_mul_ps(_mm_set1_ps(0.5f), w);
            const __m128 a = _mm_sub_ps(one, _mm_mul_ps(halfW, _mm_sub_ps(one, q)));
            const __m128 b = _mm_mul_ps(halfW, _mm_add_ps(one, q));
            wet = _mm_add_ps(_mm_mul_ps(a, wets), _mm_mul_ps(b, highPair(wets)));
        }
        return RouteLanes{ringInput, lanes(K.feedbackGain[R]), fbTap, wet};
    };

    RouteLanes v;
    if constexpr (stepRouting != kCrossfading)
    {
        v = route(std::integral_constant<int, stepRouting>{});
    }
    else
    {
        const auto routeOf = [&](int r)
        {
            switch (r)
            {
            case pingPong:
                return route(std::integral_constant<int, pingPong>{});
            case dualMono:
                return route(std::integral_constant<int, dualMono>{});
            case motion:
                return route(std::integral_constant<int, motion>{});
            case stereo:
            default:
                return route(std::integral_constant<int, stereo>{});
            }
        };
        // The crossfade from the previous routing, the two channels' counters running together.
        v = routeOf(routing);
        if (previousRouting != routing)
        {
            const RouteLanes old = routeOf(previousRouting);
            const __m128 t = _mm_set1_ps(static_cast<float>(xfadeCounter[0]) / static_cast<float>(xfadeLength));
            const auto blend = [t](__m128 now, __m128 was)
            { return _mm_add_ps(now, _mm_mul_ps(_mm_sub_ps(was, now), t)); };
            v = {blend(v.ringInput, old.ringInput), blend(v.feedbackGain, old.feedbackGain),
                 blend(v.feedbackTap, old.feedbackTap), blend(v.wet, old.wet)};
        }
        --xfadeCounter[0];
        --xfadeCounter[1];
        if (xfadeCounter[0] <= 0)
            refreshLaneStep();
    }

    // filterPath for the four paths at once
    __m128 s = lanes4(v.feedbackTap, v.wet);
    const auto onePole = [](float* state, __m128 in, __m128 coef)
    {
        const __m128 st = _mm_load_ps(state);
        const __m128 next = _mm_add_ps(st, _mm_mul_ps(_mm_sub_ps(in, st), coef));
        _mm_store_ps(state, next);
        return next;
    };
    if constexpr (!spec.bypassCharacterFilters)
    {
        s = onePole(paths.toneLp, s, lanes(K.toneCoef));
        s = _mm_sub_ps(s, onePole(paths.charHp, s, lanes(K.charHpCoef)));
        if constexpr (spec.saturation == Saturation::tanhCurve)
            s = _mm_mul_ps(lanes(K.satOutGain), dsp::fastTanhLanes(_mm_mul_ps(lanes(K.satDrive), s)));
        else if constexpr (spec.saturation == Saturation::rational)
            s = _mm_div_ps(s, _mm_add_ps(one, _mm_mul_ps(lanes(K.satDrive), _mm_andnot_ps(lanes(K.signBit), s))));
    }
    s = onePole(paths.userLp, s, lanes(K.lpfCoef));
    s = _mm_sub_ps(s, onePole(paths.userHp, s, lanes(K.hpfCoef)));

    const __m128 fb = clampFiniteLanes(_mm_mul_ps(v.feedbackGain, s), K.feedbackLow, K.feedbackHigh);
    const __m128 written = clampFiniteLanes(_mm_add_ps(v.ringInput, fb), K.signalLow, K.signalHigh);
    ringL[static_cast<size_t>(wp0)] = _mm_cvtss_f32(written);
    ringR[static_cast<size_t>(wp1)] = _mm_cvtss_f32(_mm_shuffle_ps(written, written, 1));
    writePos[0] = wp0After;
    writePos[1] = dsp::nextIndex(wp1, ringLength);

    __m128 level = dsp::loadPair(mixSmoothed.data());
    if (duckAmount > kDuckThreshold)
    {
        const __m128 key = clampFiniteLanes(dsp::loadPair(duckKeys.data()), K.zero, K.one);
        const __m128 env = dsp::loadPair(duckEnv.data());
        glidePair(duckEnv, key, selectLanes(_mm_cmpgt_ps(key, env), lanes(K.duckAttack), lanes(K.duckRelease)));
        level = _mm_mul_ps(level, _mm_sub_ps(one, _mm_mul_ps(dsp::loadPair(duckEnv.data()), lanes(K.duckAmount))));
    }
    dsp::storePair(io, clampFiniteLanes(_mm_add_ps(x, _mm_mul_ps(highPair(s), level)), K.signalLow, K.signalHigh));
}
#endif
