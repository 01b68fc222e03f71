/*
 * Delays each channel through a ring buffer whose read offset wanders. Once per interval a random
 * target, scaled by depth, is drawn, and the offset glides to it in a straight line. A transient
 * detector and a smoothed side-chain factor then scale the offset before readTaps gives a dry and
 * a wet tap, which are mixed by a smoothed blend. prepare must run before any processing, since it
 * sizes the rings and coefficients; setup then sets each block's targets. processFrame repeats
 * processSample's steps for two channels, with the envelopes and smoothers stepped side by side.
 */
#include "processor/dsp/JitterEngine.h"

#include "processor/dsp/DspHelpers.h"
#include "processor/dsp/Lanes.h"

#include <algorithm>
#include <cmath>

void JitterEngine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    // The base delay is rounded to whole samples, and restTapIsDry holds only when it lies within
    // 1 sample and maxDelay.
    baseDelay = std::roundf(static_cast<float>(kBaseDelaySeconds * sampleRateHz));
    baseDelaySamples = static_cast<int>(baseDelay);
    maxDelay = static_cast<float>(kMaxDelaySeconds * sampleRateHz);
    restTapIsDry = baseDelay >= 1.0f && baseDelay <= maxDelay;
    // The rings are resized only here; reset zeroes them but keeps their length.
    ringLength = static_cast<int>(kMaxDelaySeconds * sampleRateHz) + kRingPadding;
    for (auto& r : ring)
        r.assign(static_cast<std::size_t>(ringLength), 0.0f);

    blendCoef = dsp::onePoleFromTime(kBlendTime, sampleRateHz);
    fastCoef = dsp::onePoleFromTime(kFastEnvTime, sampleRateHz);
    slowCoef = dsp::onePoleFromTime(kSlowEnvTime, sampleRateHz);
    sideChainCoef = dsp::onePoleFromTime(kSideChainTime, sampleRateHz);

    // The seeds are restored here, so the random sequence restarts at prepare; reset leaves the
    // current seeds running.
    seed = kSeeds;
    computeInterval();
    clearState();
}

void JitterEngine::reset() noexcept
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    computeInterval();
    clearState();
}

void JitterEngine::clearState() noexcept
{
    writePos = {};
    offset = {};
    offsetTarget = {};
    offsetStep = {};
    fastEnv = {};
    slowEnv = {};
    countdown = kFirstCountdown;
    // The smoothers start at their current targets, so nothing glides right after a reset.
    wetSmoothed = {blend, blend};
    sideChainSmoothed = {sideChainTarget, sideChainTarget};
}

void JitterEngine::computeInterval() noexcept
{
    const float rn = dsp::clampf(rateParam / 100.0f, 0.0f, 1.0f);
    const float rateScale = static_cast<float>(sampleRateHz / kIntervalReferenceRate);
    // Rate 0 gives the slowest interval, and higher rates shorten it. It is scaled by the sample
    // rate over the reference rate, so at twice the reference rate the interval in samples doubles
    // and its length in time stays the same.
    interval = std::max(kShortestInterval, static_cast<int>(rateScale * (kSlowestInterval - kIntervalSpan * rn)));
}

void JitterEngine::setup(const ParamValues& params, float gateOpenness0, float gateOpenness1) noexcept
{
    const float j = dsp::clampf(params[Param::jitter] / 100.0f, 0.0f, 1.0f);
    // Depth grows with the square of the jitter amount: 50% gives a quarter of the maximum depth
    // in samples.
    depth = static_cast<float>(sampleRateHz * kMaxDepthSeconds) * (j * j);
    active = depth > kActiveDepth;

    rateParam = params[Param::jitterRate];
    computeInterval();

    transientAmount = dsp::clampf(params[Param::jitterTrans] / 100.0f, 0.0f, 1.0f);
    transientGain = kTransientBoost * transientAmount;
    blend = dsp::clampf(params[Param::jitterBlend] / 100.0f, 0.0f, 1.0f);
    // With the gate side-chain on, the more open of the two gates drives both channels; with it
    // off, the factor is 1.
    sideChainTarget =
        params.on(Param::gateJitterSC) ? dsp::clampf(std::max(gateOpenness0, gateOpenness1), 0.0f, 1.0f) : 1.0f;
}

void JitterEngine::advanceOffset(std::size_t ch) noexcept
{
    if (active)
    {
        // The offset glides linearly to a new random target once per interval.
        if (countdown[ch]-- <= 1)
        {
            countdown[ch] = interval;
            offsetTarget[ch] = dsp::nextRandom(seed[ch]) * depth;
            offsetStep[ch] = (offsetTarget[ch] - offset[ch]) / static_cast<float>(interval);
        }
        offset[ch] += offsetStep[ch];
    }
    else
    {
        // When inactive, the offset decays exponentially toward 0 rather than jumping back.
        offset[ch] += (0.0f - offset[ch]) * kIdleDecay;
    }
}

float JitterEngine::processSample(int channel, float x) noexcept
{
    const auto ch = static_cast<std::size_t>(channel);
    // An unprepared engine, whose ring is empty, passes the sample through unchanged.
    if (ring[ch].empty())
        return x;
    float* r = ring[ch].data();

    const int old = writePos[ch];
    // The sample is written before the taps are read, and old, its slot, is the reference position
    // given to readTaps.
    r[old] = x;
    writePos[ch] = dsp::nextIndex(old, ringLength);

    // Transient detector: a fast follower running ahead of a slow one.
    const float a = std::fabs(x);
    fastEnv[ch] += (a - fastEnv[ch]) * fastCoef;
    slowEnv[ch] += (a - slowEnv[ch]) * slowCoef;
    // Only onsets, where the fast follower is above the slow one, give a positive t, and t is
    // clamped to the range 0 to 1.
    const float t = dsp::clampf(kTransientSensitivity * (fastEnv[ch] - slowEnv[ch]), 0.0f, 1.0f);

    advanceOffset(ch);

    sideChainSmoothed[ch] += (sideChainTarget - sideChainSmoothed[ch]) * sideChainCoef;
    const float mod = (1.0f + transientGain * t) * offset[ch] * sideChainSmoothed[ch];
    wetSmoothed[ch] += (blend - wetSmoothed[ch]) * blendCoef;

    float dry, wet;
    readTaps(ch, old, mod, dry, wet);
    return dry * (1.0f - wetSmoothed[ch]) + wet * wetSmoothed[ch];
}

void JitterEngine::processFrame(float (&x)[2]) noexcept
{
    using dsp::Lanes2;
    // If either ring is empty, the scalar path handles each channel alone.
    if (ring[0].empty() || ring[1].empty())
    {
        x[0] = processSample(0, x[0]);
        x[1] = processSample(1, x[1]);
        return;
    }
    const int old[2] = {writePos[0], writePos[1]};
    for (std::size_t c = 0; c < 2; ++c)
    {
        ring[c][static_cast<std::size_t>(old[c])] = x[c];
        writePos[c] = dsp::nextIndex(old[c], ringLength);
    }

    const Lanes2 a = Lanes2::load(x).abs();
    Lanes2 fast = Lanes2::load(fastEnv.data()), slow = Lanes2::load(slowEnv.data());
    fast = fast + (a - fast) * Lanes2::both(fastCoef);
    slow = slow + (a - slow) * Lanes2::both(slowCoef);
    fast.store(fastEnv.data());
    slow.store(slowEnv.data());
    const Lanes2 t = (Lanes2::both(kTransientSensitivity) * (fast - slow)).clamp(0.0f, 1.0f);

    // The offsets advance one channel at a time, because each draws from its own seed and keeps
    // its own countdown.
    advanceOffset(0);
    advanceOffset(1);

    Lanes2 side = Lanes2::load(sideChainSmoothed.data());
    side = side + (Lanes2::both(sideChainTarget) - side) * Lanes2::both(sideChainCoef);
    side.store(sideChainSmoothed.data());
    const Lanes2 mod = (Lanes2::both(1.0f) + Lanes2::both(transientGain) * t) * Lanes2::load(offset.data()) * side;
    Lanes2 w = Lanes2::load(wetSmoothed.data());
    w = w + (Lanes2::both(blend) - w) * Lanes2::both(blendCoef);
    w.store(wetSmoothed.data());

    float dry[2], wet[2];
    readTaps(0, old[0], mod.lane0(), dry[0], wet[0]);
    readTaps(1, old[1], mod.lane1(), dry[1], wet[1]);
    (Lanes2::load(dry) * (Lanes2::both(1.0f) - w) + Lanes2::load(wet) * w).store(x);
}
