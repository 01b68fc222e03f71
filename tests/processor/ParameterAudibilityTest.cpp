// Every parameter changes the sound: each one moved away from its default, in a setting where its
// stage is at work, gives an output that differs from the same setting without the move.

#include "ChainTestUtils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace
{
using Settings = std::vector<std::pair<const char*, float>>;

// One audibility case: id is moved to value, and that render is compared with the same context
// rendered without the move. Both renders get context before preparing and lateContext after the
// first 0.6 s of material, so a case can ask for a change that happens while audio is playing.
struct AudibilityCase
{
    const char* id;
    float value;
    Settings context;          // applied before preparing, to both renders
    Settings lateContext = {}; // applied to both renders once the material has played for a while
};

// Shared contexts that move another parameter off its default so a stage is at work, for cases
// whose parameter only shapes that stage; kEcho, for example, turns the echo on and sets
// gateDelayMix to 50.
const Settings kPitched{{"modernPitch", 7}};
const Settings kSped{{"samplerSpeed", -7}};
const Settings kJitter{{"jitter", 80}};
const Settings kNoise{{"noise", 60}};
const Settings kDrift{{"machineDrift", 70}};
const Settings kGate{{"gateThreshold", -22}};
const Settings kEcho{{"gateDelayEnable", 1}, {"gateDelayMix", 50}};
const Settings kFilter{{"filterEnabled", 1}, {"filterCutoff", 1500}, {"filterRes", 40}};
const Settings kStutter{{"stutterEnable", 1}};

// Appends b after a, taking a by value so the shared constants stay untouched; render applies
// entries in order, so if an id appears in both lists, b's value is the one left standing.
Settings with(Settings a, const Settings& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Each value must differ from the parameter's default, and every parameter in the table needs a
// case; the test below checks both. Cases with a lateContext, such as speedGlide with samplerSpeed
// -9, make that change mid-render, so a parameter that only acts on a change has one to act on.
const AudibilityCase kCases[] = {
    {"bitDepth", 4, {}},
    {"bitMode", 1, {{"bitDepth", 5}}},
    {"sampleRate", 7000, {}},
    {"drive", 12, {}},
    {"crunch", 90, {}},
    {"samplerSpeed", 5, {}},
    {"modernPitch", 5, {}},
    {"speedGlide", 1000, {}, {{"samplerSpeed", -9}}},
    {"pitchGlide", 500, {}, {{"modernPitch", -9}}},
    {"speedBlend", 40, kSped},
    {"pitchBlend", 40, kPitched},
    {"sliderQualityMode", 0, {{"samplerSpeed", 12}, {"modernPitch", 7}}},
    {"pitchBody", 100, kPitched},
    {"antiThin", 100, kPitched},
    {"pitchSmooth", 100, kPitched},
    {"analogRecover", 100, kPitched},
    {"transientHold", 100, kPitched},
    {"stutterEnable", 1, {}, {}},
    {"stutterSync", 0, {{"stutterRateMs", 90}}, kStutter},
    {"stutterDivision", 1, {}, kStutter},
    {"stutterRateMs", 60, {{"stutterSync", 0}}, kStutter},
    {"recycleBlend", 30, {}, kStutter},
    {"recycleMode", 1, {{"recycleBlend", 50}}, kStutter},
    {"snap", 0, {{"samplerSpeed", 3.4f}}},
    {"samplerLink", 0, {{"samplerSpeed", -12}, {"sampleRate", 12000}}},
    {"speedPitchLink", 1, {{"samplerSpeed", 5}}},
    {"hpf", 400, {}},
    {"lpf", 3000, {}},
    {"tone", -80, {}},
    {"jitter", 100, {}},
    {"jitterRate", 100, kJitter},
    {"jitterTrans", 100, kJitter},
    {"jitterBlend", 20, kJitter},
    {"noise", 60, {}},
    {"noiseType", 4, kNoise},
    {"noiseHP", 1500, kNoise},
    {"noiseLP", 800, kNoise},
    {"mix", 40, {}},
    {"output", -6, {}},
    {"autoGain", 0, {{"drive", 14}}},
    {"machineDrift", 90, {}},
    {"driftMotion", 100, kDrift},
    {"driftStereo", 95, {}},
    {"driftTone", 100, with(kDrift, {{"lpf", 3000}})},
    {"gateEnable", 0, kGate},
    {"gateBlend", 30, kGate},
    {"gateDetectorSource", 1, kGate},
    {"gateDetectorListen", 1, {}},
    {"gateThreshold", -22, {}},
    {"gateAutoThresh", 1, kGate},
    {"gateRange", 0, kGate},
    {"gateAttack", 50, kGate},
    {"gateHold", 0, kGate},
    {"gateRelease", 1000, kGate},
    {"gateHysteresis", 12, kGate},
    {"gateCurve", 0, kGate},
    {"gateNoiseSC", 1, with(kGate, kNoise)},
    {"gateJitterSC", 1, with(kGate, kJitter)},
    {"gateDelayEnable", 1, {{"gateDelayMix", 50}}},
    {"gateDelayMode", 0, kEcho},
    {"gateDelayRouting", 1, kEcho},
    {"gateDelayTime", 120, kEcho},
    {"gateDelayTimeR", 120, with(kEcho, {{"gateDelayLink", 0}, {"gateDelayRouting", 2}})},
    {"gateDelayLink", 0, with(kEcho, {{"gateDelayTimeR", 120}, {"gateDelayRouting", 2}})},
    {"gateDelaySync", 1, kEcho},
    {"gateDelayDivision", 1, with(kEcho, {{"gateDelaySync", 1}})},
    {"gateDelayDivisionR", 1, with(kEcho, {{"gateDelaySync", 1}, {"gateDelayLink", 0}, {"gateDelayRouting", 2}})},
    {"gateDelayFeedback", 80, kEcho},
    {"gateDelayFeedbackR", 80, with(kEcho, {{"gateDelayRouting", 2}})},
    {"gateDelayMix", 50, {{"gateDelayEnable", 1}}},
    {"gateDelayTone", -80, kEcho},
    {"gateDelayMod", 100, kEcho},
    {"gateDelayWidth", 100, kEcho},
    {"gateDelayDucking", 100, with(kEcho, kGate)},
    {"gateDelayHPF", 1500, kEcho},
    {"gateDelayLPF", 800, kEcho},
    {"deltaMode", 1, {}},
    {"filterEnabled", 1, {{"filterCutoff", 1500}}},
    {"filterModel", 1, kFilter},
    {"filterCutoff", 400, kFilter},
    {"filterRes", 90, kFilter},
    {"filterDrive", 100, kFilter},
    {"filterMovement", 100, kFilter},
    {"filterMix", 30, with(kFilter, {{"filterPosition", 4}})},
    {"filterPosition", 0, kFilter},
    {"toneModel", 0, {{"toneAmount", 70}}},
    {"toneAmount", 80, {}},
};

// Tone bursts with a harmonic or two, separated by quiet hiss: material with onsets, pitch and gaps.
const juce::AudioBuffer<float>& burstSignal(double rate)
{
    // Built once, on the first call, and returned for every later one; the rate of that first call
    // fixes the signal, and render always asks for 44100.
    static const auto signal = [rate]
    {
        // 1.6 s: 70560 samples at 44100 Hz.
        const int n = static_cast<int>(rate * 1.6);
        juce::AudioBuffer<float> b(2, n);
        // A fixed seed gives the same hiss in every render, which the sample-by-sample comparison
        // of two renders depends on.
        juce::Random random(5);
        // At 44100 Hz a period is 22050 samples and a burst 8820, so the tone sounds for 0.2 s in
        // every 0.5 s: bursts start at 0, 0.5, 1.0 and 1.5 s, the last cut short at 1.6 s.
        const int period = static_cast<int>(rate * 0.5), burst = static_cast<int>(rate * 0.2);
        for (int i = 0; i < n; ++i)
        {
            const double t = i / rate;
            const bool on = i % period < burst;
            const float hiss = 0.04f * (random.nextFloat() - 0.5f);
            // A 220 Hz tone with its third harmonic at 660 Hz, whose peak cannot exceed 0.4 + 0.15
            // = 0.55.
            const float tone = static_cast<float>(0.4 * std::sin(2 * juce::MathConstants<double>::pi * 220 * t) +
                                                  0.15 * std::sin(2 * juce::MathConstants<double>::pi * 660 * t));
            b.setSample(0, i, (on ? tone : 0.0f) + hiss);
            // The right channel carries the tone at 0.8 and the hiss inverted, so the two channels
            // differ.
            b.setSample(1, i, (on ? tone * 0.8f : 0.0f) - hiss);
        }
        return b;
    }();
    return signal;
}

// Renders the burst signal through a fresh processor, so nothing carries over from an earlier
// render; with moved false it gives the unmoved render of the context.
std::vector<std::vector<float>> render(const Settings& context, const Settings& late, const char* id, float value,
                                       bool moved)
{
    constexpr double kRate = 44100;
    const auto& demo = burstSignal(kRate);
    auto proc = testutil::makeProcessor();
    for (const auto& [cid, v] : context)
        testutil::setParam(*proc, cid, v);
    // Set after the context, so the moved value wins over a context entry for the same id.
    if (moved)
        testutil::setParam(*proc, id, value);
    proc->prepareToPlay(kRate, 512);
    // 26460 samples, 0.6 s at 44100 Hz: the point where the late settings are applied.
    const int split = static_cast<int>(kRate * 0.6);
    std::vector<std::vector<float>> first(2), second(2);
    for (int c = 0; c < 2; ++c)
    {
        const float* x = demo.getReadPointer(c);
        first[static_cast<std::size_t>(c)].assign(x, x + split);
        second[static_cast<std::size_t>(c)].assign(x + split, x + demo.getNumSamples());
    }
    auto out = testutil::runBlocks(*proc, first, {512});
    // The late settings land between the two runs on the same processor, after 0.6 s of audio has
    // already gone through the chain.
    for (const auto& [cid, v] : late)
        testutil::setParam(*proc, cid, v);
    const auto rest = testutil::runBlocks(*proc, second, {512});
    for (std::size_t c = 0; c < 2; ++c)
        out[c].insert(out[c].end(), rest[c].begin(), rest[c].end());
    // The case fails if the processor reports dspWasReset once the render is done.
    EXPECT_FALSE(proc->dspWasReset.load()) << id;
    return out;
}

// The settings as text, a key for renders made with them.
juce::String keyOf(const Settings& context, const Settings& late)
{
    // Each list becomes id=value; pairs followed by a bar, so the same setting in the context or
    // in the late list gives different keys: mix 40 before preparing gives "mix=40;||", after 0.6
    // s "|mix=40;|".
    juce::String key;
    for (const auto* settings : {&context, &late})
    {
        for (const auto& [id, value] : *settings)
            key << id << "=" << value << ";";
        key << "|";
    }
    return key;
}

TEST(ParameterAudibility, EveryParameterChangesTheSound)
{
    // Every id that has a case, checked against the whole parameter table after the loop.
    std::set<juce::String> covered;
    // The unmoved render of a setting, made once for all the cases that share it (the chain renders the same
    // setting the same every time).
    std::map<juce::String, std::vector<std::vector<float>>> unmoved;
    for (const auto& c : kCases)
    {
        SCOPED_TRACE(c.id);
        covered.insert(c.id);
        // The case's position in parameterTable, found by matching its id and cast to Param, picks
        // its spec.
        const auto& spec =
            paramSpec(static_cast<Param>(std::find_if(parameterTable().begin(), parameterTable().end(),
                                                      [&](const ParamSpec& s) { return juce::String(s.id) == c.id; }) -
                                         parameterTable().begin()));
        ASSERT_NE(c.value, spec.defaultValue) << "the case must move the parameter";
        const auto key = keyOf(c.context, c.lateContext);
        // Unmoved renders are cached by key, so the many cases that share kGate or kEcho render
        // that context unmoved only once.
        if (unmoved.count(key) == 0)
            unmoved[key] = render(c.context, c.lateContext, c.id, c.value, false);
        const auto& base = unmoved[key];
        const auto moved = render(c.context, c.lateContext, c.id, c.value, true);
        // Sums of squares over both channels: the energy of the unmoved render and of its
        // sample-by-sample difference from the moved one.
        double energy = 0.0, difference = 0.0;
        for (std::size_t ch = 0; ch < 2; ++ch)
            for (std::size_t i = 0; i < base[ch].size(); ++i)
            {
                energy += static_cast<double>(base[ch][i]) * base[ch][i];
                difference += static_cast<double>(moved[ch][i] - base[ch][i]) * (moved[ch][i] - base[ch][i]);
            }
        // At least -50 dB of change relative to the unmoved render; a parameter that does nothing gives none.
        EXPECT_GT(difference, 1e-5 * energy);
    }
    for (const auto& spec : parameterTable())
        EXPECT_TRUE(covered.count(spec.id)) << spec.id << " has no audibility case";
}
} // namespace
