// The captures folder's edits file as the vault meets it: any bytes. A scan reads it beside two real takes (and
// reports what it did: a regular file is read, or set aside whole), one take's region is changed and saved
// (merged into what the file holds), and a second scan must read back exactly what was saved for both takes.

#include "FuzzSupport.h"

#include "vault/VaultStore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
const juce::StringArray& takeNames()
{
    static const juce::StringArray names{"a.wav", "b.wav"};
    return names;
}

// The captures folder with the two takes the edits refer to (written once).
const juce::File& captures()
{
    static const juce::File folder = []
    {
        const auto& f = fuzzsupport::capturesFolder();
        juce::AudioBuffer<float> sound(2, 480);
        for (int c = 0; c < sound.getNumChannels(); ++c)
            for (int k = 0; k < sound.getNumSamples(); ++k)
                sound.setSample(c, k, 0.25f * std::sin(0.05f * static_cast<float>(k * (c + 1))));
        for (const auto& name : takeNames())
            fuzzsupport::require(VaultStore::writeStereoWav(f.getChildFile(name), sound, 0, sound.getNumSamples(),
                                                            48000.0) == f.getChildFile(name),
                                 "the takes can be written");
        return f;
    }();
    return folder;
}

const VaultStore::Take& takeNamed(const std::vector<VaultStore::Take>& takes, const juce::String& name)
{
    const auto found =
        std::find_if(takes.begin(), takes.end(), [&name](const auto& t) { return t.file.getFileName() == name; });
    fuzzsupport::require(found != takes.end(), "every take is listed");
    return *found;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    captures();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = captures();
    fuzzsupport::clearFolder(folder, takeNames()); // an unreadable file set aside by the last input goes too
    fuzzsupport::writeFile(folder.getChildFile(VaultStore::kEditsFileName), data, size);

    // The message thread's scan first: it sets nothing aside and reads only what a scan under the lock reads alike.
    const auto atOnce = VaultStore::scanFolderNow(folder);
    fuzzsupport::require(atOnce.edits == VaultStore::EditsStatus::read ||
                             atOnce.edits == VaultStore::EditsStatus::none ||
                             atOnce.edits == VaultStore::EditsStatus::deferred,
                         "a scan at once reads the file or leaves it to the library thread");
    juce::var parsed;
    const bool readable = VaultStore::parseEditsText(data, size, parsed);
    fuzzsupport::require(atOnce.edits != VaultStore::EditsStatus::deferred || size > VaultStore::kAtOnceEditsBytes ||
                             !readable,
                         "a small readable file is read at once");

    const auto scan = VaultStore::scanFolderReport(folder);
    fuzzsupport::require(scan.edits != VaultStore::EditsStatus::ioError, "a regular edits file is no I/O error");
    fuzzsupport::require(atOnce.edits == VaultStore::EditsStatus::deferred || atOnce.edits == scan.edits,
                         "what a scan at once reads, a scan under the lock reads alike");
    for (const auto& take : scan.takes)
        fuzzsupport::require(atOnce.edits == VaultStore::EditsStatus::deferred ||
                                 VaultStore::editsKey(takeNamed(atOnce.takes, take.file.getFileName())) ==
                                     VaultStore::editsKey(take),
                             "both scans read the same edits");
    if (scan.edits == VaultStore::EditsStatus::setAside)
        fuzzsupport::require(scan.editsSetAside.getSize() == static_cast<juce::int64>(size) &&
                                 scan.editsMessage.isNotEmpty(),
                             "what cannot be read is set aside whole, and said so");
    auto takes = scan.takes;
    fuzzsupport::require(takes.size() == static_cast<std::size_t>(takeNames().size()), "the scan lists both takes");
    for (const auto& take : takes)
        fuzzsupport::require(take.readable && take.regionStart >= 0.0f && take.regionStart < take.regionEnd &&
                                 take.regionEnd <= 1.0f && take.fadeIn >= 0.0f && take.fadeIn <= 1.0f &&
                                 take.fadeOut >= 0.0f && take.fadeOut <= 1.0f,
                             "a scanned take has a region and fades within it");

    // Which take changes depends on the input; the new region lies within the old one's halves.
    auto& changed = takes[size % takes.size()];
    changed.regionStart *= 0.5f;
    changed.regionEnd = 0.5f + 0.5f * changed.regionEnd;
    changed.hasEdits = true;
    const auto saved = VaultStore::saveEdits(folder, takes);
    fuzzsupport::require(saved.ok, "the edits are saved");
    fuzzsupport::require(saved.edits == VaultStore::EditsStatus::read || saved.edits == VaultStore::EditsStatus::none,
                         "the save reads what the scan left");

    const auto reread = VaultStore::scanFolder(folder);
    fuzzsupport::require(reread.size() == takes.size(), "the second scan lists both takes");
    for (const auto& take : takes)
    {
        const auto& back = takeNamed(reread, take.file.getFileName());
        fuzzsupport::require(back.hasEdits == take.hasEdits && VaultStore::editsKey(back) == VaultStore::editsKey(take),
                             "the saved edits read back");
    }
    const auto& back = takeNamed(reread, changed.file.getFileName());
    fuzzsupport::require(back.regionStart == changed.regionStart && back.regionEnd == changed.regionEnd,
                         "the changed region reads back");
    return 0;
}
