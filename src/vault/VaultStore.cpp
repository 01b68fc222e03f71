// The processor's side of the capture vault: the captures folder and the waiting take.

#include "processor/PluginProcessor.h"
#include "vault/VaultHandshake.h"

namespace
{
constexpr int kMaxFinalizeRetries = 4;
}

juce::File SordelProcessor::vaultCapturesDir() const
{
    return juce::File::getSpecialLocation(juce::File::userMusicDirectory)
        .getChildFile("Sordel Vault")
        .getChildFile("Captures");
}

juce::File SordelProcessor::vaultFinalizeCapture()
{
    // Writing takes to disk arrives with the vault drawer; until then a take keeps waiting.
    return {};
}

void SordelProcessor::vaultRescanFromDisk() {}

void SordelProcessor::vaultSaveEditsToDisk() {}

void SordelProcessor::timerCallback()
{
    if (vaultCapturing.load())
        return;
    if (capturedSamples.load() <= 0)
    {
        stopTimer();
        return;
    }
    if (getActiveEditor() != nullptr)
        return;
    vaultFinalizeCapture();
    if (capturedSamples.load() > 0)
    {
        if (finalizeRetries++ >= kMaxFinalizeRetries)
            stopTimer();
    }
    else
    {
        stopTimer();
    }
}
