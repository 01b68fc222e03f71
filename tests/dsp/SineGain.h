#pragma once

// Measures the gain of a per-sample process at one frequency: a sine runs through it, and the Hann-windowed
// projections of input and output onto that frequency are compared after a settling time.

#include "TestSignals.h"

#include <cmath>
#include <complex>

namespace sinegain
{
using testsignal::kPi;

template <typename Process>
double measureGain(Process&& process, double sampleRate, double hz, float amplitude, double settleSeconds = 0.3,
                   double measureSeconds = 0.5)
{
    const int settle = static_cast<int>(settleSeconds * sampleRate);
    const int window = static_cast<int>(measureSeconds * sampleRate);
    const double w = 2.0 * kPi * hz / sampleRate;
    std::complex<double> in{}, out{};
    for (int n = 0; n < settle + window; ++n)
    {
        const float x = amplitude * static_cast<float>(std::sin(w * n));
        const float y = process(x);
        if (n < settle)
            continue;
        const int k = n - settle;
        const double hann = 0.5 - 0.5 * std::cos(2.0 * kPi * k / (window - 1));
        const std::complex<double> basis = std::polar(hann, -w * n);
        in += basis * static_cast<double>(x);
        out += basis * static_cast<double>(y);
    }
    return std::abs(out) / std::abs(in);
}

inline double toDb(double gain) { return 20.0 * std::log10(gain); }
} // namespace sinegain
