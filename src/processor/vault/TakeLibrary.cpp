// The vault's take library: export, rename and removal of takes, and the list's changes that follow them. The
// strip asks for these and shows what they did; it touches no file itself.

#include "processor/vault/CaptureVault.h"

#include "vault/DesktopServices.h"
#include "vault/VaultPaths.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

namespace
{
// An export of at most this many frames (about half a minute at 44.1 kHz) is written at once.
constexpr int kExportAtOnceFrames = 1 << 20;
constexpr const char* kExportNoMemory = "EXPORT FAILED: NOT ENOUGH MEMORY";

// Two paths name one file: the same path, or (on a file system that ignores letter case) the same file.
bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName() == b.getFullPathName())
        return true;
    struct stat sa, sb;
    return ::stat(a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat(b.getFullPathName().toRawUTF8(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// What the strip says after a move to the Trash.
juce::String trashNotice(const VaultCapture& take, const DesktopServices::TrashResult& trashed)
{
    const auto name = take.file != juce::File() ? take.file.getFileName() : take.name;
    switch (trashed.status)
    {
    case DesktopServices::TrashStatus::moved:
        return {};
    case DesktopServices::TrashStatus::gone:
        return "THE TAKE " + name + " IS NO LONGER THERE: NOTHING WAS MOVED TO THE TRASH";
    case DesktopServices::TrashStatus::notAFile:
        return "THE TAKE " + name + " IS NO LONGER THERE: WHAT NOW HAS ITS NAME IS NO TAKE, LEFT AS IT IS";
    case DesktopServices::TrashStatus::failed:
        break;
    }
    const auto why = trashed.error == EXDEV ? juce::String("ITS TRASH IS ON ANOTHER MOUNT")
                                            : juce::String(std::strerror(trashed.error)).toUpperCase();
    return "DELETE FAILED: " + name + " COULD NOT BE MOVED TO THE TRASH (" + why + ")";
}
} // namespace

VaultCapture* CaptureVault::findTake(const juce::File& takeFile)
{
    if (takeFile == juce::File())
        return nullptr;
    const auto found = std::find_if(takeList.begin(), takeList.end(),
                                    [&takeFile](const VaultCapture& t) { return t.file == takeFile; });
    return found != takeList.end() ? &*found : nullptr;
}

juce::File CaptureVault::listedFolder() const
{
    return listFolder != juce::File() ? listFolder : VaultStore::capturesFolder();
}

juce::File CaptureVault::makeCapturesFolder()
{
    const auto folder = VaultStore::capturesFolder();
    return VaultStore::makeFolder(folder) ? folder : juce::File();
}

CaptureVault::Outcome CaptureVault::exportRegion(const juce::AudioBuffer<float>& source, int start, int n, double rate,
                                                 const VaultStore::Fades& fades, const juce::String& typedName,
                                                 bool listed)
{
    Outcome outcome;
    if (n <= 0)
    {
        outcome.error = "EXPORT FAILED: THE REGION IS EMPTY";
        return outcome;
    }
    const auto folder = VaultStore::capturesFolder();
    const auto wanted = folder.getChildFile(VaultStore::legalTakeName(typedName) + VaultStore::kTakeExtension);
    juce::String why;
    try
    {
        outcome.file = VaultStore::writeStereoWav(wanted, source, start, n, rate, fades, &why);
    }
    catch (const std::bad_alloc&)
    {
        outcome.error = kExportNoMemory;
        return outcome;
    }
    if (!outcome.ok())
    {
        outcome.error = "EXPORT FAILED: " + why.toUpperCase();
        return outcome;
    }
    if (listed)
        listNewTake(outcome.file, n / std::max(rate, 1.0));
    return outcome;
}

void CaptureVault::discardDragFile(const juce::File& file)
{
    if (file.getParentDirectory() == VaultStore::capturesFolder() && findTake(file) == nullptr)
        file.deleteFile();
}

bool CaptureVault::exportsAtOnce(int numFrames) { return numFrames <= kExportAtOnceFrames; }

void CaptureVault::exportRegionSoon(std::shared_ptr<const juce::AudioBuffer<float>> source, int start, int n,
                                    double rate, const VaultStore::Fades& fades, const juce::String& typedName,
                                    bool listed, std::function<void(const Outcome&)> done)
{
    const auto wanted =
        VaultStore::capturesFolder().getChildFile(VaultStore::legalTakeName(typedName) + VaultStore::kTakeExtension);
    runOnLibrary(
        [this, source, start, n, rate, fades, wanted, listed, done]() -> std::function<void()>
        {
            Outcome outcome;
            juce::String why;
            if (n > 0)
                outcome.file = VaultStore::writeStereoWav(wanted, *source, start, n, rate, fades, &why);
            if (!outcome.ok())
                outcome.error = n > 0 ? "EXPORT FAILED: " + why.toUpperCase() : "EXPORT FAILED: THE REGION IS EMPTY";
            return [this, outcome, n, rate, listed, done]
            {
                if (outcome.ok() && listed)
                {
                    listNewTake(outcome.file, n / std::max(rate, 1.0));
                    ++listChanges;
                }
                if (done)
                    done(outcome);
            };
        },
        [done]
        {
            Outcome outcome;
            outcome.error = kExportNoMemory;
            if (done)
                done(outcome);
        });
}

void CaptureVault::listNewTake(const juce::File& file, double seconds)
{
    auto take = VaultStore::makeTake(file, seconds);
    take.rawName = VaultPaths::rawNameOf(file);
    takeList.insert(takeList.begin(), take);
    ledger.listedNew(file.getFileName()); // a new take of this instance's, without edits
}

juce::File CaptureVault::folderOf(const VaultCapture& take) const
{
    // A record names only the folder it was listed from or the captures folder as it is now.
    const auto parent = take.file.getParentDirectory();
    return take.file != juce::File() && parent == VaultStore::capturesFolder() ? parent : listedFolder();
}

CaptureVault::Outcome CaptureVault::renameTake(const juce::File& takeFile, const juce::String& newName)
{
    return renameRecord(findTake(takeFile), newName);
}

CaptureVault::Outcome CaptureVault::renameTakeAt(int index, const juce::String& newName)
{
    return renameRecord(index >= 0 && index < static_cast<int>(takeList.size()) ? &takeList[static_cast<size_t>(index)]
                                                                                : nullptr,
                        newName);
}

CaptureVault::Outcome CaptureVault::renameRecord(VaultCapture* take, const juce::String& newName)
{
    Outcome outcome;
    if (take == nullptr)
    {
        outcome.error = "RENAME FAILED: THE TAKE IS NO LONGER LISTED";
        return outcome;
    }
    const auto legal = VaultStore::legalTakeName(newName, {});
    if (legal.isEmpty())
    {
        outcome.error = "RENAME FAILED: NOT A USABLE NAME";
        return outcome;
    }
    const auto folder = folderOf(*take);
    const auto source = take->file;
    const auto target = folder.getChildFile(legal + VaultStore::kTakeExtension);
    if (!VaultPaths::isRenameTarget(folder, target))
    {
        outcome.error = "RENAME FAILED: NOT A USABLE NAME";
        return outcome;
    }
    // A take whose name is not text is renamed by its bytes, to a name that is; it has no edits to move.
    if (source == juce::File())
    {
        const auto moved = VaultPaths::renameEntry(folder, take->rawName, target);
        if (moved == juce::File())
        {
            outcome.error = "RENAME FAILED: THE FILE CANNOT BE RENAMED";
            return outcome;
        }
        take->file = moved;
        take->rawName = VaultPaths::rawNameOf(moved);
        take->name = moved.getFileNameWithoutExtension();
        outcome.file = moved;
        return outcome;
    }
    // The take's own file under another letter case (on a file system that ignores case) is no new name; on a
    // case-sensitive one it is, and renames like any other.
    if (sameFile(source, target))
    {
        outcome.file = source;
        return outcome;
    }
    const auto moved = VaultStore::moveWithoutOverwrite(source, target);
    if (moved == juce::File())
    {
        outcome.error = source.existsAsFile() ? "RENAME FAILED: THE FILE CANNOT BE RENAMED"
                                              : "RENAME FAILED: THE FILE IS GONE FROM THE FOLDER";
        return outcome;
    }
    take->file = moved;
    take->rawName = VaultPaths::rawNameOf(moved);
    take->name = moved.getFileNameWithoutExtension();
    // The edits go with the take to its new name, as the edits file holds them (another instance may have changed
    // them), unless this instance holds edits not saved yet.
    renameEditsSoon(source, *take);
    outcome.file = moved;
    return outcome;
}

CaptureVault::Removal CaptureVault::removeTake(const juce::File& takeFile, bool moveToTrash)
{
    if (takeFile == juce::File())
        return {};
    const auto found = std::find_if(takeList.begin(), takeList.end(),
                                    [&takeFile](const VaultCapture& t) { return t.file == takeFile; });
    return found == takeList.end() ? Removal() : removeTakeAt(static_cast<int>(found - takeList.begin()), moveToTrash);
}

CaptureVault::Removal CaptureVault::removeTakeAt(int index, bool moveToTrash)
{
    if (index < 0 || index >= static_cast<int>(takeList.size()))
        return {};
    Removal removal;
    if (moveToTrash)
    {
        const auto& take = takeList[static_cast<size_t>(index)];
        const auto folder = folderOf(take);
        // A record names a file of the folder it was listed from (or, when its name is not text, only its bytes).
        const bool inFolder = take.file == juce::File() || take.file.getParentDirectory() == folder;
        const auto rawName = take.file != juce::File() ? VaultPaths::rawNameOf(take.file) : take.rawName;
        const auto trashed =
            inFolder ? DesktopServices::trashEntry(folder, rawName) : DesktopServices::TrashResult{{}, {}, EINVAL};
        removal.notice = trashNotice(take, trashed);
        if (trashed.status == DesktopServices::TrashStatus::failed)
            return removal;
    }
    takeList.erase(takeList.begin() + index);
    removal.removed = true;
    return removal;
}
