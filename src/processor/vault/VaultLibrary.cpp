// The processor's face of the vault's take list: its rescan from the captures folder and the saving of its
// edits, merged into the edits file by what this instance changed. Message thread only.

#include "processor/PluginProcessor.h"
#include "vault/VaultStore.h"

juce::File SordelProcessor::vaultCapturesDir() const { return VaultStore::capturesFolder(); }

void SordelProcessor::vaultRescanFromDisk() { vault.rescan(); }

bool SordelProcessor::vaultEditsPending() const { return vault.editsPending(); }

bool SordelProcessor::vaultEditsSaveFailed() const { return vault.editsSaveFailed() && vault.editsPending(); }

void SordelProcessor::vaultSaveEditsToDisk()
{
    if (!vault.saveEdits())
        startTimer(kVaultTimerMs); // retried by the timer, with or without an editor
}

void SordelProcessor::vaultNoteEdited()
{
    vault.noteEdited();
    startTimer(kVaultTimerMs);
}

bool SordelProcessor::vaultRenameEdits(const juce::File& oldFile, VaultCapture& take)
{
    const bool saved = vault.renameEdits(oldFile, take);
    if (!saved)
        startTimer(kVaultTimerMs);
    return saved;
}
