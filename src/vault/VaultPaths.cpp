// Folder entries by their raw names: strict UTF-8, resolved parents, readdir listing and renames through the
// folder's descriptor.

#include "vault/VaultPaths.h"

#include "vault/EntryActs.h"
#include "vault/VaultStore.h"
#include "vault/WriteHooks.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace VaultPaths
{
namespace
{
constexpr int kMaxNameAttempts = 1000;
constexpr juce::juce_wchar kReplacement = 0xFFFD;
constexpr const char* kTakeExtension = ".wav";
constexpr std::size_t kTakeExtensionBytes = 4;

// The length of the valid UTF-8 sequence at bytes[i], or 0 when none starts there; invalid gives the length of
// its maximal invalid part in invalidLength (at least 1).
std::size_t sequenceAt(const std::string& bytes, std::size_t i, std::size_t& invalidLength)
{
    const auto byte = [&bytes](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    const auto lead = byte(i);
    invalidLength = 1;
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // the range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
    {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    }
    else if (lead >= 0xF0 && lead <= 0xF4)
    {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    }
    else
        return 0;
    for (std::size_t k = 1; k < length; ++k)
    {
        if (i + k >= bytes.size())
            return 0;
        const auto c = byte(i + k);
        const bool fits = k == 1 ? (c >= low && c <= high) : (c >= 0x80 && c <= 0xBF);
        if (!fits)
            return 0;
        invalidLength = k + 1;
    }
    return length;
}

// The part of a path's bytes before its last '/', and the part after it.
bool splitPath(const std::string& path, std::string& parent, std::string& name)
{
    const auto slash = path.find_last_of('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos)
        return false;
    parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    name = path.substr(slash + 1);
    return true;
}

bool resolve(const std::string& path, std::string& resolved)
{
    char buffer[PATH_MAX];
    if (path.empty() || ::realpath(path.c_str(), buffer) == nullptr)
        return false;
    resolved = buffer;
    return true;
}

bool endsWithTakeExtension(const std::string& name)
{
    if (name.size() <= kTakeExtensionBytes)
        return false;
    const auto tail = name.substr(name.size() - kTakeExtensionBytes);
    return std::equal(tail.begin(), tail.end(), kTakeExtension,
                      [](char a, char b) { return std::tolower(static_cast<unsigned char>(a)) == b; });
}

std::int64_t millisecondsOf(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
}

// A directory stream of its own over an open folder: closing the stream closes the duplicate, not the folder.
// Null when it cannot be made.
DIR* openListing(int folderFd)
{
    const int listing = ::dup(folderFd);
    if (listing < 0)
        return nullptr;
    DIR* stream = ::fdopendir(listing);
    if (stream == nullptr)
        ::close(listing);
    return stream;
}
} // namespace

bool isPlainName(const std::string& rawName)
{
    return !rawName.empty() && rawName != "." && rawName != ".." && rawName.find('/') == std::string::npos &&
           rawName.find('\0') == std::string::npos;
}

bool isValidUtf8(const std::string& bytes)
{
    for (std::size_t i = 0; i < bytes.size();)
    {
        std::size_t invalid = 0;
        const auto length = sequenceAt(bytes, i, invalid);
        if (length == 0)
            return false;
        i += length;
    }
    return true;
}

bool juceKeeps(const std::string& rawName)
{
    // Decided by the bytes alone: juce::String's decoder reads invalid UTF-8 loosely (an overlong C0 AF as '/') and
    // overruns its own buffers on some sequences (stray continuation bytes after a lead), so it never sees them.
    return isPlainName(rawName) && isValidUtf8(rawName);
}

juce::String displayText(const std::string& bytes)
{
    juce::String text;
    std::size_t validStart = 0, i = 0;
    const auto flush = [&](std::size_t end)
    {
        if (end > validStart)
            text += juce::String::fromUTF8(bytes.data() + validStart, static_cast<int>(end - validStart));
    };
    while (i < bytes.size())
    {
        std::size_t invalid = 0;
        const auto length = sequenceAt(bytes, i, invalid);
        if (length > 0)
        {
            i += length;
            continue;
        }
        flush(i);
        text += juce::String::charToString(kReplacement);
        i += invalid;
        validStart = i;
    }
    flush(i);
    return text;
}

std::string rawNameOf(const juce::File& file)
{
    std::string parent, name;
    return splitPath(file.getFullPathName().toRawUTF8(), parent, name) ? name : std::string();
}

bool liesDirectlyIn(const juce::File& folder, const juce::File& file)
{
    std::string parent, name;
    if (!splitPath(file.getFullPathName().toRawUTF8(), parent, name) || !juceKeeps(name))
        return false;
    // juce::File must see the same parent and name as the bytes do.
    if (file.getFileName().toStdString() != name || file.getParentDirectory().getFullPathName().toStdString() != parent)
        return false;
    std::string resolvedParent, resolvedFolder;
    return resolve(parent, resolvedParent) && resolve(folder.getFullPathName().toStdString(), resolvedFolder) &&
           resolvedParent == resolvedFolder;
}

juce::File fileOf(const juce::File& folder, const std::string& rawName)
{
    if (!juceKeeps(rawName) || folder.getFullPathName().isEmpty())
        return {};
    // Not getChildFile: it takes a name beginning with '~' for a path of its own (another user's home).
    auto path = folder.getFullPathName();
    if (!path.endsWithChar('/'))
        path << '/';
    const juce::File file(path + juce::String::fromUTF8(rawName.data(), static_cast<int>(rawName.size())));
    if (file.getParentDirectory() != folder || file.getFileName().toStdString() != rawName ||
        rawNameOf(file) != rawName)
        return {};
    return file;
}

OpenFolder::OpenFolder(const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    if (path.isNotEmpty())
        fd = ::open(path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

OpenFolder::~OpenFolder()
{
    if (fd >= 0)
        ::close(fd);
}

OpenEntry::OpenEntry(const juce::File& folder, const std::string& rawName)
{
    if (!isPlainName(rawName))
        return;
    const OpenFolder dir(folder);
    if (!dir.isOpen())
        return;
    fd = ::openat(dir.descriptor(), rawName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat info;
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))
    {
        ::close(fd);
        fd = -1;
    }
}

OpenEntry::~OpenEntry()
{
    if (fd >= 0)
        ::close(fd);
}

juce::File OpenEntry::path() const
{
    if (fd < 0)
        return {};
#if defined(__linux__)
    return juce::File("/proc/self/fd/" + juce::String(fd));
#else
    return juce::File("/dev/fd/" + juce::String(fd));
#endif
}

std::vector<std::string> listNames(int folderFd, std::size_t maxNames, bool* more)
{
    std::vector<std::string> names;
    if (more != nullptr)
        *more = false;
    DIR* stream = openListing(folderFd);
    if (stream == nullptr)
        return names;
    while (const dirent* entry = ::readdir(stream))
    {
        if (!isPlainName(entry->d_name))
            continue;
        if (names.size() >= maxNames)
        {
            if (more != nullptr)
                *more = true;
            break;
        }
        names.emplace_back(entry->d_name);
    }
    ::closedir(stream);
    return names;
}

std::vector<Entry> listTakes(const juce::File& folder)
{
    std::vector<Entry> found;
    const OpenFolder dir(folder);
    if (!dir.isOpen())
        return found;
    DIR* stream = openListing(dir.descriptor());
    if (stream == nullptr)
        return found;
    while (const dirent* entry = ::readdir(stream))
    {
        const std::string name = entry->d_name;
        struct stat info;
        if (!isPlainName(name) || !endsWithTakeExtension(name) ||
            ::fstatat(dir.descriptor(), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode))
            continue;
        found.push_back({name, millisecondsOf(info)});
    }
    ::closedir(stream);
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b)
              { return a.modifiedMs != b.modifiedMs ? a.modifiedMs > b.modifiedMs : a.rawName < b.rawName; });
    return found;
}

int renameNoReplaceAt(int fromFolder, const char* fromName, int toFolder, const char* toName)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (!WriteHooks::linkRenameForced())
    {
        if (::renameat2(fromFolder, fromName, toFolder, toName, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno == EEXIST)
            return EEXIST;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
            return errno;
    }
#endif
    // File systems without an exclusive rename: a hard link fails when the target exists (the old name is then
    // removed only while it gives the file linked; see EntryActs.h for what stays open).
    if (const int linked = EntryActs::linkThenUnlink(fromFolder, fromName, toFolder, toName);
        linked == 0 || linked == EEXIST)
        return linked;
    // Without hard links either: check, then rename.
    struct stat info;
    if (::fstatat(toFolder, toName, &info, AT_SYMLINK_NOFOLLOW) == 0)
        return EEXIST;
    return ::renameat(fromFolder, fromName, toFolder, toName) == 0 ? 0 : errno;
}

bool isRenameTarget(const juce::File& folder, const juce::File& target)
{
    return liesDirectlyIn(folder, target) && isValidUtf8(rawNameOf(target));
}

juce::File renameEntry(const juce::File& folder, const std::string& rawName, const juce::File& wanted)
{
    if (!isPlainName(rawName) || !isRenameTarget(folder, wanted))
        return {};
    const OpenFolder dir(folder);
    struct stat info;
    if (!dir.isOpen() || ::fstatat(dir.descriptor(), rawName.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    if (rawName == rawNameOf(wanted))
        return wanted;
    for (int attempt = 0; attempt < kMaxNameAttempts; ++attempt)
    {
        const auto target = VaultStore::freeName(wanted);
        if (!isRenameTarget(folder, target))
            return {};
        const int error =
            renameNoReplaceAt(dir.descriptor(), rawName.c_str(), dir.descriptor(), rawNameOf(target).c_str());
        if (error == 0)
            return target;
        if (error != EEXIST)
            return {};
    }
    return {};
}
} // namespace VaultPaths
