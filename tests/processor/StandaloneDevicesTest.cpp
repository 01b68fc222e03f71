// The standalone application offers JACK beside ALSA; it is built from the same shared code as this test.

#include <gtest/gtest.h>
#include <juce_audio_devices/juce_audio_devices.h>

namespace
{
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
