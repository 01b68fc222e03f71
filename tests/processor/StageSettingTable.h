#pragma once

// Busy settings of each stage, applied on top of the defaults, so that each engine's working path is heard
// (reference renders) and measured (bench). Values are in each parameter's own units. Plain data: the chain's
// own renderer reads it without the processor.

#include <utility>
#include <vector>

namespace testutil
{
struct StageSetting
{
    const char* label;
    std::vector<std::pair<const char*, float>> values;
};

inline const std::vector<StageSetting>& stageSettings()
{
    static const std::vector<StageSetting> settings = {
        {"speed-7", {{"samplerSpeed", -7}, {"sliderQualityMode", 2}}},
        {"speed+12-pitch-5", {{"samplerSpeed", 12}, {"modernPitch", -5}, {"sliderQualityMode", 1}}},
        {"pitch+7-high", {{"modernPitch", 7}, {"sliderQualityMode", 2}}},
        {"stutter", {{"stutterEnable", 1}, {"stutterSync", 0}, {"stutterRateMs", 180}}},
        {"grit",
         {{"bitDepth", 6.5f},
          {"bitMode", 1},
          {"sampleRate", 9000},
          {"drive", 12},
          {"crunch", 80},
          {"jitter", 80},
          {"jitterTrans", 50},
          {"noise", 40},
          {"noiseType", 4}}},
        {"colour",
         {{"lpf", 6000}, {"hpf", 200}, {"tone", -40}, {"machineDrift", 80}, {"driftTone", 60}, {"driftStereo", 90}}},
        {"filter-tone",
         {{"filterEnabled", 1},
          {"filterModel", 1},
          {"filterRes", 70},
          {"filterMovement", 60},
          {"filterPosition", 4},
          {"toneModel", 1},
          {"toneAmount", 80}}},
        {"gate-echo",
         {{"gateThreshold", -30},
          {"gateAutoThresh", 1},
          {"gateDelayEnable", 1},
          {"gateDelayMix", 50},
          {"gateDelayRouting", 3},
          {"gateDelayMod", 60},
          {"gateDelayDucking", 40}}},
    };
    return settings;
}
} // namespace testutil
