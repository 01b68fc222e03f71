// The processor's take list: its rescan from the captures folder and the saving of its edits, merged into the
// edits file by what this instance changed. Message thread only.

#include "processor/PluginProcessor.h"
#include "vault/VaultStore.h"

#include <map>

juce::File SordelProcessor::vaultCapturesDir() const { return VaultStore::capturesFolder(); }

void SordelProcessor::vaultRescanFromDisk()
{
    const auto folder = vaultCapturesDir();
    if (folder.getFullPathName().isEmpty() || !folder.isDirectory())
        return;
    vaultCaptures = VaultStore::scanFolder(folder);
    // The baseline is what the file holds now; names no longer listed keep theirs.
    std::map<juce::String, juce::String> baseline;
    for (const auto& take : vaultCaptures)
        baseline[take.file.getFileName()] = VaultStore::editsKey(take);
    for (const auto& [name, key] : vaultEditsBaseline)
        if (baseline.count(name) == 0)
            baseline[name] = key;
    vaultEditsBaseline = std::move(baseline);
}

namespace
{
juce::StringArray changedEditNames(const std::vector<SordelProcessor::VaultCapture>& takes,
                                   const std::map<juce::String, juce::String>& baseline,
                                   const juce::StringArray& removed)
{
    juce::StringArray names(removed);
    for (const auto& take : takes)
    {
        const auto name = take.file.getFileName();
        const auto known = baseline.find(name);
        // A take whose entry this instance never read, wrote or made is its own to write.
        if (known == baseline.end() || known->second != VaultStore::editsKey(take))
            names.addIfNotAlreadyThere(name);
    }
    return names;
}
} // namespace

bool SordelProcessor::vaultEditsPending() const
{
    return !changedEditNames(vaultCaptures, vaultEditsBaseline, vaultEditsRemoved).isEmpty();
}

void SordelProcessor::vaultForgetEdits(const juce::File& oldFile)
{
    const auto name = oldFile.getFileName();
    vaultEditsRemoved.addIfNotAlreadyThere(name);
    vaultEditsBaseline.erase(name);
}

void SordelProcessor::vaultSaveEditsToDisk()
{
    const auto names = changedEditNames(vaultCaptures, vaultEditsBaseline, vaultEditsRemoved);
    if (!VaultStore::saveEdits(vaultCapturesDir(), vaultCaptures, names))
        return; // nothing is taken as saved: the next save tries the same changes again
    for (const auto& take : vaultCaptures)
        if (names.contains(take.file.getFileName()))
            vaultEditsBaseline[take.file.getFileName()] = VaultStore::editsKey(take);
    vaultEditsRemoved.clear();
}
