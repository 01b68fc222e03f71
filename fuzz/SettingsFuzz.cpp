// The family settings file as the editor meets it: any bytes. Reading it must be parsing its bytes; the briefing's
// flag is then set and saved (merged into what the file holds), and a second read must find the flag and every other
// entry byte for byte as the file held it, in its order. A file the reader cannot read, or one the merge would make
// larger than a reader reads, must fail the save and stay byte for byte.

#include "FuzzSupport.h"

#include "editor/FamilySettings.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace
{
const juce::File& settingsFolder()
{
    static const juce::File folder = []
    {
        const auto f = fuzzsupport::temporaryHome().getChildFile(FamilySettings::kFolderName);
        fuzzsupport::require(f.createDirectory().wasOk(), "the settings folder can be made");
        return f;
    }();
    return folder;
}

std::string fileBytes(const juce::File& file)
{
    juce::MemoryBlock block;
    fuzzsupport::require(file.loadFileAsData(block), "the settings file can be read back");
    return {static_cast<const char*>(block.getData()), block.getSize()};
}

// The entries other than those of the name, in their order.
std::vector<const FamilySettings::Entry*> othersThan(const FamilySettings::Contents& contents, const std::string& name)
{
    std::vector<const FamilySettings::Entry*> others;
    for (const auto& entry : contents.entries)
        if (!(entry.isValue && entry.name == name))
            others.push_back(&entry);
    return others;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    settingsFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto& folder = settingsFolder();
    fuzzsupport::clearFolder(folder);
    const auto file = folder.getChildFile(FamilySettings::kFileName);
    fuzzsupport::writeFile(file, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    const auto parsed = FamilySettings::parse(data, size);
    const auto before = FamilySettings::read(folder);
    fuzzsupport::require(before.status == parsed.status && before.entries.size() == parsed.entries.size(),
                         "reading the file is parsing its bytes");
    fuzzsupport::require(before.status != FamilySettings::Status::none, "a file stands at the name");
    fuzzsupport::require((before.status == FamilySettings::Status::unreadable) != before.reason.empty(),
                         "an unreadable file, and only that, says why");

    // Which flag is set depends on the input: one the file may hold, or one it does not.
    const std::string key = size % 2 == 0 ? "seen_Vt-001" : "seen_Vt-002";
    const std::vector<std::pair<std::string, std::string>> values{{key, "1"}};
    const auto saved = FamilySettings::save(folder, values);
    const bool tooLarge = before.status == FamilySettings::Status::read &&
                          FamilySettings::serialise(FamilySettings::merged(before.entries, values)).size() >
                              FamilySettings::kMaxFileBytes;
    if (before.status == FamilySettings::Status::unreadable || tooLarge)
    {
        fuzzsupport::require(!saved.ok && !saved.message.empty(), "a file that cannot take the flag fails the save");
        fuzzsupport::require(fileBytes(file) == input, "and it stays byte for byte");
        return 0;
    }
    fuzzsupport::require(saved.ok, "a readable file takes the flag");
    fuzzsupport::require(
        folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*") == 1 &&
            folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") == 1,
        "the save leaves the settings file alone in its folder");

    const auto after = FamilySettings::read(folder);
    fuzzsupport::require(after.status == FamilySettings::Status::read, "what a save writes reads back");
    fuzzsupport::require(after.isOn(key), "the flag reads back");
    fuzzsupport::require(after.value(key) == std::optional<std::string>("1"), "as PropertiesFile writes it");
    const auto kept = othersThan(before, key);
    const auto keptAfter = othersThan(after, key);
    fuzzsupport::require(kept.size() == keptAfter.size() && after.entries.size() == kept.size() + 1,
                         "every other entry is kept, and the flag is in one entry");
    for (std::size_t i = 0; i < kept.size(); ++i)
    {
        fuzzsupport::require(kept[i]->element == keptAfter[i]->element && kept[i]->isValue == keptAfter[i]->isValue &&
                                 kept[i]->name == keptAfter[i]->name,
                             "every other entry is kept byte for byte, in its order");
        if (kept[i]->isValue)
            fuzzsupport::require(after.value(kept[i]->name) == before.value(kept[i]->name),
                                 "every other value reads as before");
    }
    const auto written = fileBytes(file);
    fuzzsupport::require(FamilySettings::serialise(after.entries) == written,
                         "what a save writes, a read and a save write again alike");
    fuzzsupport::require(FamilySettings::save(folder, values).ok && fileBytes(file) == written,
                         "saving the same flag again changes nothing");
    return 0;
}
