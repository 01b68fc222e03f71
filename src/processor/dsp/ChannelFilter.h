#pragma once

// The per-channel colour filter of the chain: a low-pass that follows "lpf" tilted by "tone" and
// swung by the drift's tone modulation, then a high-pass that follows "hpf".

#include "processor/dsp/TptFilter.h"

class ChannelFilter
{
public:
    static constexpr float kResonance = 0.707f;
    static constexpr float kInitialLowCutoffHz = 12000.0f;
    static constexpr float kInitialHighCutoffHz = 20.0f;
    static constexpr float kMinLowCutoffHz = 300.0f;
    static constexpr float kMaxLowCutoffHz = 20000.0f;
    static constexpr float kMinHighCutoffHz = 10.0f;
    static constexpr float kMaxHighCutoffHz = 5000.0f;
    // Octaves of low-pass tilt per unit of "tone" (-1..1), and of swing per unit of drift tone modulation.
    static constexpr float kToneTiltOctaves = 2.0f;
    static constexpr float kDriftSwingOctaves = 0.35f;

    void prepare(double sampleRate);
    void reset();

    // Control rate: applies new cutoffs, recomputing a filter's coefficients only when its cutoff changed.
    void updateCutoffs(float lpfHz, float tone, float driftToneSwing, float hpfHz);

    // Low-pass then high-pass of one sample.
    float process(float x) noexcept { return highPass.highPass(lowPass.lowPass(x)); }

    // The low-pass cutoff for a smoothed "lpf" (Hz), "tone" (-1..1) and the drift's tone swing
    // (toneMod x cos(wow phase), 0 without tone modulation).
    static float lowCutoffFor(float lpfHz, float tone, float driftToneSwing, double sampleRate) noexcept;
    static float highCutoffFor(float hpfHz, double sampleRate) noexcept;

    float getLowCutoff() const noexcept { return lastLowCutoff; }
    float getHighCutoff() const noexcept { return lastHighCutoff; }

private:
    static float limitToRate(float hz, double sampleRate) noexcept;

    dsp::TptFilter lowPass;
    dsp::TptFilter highPass;
    float lastLowCutoff = -1.0f;
    float lastHighCutoff = -1.0f;
    double sampleRateHz = 44100.0;
};
