#pragma once

// Spectrum measurements shared by the sampler-grit tests: a Welch-averaged, Hann-windowed power spectrum,
// its strongest frequency and the mean power density of a band.

#include <juce_dsp/juce_dsp.h>

#include <cmath>
#include <vector>

namespace grit_test
{
struct Spectrum
{
    std::vector<double> power; // per bin, 0..size / 2
    double binHz = 1.0;

    // Frequency of the strongest bin between loHz and hiHz, refined by a parabola through its neighbours.
    double peakHz(double loHz, double hiHz) const
    {
        const int lo = std::max(1, static_cast<int>(loHz / binHz));
        const int hi = std::min(static_cast<int>(power.size()) - 2, static_cast<int>(hiHz / binHz));
        int best = lo;
        for (int k = lo; k <= hi; ++k)
            if (power[static_cast<size_t>(k)] > power[static_cast<size_t>(best)])
                best = k;
        const double a = std::log(power[static_cast<size_t>(best - 1)] + 1e-30);
        const double b = std::log(power[static_cast<size_t>(best)] + 1e-30);
        const double c = std::log(power[static_cast<size_t>(best + 1)] + 1e-30);
        const double denom = a - 2.0 * b + c;
        const double shift = denom != 0.0 ? 0.5 * (a - c) / denom : 0.0;
        return (best + shift) * binHz;
    }

    // Mean power per bin between loHz and hiHz, in dB.
    double bandDb(double loHz, double hiHz) const
    {
        double sum = 0.0;
        int count = 0;
        for (int k = static_cast<int>(std::ceil(loHz / binHz)); k <= static_cast<int>(hiHz / binHz); ++k)
        {
            sum += power[static_cast<size_t>(k)];
            ++count;
        }
        return 10.0 * std::log10(sum / std::max(1, count) + 1e-30);
    }

    // Power of the strongest bin near hz (three bins either side), in dB.
    double toneDb(double hz) const
    {
        const int centre = static_cast<int>(std::lround(hz / binHz));
        double best = 0.0;
        for (int k = centre - 3; k <= centre + 3; ++k)
            best = std::max(best, power[static_cast<size_t>(k)]);
        return 10.0 * std::log10(best + 1e-30);
    }
};

inline Spectrum measureSpectrum(const std::vector<float>& x, double sampleRate, int order = 13)
{
    const int size = 1 << order;
    juce::dsp::FFT fft(order);
    juce::dsp::WindowingFunction<float> window(static_cast<size_t>(size), juce::dsp::WindowingFunction<float>::hann,
                                               false);
    Spectrum s;
    s.binHz = sampleRate / size;
    s.power.assign(static_cast<size_t>(size / 2 + 1), 0.0);
    std::vector<float> frame(static_cast<size_t>(2 * size));
    int frames = 0;
    for (size_t start = 0; start + static_cast<size_t>(size) <= x.size(); start += static_cast<size_t>(size / 2))
    {
        std::fill(frame.begin(), frame.end(), 0.0f);
        std::copy(x.begin() + static_cast<long>(start), x.begin() + static_cast<long>(start) + size, frame.begin());
        window.multiplyWithWindowingTable(frame.data(), static_cast<size_t>(size));
        fft.performFrequencyOnlyForwardTransform(frame.data());
        for (size_t k = 0; k < s.power.size(); ++k)
            s.power[k] += static_cast<double>(frame[k]) * frame[k];
        ++frames;
    }
    for (auto& p : s.power)
        p /= std::max(1, frames);
    return s;
}
} // namespace grit_test
