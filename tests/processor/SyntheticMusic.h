#pragma once

// A short synthetic stereo "music" mix for tests that listen to the whole chain: a bass line, a
// sustained chord pad, kick, snare and hats at 120 bpm. It is never silent, its level moves with
// the beat and its peaks stay below full scale. The same arguments always give the same samples.

#include "TestSignals.h"

#include <cmath>
#include <cstdint>
#include <vector>

namespace testsignal
{
// Two channels of n samples at the given rate.
inline std::vector<std::vector<float>> music(double rate, int n, std::uint32_t seed = 1u)
{
    constexpr double kBeatSeconds = 0.5; // 120 bpm
    constexpr double kBassNotes[] = {55.0, 65.41, 82.41, 73.42};
    constexpr double kPadNotes[] = {220.0, 261.63, 329.63};
    std::vector<std::vector<float>> out(2, std::vector<float>(static_cast<std::size_t>(n)));
    const double beat = kBeatSeconds * rate;
    const double eighth = beat / 2.0;
    std::uint32_t noiseState = seed;
    double kickPhase = 0.0;
    for (int i = 0; i < n; ++i)
    {
        const double t = i / rate;
        const double inBeat = std::fmod(i, beat) / rate;
        const double inEighth = std::fmod(i, eighth) / rate;
        const int beatIndex = static_cast<int>(i / beat);

        const double bassHz = kBassNotes[(beatIndex / 2) % 4];
        const double bassEnv = 0.6 + 0.4 * std::exp(-inBeat / 0.12);
        const double bass = 0.22 * bassEnv * std::sin(2.0 * kPi * bassHz * t);

        double pad = 0.0;
        for (int k = 0; k < 3; ++k)
            pad += std::sin(2.0 * kPi * kPadNotes[k] * t + k);
        pad *= 0.05 * (0.8 + 0.2 * std::sin(2.0 * kPi * 0.3 * t));

        const double kickHz = 50.0 + 70.0 * std::exp(-inBeat / 0.03);
        kickPhase += 2.0 * kPi * kickHz / rate;
        const double kick = 0.35 * std::exp(-inBeat / 0.09) * std::sin(kickPhase);

        noiseState = noiseState * 1664525u + 1013904223u;
        const double white = static_cast<double>(static_cast<std::int32_t>(noiseState)) * 4.656612873077393e-10;
        const double snare = (beatIndex % 2 == 1) ? 0.2 * std::exp(-inBeat / 0.06) * white : 0.0;
        const double hats = 0.06 * std::exp(-inEighth / 0.015) * white;

        const double centre = bass + kick + snare;
        out[0][static_cast<std::size_t>(i)] = static_cast<float>(centre + 0.8 * pad + 0.7 * hats);
        out[1][static_cast<std::size_t>(i)] =
            static_cast<float>(centre + 1.1 * pad * std::cos(0.2 * kPi * t) + 1.2 * hats);
    }
    return out;
}
} // namespace testsignal
