#pragma once

// The busy stage settings and the programs, applied to a processor.

#include "StageSettingTable.h"
#include "processor/PluginProcessor.h"

namespace testutil
{
inline void applyStageSetting(SordelProcessor& processor, const StageSetting& setting)
{
    for (const auto& [id, value] : setting.values)
        if (auto* param = processor.parameters.getParameter(id))
            param->setValueNotifyingHost(param->convertTo0to1(value));
}

// The program index that stands for the default state (no preset applied).
inline constexpr int kDefaultState = -1;

// Puts a fresh processor into a program's state. A fresh processor's current program is already 0, so
// selecting 0 would apply nothing: program 1 is applied first and then replaced, all of its values included.
inline void selectState(SordelProcessor& processor, int program)
{
    if (program == kDefaultState)
        return;
    if (program == 0)
        processor.setCurrentProgram(1);
    processor.setCurrentProgram(program);
}
} // namespace testutil
