#include "processor/dsp/MachineDrift.h"

#include "processor/dsp/DspHelpers.h"

#include <algorithm>

void MachineDrift::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    baseDelay = std::roundf(static_cast<float>(kBaseDelaySeconds * sampleRate));
    maxDelay = static_cast<float>(kMaxDelaySeconds * sampleRate);
    ringLength = static_cast<int>(kMaxDelaySeconds * sampleRate) + kRingPadding;
    for (auto& r : ring)
        r.assign(static_cast<size_t>(ringLength), 0.0f);
    toneCoef = dsp::onePoleFromTime(kToneTimeSeconds, sampleRate);
    reset();
}

void MachineDrift::reset()
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    writePos.fill(0);
    wowPhase.fill(0.0f);
    flutterPhase.fill(0.0f);
    delayOffset.fill(0.0f);
    frameDelay = baseDelay;
    toneMod = 0.0f;
    wowDepth = 0.0f;
    flutterDepth = 0.0f;
}

void MachineDrift::setup(const ParamValues& params)
{
    const float amount = dsp::clampf(params[Param::machineDrift] / 100.0f, 0.0f, 1.0f);
    const float motion = dsp::clampf(params[Param::driftMotion] / 100.0f, 0.0f, 1.0f);
    const float amountSquared = amount * amount;
    wowRate = kMinWowHz + kWowSpanHz * motion;
    flutterRate = kMinFlutterHz + kFlutterSpanHz * motion;
    wowDepthTarget = amountSquared * static_cast<float>(sampleRateHz * kWowDepthSeconds);
    flutterDepthTarget = amountSquared * static_cast<float>(sampleRateHz * kFlutterDepthSeconds);
    toneTarget = dsp::clampf(params[Param::driftTone] / 100.0f, 0.0f, 1.0f) * amountSquared;
}

void MachineDrift::advance() noexcept
{
    const float rate = static_cast<float>(sampleRateHz);
    wowPhase[0] += dsp::kTwoPi * wowRate / rate;
    if (wowPhase[0] >= dsp::kTwoPi)
        wowPhase[0] -= dsp::kTwoPi;
    flutterPhase[0] += dsp::kTwoPi * flutterRate / rate;
    if (flutterPhase[0] >= dsp::kTwoPi)
        flutterPhase[0] -= dsp::kTwoPi;

    toneMod += (toneTarget - toneMod) * toneCoef;
    if (toneMod < kToneFloor && toneTarget <= 0.0f)
        toneMod = 0.0f;

    wowPhase[1] = wowPhase[0];
    flutterPhase[1] = flutterPhase[0];

    wowDepth += (wowDepthTarget - wowDepth) * kDepthCoef;
    flutterDepth += (flutterDepthTarget - flutterDepth) * kDepthCoef;

    // Both channels share the phases, so one delay serves both.
    float d = baseDelay + std::sin(wowPhase[0]) * wowDepth + std::sin(flutterPhase[0]) * flutterDepth;
    d = std::min(d, maxDelay);
    if (d < kMinDelaySamples)
        d = kMinDelaySamples;
    frameDelay = d;
}

float MachineDrift::process(int c, float x) noexcept
{
    const auto ch = static_cast<size_t>(c);
    auto& r = ring[ch];
    int& pos = writePos[ch];
    r[static_cast<size_t>(pos)] = x;

    const float d = frameDelay;
    delayOffset[ch] = d - baseDelay;

    float p = static_cast<float>(pos) - d;
    if (!std::isfinite(p))
        p = 0.0f;
    const float y = dsp::readLinear(r.data(), ringLength, static_cast<double>(p));

    pos = dsp::nextIndex(pos, ringLength);
    return y;
}
