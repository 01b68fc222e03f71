#pragma once

#include "params/ParamIds.h"

#include <vector>

// One value a preset sets: the parameter and the value in the parameter's own units (a choice's index, an on/off
// parameter's 0 or 1).
struct PresetSetting
{
    Param param;
    float value;
};

// One factory preset: its name and the values it sets, in the order it sets them. Loading it leaves every
// parameter it does not list as it was.
struct Preset
{
    const char* name;
    std::vector<PresetSetting> settings;
};
