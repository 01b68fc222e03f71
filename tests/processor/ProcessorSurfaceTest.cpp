// The processor's members that the editor, the drawers and the vault bind to, with their types: checked at
// compile time, so that one of them turning private or changing type breaks this file rather than the
// interface code built on it. The initial values are checked once at run time.

#include "processor/PluginProcessor.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace
{
template <typename Member, typename Expected>
inline constexpr bool isType = std::is_same_v<Member, Expected>;

using AtomicBool = std::atomic<bool>;
using AtomicInt = std::atomic<int>;
using AtomicFloat = std::atomic<float>;

// Parameter tree and the cached raw values.
static_assert(isType<decltype(SordelProcessor::parameters), juce::AudioProcessorValueTreeState>);
static_assert(isType<decltype(SordelProcessor::rawParams), std::array<std::atomic<float>*, kNumParams>>);

// Values the audio thread publishes for the editor and the drawers.
static_assert(isType<decltype(SordelProcessor::nonFiniteCount), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::dspWasReset), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::inputPeak), AtomicFloat>);
static_assert(isType<decltype(SordelProcessor::outputPeakL), AtomicFloat>);
static_assert(isType<decltype(SordelProcessor::outputPeakR), AtomicFloat>);
static_assert(isType<decltype(SordelProcessor::hostBpm), AtomicFloat>);
static_assert(isType<decltype(SordelProcessor::gateDisplayLevelDb), AtomicFloat>);
static_assert(isType<decltype(SordelProcessor::gateDisplayThresholdDb), AtomicFloat>);
static_assert(isType<decltype(SordelProcessor::gateDisplayGain), AtomicFloat>);

// Capture.
static_assert(isType<decltype(SordelProcessor::captureBuffer), juce::AudioBuffer<float>>);
static_assert(isType<decltype(SordelProcessor::captureCapacity), int>);
static_assert(isType<decltype(SordelProcessor::captureSampleRate), double>);
static_assert(isType<decltype(SordelProcessor::capturedSamples), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::vaultCapturing), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::captureWriteBusy), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::vaultCaptures), std::vector<SordelProcessor::VaultCapture>>);
static_assert(isType<decltype(SordelProcessor::preparedSampleRate), double>);
static_assert(isType<decltype(SordelProcessor::vaultInstanceTag), juce::String>);

// Audition.
static_assert(isType<decltype(SordelProcessor::auditionBuffer), juce::AudioBuffer<float>>);
static_assert(isType<decltype(SordelProcessor::auditionRendering), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::auditionPlaying), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::auditionLoop), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::auditionPreFx), AtomicBool>);
static_assert(isType<decltype(SordelProcessor::auditionPosition), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionRegionStart), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionRegionEnd), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionLength), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionFadeInSamples), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionFadeOutSamples), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionFadeInCurve), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::auditionFadeOutCurve), AtomicInt>);
static_assert(isType<decltype(SordelProcessor::finalizeRetries), int>);

// Programs.
static_assert(isType<decltype(SordelProcessor::presets), std::vector<SordelProcessor::Preset>>);
static_assert(isType<decltype(SordelProcessor::currentProgram), int>);
static_assert(isType<decltype(SordelProcessor::ignoreNextProgramChange), AtomicBool>);

// The vault's functions.
static_assert(isType<decltype(&SordelProcessor::vaultFinalizeCapture), juce::File (SordelProcessor::*)()>);
static_assert(isType<decltype(&SordelProcessor::vaultCapturesDir), juce::File (SordelProcessor::*)() const>);
static_assert(isType<decltype(&SordelProcessor::vaultRescanFromDisk), void (SordelProcessor::*)()>);
static_assert(isType<decltype(&SordelProcessor::vaultSaveEditsToDisk), void (SordelProcessor::*)()>);
static_assert(
    isType<decltype(&SordelProcessor::vaultLoadAudition), void (SordelProcessor::*)(const juce::AudioBuffer<float>&)>);
static_assert(isType<decltype(&SordelProcessor::renderAuditionBlock),
                     void (SordelProcessor::*)(juce::AudioBuffer<float>&, int, int)>);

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
    EXPECT_FALSE(p.isTimerRunning()); // the constructor starts no timer
    EXPECT_FALSE(p.ignoreNextProgramChange.load());
}
} // namespace
