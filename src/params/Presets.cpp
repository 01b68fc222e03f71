#include "params/Presets.h"

#include "params/ParamTable.h"

namespace
{
// A preset's stored gate threshold at or below this leaves the gate at the bottom of its range.
constexpr float kPresetGateThresholdFloor = -59.5f;

float onOff(bool on) { return on ? 1.0f : 0.0f; }
} // namespace

std::vector<Preset> makeFactoryPresets()
{
    // name, bitDepth, sampleRate, drive, crunch, samplerSpeed, modernPitch, speedGlide, pitchGlide,
    // snap, samplerLink, speedPitchLink, hpf, lpf, tone, jitter, mix, output, noise,
    // machineDrift, driftMotion, driftStereo, driftTone, gateThreshold, gateRelease, gateNoiseSC
    // clang-format off
    return {
        {"Classic 12/26", 12, 26040, 0, 20, 0, 0, 50, 40, true, true, false, 20, 12000, 0, 5, 100, 0, 0, 15, 25, 50, 0,
         -60, 80, false},
        {"Classic Speed Down", 12, 26040, 2, 30, -12, 0, 60, 40, true, true, false, 20, 9500, -15, 5, 100, -2, 0, 10,
         20, 50, 0, -60, 80, false},
        {"Pitch Drop Throw", 12, 24000, 1, 25, 0, -12, 50, 120, true, true, false, 20, 8000, -20, 4, 40, 0, 2, 0, 25,
         50, 0, -60, 80, false},
        {"Stretched But Tuned", 12, 26040, 3, 35, -12, 12, 80, 50, true, true, false, 20, 10000, -10, 6, 80, -1, 2, 20,
         20, 50, 0, -60, 80, false},
        {"Fast Crunch Tuned Down", 12, 28000, 5, 50, 12, -12, 40, 40, true, true, false, 60, 14000, 15, 6, 100, 0, 0, 0,
         25, 50, 0, -60, 80, false},
        {"Drum Machine Fall", 12, 26040, 4, 35, -12, 0, 80, 40, true, true, false, 20, 10500, -10, 5, 100, -2, 0, 15, 20,
         50, 0, -60, 80, false},
        {"Vocal Case Drop", 12, 22000, 1, 25, 0, -12, 50, 150, false, true, false, 20, 8500, -18, 4, 40, 0, 3, 0, 25, 50,
         0, -60, 80, false},
        {"Breakbeat Tightener", 12, 26040, 3, 30, 5, -3, 40, 40, true, true, false, 40, 12000, 5, 5, 100, 0, 0, 10, 30,
         50, 0, -60, 80, false},
        {"Full Mix Sordel", 12, 26040, 0, 12, 0, 0, 50, 40, true, true, false, 20, 14000, 0, 2, 10, 0, 0, 15, 25, 50, 0,
         -60, 80, false},
        {"Destroyed Loop", 8, 12000, 14, 75, 0, 0, 50, 40, true, false, false, 30, 6000, 15, 10, 100, -5, 8, 30, 40, 50,
         50, -60, 80, false},
        {"Machine Alive", 12, 26040, 2, 28, 0, 0, 60, 60, true, true, false, 20, 11000, 0, 6, 100, -1, 1, 40, 35, 50, 20,
         -60, 80, false},
        {"Old Sampler Bus", 12, 24000, 3, 22, -2, 0, 80, 50, true, true, false, 25, 10000, -8, 7, 100, -1, 2, 60, 15, 50,
         40, -60, 80, false},
        {"Wide Sordel", 12, 26040, 1, 18, 0, 0, 70, 50, true, true, false, 20, 13000, 0, 4, 100, 0, 0, 50, 30, 72, 10,
         -60, 80, false},
        {"Abused Circuit", 9, 18000, 8, 55, -3, 0, 50, 40, true, false, false, 30, 8500, 10, 8, 100, -2, 5, 80, 50, 50,
         60, -60, 80, false},
        {"Full Mix Ghost", 12, 26040, 0, 10, 0, 0, 50, 40, true, true, false, 20, 15000, 0, 2, 8, 0, 0, 25, 20, 50, 0,
         -60, 80, false},
    };
    // clang-format on
}

std::array<float, kPresetParams.size()> presetValues(const Preset& p)
{
    constexpr float kFullBlend = 100.0f;
    constexpr float kInputDetector = 0.0f;
    const float gateThreshold =
        p.gateThreshold > kPresetGateThresholdFloor ? p.gateThreshold : paramSpec(Param::gateThreshold).min;
    // In the order of kPresetParams.
    // clang-format off
    return {p.bitDepth,       p.sampleRate,    p.drive,               p.crunch,
            p.samplerSpeed,   p.modernPitch,   p.speedGlide,          p.pitchGlide,
            kFullBlend,       kFullBlend,      onOff(p.snap),         onOff(p.samplerLink),
            onOff(p.speedPitchLink), p.hpf,    p.lpf,                 p.tone,
            p.jitter,         p.mix,           p.output,              p.noise,
            p.machineDrift,   p.driftMotion,   p.driftStereo,         p.driftTone,
            gateThreshold,    p.gateRelease,   onOff(p.gateNoiseSC),  kInputDetector,
            onOff(false)};
    // clang-format on
}
