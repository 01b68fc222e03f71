/*
 * Pins the parameter set a host sees against the literal table kExpected, position by position:
 * id, name, kind, range, step, skew, default, version hint, choice labels and the count of each
 * kind. The index k ties the host's parameter list, the processor's rawParams, the Param enum and
 * the table together, so a parameter inserted or moved anywhere shows up as a mismatch at its
 * index. Further tests check that switch parameters read exactly 0 or 1, what a fresh processor
 * reports to a host, which bus layouts it accepts, and how typed host text becomes a parameter
 * value.
 */
#include "ProcessorTestUtils.h"
#include "dsp/DspHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <map>

namespace
{
// One published parameter: kind is "continuous", "choice" or "onOff" (any other string is checked
// as a switch), min, max, step and skew describe the plain range, def is the plain default and
// hint the version hint. For a choice, max is the last index, so it has max + 1 labels.
struct ExpectedParam
{
    const char* id;
    const char* name;
    const char* kind;
    float min, max, step, skew, def;
    int hint;
};

// The published parameter set, in layout order.
// clang-format off
const ExpectedParam kExpected[] = {
    {"bitDepth", "Bit Depth", "continuous", 2, 16, 0.01, 1, 12, 1},
    {"bitMode", "Bit Mode", "choice", 0, 1, 1, 1, 0, 2},
    {"sampleRate", "Sample Rate", "continuous", 4000, 44100, 1, 1, 26040, 1},
    {"drive", "Drive", "continuous", -12, 24, 0.1, 1, 0, 1},
    {"crunch", "Crunch", "continuous", 0, 100, 0.1, 1, 20, 1},
    {"samplerSpeed", "Sampler Speed", "continuous", -24, 24, 0.01, 1, 0, 1},
    {"modernPitch", "Pitch", "continuous", -24, 24, 0.01, 1, 0, 1},
    {"speedGlide", "Speed Glide", "continuous", 0, 1000, 1, 1, 50, 1},
    {"pitchGlide", "Pitch Glide", "continuous", 0, 500, 1, 1, 40, 1},
    {"speedBlend", "Speed Blend", "continuous", 0, 100, 1, 1, 100, 1},
    {"pitchBlend", "Pitch Blend", "continuous", 0, 100, 1, 1, 100, 1},
    {"sliderQualityMode", "Quality", "choice", 0, 2, 1, 1, 1, 1},
    {"pitchBody", "Body", "continuous", 0, 100, 0.1, 1, 35, 1},
    {"antiThin", "Anti-Thin", "continuous", 0, 100, 0.1, 1, 40, 1},
    {"pitchSmooth", "Smooth", "continuous", 0, 100, 0.1, 1, 35, 1},
    {"analogRecover", "Recover", "continuous", 0, 100, 0.1, 1, 20, 1},
    {"transientHold", "Transient", "continuous", 0, 100, 0.1, 1, 30, 1},
    {"stutterEnable", "Stutter", "onOff", 0, 1, 1, 1, 0, 1},
    {"stutterSync", "Stutter Sync", "onOff", 0, 1, 1, 1, 1, 1},
    {"stutterDivision", "Stutter Division", "choice", 0, 12, 1, 1, 4, 1},
    {"stutterRateMs", "Stutter Rate", "continuous", 20, 2000, 1, 0.4, 250, 1},
    {"recycleBlend", "Blend", "continuous", 0, 100, 0.1, 1, 100, 1},
    {"recycleMode", "Blend Mode", "choice", 0, 1, 1, 1, 0, 1},
    {"snap", "Snap", "onOff", 0, 1, 1, 1, 1, 1},
    {"samplerLink", "Sampler Link", "onOff", 0, 1, 1, 1, 1, 1},
    {"speedPitchLink", "Speed/Pitch Link", "onOff", 0, 1, 1, 1, 0, 1},
    {"hpf", "HPF", "continuous", 20, 500, 1, 0.5, 20, 1},
    {"lpf", "LPF", "continuous", 3000, 20000, 1, 0.4, 12000, 1},
    {"tone", "Tone", "continuous", -100, 100, 0.1, 1, 0, 1},
    {"jitter", "Jitter", "continuous", 0, 100, 0.1, 1, 5, 1},
    {"jitterRate", "Jitter Rate", "continuous", 0, 100, 0.1, 1, 50, 1},
    {"jitterTrans", "Jitter Transient", "continuous", 0, 100, 0.1, 1, 0, 1},
    {"jitterBlend", "Jitter Blend", "continuous", 0, 100, 0.1, 1, 100, 1},
    {"noise", "Noise", "continuous", 0, 100, 0.1, 1, 0, 1},
    {"noiseType", "Noise Type", "choice", 0, 4, 1, 1, 1, 1},
    {"noiseHP", "Noise HP", "continuous", 20, 2000, 1, 0.5, 20, 1},
    {"noiseLP", "Noise LP", "continuous", 500, 20000, 1, 0.4, 20000, 1},
    {"mix", "Mix", "continuous", 0, 100, 0.1, 1, 100, 1},
    {"output", "Output", "continuous", -24, 12, 0.1, 1, 0, 1},
    {"autoGain", "Gain Match", "onOff", 0, 1, 1, 1, 1, 2},
    {"machineDrift", "Machine Drift", "continuous", 0, 100, 0.1, 1, 15, 1},
    {"driftMotion", "Drift Motion", "continuous", 0, 100, 0.1, 1, 25, 1},
    {"driftStereo", "Stereo Width", "continuous", 0, 100, 0.1, 1, 50, 1},
    {"driftTone", "Drift Tone", "continuous", 0, 100, 0.1, 1, 0, 1},
    {"gateEnable", "Gate Enable", "onOff", 0, 1, 1, 1, 1, 1},
    {"gateBlend", "Gate Blend", "continuous", 0, 100, 0.1, 1, 100, 3},
    {"gateDetectorSource", "Gate Detector Source", "choice", 0, 4, 1, 1, 0, 1},
    {"gateDetectorListen", "Gate Detector Listen", "onOff", 0, 1, 1, 1, 0, 1},
    {"gateThreshold", "Gate Threshold", "continuous", -80, 0, 0.1, 1, -80, 1},
    {"gateAutoThresh", "Gate Auto Threshold", "onOff", 0, 1, 1, 1, 0, 1},
    {"gateRange", "Gate Range", "continuous", 0, 80, 0.1, 1, 60, 1},
    {"gateAttack", "Gate Attack", "continuous", 0.1, 50, 0.1, 1, 2, 1},
    {"gateHold", "Gate Hold", "continuous", 0, 500, 1, 1, 120, 1},
    {"gateRelease", "Gate Release", "continuous", 5, 1000, 1, 0.4, 120, 1},
    {"gateHysteresis", "Gate Hysteresis", "continuous", 0, 12, 0.1, 1, 3, 1},
    {"gateCurve", "Gate Curve", "continuous", 0, 100, 0.1, 1, 50, 1},
    {"gateNoiseSC", "Gate Noise Sidechain", "onOff", 0, 1, 1, 1, 0, 1},
    {"gateJitterSC", "Gate Jitter Sidechain", "onOff", 0, 1, 1, 1, 0, 4},
    {"gateDelayEnable", "Echo Enable", "onOff", 0, 1, 1, 1, 0, 1},
    {"gateDelayMode", "Echo Character", "choice", 0, 3, 1, 1, 1, 1},
    {"gateDelayRouting", "Echo Mode", "choice", 0, 3, 1, 1, 0, 2},
    {"gateDelayTime", "Echo Time", "continuous", 20, 2000, 1, 1, 350, 1},
    {"gateDelayTimeR", "Echo Time R", "continuous", 20, 2000, 1, 1, 350, 2},
    {"gateDelayLink", "Echo Time Link", "onOff", 0, 1, 1, 1, 1, 2},
    {"gateDelaySync", "Echo Sync", "onOff", 0, 1, 1, 1, 0, 1},
    {"gateDelayDivision", "Echo Division", "choice", 0, 12, 1, 1, 4, 1},
    {"gateDelayDivisionR", "Echo Division R", "choice", 0, 12, 1, 1, 4, 2},
    {"gateDelayFeedback", "Echo Feedback", "continuous", 0, 100, 0.1, 1, 35, 1},
    {"gateDelayFeedbackR", "Echo Feedback R", "continuous", 0, 100, 0.1, 1, 35, 2},
    {"gateDelayMix", "Echo Mix", "continuous", 0, 100, 0.1, 1, 0, 1},
    {"gateDelayTone", "Echo Tone", "continuous", -100, 100, 0.1, 1, 0, 1},
    {"gateDelayMod", "Echo Mod", "continuous", 0, 100, 0.1, 1, 25, 1},
    {"gateDelayWidth", "Echo Width", "continuous", 0, 100, 0.1, 1, 30, 1},
    {"gateDelayDucking", "Echo Ducking", "continuous", 0, 100, 0.1, 1, 0, 1},
    {"gateDelayHPF", "Echo HPF", "continuous", 20, 2000, 1, 0.35, 20, 1},
    {"gateDelayLPF", "Echo LPF", "continuous", 500, 20000, 1, 0.35, 20000, 1},
    {"deltaMode", "Delta Mode", "onOff", 0, 1, 1, 1, 0, 1},
    {"filterEnabled", "Filter Enable", "onOff", 0, 1, 1, 1, 0, 1},
    {"filterModel", "Filter Model", "choice", 0, 2, 1, 1, 0, 1},
    {"filterCutoff", "Filter Cutoff", "continuous", 20, 20000, 1, 0.25, 2000, 1},
    {"filterRes", "Filter Resonance", "continuous", 0, 100, 0.1, 1, 12, 1},
    {"filterDrive", "Filter Drive", "continuous", 0, 100, 0.1, 1, 15, 1},
    {"filterMovement", "Filter Movement", "continuous", 0, 100, 0.1, 1, 8, 1},
    {"filterMix", "Filter Mix", "continuous", 0, 100, 0.1, 1, 100, 1},
    {"filterPosition", "Filter Position", "choice", 0, 4, 1, 1, 1, 1},
    {"toneModel", "Tone Model", "choice", 0, 4, 1, 1, 4, 1},
    {"toneAmount", "Tone Amount", "continuous", 0, 100, 0.1, 1, 0, 1},
};
// clang-format on

const std::map<juce::String, juce::StringArray> kLabels = {
    {"bitMode", {"Warm", "Hard"}},
    {"sliderQualityMode", {"Vintage", "Smooth", "High"}},
    {"recycleMode", {"Depth", "Mix"}},
    {"noiseType", {"White", "Pink", "Ladder", "Vintage", "Vinyl"}},
    {"gateDetectorSource", {"Input", "Post Sordel", "Post Tone", "Post Filter", "Noise"}},
    {"gateDelayMode", {"Drum", "Tape", "Rack", "Modern"}},
    {"gateDelayRouting", {"Stereo", "Ping Pong", "Dual Mono", "Motion"}},
    {"filterModel", {"Ladder", "Vintage", "Sampler"}},
    {"filterPosition", {"Before Sordel", "After Sordel", "Before Tone", "After Tone", "Parallel Blend"}},
    {"toneModel", {"Punch", "British", "Console", "Ladder", "Sordel"}},
};
// Labels for each choice parameter without a kLabels entry: stutterDivision, gateDelayDivision and
// gateDelayDivisionR. 1/64 sits at index 12, after 1/1, not among the shorter divisions.
const juce::StringArray kDivisionNames{"1/32", "1/16", "1/16D", "1/16T", "1/8", "1/8D", "1/8T",
                                       "1/4",  "1/4D", "1/4T",  "1/2",   "1/1", "1/64"};

TEST(ParameterLayout, EveryParameterMatchesThePublishedTableInLayoutOrder)
{
    auto proc = testutil::makeProcessor();
    const auto& params = proc->getParameters();
    // The count a host sees, pinned on purpose: adding or removing a parameter changes every host's view of the
    // plug-in and must show up here.
    ASSERT_EQ(params.size(), 87);
    // The table must hold exactly one row per parameter, so kExpected[k] exists for every k the
    // loop visits.
    ASSERT_EQ(params.size(), static_cast<int>(std::size(kExpected)));
    // Parameters counted by kind, in the order continuous, choice, switch; the totals are checked
    // after the loop.
    int counts[3] = {};
    for (int k = 0; k < params.size(); ++k)
    {
        const auto& e = kExpected[k];
        SCOPED_TRACE(e.id);
        // The checks below all need a RangedAudioParameter, so a parameter of another type stops
        // the test here.
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(params[k]);
        ASSERT_NE(ranged, nullptr);
        EXPECT_EQ(ranged->paramID, juce::String(e.id));
        EXPECT_EQ(ranged->getName(100), juce::String(e.name));
        // The host's index for the parameter equals its row in the table.
        EXPECT_EQ(ranged->getParameterIndex(), k);
        EXPECT_EQ(ranged->getVersionHint(), e.hint);
        EXPECT_TRUE(ranged->getLabel().isEmpty());
        EXPECT_TRUE(ranged->isAutomatable());
        EXPECT_FALSE(ranged->isMetaParameter());
        // rawParams[k] must be the very atomic the value tree hands out for this id, so reading by
        // position and by id see the same value.
        EXPECT_EQ(proc->rawParams[static_cast<std::size_t>(k)], proc->parameters.getRawParameterValue(e.id));
        // The default as a plain value, such as gateRelease's 120, not its normalised position.
        EXPECT_FLOAT_EQ(proc->rawParams[static_cast<std::size_t>(k)]->load(), e.def);

        const juce::String kind(e.kind);
        if (kind == "continuous")
        {
            ++counts[0];
            auto* f = dynamic_cast<juce::AudioParameterFloat*>(ranged);
            ASSERT_NE(f, nullptr);
            EXPECT_FLOAT_EQ(f->range.start, e.min);
            EXPECT_FLOAT_EQ(f->range.end, e.max);
            EXPECT_FLOAT_EQ(f->range.interval, e.step);
            // A skew of 1 maps the range linearly; below 1, as filterCutoff's 0.25, more of the
            // control's travel goes to the low end.
            EXPECT_FLOAT_EQ(f->range.skew, e.skew);
            EXPECT_FALSE(f->range.symmetricSkew);
            EXPECT_FLOAT_EQ(f->get(), e.def);
        }
        else if (kind == "choice")
        {
            ++counts[1];
            auto* c = dynamic_cast<juce::AudioParameterChoice*>(ranged);
            ASSERT_NE(c, nullptr);
            // A choice's max is its last index: noiseType, max 4, has five labels.
            EXPECT_EQ(c->choices.size(), static_cast<int>(e.max) + 1);
            EXPECT_EQ(c->getIndex(), static_cast<int>(e.def));
            // Choices without their own label list show the division names.
            const auto labels = kLabels.count(e.id) ? kLabels.at(e.id) : kDivisionNames;
            EXPECT_EQ(c->choices, labels);
        }
        else
        {
            ++counts[2];
            // Every onOff parameter is a QuantisedBool; with a 0..1 range its normalised default
            // equals the plain one.
            EXPECT_NE(dynamic_cast<QuantisedBool*>(ranged), nullptr);
            EXPECT_FLOAT_EQ(ranged->getDefaultValue(), e.def);
        }
    }
    // 58 + 13 + 16 = 87, the pinned total.
    EXPECT_EQ(counts[0], 58);
    EXPECT_EQ(counts[1], 13);
    EXPECT_EQ(counts[2], 16);
}

// The Param enum follows layout order, so paramId of Param k names the k-th host parameter.
TEST(ParameterLayout, EnumPositionsNameTheirParameters)
{
    for (int k = 0; k < kNumParams; ++k)
        EXPECT_STREQ(paramId(static_cast<Param>(k)), kExpected[k].id) << k;
}

TEST(ParameterLayout, DivisionNamesInChoiceOrder)
{
    // The musical order and the beat tables are checked where they are declared, at compile time.
    ASSERT_EQ(SyncGear::kNames.size(), 13u);
    // SyncGear::kNames must give the same 13 labels the division choices show, in the same order.
    for (int i = 0; i < 13; ++i)
        EXPECT_EQ(juce::String(SyncGear::kNames[static_cast<std::size_t>(i)]), kDivisionNames[i]);
}

TEST(QuantisedBoolTest, ReadsExactlyZeroOrOne)
{
    auto proc = testutil::makeProcessor();
    auto* snap = proc->parameters.getParameter("snap");
    struct Case
    {
        float stored;
        float expected;
    };
    // A NaN keeps the state before it.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Cases run in order on one parameter, so each NaN reads what the case before it set: after
    // 0.3 gives 0 the NaN stays 0, after 1.0 gives 1 it stays 1. Values from 0.5 up read 1, below
    // it 0.
    const Case cases[] = {{0.49f, 0.0f}, {0.5f, 1.0f}, {0.3f, 0.0f}, {nan, 0.0f},
                          {1.0f, 1.0f},  {nan, 1.0f},  {0.0f, 0.0f}, {0.99f, 1.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.stored);
        snap->setValueNotifyingHost(c.stored);
        EXPECT_EQ(snap->getValue(), c.expected);
        // The raw value the processor reads matches the normalised one, 0 or 1.
        EXPECT_EQ(testutil::raw(*proc, "snap"), c.expected);
    }
}

// What a fresh processor reports before any state is loaded: its name, an 8-second tail, no MIDI
// in either direction, an editor, a hostBpm of 120, and a vaultInstanceTag of four lowercase hex
// digits.
TEST(ParameterLayout, FreshProcessorAnswersTheHost)
{
    auto proc = testutil::makeProcessor();
    EXPECT_EQ(proc->getName(), juce::String("Vantrel Sordel"));
    EXPECT_EQ(proc->getTailLengthSeconds(), 8.0);
    EXPECT_FALSE(proc->acceptsMidi());
    EXPECT_FALSE(proc->producesMidi());
    EXPECT_TRUE(proc->hasEditor());
    EXPECT_EQ(proc->hostBpm.load(), 120.0f);
    EXPECT_EQ(testutil::raw(*proc, "gateRelease"), 120.0f);
    // The state tree's type, PARAMETERS, matches the root element name that a saved parameter
    // state carries.
    EXPECT_EQ(proc->parameters.state.getType().toString(), juce::String("PARAMETERS"));
    EXPECT_EQ(proc->vaultInstanceTag.length(), 4);
    EXPECT_TRUE(proc->vaultInstanceTag.containsOnly("0123456789abcdef"));
}

// Only a stereo input with a stereo output is accepted; mono, 5.1 or a disabled bus on either side
// is refused.
TEST(ParameterLayout, OnlyStereoInAndOutIsAccepted)
{
    auto proc = testutil::makeProcessor();
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {{Set::stereo(), Set::stereo(), true},    {Set::mono(), Set::stereo(), false},
                          {Set::stereo(), Set::mono(), false},     {Set::create5point1(), Set::stereo(), false},
                          {Set::disabled(), Set::stereo(), false}, {Set::stereo(), Set::disabled(), false}};
    for (const auto& c : cases)
    {
        // Each layout has one input and one output bus.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(proc->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
} // namespace

// A host's text is read as the number it begins with, whatever its length: no exponent overflows the reader.
TEST(ParameterText, HostTextReadsAsItsLeadingNumberClampedToTheRange)
{
    // Each text goes through getValueForText to a normalised value, is set, and is read back in ms
    // from the raw parameter.
    auto proc = testutil::makeProcessor();
    auto* release = proc->parameters.getParameter("gateRelease"); // 5..1000 ms
    struct Case
    {
        const char* text;
        float expected; // in ms; NaN: the value the parameter had
    };
    // NaN marks a case where the value before the text must stay.
    const float kept = std::numeric_limits<float>::quiet_NaN();
    // Traced: text with no leading number, such as "abc", "", "-" or "--5", gives the minimum 5; a
    // number past either end is clamped, so "0.0001e400", 1e396, gives 1000, while "1000e-400",
    // 1e-397, reads as 0 and so gives 5.
    const Case cases[] = {
        {"120", 120.0f},
        {"  250 ms", 250.0f},
        {"+40", 40.0f},
        {"1e9999999999", 1000.0f},
        {"-1e9999999999", 5.0f},
        {"1e-9999999999", 5.0f},
        {"3.4e39", 1000.0f},
        {"abc", 5.0f},
        {"", 5.0f},
        {"-", 5.0f},
        {"inf", 1000.0f},
        {"nan", kept},
        // Too small for a double without an exponent, and only one sign.
        {"0."
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000001",
         5.0f},
        {"-0."
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "0000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000000"
         "00000000000000000000000000000000000000000000000000000000000000000000000001",
         5.0f},
        {"9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
         "9999999999999999999999999999999999999999999999999999999999999999999999999",
         1000.0f},
        {"--5", 5.0f},
        {"+-500", 5.0f},
        {"0.0001e400", 1000.0f},
        {"1000e-400", 5.0f},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // Each case starts from 300 ms, so a kept value shows as 300 rather than as the previous
        // case's result.
        release->setValueNotifyingHost(release->convertTo0to1(300.0f));
        const float normalised = release->getValueForText(c.text);
        release->setValueNotifyingHost(normalised);
        const float ms = testutil::raw(*proc, "gateRelease");
        // A NaN expectation stands for the 300 ms set before the case.
        EXPECT_FLOAT_EQ(ms, std::isnan(c.expected) ? 300.0f : c.expected);
    }
}

// Switch text: On, Yes and True read 1 and Off, No and False read 0, in any letter case; a whole
// number reads 1 unless it is 0, so -3 and a twenty-digit number read 1; a fraction such as 0.7,
// nan, empty or unknown text reads 0.
TEST(ParameterText, SwitchTextIsAWordOrAWholeNumber)
{
    auto proc = testutil::makeProcessor();
    auto* snap = proc->parameters.getParameter("snap");
    struct Case
    {
        const char* text;
        float expected;
    };
    const Case cases[] = {{"On", 1.0f},
                          {"YES", 1.0f},
                          {"true", 1.0f},
                          {"off", 0.0f},
                          {"No", 0.0f},
                          {"FALSE", 0.0f},
                          {"1", 1.0f},
                          {"-3", 1.0f},
                          {"0.7", 0.0f},
                          {"0", 0.0f},
                          {"99999999999999999999", 1.0f},
                          {"nan", 0.0f},
                          {"", 0.0f},
                          {"maybe", 0.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.text);
        // getValueForText returns a normalised value, which for a switch is 0 or 1 as well.
        EXPECT_EQ(snap->getValueForText(c.text), c.expected);
    }
}
