// The vault's take library: export, rename and removal of takes, and the list's changes that follow them. The
// strip asks for these and shows what they did; it touches no file itself.

#include "processor/vault/CaptureVault.h"

#include "vault/DesktopServices.h"

#include <sys/stat.h>

#include <algorithm>

namespace
{
// An export of at most this many frames (about half a minute at 44.1 kHz) is written at once.
constexpr int kExportAtOnceFrames = 1 << 20;

// Two paths name one file: the same path, or (on a file system that ignores letter case) the same file.
bool sameFile(const juce::File& a, const juce::File& b)
{
    if (a.getFullPathName() == b.getFullPathName())
        return true;
    struct stat sa, sb;
    return ::stat(a.getFullPathName().toRawUTF8(), &sa) == 0 && ::stat(b.getFullPathName().toRawUTF8(), &sb) == 0 &&
           sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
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
    folder.createDirectory();
    return folder.isDirectory() ? folder : juce::File();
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
    outcome.file = VaultStore::writeStereoWav(wanted, source, start, n, rate, fades, &why);
    if (!outcome.ok())
    {
        outcome.error = "EXPORT FAILED: " + why.toUpperCase();
        return outcome;
    }
    if (listed)
    {
        takeList.insert(takeList.begin(), VaultStore::makeTake(outcome.file, n / std::max(rate, 1.0)));
        editsBaseline[outcome.file.getFileName()] = {}; // a new take of this instance's, without edits
    }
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
                    takeList.insert(takeList.begin(), VaultStore::makeTake(outcome.file, n / std::max(rate, 1.0)));
                    editsBaseline[outcome.file.getFileName()] = {};
                }
                if (done)
                    done(outcome);
            };
        });
}

CaptureVault::Outcome CaptureVault::renameTake(const juce::File& takeFile, const juce::String& newName)
{
    Outcome outcome;
    auto* take = findTake(takeFile);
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
    const auto source = take->file;
    const auto target = source.getSiblingFile(legal + VaultStore::kTakeExtension);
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
    take->name = moved.getFileNameWithoutExtension();
    // The edits go with the take to its new name, as the edits file holds them (another instance may have changed
    // them), unless this instance holds edits not saved yet.
    renameEditsSoon(source, *take);
    outcome.file = moved;
    return outcome;
}

juce::String CaptureVault::removeTake(const juce::File& takeFile, bool moveToTrash)
{
    const auto found = std::find_if(takeList.begin(), takeList.end(),
                                    [&takeFile](const VaultCapture& t) { return t.file == takeFile; });
    if (found == takeList.end())
        return {};
    if (moveToTrash && takeFile.exists() && DesktopServices::moveToTrash(takeFile) == juce::File())
        return "DELETE FAILED: " + takeFile.getFileName() + " COULD NOT BE MOVED TO THE TRASH";
    takeList.erase(found);
    return {};
}
