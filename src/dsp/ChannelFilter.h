#pragma once

// The colour filter of the chain's two channels: a low-pass that follows "lpf" tilted by "tone" and
// swung by the drift's tone modulation, then a high-pass that follows "hpf". Both channels share the
// cutoffs; each has its own state, and a frame steps both side by side.

#include "dsp/TptFilter.h"

#include <array>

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

    // Low-pass then high-pass of one sample of a channel (0 without one).
    float process(float x, int channel = 0) noexcept
    {
        const auto c = static_cast<std::size_t>(channel);
        const float low = lowPass.stepState(x, lowState1[c], lowState2[c]).low;
        return highPass.stepState(low, highState1[c], highState2[c]).high;
    }

    // Low-pass then high-pass of both channels' samples of one frame.
    void processFrame(float (&x)[2]) noexcept
    {
        using dsp::Lanes2;
        Lanes2 s1 = Lanes2::load(lowState1.data()), s2 = Lanes2::load(lowState2.data()), low, high;
        lowPass.stepLanes(Lanes2::load(x), s1, s2, low, high);
        s1.store(lowState1.data());
        s2.store(lowState2.data());
        s1 = Lanes2::load(highState1.data());
        s2 = Lanes2::load(highState2.data());
        Lanes2 unused;
        highPass.stepLanes(low, s1, s2, unused, high);
        s1.store(highState1.data());
        s2.store(highState2.data());
        high.store(x);
    }

    // The low-pass cutoff for a smoothed "lpf" (Hz), "tone" (-1..1) and the drift's tone swing
    // (toneMod x cos(wow phase), 0 without tone modulation).
    static float lowCutoffFor(float lpfHz, float tone, float driftToneSwing, double sampleRate) noexcept;
    static float highCutoffFor(float hpfHz, double sampleRate) noexcept;

    float getLowCutoff() const noexcept { return lastLowCutoff; }
    float getHighCutoff() const noexcept { return lastHighCutoff; }

private:
    static float limitToRate(float hz, double sampleRate) noexcept;

    // The coefficients; the states of the two channels are kept side by side below.
    dsp::TptFilter lowPass;
    dsp::TptFilter highPass;
    alignas(8) std::array<float, 2> lowState1{}, lowState2{}, highState1{}, highState2{};
    float lastLowCutoff = -1.0f;
    float lastHighCutoff = -1.0f;
    double sampleRateHz = 44100.0;
};
