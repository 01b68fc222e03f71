// Take names and the user's folders as the vault meets them. An input is one of:
//   - any bytes as a take's name (".wav" appended) in the captures folder of the temporary HOME: the take is made,
//     scanned, a changed region saved for it and scanned again (it must come back for a valid name, and the edits
//     file must stay readable for any name), renamed by its bytes and back, and moved to the Trash, whose info entry
//     must record its original path;
//   - a NUL byte, a letter and a value: H, T or D sets HOME, TMPDIR or XDG_DATA_HOME to the value (D also below the
//     temporary HOME, where a take is then trashed), U writes the value as ~/.config/user-dirs.dirs. Every folder the
//     vault uses must come out an absolute path of strict UTF-8 with no "." or ".." part, the fallback where the
//     value is unusable.

#include "FuzzSupport.h"

#include "processor/vault/CaptureVault.h"
#include "vault/DesktopServices.h"
#include "vault/Environment.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <ftw.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
std::string bytesOf(const juce::File& f) { return f.getFullPathName().toStdString(); }

const std::string& homeBytes()
{
    static const std::string home = bytesOf(fuzzsupport::temporaryHome());
    return home;
}

// Removes everything inside a folder by raw names (JUCE's own listing would decode them loosely), never following a
// link; the folder itself stays.
void clearByBytes(const std::string& folder)
{
    ::nftw(
        folder.c_str(),
        [](const char* entry, const struct stat*, int, struct FTW* walk)
        {
            if (walk->level > 0)
                ::remove(entry);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

bool existsRaw(const std::string& path)
{
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0;
}

// A folder the vault may use: absolute, strict UTF-8, no "." or ".." part, shorter than PATH_MAX (a usable value
// holds at most Environment::kMaxPathBytes, and the vault's folders below it are longer), held by its juce::File
// byte for byte.
void requireSane(const juce::File& folder, const char* what)
{
    const auto bytes = bytesOf(folder);
    if (bytes.empty() || Environment::usablePath(bytes, PATH_MAX - 1) != bytes)
    {
        std::fprintf(stderr, "%s: \"%s\"\n", what, bytes.c_str());
        fuzzsupport::require(false, "a folder the vault uses is a sane absolute path");
    }
}

// A small take as the vault writes it, made once.
const juce::MemoryBlock& takeBytes()
{
    static const juce::MemoryBlock bytes = []
    {
        const auto file = fuzzsupport::temporaryHome().getChildFile("model.wav");
        juce::AudioBuffer<float> sound(2, 64);
        for (int c = 0; c < 2; ++c)
            for (int k = 0; k < 64; ++k)
                sound.setSample(c, k, 0.01f * static_cast<float>(k - 32 * c));
        fuzzsupport::require(VaultStore::writeStereoWav(file, sound, 0, 64, 48000.0) == file, "the model take");
        juce::MemoryBlock block;
        fuzzsupport::require(file.loadFileAsData(block) && file.deleteFile(), "the model take is read");
        return block;
    }();
    return bytes;
}

bool writeRaw(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const auto& bytes = takeBytes();
    const bool written = ::write(fd, bytes.getData(), bytes.getSize()) == static_cast<ssize_t>(bytes.getSize());
    ::close(fd);
    return written;
}

// Restores an environment variable to the temporary HOME's value (or unset) when it goes.
class Variable
{
public:
    Variable(const char* name, const std::string& value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old, had = true;
        ::setenv(name, value.c_str(), 1);
    }
    ~Variable()
    {
        if (had)
            ::setenv(name, previous.c_str(), 1);
        else
            ::unsetenv(name);
    }
    Variable(const Variable&) = delete;
    Variable& operator=(const Variable&) = delete;

private:
    const char* name;
    std::string previous;
    bool had = false;
};

void requireVaultFolders()
{
    requireSane(VaultStore::capturesFolder(), "captures");
    requireSane(VaultStore::temporaryFallbackFolder(), "temporary fallback");
    requireSane(DesktopServices::homeTrashFolder(), "home trash");
    requireSane(CaptureVault::fallbackFolder(), "unsaved takes");
    requireSane(CaptureVault::keptEditsFolder(), "unsaved edits");
}

const VaultStore::Take* takeOf(const std::vector<VaultStore::Take>& takes, const std::string& rawName)
{
    const auto found = std::find_if(takes.begin(), takes.end(), [&](const auto& t) { return t.rawName == rawName; });
    return found != takes.end() ? &*found : nullptr;
}

// ---- a take's name -----------------------------------------------------------------------------------------------

void fuzzName(const std::string& stem)
{
    const auto& folder = fuzzsupport::capturesFolder();
    const auto folderBytes = bytesOf(folder);
    const auto trash = bytesOf(DesktopServices::homeTrashFolder());
    clearByBytes(folderBytes);
    clearByBytes(trash);

    const auto name = stem + ".wav";
    const bool valid = VaultPaths::isValidUtf8(name);
    fuzzsupport::require(VaultPaths::juceKeeps(name) == (VaultPaths::isPlainName(name) && valid),
                         "juce::File carries exactly the plain names of strict UTF-8");
    const auto shown = VaultPaths::displayText(name);
    fuzzsupport::require(VaultPaths::isValidUtf8(shown.toStdString()), "the shown name is UTF-8");
    fuzzsupport::require(!VaultPaths::juceKeeps(name) || shown.toStdString() == name,
                         "a valid plain name is shown as it is");
    if (stem.empty() || !VaultPaths::isPlainName(name) || name.size() > NAME_MAX ||
        !writeRaw(folderBytes + "/" + name)) // a '/' or a NUL, or too long: no such file can be made
        return;

    // The scan lists it, with a juce::File only for a valid name.
    auto takes = VaultStore::scanFolderReport(folder).takes;
    fuzzsupport::require(takes.size() == 1 && takes[0].rawName == name, "the take is listed by its bytes");
    auto& take = takes[0];
    fuzzsupport::require(take.readable, "the take is readable");
    fuzzsupport::require((take.file != juce::File()) == valid, "a juce::File for a valid name only");
    fuzzsupport::require(!valid || bytesOf(take.file) == folderBytes + "/" + name, "the file is the name's bytes");
    fuzzsupport::require(take.name == VaultPaths::displayText(stem), "the shown name is the stem's text");

    // A changed region is saved and read back for a valid name; the edits file stays readable whatever the name.
    take.regionStart = 0.25f;
    take.regionEnd = 0.75f;
    take.hasEdits = true;
    const auto saved = VaultStore::saveEdits(folder, takes);
    fuzzsupport::require(saved.ok, "the edits are saved");
    const auto again = VaultStore::scanFolderReport(folder);
    fuzzsupport::require(again.edits == VaultStore::EditsStatus::read || again.edits == VaultStore::EditsStatus::none,
                         "the edits file reads back");
    fuzzsupport::require(again.takes.size() == 1, "the take is listed again");
    const auto& back = again.takes[0];
    fuzzsupport::require(!valid || (back.hasEdits && back.regionStart == 0.25f && back.regionEnd == 0.75f),
                         "the region comes back for a valid name");

    // Renamed by its bytes to a plain name, its edits moved along, and back to its own bytes.
    const auto wanted = folder.getChildFile("renamed.wav");
    const auto renamed = VaultPaths::renameEntry(folder, name, wanted);
    fuzzsupport::require(renamed != juce::File() && renamed.existsAsFile(), "the take is renamed");
    const auto renamedBytes = VaultPaths::rawNameOf(renamed);
    fuzzsupport::require(name == renamedBytes || !existsRaw(folderBytes + "/" + name), "the old name is gone");
    if (valid && name != renamedBytes)
    {
        // The rename as the vault records it: the entry moves to the new name as the file holds it.
        VaultStore::EditChange change;
        change.name = renamed.getFileName();
        change.from = take.file.getFileName();
        change.movedAt = VaultStore::editsClockMs();
        std::vector<VaultStore::EditOutcome> outcomes;
        const auto result = VaultStore::applyEditChanges(folder, {change}, outcomes);
        fuzzsupport::require(result.ok && outcomes.size() == 1 && outcomes[0].name == change.name,
                             "the edits move with the name");
        const auto listing = VaultStore::scanFolder(folder);
        const auto* listed = takeOf(listing, renamedBytes);
        fuzzsupport::require(listed != nullptr && listed->regionStart == 0.25f, "the moved edits read back");
    }
    if (name != renamedBytes)
    {
        const VaultPaths::OpenFolder dir(folder);
        fuzzsupport::require(
            VaultPaths::renameNoReplaceAt(dir.descriptor(), renamedBytes.c_str(), dir.descriptor(), name.c_str()) == 0,
            "the take gets its own bytes back");
    }

    // Into the Trash, under its bytes (or its stem cut short), with its original path recorded.
    const auto trashed = DesktopServices::trashEntry(folder, name);
    fuzzsupport::require(trashed.status == DesktopServices::TrashStatus::moved, "the take is trashed");
    fuzzsupport::require(!existsRaw(folderBytes + "/" + name) && existsRaw(trashed.trashedPath),
                         "the take lies in the Trash");
    const auto filesPrefix = trash + "/files/";
    fuzzsupport::require(trashed.trashedPath.compare(0, filesPrefix.size(), filesPrefix) == 0,
                         "in the home trash's files");
    const auto trashedName = trashed.trashedPath.substr(filesPrefix.size());
    std::string recorded;
    fuzzsupport::require(DesktopServices::trashInfoPath(trash + "/info/" + trashedName + ".trashinfo", recorded) &&
                             recorded == folderBytes + "/" + name,
                         "the info entry records the original path");
}

// ---- the environment and user-dirs.dirs ------------------------------------------------------------------------

void fuzzVariable(const char* variable, const std::string& value)
{
    const auto usable = Environment::usablePath(value);
    {
        const Variable set(variable, value);
        requireVaultFolders();
        if (std::strcmp(variable, "HOME") == 0)
            fuzzsupport::require(usable.empty() ? Environment::homePath() != value : Environment::homePath() == usable,
                                 "a usable HOME is the home, any other is passed over");
        if (std::strcmp(variable, "TMPDIR") == 0)
            fuzzsupport::require(bytesOf(Environment::temporaryFolder()) == (usable.empty() ? "/tmp" : usable),
                                 "TMPDIR when usable, else /tmp");
        if (std::strcmp(variable, "XDG_DATA_HOME") == 0)
            fuzzsupport::require(bytesOf(Environment::dataHome()) ==
                                     (usable.empty() ? homeBytes() + "/.local/share" : usable),
                                 "XDG_DATA_HOME when usable, else ~/.local/share");
    }
    if (std::strcmp(variable, "XDG_DATA_HOME") != 0)
        return;

    // Below the temporary HOME: a take is trashed into the home trash of that data folder, or of ~/.local/share.
    const auto data = homeBytes() + "/data";
    ::mkdir(data.c_str(), 0700);
    const auto inside = data + "/" + value;
    const auto insideUsable = Environment::usablePath(inside);
    const auto& folder = fuzzsupport::capturesFolder();
    clearByBytes(bytesOf(folder));
    fuzzsupport::require(writeRaw(bytesOf(folder) + "/take.wav"), "the take is made");
    {
        const Variable set(variable, inside);
        const auto trash = (insideUsable.empty() ? homeBytes() + "/.local/share" : insideUsable) + "/Trash";
        fuzzsupport::require(bytesOf(DesktopServices::homeTrashFolder()) == trash, "the home trash");
        const auto trashed = DesktopServices::trashEntry(folder, "take.wav");
        // A data folder below a file another input left cannot be made: the take then stays.
        fuzzsupport::require(
            trashed.status == DesktopServices::TrashStatus::moved ||
                (trashed.status == DesktopServices::TrashStatus::failed && existsRaw(bytesOf(folder) + "/take.wav")),
            "the take is trashed, or left where it was");
        if (trashed.status == DesktopServices::TrashStatus::moved)
            fuzzsupport::require(trashed.trashedPath == trash + "/files/take.wav", "into the home trash");
    }
    clearByBytes(data);
    clearByBytes(homeBytes() + "/.local/share/Trash");
}

void fuzzUserDirs(const std::string& text)
{
    const auto config = homeBytes() + "/.config";
    ::mkdir(config.c_str(), 0700);
    const auto path = config + "/user-dirs.dirs";
    fuzzsupport::writeFile(juce::File(juce::String::fromUTF8(path.data(), static_cast<int>(path.size()))), text.data(),
                           text.size());
    const auto named = Environment::userDirIn(text, "XDG_MUSIC_DIR", homeBytes());
    requireVaultFolders();
    const auto music = named.empty() || text.size() > Environment::kMaxUserDirsBytes ? homeBytes() + "/Music" : named;
    const auto expected = (music == "/" ? std::string() : music) + "/Sordel Vault/Captures"; // "/" names the root
    fuzzsupport::require(bytesOf(VaultStore::capturesFolder()) == expected,
                         "the music folder a line names, else ~/Music");
    ::unlink(path.c_str());
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ::unsetenv("XDG_DATA_HOME"); // the home trash is the temporary HOME's
    fuzzsupport::capturesFolder();
    takeBytes();
    // Folders and links a user-dirs.dirs line may name.
    const auto& home = homeBytes();
    for (const char* folder : {"/Tunes", "/caf\xc3\xa9", "/Music"})
        ::mkdir((home + folder).c_str(), 0700);
    ::symlink((home + "/Loop").c_str(), (home + "/Loop").c_str());
    ::symlink((home + "/Tunes").c_str(), (home + "/Linked").c_str());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    if (input.size() < 2 || input[0] != '\0')
    {
        fuzzName(input);
        return 0;
    }
    const auto value = input.substr(2);
    const auto variableValue = value.substr(0, value.find('\0')); // the environment holds no NUL
    switch (input[1])
    {
    case 'H':
        fuzzVariable("HOME", variableValue);
        break;
    case 'T':
        fuzzVariable("TMPDIR", variableValue);
        break;
    case 'D':
        fuzzVariable("XDG_DATA_HOME", variableValue);
        break;
    case 'U':
        fuzzUserDirs(value);
        break;
    default:
        fuzzName(input);
    }
    return 0;
}
