// The processor's members that the editor, the drawers and the vault bind to, with their types: checked at
// compile time, so that one of them turning private or changing type breaks this file rather than the
// interface code built on it. The initial values are checked once at run time.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace
{
template <typename Expected, typename... Members>
inline constexpr bool allAre = (std::is_same_v<Members, Expected> && ...);

#define MEMBER(name) decltype(SordelProcessor::name)

// Parameter tree and the cached raw values; programs.
static_assert(allAre<juce::AudioProcessorValueTreeState, MEMBER(parameters)>);
static_assert(allAre<std::array<std::atomic<float>*, kNumParams>, MEMBER(rawParams)>);
static_assert(allAre<std::vector<SordelProcessor::Preset>, MEMBER(presets)>);
static_assert(allAre<int, MEMBER(currentProgram), MEMBER(captureCapacity)>);

// Values the audio thread publishes, and the vault's flags and positions.
static_assert(allAre<std::atomic<float>, MEMBER(inputPeak), MEMBER(outputPeakL), MEMBER(outputPeakR), MEMBER(hostBpm),
                     MEMBER(gateDisplayLevelDb), MEMBER(gateDisplayThresholdDb), MEMBER(gateDisplayGain)>);
static_assert(allAre<std::atomic<bool>, MEMBER(dspWasReset), MEMBER(vaultCapturing), MEMBER(captureWriteBusy),
                     MEMBER(auditionRendering), MEMBER(auditionPlaying), MEMBER(auditionLoop), MEMBER(auditionPreFx),
                     MEMBER(ignoreNextProgramChange)>);
static_assert(allAre<std::atomic<int>, MEMBER(nonFiniteCount), MEMBER(capturedSamples), MEMBER(auditionPosition),
                     MEMBER(auditionRegionStart), MEMBER(auditionRegionEnd), MEMBER(auditionLength),
                     MEMBER(auditionFadeInSamples), MEMBER(auditionFadeOutSamples), MEMBER(auditionFadeInCurve),
                     MEMBER(auditionFadeOutCurve)>);

// Capture and audition buffers and the take list.
static_assert(allAre<juce::AudioBuffer<float>, MEMBER(captureBuffer), MEMBER(auditionBuffer)>);
static_assert(allAre<double, MEMBER(captureSampleRate), MEMBER(preparedSampleRate)>);
static_assert(std::is_same_v<decltype(std::declval<SordelProcessor&>().vaultCaptures()),
                             std::vector<SordelProcessor::VaultCapture>&>);
static_assert(allAre<juce::String, MEMBER(vaultInstanceTag)>);
#undef MEMBER

// The vault's functions.
static_assert(allAre<juce::File (SordelProcessor::*)(), decltype(&SordelProcessor::vaultFinalizeCapture)>);
static_assert(allAre<juce::File (SordelProcessor::*)() const, decltype(&SordelProcessor::vaultCapturesDir)>);
static_assert(allAre<void (SordelProcessor::*)(), decltype(&SordelProcessor::vaultRescanFromDisk),
                     decltype(&SordelProcessor::vaultSaveEditsToDisk)>);
static_assert(
    allAre<void (SordelProcessor::*)(const juce::AudioBuffer<float>&), decltype(&SordelProcessor::vaultLoadAudition)>);
static_assert(allAre<void (SordelProcessor::*)(juce::AudioBuffer<float>&, int, int),
                     decltype(&SordelProcessor::renderAuditionBlock)>);

TEST(ProcessorSurface, SharedMembersStartAtTheirInitialValues)
{
    SordelProcessor p;
    EXPECT_EQ(p.gateDisplayLevelDb.load(), -120.0f);
    EXPECT_EQ(p.gateDisplayThresholdDb.load(), -80.0f);
    EXPECT_EQ(p.gateDisplayGain.load(), 1.0f);
    EXPECT_EQ(p.inputPeak.load() + p.outputPeakL.load() + p.outputPeakR.load(), 0.0f);
    EXPECT_FALSE(p.dspWasReset.load());
    EXPECT_EQ(p.captureBuffer.getNumSamples(), 0);
    EXPECT_EQ(p.captureCapacity, 0);
    EXPECT_EQ(p.captureSampleRate, 44100.0);
    EXPECT_EQ(p.preparedSampleRate, 0.0);
    EXPECT_EQ(p.auditionBuffer.getNumSamples(), 0);
    EXPECT_FALSE(p.isVaultTimerRunning()); // the constructor starts no timer
    EXPECT_FALSE(p.ignoreNextProgramChange.load());
}
} // namespace
