// What the built formats tell their hosts about themselves: the LV2 description and the standalone's audio
// device types.

#include "host/HostTestSupport.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
using namespace hosttest;

juce::String pluginDescription()
{
    const auto ttl = builtPlugin(sordelhost::PluginFormat::lv2).getChildFile("dsp.ttl").loadFileAsString();
    const int start = ttl.indexOf("<" + kLv2Uri + ">\n");
    const int end = ttl.indexOf(start, "\n\n");
    return start < 0 ? juce::String() : ttl.substring(start, end < 0 ? ttl.length() : end);
}

TEST(Lv2Description, publishesADistortionPluginWithAStableVersionAndNoEmptyMailbox)
{
    const auto description = pluginDescription();
    ASSERT_TRUE(description.isNotEmpty());
    EXPECT_TRUE(description.contains("a lv2:Plugin , lv2:DistortionPlugin ;")) << description;

    // An odd or zero minor version marks an unstable plug-in that hosts hide.
    const auto minor = description.fromFirstOccurrenceOf("lv2:minorVersion ", false, false).getIntValue();
    EXPECT_GT(minor, 0);
    EXPECT_EQ(minor % 2, 0);
    EXPECT_TRUE(description.contains("doap:revision \"" JucePlugin_VersionString "\"")) << description;

    EXPECT_FALSE(description.contains("foaf:mbox")) << description;
    const auto text = description.fromFirstOccurrenceOf("doap:description \"", false, false)
                          .upToFirstOccurrenceOf("\"", false, false);
    EXPECT_NE(text, juce::String("Vantrel Sordel"));
    EXPECT_GT(text.length(), 20);
}

// The standalone application is built from the same shared code as this test.
TEST(StandaloneDevices, offerJackBesideAlsa)
{
    juce::AudioDeviceManager manager;
    juce::OwnedArray<juce::AudioIODeviceType> types;
    manager.createAudioDeviceTypes(types);
    juce::StringArray names;
    for (auto* type : types)
        names.add(type->getTypeName());
    EXPECT_TRUE(names.contains("ALSA")) << names.joinIntoString(", ").toStdString();
    EXPECT_TRUE(names.contains("JACK")) << names.joinIntoString(", ").toStdString();
}
} // namespace
