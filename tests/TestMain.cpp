#include <gtest/gtest.h>

#if JUCE_MODULE_AVAILABLE_juce_events
#include <juce_events/juce_events.h>
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#if JUCE_MODULE_AVAILABLE_juce_events
    // Everything above the engines may need the message manager; the dsp tests link no module that has one.
    const juce::ScopedJuceInitialiser_GUI juce;
#endif
    return RUN_ALL_TESTS();
}
