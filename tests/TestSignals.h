#pragma once

// Test material and level measurements used across the test suites: sines, seeded white noise and RMS.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testsignal
{
inline constexpr double kPi = 3.141592653589793;

// n samples of amplitude * sin(2 pi hz t + phase), t = i / rate.
inline std::vector<float> sine(double hz, double rate, int n, float amplitude, double phase = 0.0)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        x[static_cast<std::size_t>(i)] =
            amplitude * static_cast<float>(std::sin(2.0 * kPi * hz * static_cast<double>(i) / rate + phase));
    return x;
}

// n samples of white noise in -amplitude..amplitude; the same seed always gives the same sequence.
inline std::vector<float> noise(int n, float amplitude, std::uint32_t seed)
{
    std::vector<float> x(static_cast<std::size_t>(n));
    for (auto& v : x)
    {
        seed = seed * 1664525u + 1013904223u;
        v = amplitude * static_cast<float>(static_cast<std::int32_t>(seed)) * 4.656612873077393e-10f;
    }
    return x;
}

// Sum of x[i]^2 over [from, to), added onto sum (so that several channels can share one running total).
inline double sumOfSquares(const float* x, std::size_t from, std::size_t to, double sum = 0.0)
{
    for (std::size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

// RMS of x over [from, to).
inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to)
{
    return std::sqrt(sumOfSquares(x.data(), from, to) / static_cast<double>(std::max<std::size_t>(1, to - from)));
}

// RMS of the whole of x.
inline double rms(const std::vector<float>& x) { return rms(x, 0, x.size()); }
} // namespace testsignal
