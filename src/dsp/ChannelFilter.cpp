/*
 * Derives the shared cutoffs of the two channel filters from the controls and keeps both under
 * 0.49 of the rate. Coefficients are recomputed only when a cutoff changes.
 */
#include "dsp/ChannelFilter.h"

#include "dsp/DspHelpers.h"

#include <algorithm>
#include <cmath>

void ChannelFilter::prepare(double sampleRate)
{
    sampleRateHz = sampleRate;
    lowPass.prepare(sampleRate);
    lowPass.setResonance(kResonance);
    // The starting corner is limited to the rate: at 22050 Hz, 12000 becomes 0.49 × 22050 =
    // 10804.5 Hz.
    lowPass.setCutoffFrequency(limitToRate(kInitialLowCutoffHz, sampleRate));
    highPass.prepare(sampleRate);
    highPass.setResonance(kResonance);
    highPass.setCutoffFrequency(limitToRate(kInitialHighCutoffHz, sampleRate));
    reset();
}

void ChannelFilter::reset()
{
    lowState1 = lowState2 = highState1 = highState2 = {};
    // At a positive rate no derived cutoff is -1, so the next updateCutoffs recomputes both
    // filters.
    lastLowCutoff = -1.0f;
    lastHighCutoff = -1.0f;
}

void ChannelFilter::updateCutoffs(float lpfHz, float tone, float driftToneSwing, float hpfHz)
{
    const float low = lowCutoffFor(lpfHz, tone, driftToneSwing, sampleRateHz);
    if (low != lastLowCutoff)
    {
        lowPass.setCutoffFrequency(low);
        lastLowCutoff = low;
    }
    const float high = highCutoffFor(hpfHz, sampleRateHz);
    if (high != lastHighCutoff)
    {
        highPass.setCutoffFrequency(high);
        lastHighCutoff = high;
    }
}

float ChannelFilter::lowCutoffFor(float lpfHz, float tone, float driftToneSwing, double sampleRate) noexcept
{
    // For example, lpf 4000 Hz with tone 0.5 gives 2^1 × 4000 = 8000 Hz. A swing of 1 then gives
    // about 8000 × 2^0.35 ≈ 10200 Hz, clamped again to 300..20000.
    float fc = dsp::clampf(std::exp2(kToneTiltOctaves * tone) * lpfHz, kMinLowCutoffHz, kMaxLowCutoffHz);
    if (driftToneSwing != 0.0f)
        fc = dsp::clampf(fc * std::exp2(kDriftSwingOctaves * driftToneSwing), kMinLowCutoffHz, kMaxLowCutoffHz);
    return limitToRate(fc, sampleRate);
}

float ChannelFilter::highCutoffFor(float hpfHz, double sampleRate) noexcept
{
    return limitToRate(dsp::clampf(hpfHz, kMinHighCutoffHz, kMaxHighCutoffHz), sampleRate);
}

float ChannelFilter::limitToRate(float hz, double sampleRate) noexcept
{
    return std::min(hz, dsp::maxFilterCutoff(sampleRate));
}
