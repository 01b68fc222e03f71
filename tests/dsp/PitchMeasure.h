#pragma once

// Measurements shared by the varispeed and pitch shifter tests.

#include "TestSignals.h"
#include "params/ParamTable.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pitchtest
{
using testsignal::kPi;

// Every parameter at its default raw value.
inline ParamValues defaultParams()
{
    ParamValues p;
    for (int k = 0; k < kNumParams; ++k)
        p.v[static_cast<size_t>(k)] = parameterTable()[static_cast<size_t>(k)].defaultValue;
    return p;
}

// Hann-windowed copy of x[start, start + n).
inline std::vector<double> hannSegment(const std::vector<float>& x, int start, int n)
{
    std::vector<double> y(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        y[static_cast<size_t>(i)] = (0.5 - 0.5 * std::cos(2.0 * kPi * i / (n - 1))) * x[static_cast<size_t>(start + i)];
    return y;
}

// DFT magnitude of a segment at hz (Goertzel).
inline double magnitudeAt(const std::vector<double>& segment, double rate, double hz)
{
    const double w = 2.0 * kPi * hz / rate;
    const double coef = 2.0 * std::cos(w);
    double s1 = 0.0, s2 = 0.0;
    for (const double v : segment)
    {
        const double s0 = v + coef * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - coef * s1 * s2));
}

// Frequency of the strongest component within +-spanSemitones of guessHz, found on a 0.02-semitone grid and
// refined by a parabola through the log magnitudes around the peak.
inline double dominantFrequency(const std::vector<float>& x, int start, int n, double rate, double guessHz,
                                double spanSemitones = 4.0)
{
    constexpr double step = 0.02;
    const int points = static_cast<int>(2.0 * spanSemitones / step) + 1;
    const auto segment = hannSegment(x, start, n);
    std::vector<double> mags(static_cast<size_t>(points));
    int best = 0;
    for (int k = 0; k < points; ++k)
    {
        const double semis = -spanSemitones + k * step;
        mags[static_cast<size_t>(k)] = magnitudeAt(segment, rate, guessHz * std::exp2(semis / 12.0));
        if (mags[static_cast<size_t>(k)] > mags[static_cast<size_t>(best)])
            best = k;
    }
    double semis = -spanSemitones + best * step;
    if (best > 0 && best < points - 1)
    {
        const double a = std::log(mags[static_cast<size_t>(best - 1)] + 1e-30);
        const double b = std::log(mags[static_cast<size_t>(best)] + 1e-30);
        const double c = std::log(mags[static_cast<size_t>(best + 1)] + 1e-30);
        const double denom = a - 2.0 * b + c;
        if (denom < 0.0)
            semis += 0.5 * (a - c) / denom * step;
    }
    return guessHz * std::exp2(semis / 12.0);
}

inline double semitonesBetween(double hz, double referenceHz) { return 12.0 * std::log2(hz / referenceHz); }
} // namespace pitchtest
