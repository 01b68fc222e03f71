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
    dsp::Lanes2 sum = dsp::Lanes2::zero();
    for (int k = 0; k < spec.tapCount; ++k)
    {
        const float td = spec.tapFraction[static_cast<size_t>(k)] * delay;
        const RingPoint a = locate(c, std::max(kMinDelaySamples, td + 0.0f));
        // With the rings in step, the other ring's point is this one whenever neither delay is raised to
        // the minimum and td + otherBump is exact (its ceiling and fraction then follow td's).
        const bool samePoint = inStep && td >= kMinDelaySamples && (td + otherBump) - otherBump == td;
        const RingPoint b = samePoint ? a : locate(o, std::max(kMinDelaySamples, td + otherBump));
        dsp::Lanes2 t;
        if (samePoint && inside(a.i))
        {
            const int i = a.i;
            const auto both = [own, far, i](int offset) { return dsp::Lanes2::of(own[i + offset], far[i + offset]); };
            t = pitchring::hermite(both(-1), both(0), both(1), both(2), dsp::Lanes2::both(a.f));
        }
        else
        {
            t = dsp::Lanes2::of(readAt(c, a), readAt(o, b));
        }
        if (k == 0)
        {
            firstTap[0] = t.lane0();
            firstTap[1] = t.lane1();
        }
        sum = sum + dsp::Lanes2::both(spec.tapWeight[static_cast<size_t>(k)]) * t;
    }
    const dsp::Lanes2 scaled = dsp::Lanes2::both(spec.tapScale) * sum;
    wet[0] = scaled.lane0();
    wet[1] = scaled.lane1();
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
using dsp::Ints4;
using dsp::Lanes2;
using dsp::Lanes4;
using dsp::shuffle;

// glide for both channels' values; a lane that stalls takes its one representable step as glide does.
inline void glidePair(std::array<float, 2>& value, Lanes2 target, Lanes2 coef) noexcept
{
    const Lanes2 v = Lanes2::load(value.data());
    const Lanes2 next = v + (target - v) * coef;
    next.store(value.data());
    const int stalled = ((next == v) & (v != target)).bits();
    if (stalled != 0)
    {
        const float t[2] = {target.lane0(), target.lane1()};
        for (int c = 0; c < 2; ++c)
            if ((stalled & (1 << c)) != 0)
                value[static_cast<size_t>(c)] = std::nextafter(value[static_cast<size_t>(c)], t[c]);
    }
}

// Whether both channels' values sit on their targets: a glide there leaves them as they are.
inline Lanes2::Mask landedPair(const std::array<float, 2>& value, Lanes2 target) noexcept
{
    return Lanes2::load(value.data()) == target;
}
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
    const auto pairOf = [](const float(&c)[4]) { return Lanes2::loadAligned(c); };
    const auto quadOf = [](const float(&c)[4]) { return Lanes4::loadAligned(c); };
    // clampFinite, lane by lane (a NaN or an infinity becomes 0), to [lo, hi]: a clamp to a narrower range after
    // it is this with that range.
    const auto clampFiniteLanes = [&](Lanes2 v, const float(&lo)[4], const float(&hi)[4])
    { return selectOrZero(v.abs() <= pairOf(K.finiteMax), min(max(v, pairOf(lo)), pairOf(hi))); };
    const Lanes2 one = pairOf(K.one);

    const Lanes2 x = clampFiniteLanes(Lanes2::load(io), K.signalLow, K.signalHigh);
    [[maybe_unused]] const float previousRight = lastInput[1];
    x.store(lastInput.data());

    // The glides, until all three have landed (a landed glide is the identity).
    if (!smoothersSettled)
    {
        const Lanes2 mixCoef = pairOf(K.mixCoef);
        const Lanes2 target = Lanes2::load(targetDelay.data());
        glidePair(mixSmoothed, pairOf(K.wetMix), mixCoef);
        glidePair(widthSmoothed, pairOf(K.width), mixCoef);
        glidePair(currentDelay, target, pairOf(K.delayCoef));
        smoothersSettled = (landedPair(mixSmoothed, pairOf(K.wetMix)) & landedPair(widthSmoothed, pairOf(K.width)) &
                            landedPair(currentDelay, target))
                               .all();
    }
    const Lanes2 w = Lanes2::load(widthSmoothed.data());

    // The phases advance (advancePhase on each lane); the wow reads them before, or the left's after, as step does.
    const Lanes4 before = Lanes4::loadAligned(phases.data());
    Lanes4 after = before + quadOf(K.phaseStep);
    after = after - selectOrZero(after >= quadOf(K.one), quadOf(K.one));
    after.storeAligned(phases.data());

    // Taps: lanes 0 and 1 each channel's own ring, lanes 2 and 3 the other ring (read by the left, then by the
    // right), for the routings that mix the two.
    const float* ring0 = ringL.data();
    const float* ring1 = ringR.data();
    const int wp0 = writePos[0], wp1 = writePos[1];
    const int wp0After = dsp::nextIndex(wp0, ringLength);
    // locate for the four reads at once: the right reads the left's ring one sample further back from the
    // left's advanced write index.
    const Ints4 from = Ints4::of(wp0, wp1, wp1, wp0After);

    // What one routing asks of both channels for this frame (route, lane by lane).
    struct RouteLanes
    {
        Lanes2 ringInput, feedbackGain, feedbackTap, wet;
    };
    const auto route = [&](auto routingConstant)
    {
        constexpr int R = decltype(routingConstant)::value;
        constexpr bool ownPhase = R == stereo || R == pingPong;
        constexpr bool needFar = R == pingPong || R == motion;
        Lanes2 d = Lanes2::load(currentDelay.data());
        [[maybe_unused]] float motionSine = 0.0f;
        if constexpr (spec.wowDepthMs != 0.0f || R == motion)
        {
            // wowAt for both channels (and the motion sine), the sines in one register: {left, its harmonic, right,
            // its harmonic} for the routings that give each channel its own phase; else {the left's advanced phase,
            // its harmonic, the motion phase, unused}, the left's wow being the one the right took in the previous
            // frame.
            const Lanes4 phase = ownPhase ? shuffle<0, 0, 1, 1>(before, before) : shuffle<0, 0, 2, 3>(after, before);
            const Lanes4 sines = dsp::fastSin(quadOf(K.twoPi) * phase * quadOf(K.wowArgScale));
            motionSine = sines.high().lane0();
            Lanes4 wow; // wowOf of each pair, in lanes 0 and 2
            if constexpr (spec.wowHarmonicMix > 0.0f)
            {
                const Lanes4 parts = sines * quadOf(K.wowMix);
                wow = parts + shuffle<1, 3, 3, 3>(parts, parts);
            }
            else
            {
                wow = sines;
            }
            Lanes2 m;
            if constexpr (ownPhase)
            {
                m = shuffle<0, 2, 2, 2>(wow, wow).low();
            }
            else
            {
                const float p0 = before.lane0();
                const float m0 = p0 == wowPhase ? wowLast : wowValue(p0);
                wowPhase = after.lane0();
                wowLast = wow.lane0();
                m = Lanes2::of(m0, wow.low());
            }
            if constexpr (spec.wowDepthMs != 0.0f)
                d = d + m * pairOf(K.modDepth);
        }
        if constexpr (R == stereo)
            d = d + pairOf(K.stereoOffset) * w;
        d = min(max(d, pairOf(K.minDelay)), pairOf(K.maxDelay)); // clampLanes

        const Lanes4 delays = Lanes4::halves(d, d);
        // A tap's read position: the delay raised to the minimum and its ceiling (the index is that far back from the
        // write index).
        constexpr int taps = spec.tapCount;
        static_assert(spec.tapFraction[0] == 1.0f, "the first tap sits at the full delay");
        const auto split = [&](int k, Lanes4& delay)
        {
            const Lanes4 td = k == 0 ? delays : quadOf(K.tapFraction[k]) * delays;
            delay = max(quadOf(K.minDelay), td + quadOf(K.bump));
            return delay.ceilToInt();
        };
        Lanes4 firstDelay, lastDelay;
        const Ints4 firstBack = split(0, firstDelay);
        const Ints4 lastBack = taps == 1 ? firstBack : split(taps - 1, lastDelay);
        if constexpr (taps == 1)
            lastDelay = firstDelay;
        // The first tap is the furthest back (its fraction is 1, the others' below), the last the nearest, at least
        // kMinDelaySamples behind a write index. A lane whose first index is at least 1, or whose last is below -2
        // (every tap's then wraps once), has each tap's four points inside the ring; only a lane that straddles the
        // ring's start needs its points taken one by one.
        const Ints4::Mask straddles = butNot(from - firstBack < Ints4::both(1), from - lastBack < Ints4::both(-2));
        const auto readTaps = [&](auto pointwise)
        {
            const Ints4 length = Ints4::both(ringLength);
            const auto load4 = [this](const float* r, int i)
            {
                if (inside(i))
                    return Lanes4::loadUnaligned(r + i - 1);
                const int i1 = dsp::nextIndex(i, ringLength);
                return Lanes4::of(r[i == 0 ? ringLength - 1 : i - 1], r[i], r[i1], r[dsp::nextIndex(i1, ringLength)]);
            };
            Lanes4 sum = Lanes4::zero(), first = sum;
            for (int k = 0; k < taps; ++k)
            {
                Lanes4 delay = k == 0 ? firstDelay : lastDelay;
                const Ints4 back = k == 0 ? firstBack : (k == taps - 1 ? lastBack : split(k, delay));
                Ints4 index = from - back;
                index = index + selectOrZero(index < Ints4::zero(), length);
                alignas(16) int at[4];
                index.store(at);
                Lanes4 a, b, c, e;
                if constexpr (decltype(pointwise)::value)
                {
                    a = load4(ring0, at[0]);
                    b = load4(ring1, at[1]);
                    c = needFar ? load4(ring1, at[2]) : a;
                    e = needFar ? load4(ring0, at[3]) : b;
                }
                else
                {
                    a = Lanes4::loadUnaligned(ring0 + at[0] - 1);
                    b = Lanes4::loadUnaligned(ring1 + at[1] - 1);
                    c = needFar ? Lanes4::loadUnaligned(ring1 + at[2] - 1) : a;
                    e = needFar ? Lanes4::loadUnaligned(ring0 + at[3] - 1) : b;
                }
                transpose(a, b, c, e); // a: x[i - 1] of the four reads, b: x[i], c: x[i + 1], e: x[i + 2]
                const Lanes4 t = pitchring::hermite(a, b, c, e, Lanes4::fromInts(back) - delay);
                if (k == 0)
                    first = t;
                sum = sum + quadOf(K.tapWeight[k]) * t;
            }
            return std::make_pair(quadOf(K.tapScale) * sum, first);
        };
        const auto [wets, first] = straddles.any() ? readTaps(std::true_type{}) : readTaps(std::false_type{});

        // route, for both channels
        Lanes2 wet = wets.low(), fbTap = first.low(), ringInput = x;
        if constexpr (R == pingPong)
        {
            const Lanes2 p = Lanes2::both(0.75f) + Lanes2::both(0.25f) * w;
            wet = p * wets.low() + (one - p) * wets.high();
            fbTap = first.high();
            ringInput = Lanes2::of((x.lane0() + previousRight) * 0.5f, 0.0f);
        }
        else if constexpr (R == motion)
        {
            const Lanes2 q = Lanes2::both(motionSine).negatedLane1();
            const Lanes2 halfW = Lanes2::both(0.5f) * w;
            const Lanes2 a = one - halfW * (one - q);
            const Lanes2 b = halfW * (one + q);
            wet = a * wets.low() + b * wets.high();
        }
        return RouteLanes{ringInput, pairOf(K.feedbackGain[R]), fbTap, wet};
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
            const Lanes2 t = Lanes2::both(static_cast<float>(xfadeCounter[0]) / static_cast<float>(xfadeLength));
            const auto blend = [t](Lanes2 now, Lanes2 was) { return now + (was - now) * t; };
            v = {blend(v.ringInput, old.ringInput), blend(v.feedbackGain, old.feedbackGain),
                 blend(v.feedbackTap, old.feedbackTap), blend(v.wet, old.wet)};
        }
        --xfadeCounter[0];
        --xfadeCounter[1];
        if (xfadeCounter[0] <= 0)
            refreshLaneStep();
    }

    // filterPath for the four paths at once
    Lanes4 s = Lanes4::halves(v.feedbackTap, v.wet);
    const auto onePole = [](float* state, Lanes4 in, Lanes4 coef)
    {
        const Lanes4 st = Lanes4::loadAligned(state);
        const Lanes4 next = st + (in - st) * coef;
        next.storeAligned(state);
        return next;
    };
    if constexpr (!spec.bypassCharacterFilters)
    {
        s = onePole(paths.toneLp, s, quadOf(K.toneCoef));
        s = s - onePole(paths.charHp, s, quadOf(K.charHpCoef));
        if constexpr (spec.saturation == Saturation::tanhCurve)
            s = quadOf(K.satOutGain) * dsp::fastTanh(quadOf(K.satDrive) * s);
        else if constexpr (spec.saturation == Saturation::rational)
            s = s / (quadOf(K.one) + quadOf(K.satDrive) * s.abs());
    }
    s = onePole(paths.userLp, s, quadOf(K.lpfCoef));
    s = s - onePole(paths.userHp, s, quadOf(K.hpfCoef));

    const Lanes2 fb = clampFiniteLanes(v.feedbackGain * s.low(), K.feedbackLow, K.feedbackHigh);
    const Lanes2 written = clampFiniteLanes(v.ringInput + fb, K.signalLow, K.signalHigh);
    ringL[static_cast<size_t>(wp0)] = written.lane0();
    ringR[static_cast<size_t>(wp1)] = written.lane1();
    writePos[0] = wp0After;
    writePos[1] = dsp::nextIndex(wp1, ringLength);

    Lanes2 level = Lanes2::load(mixSmoothed.data());
    if (duckAmount > kDuckThreshold)
    {
        const Lanes2 key = clampFiniteLanes(Lanes2::load(duckKeys.data()), K.zero, K.one);
        const Lanes2 env = Lanes2::load(duckEnv.data());
        glidePair(duckEnv, key, select(key > env, pairOf(K.duckAttack), pairOf(K.duckRelease)));
        level = level * (one - Lanes2::load(duckEnv.data()) * pairOf(K.duckAmount));
    }
    clampFiniteLanes(x + s.high() * level, K.signalLow, K.signalHigh).store(io);
}
#endif
