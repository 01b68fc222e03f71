// The processor's face of the vault's take list: its rescan from the captures folder and the saving of its
// edits, merged into the edits file by what this instance changed. Message thread only.

#include "processor/PluginProcessor.h"
#include "vault/VaultStore.h"

juce::File SordelProcessor::vaultCapturesDir() const { return VaultStore::capturesFolder(); }

void SordelProcessor::vaultRescanFromDisk()
{
    vaultOwner.rescan();
    if (vaultOwner.needsTicks())
        startTimer(kVaultTimerMs); // what the scan left to the library thread is taken in with or without an editor
}

bool SordelProcessor::vaultEditsPending() const { return vaultOwner.editsPending(); }

bool SordelProcessor::vaultEditsSaveFailed() const { return vaultOwner.editsSaveFailed() && vaultOwner.editsPending(); }

void SordelProcessor::vaultSaveEditsToDisk()
{
    if (!vaultOwner.saveEdits())
        startTimer(kVaultTimerMs); // retried by the timer, with or without an editor
}

void SordelProcessor::vaultSaveEditsSoon()
{
    vaultOwner.saveEditsSoon();
    startTimer(kVaultTimerMs);
}

void SordelProcessor::vaultFollowLibrary() { startTimer(kVaultTimerMs); }

void SordelProcessor::vaultNoteEdited()
{
    vaultOwner.noteEdited();
    startTimer(kVaultTimerMs);
}

void SordelProcessor::vaultNoteEdited(const VaultCapture& take)
{
    vaultOwner.noteEdited(take);
    startTimer(kVaultTimerMs);
}

bool SordelProcessor::vaultRenameEdits(const juce::File& oldFile, VaultCapture& take)
{
    const bool saved = vaultOwner.renameEdits(oldFile, take);
    if (!saved)
        startTimer(kVaultTimerMs);
    return saved;
}
