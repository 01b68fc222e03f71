#include "processor/dsp/JitterEngine.h"

#include "processor/dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

void JitterEngine::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    baseDelay = std::roundf(static_cast<float>(kBaseDelaySeconds * sampleRateHz));
    maxDelay = static_cast<float>(kMaxDelaySeconds * sampleRateHz);
    ringLength = static_cast<int>(kMaxDelaySeconds * sampleRateHz) + kRingPadding;
    for (auto& r : ring)
        r.assign(static_cast<std::size_t>(ringLength), 0.0f);

    blendCoef = dsp::onePoleFromTime(kBlendTime, sampleRateHz);
    fastCoef = dsp::onePoleFromTime(kFastEnvTime, sampleRateHz);
    slowCoef = dsp::onePoleFromTime(kSlowEnvTime, sampleRateHz);
    sideChainCoef = dsp::onePoleFromTime(kSideChainTime, sampleRateHz);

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
    wetSmoothed = {blend, blend};
    sideChainSmoothed = {sideChainTarget, sideChainTarget};
}

void JitterEngine::computeInterval() noexcept
{
    const float rn = dsp::clampf(rateParam / 100.0f, 0.0f, 1.0f);
    const float rateScale = static_cast<float>(sampleRateHz / kIntervalReferenceRate);
    interval = std::max(kShortestInterval, static_cast<int>(rateScale * (kSlowestInterval - kIntervalSpan * rn)));
}

void JitterEngine::setup(const ParamValues& params, float gateOpenness0, float gateOpenness1) noexcept
{
    const float j = dsp::clampf(params[Param::jitter] / 100.0f, 0.0f, 1.0f);
    depth = static_cast<float>(sampleRateHz * kMaxDepthSeconds) * (j * j);
    active = depth > kActiveDepth;

    rateParam = params[Param::jitterRate];
    computeInterval();

    transientAmount = dsp::clampf(params[Param::jitterTrans] / 100.0f, 0.0f, 1.0f);
    blend = dsp::clampf(params[Param::jitterBlend] / 100.0f, 0.0f, 1.0f);
    sideChainTarget =
        params.on(Param::gateJitterSC) ? dsp::clampf(std::max(gateOpenness0, gateOpenness1), 0.0f, 1.0f) : 1.0f;
}

float JitterEngine::readRing(int channel, double position) const noexcept
{
    if (!std::isfinite(position))
        return 0.0f;
    return dsp::readLinear(ring[static_cast<std::size_t>(channel)], position);
}

float JitterEngine::processSample(int channel, float x) noexcept
{
    const auto ch = static_cast<std::size_t>(channel);
    auto& r = ring[ch];
    if (r.empty())
        return x;

    const int old = writePos[ch];
    r[static_cast<std::size_t>(old)] = x;
    writePos[ch] = dsp::nextIndex(old, ringLength);

    // Transient detector: a fast follower running ahead of a slow one.
    const float a = std::fabs(x);
    fastEnv[ch] += (a - fastEnv[ch]) * fastCoef;
    slowEnv[ch] += (a - slowEnv[ch]) * slowCoef;
    const float t = dsp::clampf(kTransientSensitivity * (fastEnv[ch] - slowEnv[ch]), 0.0f, 1.0f);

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
        offset[ch] += (0.0f - offset[ch]) * kIdleDecay;
    }

    sideChainSmoothed[ch] += (sideChainTarget - sideChainSmoothed[ch]) * sideChainCoef;
    const float mod = (1.0f + kTransientBoost * transientAmount * t) * offset[ch] * sideChainSmoothed[ch];
    wetSmoothed[ch] += (blend - wetSmoothed[ch]) * blendCoef;

    // The dry tap sits a whole number of samples back: the linear read with a zero fraction, without the
    // fractional wrapping.
    int dryIndex = old - static_cast<int>(baseDelay);
    while (dryIndex < 0)
        dryIndex += ringLength;
    const float dry = r[static_cast<std::size_t>(dryIndex)] * 1.0f +
                      r[static_cast<std::size_t>(dsp::nextIndex(dryIndex, ringLength))] * 0.0f;
    float d = std::min(baseDelay + mod, maxDelay);
    if (baseDelay + mod < 1.0f)
        d = 1.0f;
    const float wet = readRing(channel, static_cast<double>(old) - static_cast<double>(d));

    return dry * (1.0f - wetSmoothed[ch]) + wet * wetSmoothed[ch];
}
