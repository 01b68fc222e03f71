#pragma once

#include "processor/PluginProcessor.h"

#include <vector>

// The 15 factory presets, in program order.
std::vector<SordelProcessor::Preset> makeFactoryPresets();
