#include "dsp/MachineDrift.h"

#include "dsp/DspHelpers.h"
#include "dsp/FastMath.h"
#include "dsp/Simd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

void MachineDrift::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    baseDelay = static_cast<float>(latencyFor(sampleRate));
    maxDelay = static_cast<float>(kMaxDelaySeconds * sampleRate);
    ringLength = static_cast<int>(kMaxDelaySeconds * sampleRate) + kRingPadding;
    for (auto& r : ring)
        r.assign(static_cast<size_t>(ringLength), 0.0f);
    toneCoef = dsp::onePoleFromTime(kToneTimeSeconds, sampleRate);
    rateHz = static_cast<float>(sampleRate);
    // Half the spacing of the floats just below baseDelay, halved again for the second sine's share.
    restDepth = (baseDelay - std::nextafter(baseDelay, 0.0f)) * 0.25f;
    updateSteps();
    reset();
}

void MachineDrift::reset()
{
    for (auto& r : ring)
        std::fill(r.begin(), r.end(), 0.0f);
    writePos.fill(0);
    wowPhase = 0.0f;
    flutterPhase = 0.0f;
    delayOffset.fill(0.0f);
    frameDelay = baseDelay;
    frameOffset = 0.0f;
    runCount = runNext = 0;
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
    updateSteps();
    wowDepthTarget = amountSquared * static_cast<float>(sampleRateHz * kWowDepthSeconds);
    flutterDepthTarget = amountSquared * static_cast<float>(sampleRateHz * kFlutterDepthSeconds);
    toneTarget = dsp::clampf(params[Param::driftTone] / 100.0f, 0.0f, 1.0f) * amountSquared;
}

void MachineDrift::updateSteps() noexcept
{
    wowStep = dsp::kTwoPi * wowRate / rateHz;
    flutterStep = dsp::kTwoPi * flutterRate / rateHz;
}

void MachineDrift::advance() noexcept
{
    advanceRun(1);
    takeFrame();
}

namespace
{
bool sameBits(float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}
} // namespace

void MachineDrift::stepPhases() noexcept
{
    wowPhase += wowStep;
    if (wowPhase >= dsp::kTwoPi)
        wowPhase -= dsp::kTwoPi;
    flutterPhase += flutterStep;
    if (flutterPhase >= dsp::kTwoPi)
        flutterPhase -= dsp::kTwoPi;
}

float MachineDrift::nextToneMod() const noexcept
{
    const float t = toneMod + (toneTarget - toneMod) * toneCoef;
    return t < kToneFloor && toneTarget <= 0.0f ? 0.0f : t;
}

bool MachineDrift::glidesStand() const noexcept
{
    return sameBits(nextToneMod(), toneMod) &&
           sameBits(wowDepth + (wowDepthTarget - wowDepth) * kDepthCoef, wowDepth) &&
           sameBits(flutterDepth + (flutterDepthTarget - flutterDepth) * kDepthCoef, flutterDepth);
}

// Depths this small (the settled remains of a zero target) cannot move baseDelay by a rounding step.
bool MachineDrift::depthsMove(float wow, float flutter) const noexcept
{
    return !(std::fabs(wow) + std::fabs(flutter) < restDepth);
}

float MachineDrift::boundedDelay(float d) const noexcept
{
    d = std::min(d, maxDelay);
    return d < kMinDelaySamples ? kMinDelaySamples : d;
}

// The two sines of count frames' phase pairs, four at a time (the last group may run past the frames).
static void sinesOfPhases(float* phases, float* sines, int count) noexcept
{
    phases[2 * count] = phases[2 * count + 1] = 0.0f;
#if SORDEL_SSE2
    for (int j = 0; j < 2 * count; j += 4)
        _mm_store_ps(sines + j, dsp::fastSinLanes(_mm_load_ps(phases + j)));
#else
    for (int j = 0; j < 2 * count; ++j)
        sines[j] = dsp::fastSin(phases[j]);
#endif
}

void MachineDrift::advanceRun(int count) noexcept
{
    count = std::clamp(count, 0, kMaxRun);
    // Per frame: the phases (wow, flutter) side by side, the depths, and whether the sines can move the delay.
    alignas(16) float phases[2 * kMaxRun + 2];
    alignas(16) float sines[2 * kMaxRun + 2];
    if (glidesStand())
    {
        // One more step leaves the tone and both depths bit for bit where they are: they stand for the run.
        for (int k = 0; k < count; ++k)
        {
            stepPhases();
            phases[2 * k] = wowPhase;
            phases[2 * k + 1] = flutterPhase;
        }
        const bool moving = depthsMove(wowDepth, flutterDepth);
        if (moving)
            sinesOfPhases(phases, sines, count);
        for (int k = 0; k < count; ++k)
            runDelay[static_cast<std::size_t>(k)] = boundedDelay(
                moving ? baseDelay + sines[2 * k] * wowDepth + sines[2 * k + 1] * flutterDepth : baseDelay);
        runCount = count;
        runNext = 0;
        return;
    }

    float wow[kMaxRun], flutter[kMaxRun];
    bool moving[kMaxRun];
    bool anyMoving = false;
    for (int k = 0; k < count; ++k)
    {
        stepPhases();
        toneMod = nextToneMod();
        wowDepth += (wowDepthTarget - wowDepth) * kDepthCoef;
        flutterDepth += (flutterDepthTarget - flutterDepth) * kDepthCoef;

        phases[2 * k] = wowPhase;
        phases[2 * k + 1] = flutterPhase;
        wow[k] = wowDepth;
        flutter[k] = flutterDepth;
        moving[k] = depthsMove(wowDepth, flutterDepth);
        anyMoving = anyMoving || moving[k];
    }

    // Both channels share the phases, so one delay serves both.
    if (anyMoving)
        sinesOfPhases(phases, sines, count);
    for (int k = 0; k < count; ++k)
        runDelay[static_cast<std::size_t>(k)] =
            boundedDelay(moving[k] ? baseDelay + sines[2 * k] * wow[k] + sines[2 * k + 1] * flutter[k] : baseDelay);
    runCount = count;
    runNext = 0;
}
