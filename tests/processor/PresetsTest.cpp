/*
 * Checks the factory presets from the list they are built from to what the processor does with
 * them: each preset's name and its 29 values in kPresetOrder's order, the one ordered change
 * report a host hears when a program is chosen, the report repeated on the first block after a
 * state load in a VST3 wrapper, and how program indices, names, the current program and the ignore
 * flag behave. kPresets lines up with kPresetOrder by position, so the two must change together.
 */
#include "params/Presets.h"
#include "ProcessorTestUtils.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <map>
#include <thread>
#include <vector>

namespace
{
// The parameters every factory preset sets, in the order it sets them.
const char* const kPresetOrder[] = {
    "bitDepth",    "sampleRate",  "drive",      "crunch",        "samplerSpeed", "modernPitch",    "speedGlide",
    "pitchGlide",  "speedBlend",  "pitchBlend", "snap",          "samplerLink",  "speedPitchLink", "hpf",
    "lpf",         "tone",        "jitter",     "mix",           "output",       "noise",          "machineDrift",
    "driftMotion", "driftStereo", "driftTone",  "gateThreshold", "gateRelease",  "gateNoiseSC",    "gateDetectorSource",
    "gateJitterSC"};
// Twenty-nine ids, and also the length of each values array below; aggregate initialisation
// zero-fills a row given fewer numbers, so a short row shows up only as wrong values.
constexpr std::size_t kSetPerPreset = std::size(kPresetOrder);

struct ExpectedPreset
{
    const char* name;
    float values[kSetPerPreset]; // in the order of kPresetOrder
};

// Every factory preset as the plug-in has always loaded it, in program order: the names the host lists and the
// value each preset gives each parameter of kPresetOrder.
const ExpectedPreset kPresets[] = {
    // clang-format off
    {"Classic 12/26",
     {12, 26040,  0, 20,   0,   0, 50,  40, 100, 100, 1, 1, 0, 20, 12000,   0,
       5, 100,  0, 0, 15, 25, 50,  0, -80, 80, 0, 0, 0}},
    {"Classic Speed Down",
     {12, 26040,  2, 30, -12,   0, 60,  40, 100, 100, 1, 1, 0, 20,  9500, -15,
       5, 100, -2, 0, 10, 20, 50,  0, -80, 80, 0, 0, 0}},
    {"Pitch Drop Throw",
     {12, 24000,  1, 25,   0, -12, 50, 120, 100, 100, 1, 1, 0, 20,  8000, -20,
       4,  40,  0, 2,  0, 25, 50,  0, -80, 80, 0, 0, 0}},
    {"Stretched But Tuned",
     {12, 26040,  3, 35, -12,  12, 80,  50, 100, 100, 1, 1, 0, 20, 10000, -10,
       6,  80, -1, 2, 20, 20, 50,  0, -80, 80, 0, 0, 0}},
    {"Fast Crunch Tuned Down",
     {12, 28000,  5, 50,  12, -12, 40,  40, 100, 100, 1, 1, 0, 60, 14000,  15,
       6, 100,  0, 0,  0, 25, 50,  0, -80, 80, 0, 0, 0}},
    {"Drum Machine Fall",
     {12, 26040,  4, 35, -12,   0, 80,  40, 100, 100, 1, 1, 0, 20, 10500, -10,
       5, 100, -2, 0, 15, 20, 50,  0, -80, 80, 0, 0, 0}},
    {"Vocal Case Drop",
     {12, 22000,  1, 25,   0, -12, 50, 150, 100, 100, 0, 1, 0, 20,  8500, -18,
       4,  40,  0, 3,  0, 25, 50,  0, -80, 80, 0, 0, 0}},
    {"Breakbeat Tightener",
     {12, 26040,  3, 30,   5,  -3, 40,  40, 100, 100, 1, 1, 0, 40, 12000,   5,
       5, 100,  0, 0, 10, 30, 50,  0, -80, 80, 0, 0, 0}},
    {"Full Mix Sordel",
     {12, 26040,  0, 12,   0,   0, 50,  40, 100, 100, 1, 1, 0, 20, 14000,   0,
       2,  10,  0, 0, 15, 25, 50,  0, -80, 80, 0, 0, 0}},
    {"Destroyed Loop",
     { 8, 12000, 14, 75,   0,   0, 50,  40, 100, 100, 1, 0, 0, 30,  6000,  15,
      10, 100, -5, 8, 30, 40, 50, 50, -80, 80, 0, 0, 0}},
    {"Machine Alive",
     {12, 26040,  2, 28,   0,   0, 60,  60, 100, 100, 1, 1, 0, 20, 11000,   0,
       6, 100, -1, 1, 40, 35, 50, 20, -80, 80, 0, 0, 0}},
    {"Old Sampler Bus",
     {12, 24000,  3, 22,  -2,   0, 80,  50, 100, 100, 1, 1, 0, 25, 10000,  -8,
       7, 100, -1, 2, 60, 15, 50, 40, -80, 80, 0, 0, 0}},
    {"Wide Sordel",
     {12, 26040,  1, 18,   0,   0, 70,  50, 100, 100, 1, 1, 0, 20, 13000,   0,
       4, 100,  0, 0, 50, 30, 72, 10, -80, 80, 0, 0, 0}},
    {"Abused Circuit",
     { 9, 18000,  8, 55,  -3,   0, 50,  40, 100, 100, 1, 0, 0, 30,  8500,  10,
       8, 100, -2, 5, 80, 50, 50, 60, -80, 80, 0, 0, 0}},
    {"Full Mix Ghost",
     {12, 26040,  0, 10,   0,   0, 50,  40, 100, 100, 1, 1, 0, 20, 15000,   0,
       2,   8,  0, 0, 25, 20, 50,  0, -80, 80, 0, 0, 0}},
    // clang-format on
};

// A value inside the parameter's range that differs from v, for the "untouched" checks.
float otherValue(juce::RangedAudioParameter& param, float v)
{
    const auto& range = param.getNormalisableRange();
    // The candidate sits at 0.1 or 0.9 of the normalised range, on the side v is not on, and is
    // then snapped to a legal step; for an on/off switch holding 1 that is 0.1, snapped to 0.
    const float candidate = range.convertFrom0to1(param.convertTo0to1(v) > 0.5f ? 0.1f : 0.9f);
    return range.snapToLegalValue(candidate);
}

// Bits are compared rather than values, so -0.0 differs from 0.0 and the exact float each preset
// stores must match.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The ids of the parameters whose changes the processor reports to its listeners (a host's wrapper among them),
// in the order it reports them.
struct ChangeRecorder : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged(juce::AudioProcessor* processor, int index, float) override
    {
        // Turns the reported index into the parameter's id; the cast treats every listed parameter
        // as ranged, as the tests' own loops over getParameters do.
        ids.add(dynamic_cast<juce::RangedAudioParameter*>(processor->getParameters()[index])->paramID);
    }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}

    juce::StringArray ids;
};

juce::StringArray presetOrder()
{
    juce::StringArray ids;
    for (const auto* id : kPresetOrder)
        ids.add(id);
    return ids;
}

TEST(FactoryPresets, HoldTheirValuesInProgramOrder)
{
    const auto presets = makeFactoryPresets();
    ASSERT_EQ(presets.size(), std::size(kPresets));
    for (std::size_t index = 0; index < presets.size(); ++index)
    {
        const auto& expected = kPresets[index];
        SCOPED_TRACE(expected.name);
        EXPECT_STREQ(presets[index].name, expected.name);
        // Each preset must set every parameter of kPresetOrder exactly once, so its settings line
        // up position by position with the expected values.
        ASSERT_EQ(presets[index].settings.size(), kSetPerPreset);
        for (std::size_t k = 0; k < kSetPerPreset; ++k)
        {
            const auto& setting = presets[index].settings[k];
            EXPECT_STREQ(paramId(setting.param), kPresetOrder[k]) << k;
            EXPECT_TRUE(sameBits(setting.value, expected.values[k]))
                << kPresetOrder[k] << ": " << setting.value << ", expected " << expected.values[k];
        }
    }
}

TEST(FactoryPresets, EachSetsExactlyItsValuesAndLeavesTheRestAlone)
{
    for (int index = 0; index < static_cast<int>(std::size(kPresets)); ++index)
    {
        const auto& expected = kPresets[index];
        SCOPED_TRACE(expected.name);
        auto proc = testutil::makeProcessor();
        // Move every parameter away from the value the preset will give it (and from its default).
        std::map<juce::String, float> before;
        // Afterwards every parameter holds a value other than its earlier one, and before keeps
        // what the tree reads back, snapped to its step, rather than the candidate itself.
        for (auto* p : proc->getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(p);
            const float v = otherValue(*ranged, testutil::raw(*proc, ranged->paramID));
            testutil::setParam(*proc, ranged->paramID, v);
            before[ranged->paramID] = testutil::raw(*proc, ranged->paramID);
        }
        // setCurrentProgram applies nothing for the program already current, so the recorded
        // program is moved off index first: to 1 for index 0, to 0 otherwise.
        proc->currentProgram = index == 0 ? 1 : 0;
        ChangeRecorder changes;
        // The listener is attached only around the program change, so the setParam calls above are
        // left out of the record.
        proc->addListener(&changes);
        proc->setCurrentProgram(index);
        proc->removeListener(&changes);
        EXPECT_EQ(proc->getCurrentProgram(), index);
        EXPECT_EQ(proc->getProgramName(index), juce::String(expected.name));
        EXPECT_EQ(changes.ids, presetOrder()) << "the host hears of each value once, in the preset's order";

        std::map<juce::String, float> want;
        for (std::size_t k = 0; k < kSetPerPreset; ++k)
            want[kPresetOrder[k]] = expected.values[k];
        // Parameters the preset names must hold its values; all others must still hold what the
        // loop above gave them.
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

// A preset applied off the message thread leaves its values queued in a VST3 host's wrapper; after a state load
// the next block reports again every parameter a preset sets, each once, so that the restored values win.
TEST(FactoryPresets, BlockAfterAStateLoadReportsEveryParameterAPresetSets)
{
    // Makes the next processor built report a VST3 wrapper; the type is reset right after
    // construction so processors made by later tests are not VST3.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_VST3);
    auto proc = testutil::makeProcessor();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ(proc->wrapperType, juce::AudioProcessor::wrapperType_VST3);

    juce::MemoryBlock state;
    // The state is captured before the preset, so the load below puts back every value the preset
    // changed.
    proc->getStateInformation(state);
    proc->prepareToPlay(48000.0, 256);
    // Running the change on a separate thread takes it off the message thread; join makes it
    // finish before the state load.
    std::thread([&proc] { proc->setCurrentProgram(3); }).join();
    proc->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

    ChangeRecorder changes;
    proc->addListener(&changes);
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // The first block must report the preset's parameters once each in kPresetOrder; the second,
    // with the listener still attached, must report none.
    proc->processBlock(buffer, midi);
    EXPECT_EQ(changes.ids, presetOrder());
    changes.ids.clear();
    proc->processBlock(buffer, midi);
    EXPECT_TRUE(changes.ids.isEmpty()) << "only the first block reports";
    proc->removeListener(&changes);
}

TEST(FactoryPresets, ParametersSetByPresetsAreEachNamedOnceInTheOrderFirstSet)
{
    const struct
    {
        const char* label;
        std::vector<Preset> presets;
        std::vector<Param> expected;
    } cases[] = {
        {"none", {}, {}},
        {"one preset", {{"a", {{Param::mix, 1}, {Param::drive, 2}}}}, {Param::mix, Param::drive}},
        {"repeats and new ones later",
         {{"a", {{Param::tone, 1}, {Param::hpf, 2}}}, {"b", {{Param::hpf, 3}, {Param::lpf, 4}, {Param::tone, 5}}}},
         {Param::tone, Param::hpf, Param::lpf}},
        {"a preset that sets nothing", {{"a", {}}, {"b", {{Param::noise, 1}}}}, {Param::noise}},
    };
    // Ids come out once each in the order first met across presets: in the third case tone and hpf
    // from a, then lpf as the only new one from b.
    for (const auto& c : cases)
        EXPECT_EQ(parametersSetByPresets(c.presets), c.expected) << c.label;

    // Turns each kPresetOrder id into its Param, so the list matches only if the factory presets
    // set exactly these parameters in this order.
    std::vector<Param> factory;
    for (const auto* id : kPresetOrder)
        for (int k = 0; k < kNumParams; ++k)
            if (std::strcmp(paramId(static_cast<Param>(k)), id) == 0)
                factory.push_back(static_cast<Param>(k));
    EXPECT_EQ(parametersSetByPresets(makeFactoryPresets()), factory);
}
TEST(FactoryPresets, ProgramIndicesClampAndNamesDoNot)
{
    auto proc = testutil::makeProcessor();
    EXPECT_EQ(proc->getNumPrograms(), 15);
    EXPECT_EQ(proc->getCurrentProgram(), 0);
    proc->setCurrentProgram(5);
    // -3 clamps to 0, and since 5 was current, preset 0 is applied, setting sampleRate to 26040.
    proc->setCurrentProgram(-3);
    EXPECT_EQ(proc->getCurrentProgram(), 0);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "sampleRate"), 26040.0f);
    // 99 clamps to the last index, 14, whose preset sets lpf to 15000.
    proc->setCurrentProgram(99);
    EXPECT_EQ(proc->getCurrentProgram(), 14);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "lpf"), 15000.0f);
    // Name lookups are not clamped: 15 and -1 give an empty string.
    EXPECT_EQ(proc->getProgramName(15), juce::String());
    EXPECT_EQ(proc->getProgramName(-1), juce::String());
    EXPECT_EQ(proc->getProgramName(8), juce::String("Full Mix Sordel"));
    // Renaming is ignored; program 0 keeps its factory name.
    proc->changeProgramName(0, "X");
    EXPECT_EQ(proc->getProgramName(0), juce::String("Classic 12/26"));
}

TEST(FactoryPresets, ChoosingTheCurrentProgramAppliesNothing)
{
    auto proc = testutil::makeProcessor();
    proc->setCurrentProgram(0); // already current after construction: the defaults stay
    // Preset 0 would set gateRelease to 80, so the table's 120 shows nothing was applied.
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "gateRelease"), 120.0f);
    proc->setCurrentProgram(1);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), -12.0f);
    testutil::setParam(*proc, "samplerSpeed", 3.0f);
    // Program 1 is already current, so nothing is applied whatever the flag, yet the call still
    // clears it.
    proc->ignoreNextProgramChange = true;
    proc->setCurrentProgram(1);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), 3.0f);
    EXPECT_FALSE(proc->ignoreNextProgramChange.load());
}

TEST(FactoryPresets, IgnoreFlagRecordsOnlyTheNextChange)
{
    auto proc = testutil::makeProcessor();
    // With the flag set, program 5 becomes current without being applied: samplerSpeed keeps its
    // default 0 where that preset gives -12.
    proc->ignoreNextProgramChange = true;
    proc->setCurrentProgram(5);
    EXPECT_EQ(proc->getCurrentProgram(), 5);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerSpeed"), 0.0f);
    EXPECT_FALSE(proc->ignoreNextProgramChange.load());
    // The flag is spent, so program 6 applies in full: pitchGlide 150 and snap 0 are that preset's
    // values.
    proc->setCurrentProgram(6);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "pitchGlide"), 150.0f);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "snap"), 0.0f);
}

TEST(FactoryPresets, LinkFollowsThePreset)
{
    auto proc = testutil::makeProcessor();
    // Preset 13 sets samplerLink to 0 and preset 0 sets it to 1, so the switch follows the preset
    // both ways.
    proc->setCurrentProgram(13);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerLink"), 0.0f);
    proc->setCurrentProgram(0);
    EXPECT_FLOAT_EQ(testutil::raw(*proc, "samplerLink"), 1.0f);
}
} // namespace
