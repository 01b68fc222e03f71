#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <map>

namespace
{
// Stored fields of each factory preset, in record order.
const char* const kPresetFields[] = {
    "bitDepth",   "sampleRate",    "drive",       "crunch",         "samplerSpeed", "modernPitch", "speedGlide",
    "pitchGlide", "snap",          "samplerLink", "speedPitchLink", "hpf",          "lpf",         "tone",
    "jitter",     "mix",           "output",      "noise",          "machineDrift", "driftMotion", "driftStereo",
    "driftTone",  "gateThreshold", "gateRelease", "gateNoiseSC"};

struct ExpectedPreset
{
    const char* name;
    float values[25];
};

// clang-format off
const ExpectedPreset kPresets[] = {
    {"Classic 12/26", {12, 26040, 0, 20, 0, 0, 50, 40, 1, 1, 0, 20, 12000, 0, 5, 100, 0, 0, 15, 25, 50, 0, -60, 80, 0}},
    {"Classic Speed Down", {12, 26040, 2, 30, -12, 0, 60, 40, 1, 1, 0, 20, 9500, -15, 5, 100, -2, 0, 10, 20, 50, 0, -60, 80, 0}},
    {"Pitch Drop Throw", {12, 24000, 1, 25, 0, -12, 50, 120, 1, 1, 0, 20, 8000, -20, 4, 40, 0, 2, 0, 25, 50, 0, -60, 80, 0}},
    {"Stretched But Tuned", {12, 26040, 3, 35, -12, 12, 80, 50, 1, 1, 0, 20, 10000, -10, 6, 80, -1, 2, 20, 20, 50, 0, -60, 80, 0}},
    {"Fast Crunch Tuned Down", {12, 28000, 5, 50, 12, -12, 40, 40, 1, 1, 0, 60, 14000, 15, 6, 100, 0, 0, 0, 25, 50, 0, -60, 80, 0}},
    {"Drum Machine Fall", {12, 26040, 4, 35, -12, 0, 80, 40, 1, 1, 0, 20, 10500, -10, 5, 100, -2, 0, 15, 20, 50, 0, -60, 80, 0}},
    {"Vocal Case Drop", {12, 22000, 1, 25, 0, -12, 50, 150, 0, 1, 0, 20, 8500, -18, 4, 40, 0, 3, 0, 25, 50, 0, -60, 80, 0}},
    {"Breakbeat Tightener", {12, 26040, 3, 30, 5, -3, 40, 40, 1, 1, 0, 40, 12000, 5, 5, 100, 0, 0, 10, 30, 50, 0, -60, 80, 0}},
    {"Full Mix Sordel", {12, 26040, 0, 12, 0, 0, 50, 40, 1, 1, 0, 20, 14000, 0, 2, 10, 0, 0, 15, 25, 50, 0, -60, 80, 0}},
    {"Destroyed Loop", {8, 12000, 14, 75, 0, 0, 50, 40, 1, 0, 0, 30, 6000, 15, 10, 100, -5, 8, 30, 40, 50, 50, -60, 80, 0}},
    {"Machine Alive", {12, 26040, 2, 28, 0, 0, 60, 60, 1, 1, 0, 20, 11000, 0, 6, 100, -1, 1, 40, 35, 50, 20, -60, 80, 0}},
    {"Old Sampler Bus", {12, 24000, 3, 22, -2, 0, 80, 50, 1, 1, 0, 25, 10000, -8, 7, 100, -1, 2, 60, 15, 50, 40, -60, 80, 0}},
    {"Wide Sordel", {12, 26040, 1, 18, 0, 0, 70, 50, 1, 1, 0, 20, 13000, 0, 4, 100, 0, 0, 50, 30, 72, 10, -60, 80, 0}},
    {"Abused Circuit", {9, 18000, 8, 55, -3, 0, 50, 40, 1, 0, 0, 30, 8500, 10, 8, 100, -2, 5, 80, 50, 50, 60, -60, 80, 0}},
    {"Full Mix Ghost", {12, 26040, 0, 10, 0, 0, 50, 40, 1, 1, 0, 20, 15000, 0, 2, 8, 0, 0, 25, 20, 50, 0, -60, 80, 0}},
};
// clang-format on

// What a preset sets besides its stored fields.
const std::map<juce::String, float> kFixed = {
    {"speedBlend", 100.0f}, {"pitchBlend", 100.0f}, {"gateDetectorSource", 0.0f}, {"gateJitterSC", 0.0f}};

// A value inside the parameter's range that differs from v, for the "untouched" checks.
float otherValue(juce::RangedAudioParameter& param, float v)
{
    const auto& range = param.getNormalisableRange();
    const float candidate = range.convertFrom0to1(param.convertTo0to1(v) > 0.5f ? 0.1f : 0.9f);
    return range.snapToLegalValue(candidate);
}

TEST(FactoryPresets, EachSetsExactlyItsValuesAndLeavesTheRestAlone)
{
    for (int index = 0; index < 15; ++index)
    {
        const auto& expected = kPresets[index];
        SCOPED_TRACE(expected.name);
        auto proc = testutil::makeProcessor();
        // Move every parameter away from the value the preset will give it (and from its default).
        std::map<juce::String, float> before;
        for (auto* p : proc->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            const float v = otherValue(*ranged, testutil::raw(*proc, ranged->paramID));
            testutil::setParam(*proc, ranged->paramID, v);
            before[ranged->paramID] = testutil::raw(*proc, ranged->paramID);
        }
        proc->currentProgram = index == 0 ? 1 : 0;
        proc->setCurrentProgram(index);
        EXPECT_EQ(proc->getCurrentProgram(), index);
        EXPECT_EQ(proc->getProgramName(index), juce::String(expected.name));

        std::map<juce::String, float> want = kFixed;
        for (int f = 0; f < 25; ++f)
            want[kPresetFields[f]] = expected.values[f];
        want["gateThreshold"] = -80.0f; // every stored -60 leaves the gate fully open
        for (const auto& [id, value] : before)
        {
            SCOPED_TRACE(id);
            if (want.count(id))
                EXPECT_FLOAT_EQ(testutil::raw(*proc, id), want[id]);
            else
                EXPECT_FLOAT_EQ(testutil::raw(*proc, id), value);
        }
    }
}

TEST(FactoryPresets, ProgramIndicesClampAndNamesDoNot)
{
    auto proc = testutil::makeProcessor();
    EXPECT_EQ(proc->getNumPrograms(), 15);
    EXPECT_EQ(proc->getCurrentProgram(), 0);
    proc->setCurrentProgram(5);
    proc->setCurrentProgram(-3);
    EXPECT_EQ(proc->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "sampleRate"), 26040.0f);
    proc->setCurrentProgram(99);
    EXPECT_EQ(proc->getCurrentProgram(), 14);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "lpf"), 15000.0f);
    EXPECT_EQ(proc->getProgramName(15), juce::String());
    EXPECT_EQ(proc->getProgramName(-1), juce::String());
    EXPECT_EQ(proc->getProgramName(8), juce::String("Full Mix Sordel"));
    proc->changeProgramName(0, "X");
    EXPECT_EQ(proc->getProgramName(0), juce::String("Classic 12/26"));
}

TEST(FactoryPresets, ChoosingTheCurrentProgramAppliesNothing)
{
    auto proc = testutil::makeProcessor();
    proc->setCurrentProgram(0); // already current after construction: the defaults stay
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "gateRelease"), 120.0f);
    proc->setCurrentProgram(1);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), -12.0f);
    testutil::setParam(*proc, "samplerSpeed", 3.0f);
    proc->ignoreNextProgramChange = true;
    proc->setCurrentProgram(1);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), 3.0f);
    EXPECT_FALSE(proc->ignoreNextProgramChange.load());
}

TEST(FactoryPresets, IgnoreFlagRecordsOnlyTheNextChange)
{
    auto proc = testutil::makeProcessor();
    proc->ignoreNextProgramChange = true;
    proc->setCurrentProgram(5);
    EXPECT_EQ(proc->getCurrentProgram(), 5);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), 0.0f);
    EXPECT_FALSE(proc->ignoreNextProgramChange.load());
    proc->setCurrentProgram(6);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "pitchGlide"), 150.0f);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "snap"), 0.0f);
}

TEST(FactoryPresets, LinkFollowsThePreset)
{
    auto proc = testutil::makeProcessor();
    proc->setCurrentProgram(13);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerLink"), 0.0f);
    proc->setCurrentProgram(0);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerLink"), 1.0f);
}
} // namespace
