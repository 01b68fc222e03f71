#pragma once

#include "processor/Preset.h"

#include <vector>

// The 15 factory presets, in program order.
std::vector<Preset> makeFactoryPresets();
