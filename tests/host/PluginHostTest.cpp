// The built plug-in binaries, loaded through JUCE's VST3 and LV2 hosting: what a host sees of the parameters,
// programs, state, bus layouts and audio.

#include "MessagePump.h"
#include "host/DemoSignal.h"
#include "host/HostTestSupport.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ostream>
#include <string>

namespace
{
using sordelhost::PluginFormat;
using namespace hosttest;

// The fifteen factory program names in the order the VST3 host lists them; the program test
// compares against this list, sorting both sides first for LV2.
const std::array<const char*, 15> kProgramNames{
    "Classic 12/26",     "Classic Speed Down", "Pitch Drop Throw",    "Stretched But Tuned", "Fast Crunch Tuned Down",
    "Drum Machine Fall", "Vocal Case Drop",    "Breakbeat Tightener", "Full Mix Sordel",     "Destroyed Loop",
    "Machine Alive",     "Old Sampler Bus",    "Wide Sordel",         "Abused Circuit",      "Full Mix Ghost"};

// Tolerance for a value read back through a host's normalisation: a small part of the parameter's range.
float tolerance(Param p)
{
    // Scales with the range so wide and narrow parameters get the same relative slack: a parameter
    // ranging 0..100 gets 0.01, one ranging 2..16 gets 0.0014.
    const auto& s = paramSpec(p);
    return 1.0e-4f * (s.max - s.min);
}

// Runs one short silent render, so that parameter changes queued by the host reach the plug-in and changes made
// by the plug-in reach the host.
void runOneBlock(sordelhost::PluginHost& host)
{
    // JUCE leaves a new buffer's contents undefined, so it is cleared before use to make the block
    // truly silent.
    juce::AudioBuffer<float> silence(2, kBlockSize);
    silence.clear();
    sordelhost::RenderSettings settings;
    // With no tail the render covers just this one block of input.
    settings.tailSeconds = 0.0;
    sordelhost::renderOffline(host.instance(), silence, settings);
}

} // namespace

namespace sordelhost
{
// Readable test parameters in failure messages.
void PrintTo(PluginFormat format, std::ostream* os) { *os << formatName(format); }
} // namespace sordelhost

namespace
{
// Each TEST_P on this fixture runs once per format listed in the BuiltPlugins instantiation below,
// loading that format's built binary afresh in every test.
class HostedFormatTest : public HostSuite, public ::testing::WithParamInterface<PluginFormat>
{
};

// Gives each instantiated test a readable name suffix taken from the format rather than a bare
// index.
std::string formatLabel(const ::testing::TestParamInfo<PluginFormat>& info)
{
    return sordelhost::formatName(info.param);
}

// The VST3 host lists the parameters in layout order; JUCE's LV2 hosting lists them sorted by URI.
TEST_P(HostedFormatTest, hostSeesEveryParameterWithItsNameAndDefault)
{
    // A null host means the binary could not be loaded; ASSERT stops the test there so nothing
    // below dereferences it.
    auto host = loadPlugin(GetParam());
    ASSERT_NE(host, nullptr);
    for (int k = 0; k < kNumParams; ++k)
    {
        const auto p = static_cast<Param>(k);
        const auto& spec = paramSpec(p);
        SCOPED_TRACE(spec.id);
        // A negative index means the host has no parameter for this layout entry, which ends the
        // test for that format.
        const int h = host->hostIndexOf(p);
        ASSERT_GE(h, 0);
        if (GetParam() == PluginFormat::vst3)
        {
            EXPECT_EQ(h, k);
        }
        // A maximum length of 100 keeps the host from shortening names before they are compared.
        EXPECT_EQ(host->hostParameter(h)->getName(100), juce::String(spec.name));
        // Both the default and the current value are compared in the parameter's own units, so a
        // wrong range mapping in either wrapper shows up here.
        EXPECT_NEAR(host->realDefaultOf(p), spec.defaultValue, tolerance(p));
        EXPECT_NEAR(host->realValueOf(p), spec.defaultValue, tolerance(p));
    }
}

// The VST3 wrapper adds "Bypass" and, with several programs, "Program"; the LV2 host turns the wrapper's
// "enabled" port into a "Bypass" parameter.
TEST_P(HostedFormatTest, hostSeesOnlyTheWrappersOwnParametersBesideTheLayout)
{
    auto host = loadPlugin(GetParam());
    ASSERT_NE(host, nullptr);
    juce::StringArray extras;
    // Collects the names of host parameters that map to no layout parameter, in host order.
    for (int h = 0; h < host->numHostParameters(); ++h)
        if (!host->layoutParamOf(h))
            extras.add(host->hostParameter(h)->getName(100));
    const auto expected =
        GetParam() == PluginFormat::vst3 ? juce::StringArray({"Bypass", "Program"}) : juce::StringArray({"Bypass"});
    // StringArray equality is ordered, so for VST3 "Bypass" must come before "Program".
    EXPECT_EQ(extras, expected);
    // Together with the list above this proves no layout parameter is missing or doubled: for VST3
    // the count must be kNumParams + 2, for LV2 kNumParams + 1.
    EXPECT_EQ(host->numHostParameters(), kNumParams + extras.size());
}

// The VST3 host keeps the program order; JUCE's LV2 hosting lists the exported presets in its own order.
TEST_P(HostedFormatTest, hostSeesTheFifteenFactoryPrograms)
{
    auto host = loadPlugin(GetParam());
    ASSERT_NE(host, nullptr);
    auto names = host->programNames();
    juce::StringArray expected;
    for (const auto* name : kProgramNames)
        expected.add(name);
    if (GetParam() == PluginFormat::lv2)
    {
        // A case-sensitive sort of both sides, so for LV2 only the set of names is checked, not
        // their order.
        names.sort(false);
        expected.sort(false);
    }
    EXPECT_EQ(names, expected);
}

TEST_P(HostedFormatTest, selectingAProgramSetsItsValuesAsTheHostSeesThem)
{
    auto host = loadPlugin(GetParam());
    ASSERT_NE(host, nullptr);
    juce::String error;
    // Programs are selected by name here; on failure the helper fills error, which is printed with
    // the assertion.
    ASSERT_TRUE(host->selectProgram("Destroyed Loop", error)) << error;
    // Without this block the host side could still show the values from before the program change.
    runOneBlock(*host);
    struct Expected
    {
        Param param;
        float value;
    };
    // A subset of the program's values, in real units rather than the host's normalised 0..1.
    const Expected expected[] = {{Param::bitDepth, 8.0f},        {Param::sampleRate, 12000.0f}, {Param::drive, 14.0f},
                                 {Param::samplerLink, 0.0f},     {Param::lpf, 6000.0f},         {Param::output, -5.0f},
                                 {Param::gateThreshold, -80.0f}, {Param::driftTone, 50.0f}};
    for (const auto& e : expected)
        EXPECT_NEAR(host->realValueOf(e.param), e.value, tolerance(e.param)) << paramId(e.param);
    // The instance's current program index is looked up in the host's program-name list, so the
    // host must report the program that was chosen.
    EXPECT_EQ(host->programNames()[host->instance().getCurrentProgram()], juce::String("Destroyed Loop"));
}

TEST_P(HostedFormatTest, stateRoundTripsThroughTheWrapperIntoAFreshInstance)
{
    auto source = loadPlugin(GetParam());
    ASSERT_NE(source, nullptr);
    juce::String error;
    ASSERT_TRUE(source->selectProgram("Abused Circuit", error)) << error;
    // The settings cover each value form: numbers, a choice by label (toneModel=British), on/off,
    // and a choice by index (noiseType=3), so each kind must survive the state.
    for (const char* setting : {"drive=7.5", "toneModel=British", "gateDelayEnable=on", "filterCutoff=440",
                                "gateDelayTimeR=1234", "noiseType=3"})
        ASSERT_TRUE(source->applySetting(setting, error)) << error;
    // The settings must reach the plug-in before its state is read, or the state would hold only
    // the program's values.
    runOneBlock(*source);

    juce::MemoryBlock state;
    source->instance().getStateInformation(state);
    ASSERT_GT(state.getSize(), 0u);

    // A second, freshly loaded instance starts from the defaults, so every matching value below
    // must come from the state.
    auto target = loadPlugin(GetParam());
    ASSERT_NE(target, nullptr);
    target->instance().setStateInformation(state.getData(), static_cast<int>(state.getSize()));
    runOneBlock(*target);

    // Every parameter is compared, not only the ones set above, so values the program set are
    // covered as well.
    for (int k = 0; k < kNumParams; ++k)
    {
        const auto p = static_cast<Param>(k);
        EXPECT_NEAR(target->realValueOf(p), source->realValueOf(p), tolerance(p)) << paramId(p);
    }
    EXPECT_NEAR(target->realValueOf(Param::drive), 7.5f, tolerance(Param::drive));
    EXPECT_NEAR(target->realValueOf(Param::filterCutoff), 440.0f, tolerance(Param::filterCutoff));
    // The label "British" must read back as exactly choice index 1.
    EXPECT_EQ(target->realValueOf(Param::toneModel), 1.0f);
    // The VST3 host reads the program back from the plug-in; JUCE's LV2 hosting only remembers the preset it
    // applied itself.
    if (GetParam() == PluginFormat::vst3)
    {
        EXPECT_EQ(target->programNames()[target->instance().getCurrentProgram()], juce::String("Abused Circuit"));
    }
}

// One bus layout to request, and whether the plug-in must accept it.
struct LayoutCase
{
    const char* label;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool supported;
};

TEST_P(HostedFormatTest, onlyStereoInAndOutIsAccepted)
{
    auto host = loadPlugin(GetParam());
    ASSERT_NE(host, nullptr);
    auto& plugin = host->instance();
    const LayoutCase cases[] = {
        {"stereo -> stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true},
        {"mono -> mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), false},
        {"mono -> stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false},
        {"stereo -> mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false},
    };
    // Exactly one input and one output bus, so getReference(0) below always names an existing bus.
    ASSERT_EQ(plugin.getBusCount(true), 1);
    ASSERT_EQ(plugin.getBusCount(false), 1);
    for (const auto& c : cases)
    {
        // Each case starts from the layout the plug-in currently has, so a rejected case cannot
        // leave its request behind for the next one.
        auto layout = plugin.getBusesLayout();
        layout.inputBuses.getReference(0) = c.input;
        layout.outputBuses.getReference(0) = c.output;
        EXPECT_EQ(plugin.checkBusesLayoutSupported(layout), c.supported) << c.label;
        EXPECT_EQ(plugin.setBusesLayout(layout), c.supported) << c.label;
        // After every case, rejected ones included, the main buses must still be stereo: an
        // accepted request sets stereo, a rejected one changes nothing.
        EXPECT_EQ(plugin.getMainBusNumInputChannels(), 2) << c.label;
        EXPECT_EQ(plugin.getMainBusNumOutputChannels(), 2) << c.label;
    }
}

TEST_P(HostedFormatTest, aSinePassesAtItsFrequencyAndLevel)
{
    constexpr double kRate = 44100.0;
    constexpr double kFreq = 1000.0;
    auto host = loadPlugin(GetParam(), kRate);
    ASSERT_NE(host, nullptr);
    // 1.5 s of a 1 kHz sine at amplitude 0.25.
    const auto input = makeSine(kRate, 1.5, kFreq, 0.25f);
    sordelhost::RenderSettings settings;
    settings.sampleRate = kRate;
    settings.tailSeconds = 0.0;
    const auto result = sordelhost::renderOffline(host->instance(), input, settings);
    // With no tail the output has exactly as many samples as the input.
    ASSERT_EQ(result.output.getNumSamples(), input.getNumSamples());
    EXPECT_TRUE(sordelhost::measureLevels(result.output).finite);

    // Past the glides and the gain match's settling, well inside the input.
    const int start = static_cast<int>(0.6 * kRate), end = static_cast<int>(1.4 * kRate);
    const double inRms = rmsOf(input, start, end), outRms = rmsOf(result.output, start, end);
    // Ratio of RMS levels in decibels: an output at half the input's RMS gives about -6.02 dB,
    // which lies inside the accepted -12..6 dB band.
    const double gainDb = 20.0 * std::log10(outRms / inRms);
    EXPECT_GT(gainDb, -12.0);
    EXPECT_LT(gainDb, 6.0);
    // A 2% tolerance accepts 980..1020 Hz on each channel.
    for (int ch = 0; ch < 2; ++ch)
        EXPECT_NEAR(zeroCrossingFrequency(result.output, ch, start, end, kRate), kFreq, 0.02 * kFreq)
            << "channel " << ch;
}

// Runs every HostedFormatTest case twice, once for the VST3 and once for the LV2 binary.
INSTANTIATE_TEST_SUITE_P(BuiltPlugins, HostedFormatTest, ::testing::Values(PluginFormat::vst3, PluginFormat::lv2),
                         formatLabel);

// --- VST3: the latency the host sees, and what the audio shows of it ------------------------------------------

struct LatencyCase
{
    // Sample rate in Hz and the latency in samples the host must report at it.
    double rate;
    int samples;
};

// Lets gtest print the case in failure messages, e.g. "44100 Hz, 1905 samples".
std::ostream& operator<<(std::ostream& os, const LatencyCase& c)
{
    return os << c.rate << " Hz, " << c.samples << " samples";
}

class HostedLatencyTest : public HostSuite, public ::testing::WithParamInterface<LatencyCase>
{
};

TEST_P(HostedLatencyTest, vst3HostSeesTheLatencyOfTheRate)
{
    const auto [rate, samples] = GetParam();
    auto host = loadPlugin(PluginFormat::vst3, rate);
    ASSERT_NE(host, nullptr);
    auto& plugin = host->instance();
    // Activates the plug-in at the case's rate, which is what sets the latency checked below.
    plugin.prepareToPlay(rate, kBlockSize);
    // The wrapper announces the latency set while activating through the host's message loop.
    sordelhost::runMessageLoopUntil([&] { return plugin.getLatencySamples() != 0; }, testpump::kGenerousWaitMs);
    EXPECT_EQ(plugin.getLatencySamples(), samples);
    plugin.releaseResources();
}

// Test names carry the rate as a whole number, e.g. .../44100.
INSTANTIATE_TEST_SUITE_P(Rates, HostedLatencyTest,
                         ::testing::Values(LatencyCase{22050, 1210}, LatencyCase{32000, 1524}, LatencyCase{44100, 1905},
                                           LatencyCase{48000, 2028}, LatencyCase{88200, 3294}, LatencyCase{96000, 3540},
                                           LatencyCase{176400, 6073}, LatencyCase{192000, 6564}),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param.rate)); });

class HostedDryPathTest : public HostSuite, public ::testing::WithParamInterface<double>
{
};

// With the mix at 0 the output is the dry signal, delayed to line up with the wet path: an impulse must come
// out exactly `latency` samples later.
TEST_P(HostedDryPathTest, dryImpulseArrivesAfterTheReportedLatency)
{
    const double rate = GetParam();
    auto host = loadPlugin(PluginFormat::vst3, rate);
    ASSERT_NE(host, nullptr);
    juce::String error;
    // Mix at 0 with auto gain, drift and delta mode off, so only the delayed dry signal reaches
    // the output.
    for (const char* setting : {"mix=0", "autoGain=off", "machineDrift=0", "deltaMode=off"})
        ASSERT_TRUE(host->applySetting(setting, error)) << error;

    // Half a second with the impulse at the quarter point: at 44100 Hz that is 22050 samples with
    // the impulse at 11025, so a latency of 1905 puts the peak at 12930, still inside the buffer.
    juce::AudioBuffer<float> input(2, static_cast<int>(0.5 * rate));
    input.clear();
    const int impulseAt = static_cast<int>(0.25 * rate);
    input.setSample(0, impulseAt, 0.5f);
    input.setSample(1, impulseAt, 0.5f);
    sordelhost::RenderSettings settings;
    settings.sampleRate = rate;
    settings.tailSeconds = 0.0;
    // The render keeps the plug-in's delay in the output, since that delay is what this test
    // measures.
    settings.compensateLatency = false;
    const auto result = sordelhost::renderOffline(host->instance(), input, settings);
    ASSERT_GT(result.latencySamples, 0);
    for (int ch = 0; ch < 2; ++ch)
    {
        const auto* y = result.output.getReadPointer(ch);
        // The strict > keeps the first sample of the largest magnitude if several are equal.
        int peakAt = 0;
        for (int i = 1; i < result.output.getNumSamples(); ++i)
            if (std::abs(y[i]) > std::abs(y[peakAt]))
                peakAt = i;
        EXPECT_EQ(peakAt - impulseAt, result.latencySamples) << "channel " << ch;
        // The peak must hold more than half of the impulse's 0.5 height, so the dry path carries
        // it rather than a faint leak.
        EXPECT_GT(std::abs(y[peakAt]), 0.25f) << "channel " << ch;
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, HostedDryPathTest, ::testing::Values(44100.0, 96000.0),
                         [](const auto& info) { return std::to_string(static_cast<int>(info.param)); });

// --- VST3: the output stays finite and inside the output bound whatever the settings -------------------------

struct BoundCase
{
    double rate;
    int program;       // factory program, or -1 for the settings below
    const char* label; // test name
};

// Prints the label, so failure messages name the case as its test name does.
std::ostream& operator<<(std::ostream& os, const BoundCase& c) { return os << c.label; }

class HostedOutputBoundTest : public HostSuite, public ::testing::WithParamInterface<BoundCase>
{
};

constexpr float kOutputBound = 0.945f;

TEST_P(HostedOutputBoundTest, renderStaysFiniteAndWithinTheOutputBound)
{
    const auto& c = GetParam();
    auto host = loadPlugin(PluginFormat::vst3, c.rate);
    ASSERT_NE(host, nullptr);
    juce::String error;
    // Drive, crunch, output, noise, feedback, mix, resonance and filter drive are set to high
    // values, auto gain is off, and the gate delay, filter and stutter are on.
    const char* const extreme[] = {"drive=24",
                                   "crunch=100",
                                   "output=12",
                                   "autoGain=off",
                                   "noise=100",
                                   "gateDelayEnable=on",
                                   "gateDelayFeedback=100",
                                   "gateDelayFeedbackR=100",
                                   "gateDelayMix=100",
                                   "filterEnabled=on",
                                   "filterRes=100",
                                   "filterDrive=100",
                                   "toneAmount=100",
                                   "stutterEnable=on",
                                   "bitMode=Hard"};
    if (c.program >= 0)
    {
        // The program is selected by its index written as a string, e.g. "9".
        ASSERT_TRUE(host->selectProgram(juce::String(c.program), error)) << error;
    }
    else
    {
        for (const char* setting : extreme)
            ASSERT_TRUE(host->applySetting(setting, error)) << error;
    }

    // Drums, bass and chords at full scale.
    auto input = sordelhost::makeDemoSignal(c.rate, 2.0, 120.0);
    // Normalises the demo to a peak of exactly 1.0.
    input.applyGain(1.0f / input.getMagnitude(0, input.getNumSamples()));
    sordelhost::RenderSettings settings;
    settings.sampleRate = c.rate;
    // Half a second of tail, so output that rings on after the input, such as delay feedback, is
    // measured against the bound as well.
    settings.tailSeconds = 0.5;
    const auto result = sordelhost::renderOffline(host->instance(), input, settings);
    const auto levels = sordelhost::measureLevels(result.output);
    EXPECT_TRUE(levels.finite);
    EXPECT_LE(levels.peak, kOutputBound);
    // A positive RMS rules out passing the bound by going silent.
    EXPECT_GT(levels.rms, 0.0f);
    // The extreme settings need only stay finite and bounded; the checks below apply to factory
    // programs only.
    if (c.program < 0)
        return;

    // A factory preset is audibly different from the input it was given...
    const int n = std::min(input.getNumSamples(), result.output.getNumSamples());
    double inputEnergy = 0.0, differenceEnergy = 0.0;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double x = input.getSample(ch, i), y = result.output.getSample(ch, i);
            inputEnergy += x * x;
            differenceEnergy += (y - x) * (y - x);
        }
    EXPECT_GT(differenceEnergy, 0.01 * inputEnergy) << "less than -20 dB of change";

    // ...and never goes through a fault recovery, whose mute leaves a run of exact silence while the input plays.
    const int muteRun = static_cast<int>(0.05 * c.rate);
    for (int ch = 0; ch < 2; ++ch)
    {
        int zeros = 0, longest = 0;
        for (int i = 0; i < n; ++i)
        {
            const bool inputPlays = std::abs(input.getSample(ch, i)) > 0.01f;
            // Counts consecutive exactly-zero output samples while the input is above 0.01; any
            // other sample resets the run to 0.
            zeros = (result.output.getSample(ch, i) == 0.0f && inputPlays) ? zeros + 1 : 0;
            longest = std::max(longest, zeros);
        }
        EXPECT_LT(longest, muteRun) << "channel " << ch;
    }
}

// Builds 48 cases: three rates, each with the extreme settings and the fifteen programs, labelled
// e.g. "extreme_44k" or "p9_96k".
std::vector<BoundCase> boundCases()
{
    static std::vector<std::string> labels; // BoundCase keeps a pointer to its label
    // With room for 64 labels, the 48 push_backs never reallocate; a reallocation would move the
    // strings and could leave earlier c_str() pointers dangling.
    labels.reserve(64);
    std::vector<BoundCase> cases;
    for (const double rate : {44100.0, 48000.0, 96000.0})
    {
        // The rate is truncated to whole kilohertz, so 44100 gives "_44k".
        const auto suffix = "_" + std::to_string(static_cast<int>(rate / 1000)) + "k";
        for (int p = -1; p < 15; ++p)
        {
            labels.push_back((p < 0 ? std::string("extreme") : "p" + std::to_string(p)) + suffix);
            cases.push_back({rate, p, labels.back().c_str()});
        }
    }
    return cases;
}

// Test names are the labels, so they must be unique and valid gtest names.
INSTANTIATE_TEST_SUITE_P(Settings, HostedOutputBoundTest, ::testing::ValuesIn(boundCases()),
                         [](const auto& info) { return std::string(info.param.label); });
} // namespace
