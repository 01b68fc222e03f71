#pragma once

// Shared set-up of the tests that load the built plug-in binaries: their paths, a temporary HOME and a few
// signal measurements.

#include "TemporaryHome.h"
#include "TestSignals.h"
#include "host/OfflineRender.h"
#include "host/PluginHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

#ifndef SORDEL_TEST_VST3
#error "SORDEL_TEST_VST3 must name the built VST3 bundle"
#endif
#ifndef SORDEL_TEST_LV2
#error "SORDEL_TEST_LV2 must name the built LV2 bundle"
#endif
#ifndef SORDEL_TEST_RENDER
#error "SORDEL_TEST_RENDER must name the built sordel-render"
#endif

namespace hosttest
{
inline const juce::String kLv2Uri = "urn:vantrel:sordel";
inline constexpr int kBlockSize = 512;

inline juce::File builtPlugin(sordelhost::PluginFormat format)
{
    return juce::File(format == sordelhost::PluginFormat::vst3 ? SORDEL_TEST_VST3 : SORDEL_TEST_LV2);
}

inline juce::File renderTool() { return juce::File(SORDEL_TEST_RENDER); }

using testutil::TemporaryHome;

// Base fixture: a temporary HOME for the whole suite.
class HostSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { home = std::make_unique<TemporaryHome>(); }
    static void TearDownTestSuite() { home.reset(); }
    static const juce::File& homeFolder() { return home->path(); }

    static std::unique_ptr<sordelhost::PluginHost> loadPlugin(sordelhost::PluginFormat format,
                                                              double sampleRate = 44100.0)
    {
        juce::String error;
        auto host = sordelhost::PluginHost::load(builtPlugin(format), format, kLv2Uri, sampleRate, kBlockSize, error);
        EXPECT_NE(host, nullptr) << error;
        return host;
    }

private:
    static inline std::unique_ptr<TemporaryHome> home;
};

// A stereo buffer with the same sine in both channels.
inline juce::AudioBuffer<float> makeSine(double sampleRate, double seconds, double freq, float amplitude)
{
    const auto n = static_cast<int>(seconds * sampleRate);
    const auto x = testsignal::sine(freq, sampleRate, n, amplitude);
    juce::AudioBuffer<float> buffer(2, n);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        buffer.copyFrom(ch, 0, x.data(), n);
    return buffer;
}

// Frequency of a periodic signal from its rising zero crossings over [start, end) of one channel.
inline double zeroCrossingFrequency(const juce::AudioBuffer<float>& buffer, int channel, int start, int end,
                                    double sampleRate)
{
    const auto* x = buffer.getReadPointer(channel);
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (int i = start + 1; i < end; ++i)
    {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            const double t = (i - 1) + x[i - 1] / (x[i - 1] - x[i]); // linear interpolation of the crossing
            if (first < 0.0)
                first = t;
            else
                ++crossings;
            last = t;
        }
    }
    return crossings > 0 ? crossings * sampleRate / (last - first) : 0.0;
}

// RMS over [start, end) of all channels together.
inline double rmsOf(const juce::AudioBuffer<float>& buffer, int start, int end)
{
    double sum = 0.0;
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        sum = testsignal::sumOfSquares(buffer.getReadPointer(ch), static_cast<std::size_t>(start),
                                       static_cast<std::size_t>(end), sum);
    return std::sqrt(sum / (static_cast<double>(buffer.getNumChannels()) * (end - start)));
}
} // namespace hosttest
