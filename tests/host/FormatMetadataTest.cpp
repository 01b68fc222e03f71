// What the built LV2 tells its hosts about itself.

#include "host/HostTestSupport.h"

namespace
{
using namespace hosttest;

// Gives the block of dsp.ttl that describes the plug-in, from its "<uri>" line up to the first
// blank line (or the file's end when none follows), and an empty string when the URI line is
// absent.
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
    EXPECT_TRUE(description.contains("doap:revision \"" SORDEL_VERSION_STRING "\"")) << description;

    // The published description must carry no mail address for the author.
    EXPECT_FALSE(description.contains("foaf:mbox")) << description;
    // The quoted doap:description text must be more than the bare product name and over 20
    // characters long.
    const auto text = description.fromFirstOccurrenceOf("doap:description \"", false, false)
                          .upToFirstOccurrenceOf("\"", false, false);
    EXPECT_NE(text, juce::String("Vantrel Sordel"));
    EXPECT_GT(text.length(), 20);
}
} // namespace
