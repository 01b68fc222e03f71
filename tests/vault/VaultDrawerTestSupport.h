#pragma once

// A vault drawer on a prepared processor in a temporary HOME, with takes written into the captures folder at
// known modification times (so the list order is fixed), and the drawer's timer stepped by hand.

#include "MessagePump.h"
#include "drawers/vault/VaultDrawer.h"
#include "drawers/vault/VaultDrawerTestAccess.h"
#include "vault/DesktopServices.h"
#include "vault/VaultTestSupport.h"

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>

namespace vaulttest
{
inline juce::MouseEvent mouseEventAt(juce::Component& c, int x, int y, juce::ModifierKeys mods = {})
{
    const juce::Point<float> pos(static_cast<float>(x), static_cast<float>(y));
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), pos, mods,
                            juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, pos, now, 1,
                            false);
}

// A sine of the given frequency on both channels.
inline juce::AudioBuffer<float> sineTake(int n, double rate, double hz, float level = 0.5f)
{
    juce::AudioBuffer<float> take(2, n);
    for (int i = 0; i < n; ++i)
    {
        const auto v = level * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * hz * i / rate));
        take.setSample(0, i, v);
        take.setSample(1, i, v);
    }
    return take;
}

// Frequency of a channel from its rising zero crossings.
inline double measuredHz(const juce::AudioBuffer<float>& b, int channel, int n, double rate)
{
    int first = -1, last = -1, count = 0;
    for (int i = 1; i < n; ++i)
        if (b.getSample(channel, i - 1) < 0.0f && b.getSample(channel, i) >= 0.0f)
        {
            if (first < 0)
                first = i;
            last = i;
            ++count;
        }
    return count > 1 ? (count - 1) * rate / (last - first) : 0.0;
}

class DrawerTest : public VaultTest
{
protected:
    static constexpr double kRate = 44100.0;

    void SetUp() override
    {
        VaultTest::SetUp();
        // The Trash is the temporary HOME's own: ~/.local/share/Trash.
        if (const char* dataHome = std::getenv("XDG_DATA_HOME"))
            savedDataHome = dataHome, hadDataHome = true;
        ::unsetenv("XDG_DATA_HOME");
        proc = preparedProcessor(kRate);
    }
    void TearDown() override
    {
        drawer.reset();
        proc.reset();
        if (hadDataHome)
            ::setenv("XDG_DATA_HOME", savedDataHome.c_str(), 1);
        VaultTest::TearDown();
    }

    // Writes a take; `age` seconds old (larger is older, so listed later).
    juce::File writeTake(const juce::String& name, const juce::AudioBuffer<float>& samples, double rate, int age)
    {
        const auto file = captures().getChildFile(name);
        const auto written = VaultStore::writeStereoWav(file, samples, 0, samples.getNumSamples(), rate);
        EXPECT_EQ(written, file);
        file.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::seconds(age));
        return file;
    }
    juce::File writeRampTake(const juce::String& name, int frames, int age, double rate = kRate)
    {
        return writeTake(name, rampTake(2, frames), rate, age);
    }

    void makeDrawer()
    {
        drawer = std::make_unique<VaultDrawer>(*proc);
        drawer->setBounds(0, 0, 900, 252);
    }
    void tick(int n = 1)
    {
        for (int i = 0; i < n; ++i)
        {
            proc->vaultWaitForWriter(testpump::kGenerousWaitMs); // the vault's writer first does what it can do now
            drawer->timerCallback();
        }
    }
    // Lets the edits' save (or its retry) fall due, then ticks.
    void waitForEditsSave(int delayMs = CaptureVault::kEditsSaveDelayMs)
    {
        juce::Thread::sleep(delayMs + 20);
        tick();
        settle();
    }
    // Lets the vault's library thread finish its file work (saves, moved edits) and the strip take the results in.
    void settle()
    {
        proc->vault().waitForLibrary(testpump::kGenerousWaitMs);
        if (drawer != nullptr)
            drawer->timerCallback();
    }
    void select(int row) { testutil::internals(*drawer).takeList().selectRow(row); }
    SordelProcessor::VaultCapture& take(int row) { return proc->vaultCaptures()[static_cast<size_t>(row)]; }
    int rows() const { return static_cast<int>(proc->vaultCaptures().size()); }
    juce::StringArray listedNames() const
    {
        juce::StringArray names;
        for (const auto& t : proc->vaultCaptures())
            names.add(t.file.getFileName());
        return names;
    }
    void setRegion(float start, float end, float fadeIn = 0.0f, float fadeOut = 0.0f)
    {
        testutil::internals(*drawer).waveform().regionStart = start;
        testutil::internals(*drawer).waveform().regionEnd = end;
        testutil::internals(*drawer).waveform().fadeIn = fadeIn;
        testutil::internals(*drawer).waveform().fadeOut = fadeOut;
        drawer->pushRegion();
    }

    std::unique_ptr<SordelProcessor> proc;
    std::unique_ptr<VaultDrawer> drawer;

private:
    std::string savedDataHome;
    bool hadDataHome = false;
};
} // namespace vaulttest
