// NaN parameter values from a host built on JUCE's hosting, in both formats: the VST3 host hands them over in the
// block's parameter changes, the LV2 host as a patch message with a plain value. Every parameter keeps its value,
// so the output is the same bit for bit as that of an instance that never saw them.

#include "host/HostTestSupport.h"

#include <algorithm>
#include <limits>
#include <string>

namespace
{
using hosttest::HostSuite;
using sordelhost::PluginFormat;

class HostNanTest : public HostSuite, public ::testing::WithParamInterface<PluginFormat>
{
};

juce::AudioBuffer<float> render(sordelhost::PluginHost& host, const juce::AudioBuffer<float>& input)
{
    sordelhost::RenderSettings settings;
    settings.sampleRate = 48000.0;
    settings.tailSeconds = 0.0;
    return sordelhost::renderOffline(host.instance(), input, settings).output;
}

bool sameBits(const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (!std::equal(a.getReadPointer(c), a.getReadPointer(c) + a.getNumSamples(), b.getReadPointer(c)))
            return false;
    return true;
}

TEST_P(HostNanTest, aNanForEveryParameterChangesNothing)
{
    auto withNan = loadPlugin(GetParam(), 48000.0);
    auto clean = loadPlugin(GetParam(), 48000.0);
    ASSERT_NE(withNan, nullptr);
    ASSERT_NE(clean, nullptr);
    const auto input = hosttest::makeSine(48000.0, 1.0, 440.0, 0.3f);
    int set = 0;
    for (int i = 0; i < withNan->numHostParameters(); ++i)
        if (withNan->layoutParamOf(i).has_value())
        {
            withNan->hostParameter(i)->setValueNotifyingHost(std::numeric_limits<float>::quiet_NaN());
            ++set;
        }
    EXPECT_EQ(set, kNumParams);
    const auto out = render(*withNan, input);
    EXPECT_TRUE(sordelhost::measureLevels(out).finite);
    EXPECT_GT(sordelhost::measureLevels(out).rms, 0.01f);
    EXPECT_TRUE(sameBits(out, render(*clean, input)));
}

std::string formatName(const ::testing::TestParamInfo<PluginFormat>& info)
{
    return info.param == PluginFormat::vst3 ? "VST3" : "LV2";
}

INSTANTIATE_TEST_SUITE_P(BuiltPlugins, HostNanTest, ::testing::Values(PluginFormat::vst3, PluginFormat::lv2),
                         formatName);
} // namespace
