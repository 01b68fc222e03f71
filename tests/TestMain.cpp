#include <gtest/gtest.h>

#if JUCE_MODULE_AVAILABLE_juce_events
#include "TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <cstdlib>
#include <stdlib.h>
#include <string>

namespace
{
// The X connection keeps finding the user's authority file once HOME moves (xvfb-run names its own in XAUTHORITY).
void keepXAuthority()
{
    const char* home = std::getenv("HOME");
    if (home != nullptr && std::getenv("XAUTHORITY") == nullptr)
        setenv("XAUTHORITY", (std::string(home) + "/.Xauthority").c_str(), 1);
}
} // namespace
#endif

int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
#if JUCE_MODULE_AVAILABLE_juce_events
    // Each test process has a HOME of its own for its whole run: ctest runs the tests side by side, and what the
    // product writes under ~ (the vault's folders, the settings) must neither reach the real user folders nor meet
    // another test's files. The folders that XDG variables would put elsewhere fall back into it as well.
    keepXAuthority();
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    const testutil::TemporaryHome home;
    // Everything above the engines may need the message manager; the dsp tests link no module that has one.
    const juce::ScopedJuceInitialiser_GUI juce;
#endif
    return RUN_ALL_TESTS();
}
