#pragma once

#include "params/ParamIds.h"
#include "params/Preset.h"

#include <vector>

// The factory presets, in program order.
std::vector<Preset> makeFactoryPresets();

// Every parameter that some preset sets, each once, in the order the presets first set it.
std::vector<Param> parametersSetByPresets(const std::vector<Preset>& presets);
