#include "processor/dsp/GateDelayLine.h"

#include "processor/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

// Tone base, character high-pass, wow depth and rate, taps, saturation, Ping Pong return, wow shape.
const std::array<GateDelayLine::CharacterSpec, GateDelayLine::numCharacters> GateDelayLine::kCharacters{{
    {5200.0f,
     130.0f,
     0.35f,
     0.5f,
     4,
     0.5f,
     {1.0f, 0.75f, 0.5f, 0.25f},
     {1.0f, 0.7f, 0.5f, 0.35f},
     Saturation::tanhCurve,
     0.93f,
     1.1f,
     0.9775171f,
     0.15f,
     3.1f,
     false},
    {3000.0f,
     110.0f,
     1.6f,
     0.9f,
     3,
     0.62f,
     {1.0f, 0.75f, 0.5f, 0.0f},
     {1.0f, 0.55f, 0.35f, 0.0f},
     Saturation::tanhCurve,
     0.8f,
     1.5f,
     0.8333333f,
     0.3f,
     6.7f,
     false},
    {13000.0f,
     30.0f,
     0.6f,
     0.4f,
     1,
     1.0f,
     {1.0f, 0.0f, 0.0f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     Saturation::rational,
     1.0f,
     0.15f,
     1.0f,
     0.0f,
     1.0f,
     false},
    {20000.0f,
     20.0f,
     0.0f,
     0.0f,
     1,
     1.0f,
     {1.0f, 0.0f, 0.0f, 0.0f},
     {1.0f, 0.0f, 0.0f, 0.0f},
     Saturation::none,
     1.0f,
     0.0f,
     1.0f,
     0.0f,
     1.0f,
     true},
}};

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
    motionPhase = 0.0f;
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
        fbToneLp[c] = fbCharHp[c] = 0.0f;
        wetToneLp[c] = wetCharHp[c] = wetUserLp[c] = wetUserHp[c] = 0.0f;
        fbUserLp[c] = fbUserHp[c] = 0.0f;
        duckEnv[c] = mixSmoothed[c] = widthSmoothed[c] = lastInput[c] = 0.0f;
        idle[c] = true;
        clearPos[c] = -1;
        xfadeCounter[c] = 0;
    }
    modPhase = {0.0f, 0.25f};
    previousRouting = routing;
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

    delayGlideCoef = dsp::onePoleFromTime(kDelayGlideSeconds, sr);
    mixGlideCoef = dsp::onePoleFromTime(kMixGlideSeconds, sr);
    duckAttackCoef = dsp::onePoleFromTime(kDuckAttackSeconds, sr);
    duckReleaseCoef = dsp::onePoleFromTime(kDuckReleaseSeconds, sr);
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

float GateDelayLine::tap(int r, int channel, float delay) const noexcept
{
    // A ring whose channel already ran in this sample has advanced its write index by one.
    const float d = std::max(kMinDelaySamples, delay + (r < channel ? 1.0f : 0.0f));
    const auto& buf = ring(r);
    return dsp::readHermite(buf, static_cast<double>(writePos[r]) - static_cast<double>(d));
}

float GateDelayLine::wetRead(int r, int channel, float delay) const noexcept
{
    const CharacterSpec& spec = kCharacters[static_cast<size_t>(character)];
    float sum = 0.0f;
    for (int k = 0; k < spec.tapCount; ++k)
        sum +=
            spec.tapWeight[static_cast<size_t>(k)] * tap(r, channel, spec.tapFraction[static_cast<size_t>(k)] * delay);
    return spec.tapScale * sum;
}

float GateDelayLine::wowValue(float phase) const noexcept
{
    const CharacterSpec& spec = kCharacters[static_cast<size_t>(character)];
    const float angle = dsp::kTwoPi * phase;
    const float s = std::sin(angle);
    if (spec.wowHarmonicMix <= 0.0f)
        return s;
    return (1.0f - spec.wowHarmonicMix) * s + spec.wowHarmonicMix * std::sin(spec.wowHarmonicRatio * angle);
}

GateDelayLine::RouteValues GateDelayLine::route(int c, int R, float x) const noexcept
{
    const CharacterSpec& spec = kCharacters[static_cast<size_t>(character)];
    const bool ownPhase = R == stereo || R == pingPong;
    const float m = wowValue(ownPhase ? modPhase[c] : modPhase[0]);

    float d = currentDelay[c] + m * modDepthSamples;
    if (R == stereo)
    {
        const float offset = static_cast<float>(kStereoWidthSeconds * sampleRateHz) * widthSmoothed[c];
        d += c == 0 ? -offset : offset;
    }
    d = dsp::clampf(d, kMinDelaySamples, static_cast<float>(ringLength - kRingGuard));

    const int other = 1 - c;
    const float w = widthSmoothed[c];
    switch (R)
    {
    case pingPong:
    {
        const float p = 0.75f + 0.25f * w;
        const float wet = p * wetRead(c, c, d) + (1.0f - p) * wetRead(other, c, d);
        if (c == 0)
            return {(x + lastInput[1]) * 0.5f, feedback, tap(1, c, d), wet};
        return {0.0f, spec.pingPongReturn, tap(0, c, d), wet};
    }
    case dualMono:
        return {x, c == 0 ? feedback : feedbackR, tap(c, c, d), wetRead(c, c, d)};
    case motion:
    {
        float q = std::sin(dsp::kTwoPi * motionPhase);
        if (c == 1)
            q = -q;
        const float a = 1.0f - 0.5f * w * (1.0f - q);
        const float b = 0.5f * w * (1.0f + q);
        return {x, feedback, tap(c, c, d), a * wetRead(c, c, d) + b * wetRead(other, c, d)};
    }
    case stereo:
    default:
        return {x, feedback, tap(c, c, d), wetRead(c, c, d)};
    }
}

float GateDelayLine::saturate(float v) const noexcept
{
    const CharacterSpec& spec = kCharacters[static_cast<size_t>(character)];
    switch (spec.saturation)
    {
    case Saturation::tanhCurve:
        return spec.satOutGain * std::tanh(spec.satDrive * v);
    case Saturation::rational:
        return v / (1.0f + spec.satDrive * std::fabs(v));
    case Saturation::none:
    default:
        return v;
    }
}

float GateDelayLine::filterPath(float v, PathState s) const noexcept
{
    if (!kCharacters[static_cast<size_t>(character)].bypassCharacterFilters)
    {
        dsp::onePole(s.toneLp, v, toneCoef);
        v = s.toneLp;
        dsp::onePole(s.charHp, v, charHpCoef);
        v = saturate(v - s.charHp);
    }
    dsp::onePole(s.userLp, v, lpfCoef);
    v = s.userLp;
    dsp::onePole(s.userHp, v, hpfCoef);
    return v - s.userHp;
}

void GateDelayLine::goIdle(int c) noexcept
{
    fbToneLp[c] = fbCharHp[c] = fbUserLp[c] = fbUserHp[c] = 0.0f;
    wetToneLp[c] = wetCharHp[c] = wetUserLp[c] = wetUserHp[c] = 0.0f;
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

    // Mono buffers always run the Stereo routing, so there is nothing to crossfade.
    const int now = channelCount < 2 ? static_cast<int>(stereo) : routing;
    const int before = channelCount < 2 ? static_cast<int>(stereo) : previousRouting;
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

    const float tapFiltered = filterPath(v.feedbackTap, {fbToneLp[c], fbCharHp[c], fbUserLp[c], fbUserHp[c]});
    const float wetFiltered = filterPath(v.wet, {wetToneLp[c], wetCharHp[c], wetUserLp[c], wetUserHp[c]});

    const float fb = dsp::clampf(clampFinite(v.feedbackGain * tapFiltered, kSignalLimit), -kMaxFeedback, kMaxFeedback);
    auto& buf = ring(c);
    buf[static_cast<size_t>(writePos[c])] = clampFinite(v.ringInput + fb, kSignalLimit);
    if (++writePos[c] >= ringLength)
        writePos[c] = 0;

    advancePhase(modPhase[c], modRatePerSample);
    if (c == 1)
        advancePhase(motionPhase, motionRatePerSample);

    float level = mixSmoothed[c];
    if (duckAmount > kDuckThreshold)
    {
        const float k = dsp::clampf(std::isfinite(duckKey) ? duckKey : 0.0f, 0.0f, 1.0f);
        glide(duckEnv[c], k, k > duckEnv[c] ? duckAttackCoef : duckReleaseCoef);
        level *= 1.0f - duckEnv[c] * duckAmount;
    }

    return clampFinite(x + wetFiltered * level, kSignalLimit);
}
