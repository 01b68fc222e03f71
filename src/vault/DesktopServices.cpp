#include "vault/DesktopServices.h"

#include "vault/Environment.h"
#include "vault/MountTable.h"
#include "vault/VaultPaths.h"

#include <algorithm>
#include <cerrno>

#if JUCE_LINUX || JUCE_BSD
#include <atomic>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#endif

namespace DesktopServices
{
namespace
{
bool isUnreserved(unsigned char c) noexcept
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c) noexcept
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
} // namespace

namespace
{
// Percent-encodes bytes as percentEncodePath does (a path of any bytes, valid UTF-8 or not).
std::string percentEncodeBytes(const std::string& path)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char byte : path)
    {
        const auto c = static_cast<unsigned char>(byte);
        if (isUnreserved(c) || c == '/')
        {
            out += static_cast<char>(c);
        }
        else
        {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        }
    }
    return out;
}
} // namespace

juce::String percentEncodePath(const juce::String& path)
{
    const auto out = percentEncodeBytes(path.toRawUTF8());
    return juce::String::fromUTF8(out.c_str(), static_cast<int>(out.size()));
}

juce::String percentDecode(const juce::String& text)
{
    const std::string in(text.toRawUTF8());
    std::string out;
    for (size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0)
        {
            out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        }
        else
        {
            out += in[i];
        }
    }
    return VaultPaths::displayText(out);
}

juce::String fileUri(const juce::File& file) { return "file://" + percentEncodePath(file.getFullPathName()); }

juce::String uriList(const juce::Array<juce::File>& files)
{
    juce::String body;
    for (const auto& f : files)
        body << fileUri(f) << "\r\n";
    return body;
}

juce::StringArray dragEntries(const juce::Array<juce::File>& files)
{
    juce::StringArray entries;
    for (const auto& f : files)
    {
#if JUCE_LINUX || JUCE_BSD
        entries.add(fileUri(f));
#else
        entries.add(f.getFullPathName());
#endif
    }
    return entries;
}

bool dragFileToHost(const juce::File& file, juce::Component* source)
{
    if (!file.existsAsFile())
        return false;
    return juce::DragAndDropContainer::performExternalDragDropOfFiles(dragEntries({file}), false, source, nullptr);
}

juce::File homeTrashFolder() { return Environment::dataHome().getChildFile("Trash"); }

namespace
{
// The percent-decoded bytes of a .trashinfo value; false for a malformed escape.
bool percentDecodeBytes(const std::string& in, std::string& out)
{
    out.clear();
    for (std::size_t i = 0; i < in.size(); ++i)
    {
        if (in[i] != '%')
        {
            out += in[i];
            continue;
        }
        if (i + 2 >= in.size() || hexValue(in[i + 1]) < 0 || hexValue(in[i + 2]) < 0)
            return false;
        out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
        i += 2;
    }
    return true;
}

// The parent of a path's bytes ("/" for a name at the top, the path itself when it has no '/').
std::string parentBytes(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return path;
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameBytes(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A relative path of a trash's entry: plain names only (no "." or "..", nothing empty), no NUL.
bool isPlainRelativePath(const std::string& path)
{
    if (path.empty() || path[0] == '/' || path.find('\0') != std::string::npos)
        return false;
    std::size_t at = 0;
    while (at <= path.size())
    {
        const auto end = std::min(path.find('/', at), path.size());
        if (!VaultPaths::isPlainName(path.substr(at, end - at)))
            return false;
        at = end + 1;
    }
    return true;
}
} // namespace

bool trashInfoPath(const std::string& infoPath, std::string& originalPath)
{
    originalPath.clear();
    std::string text;
    if (!Environment::readSmallFile(infoPath, kMaxTrashInfoBytes, text))
        return false;
    bool inGroup = false;
    std::size_t at = 0;
    while (at < text.size())
    {
        const auto end = std::min(text.find('\n', at), text.size());
        auto line = text.substr(at, end - at);
        at = end + 1;
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
            line.pop_back();
        if (!line.empty() && line[0] == '[')
        {
            inGroup = line == "[Trash Info]";
            continue;
        }
        static const std::string key = "Path=";
        if (!inGroup || line.compare(0, key.size(), key) != 0)
            continue;
        std::string path;
        if (!percentDecodeBytes(line.substr(key.size()), path) || path.empty() || path.find('\0') != std::string::npos)
            return false;
        if (path[0] == '/')
        {
            originalPath = path;
            return true;
        }
        // A relative path is relative to the top folder of the trash: TOP/.Trash-UID or TOP/.Trash/UID. It names an
        // entry below that top, never one above it.
        if (!isPlainRelativePath(path))
            return false;
        const auto trash = parentBytes(parentBytes(infoPath));
        auto top = parentBytes(trash);
        if (nameBytes(top) == ".Trash")
            top = parentBytes(top);
        if (top.empty() || top[0] != '/')
            return false;
        originalPath = (top == "/" ? std::string() : top) + "/" + path;
        return true;
    }
    return false;
}

juce::String originalPathFromTrashInfo(const juce::File& infoFile)
{
    std::string path;
    if (!trashInfoPath(infoFile.getFullPathName().toStdString(), path) || !VaultPaths::isValidUtf8(path))
        return {};
    return juce::String::fromUTF8(path.data(), static_cast<int>(path.size()));
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
std::string utf8(const juce::String& s) { return std::string(s.toRawUTF8()); }

std::atomic<TrashHook> trashHook{nullptr};

// A descriptor closed when it goes.
class Descriptor
{
public:
    explicit Descriptor(int fd) : fd(fd) {}
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    bool isOpen() const { return fd >= 0; }
    int get() const { return fd; }

private:
    int fd;
};

int openFolderNoFollow(const std::string& path)
{
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

TrashResult failure(int error)
{
    TrashResult result;
    result.error = error != 0 ? error : EIO;
    return result;
}

TrashResult withStatus(TrashStatus status)
{
    TrashResult result;
    result.status = status;
    return result;
}

// Creates a folder with mode 0700 when it is missing; true when a real folder (not a link) is there (else errno
// says why: ENOTDIR for anything else at its name).
bool ensurePrivateDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode))
        errno = ENOTDIR;
    return S_ISDIR(st.st_mode);
}

// The folder of the given name in the open folder, made with mode 0700 when missing, opened (never through a link).
int openPrivateDirAt(int parent, const char* name)
{
    if (::mkdirat(parent, name, 0700) != 0 && errno != EEXIST)
        return -1;
    return ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// The device of a path, or of its nearest existing ancestor when it does not exist yet.
dev_t deviceOf(juce::File f)
{
    for (;;)
    {
        struct stat st;
        if (::stat(utf8(f.getFullPathName()).c_str(), &st) == 0)
            return st.st_dev;
        const auto parent = f.getParentDirectory();
        if (parent == f)
            return static_cast<dev_t>(-1);
        f = parent;
    }
}

std::string deletionDate()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32] = {};
    std::strftime(text, sizeof(text), "%Y-%m-%dT%H:%M:%S", &local);
    return text;
}

bool writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size())
    {
        const auto n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

constexpr const char* kInfoExtension = ".trashinfo";
constexpr std::size_t kMaxEntryNameBytes = NAME_MAX;
constexpr std::size_t kMaxKeptExtensionBytes = 16; // a longer "extension" is part of the stem

// The n-th candidate name in the trash: the name itself, then "stem.2.ext", "stem.3.ext", ... Its info entry's name
// (the candidate and ".trashinfo") must fit in NAME_MAX bytes too, so the stem of a long name is cut short (a valid
// UTF-8 name between two characters); the info entry's Path keeps the whole name.
std::string candidateName(const std::string& name, int n)
{
    const auto dot = name.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && dot != 0 && name.size() - dot <= kMaxKeptExtensionBytes;
    auto stem = hasExtension ? name.substr(0, dot) : name;
    const auto extension = hasExtension ? name.substr(dot) : std::string();
    const auto number = n == 1 ? std::string() : "." + std::to_string(n);
    const auto room = kMaxEntryNameBytes - std::strlen(kInfoExtension) - number.size() - extension.size();
    if (stem.size() > room)
    {
        const bool valid = VaultPaths::isValidUtf8(stem);
        stem.resize(room);
        while (valid && !stem.empty() && !VaultPaths::isValidUtf8(stem))
            stem.pop_back();
    }
    return stem + number + extension;
}

constexpr int kMaxNameAttempts = 10000;

// What stands at the name, seen without following it: a take's file is a regular file or a symbolic link to one
// (the link is what moves). True for such; else `instead` says what is there instead (gone, not a file, or a check
// that failed, with its errno).
bool standsAsFile(int folder, const std::string& name, struct stat& entry, TrashResult& instead)
{
    if (::fstatat(folder, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
    {
        instead = errno == ENOENT ? withStatus(TrashStatus::gone) : failure(errno);
        return false;
    }
    struct stat target;
    if (S_ISREG(entry.st_mode) ||
        (S_ISLNK(entry.st_mode) && ::fstatat(folder, name.c_str(), &target, 0) == 0 && S_ISREG(target.st_mode)))
        return true;
    instead = withStatus(TrashStatus::notAFile);
    return false;
}

// What the rename moved is what was checked, or a regular file another program put at the name in between; never
// a folder, a FIFO or a link swapped in after the check.
bool movedAFile(int files, const std::string& candidate, const struct stat& checked)
{
    struct stat moved;
    if (::fstatat(files, candidate.c_str(), &moved, AT_SYMLINK_NOFOLLOW) != 0)
        return true; // gone from the trash already: nothing is left to put back
    return (moved.st_dev == checked.st_dev && moved.st_ino == checked.st_ino) || S_ISREG(moved.st_mode);
}

// Puts back what the rename moved when it was not the take's file (movedAFile): to its name, with its info
// entry removed. Where the name has been taken meanwhile, it stays in the trash with its info entry (restorable).
TrashResult putBack(int folder, const std::string& name, int files, int info, const std::string& candidate,
                    const std::string& target)
{
    const int error = VaultPaths::renameNoReplaceAt(files, candidate.c_str(), folder, name.c_str());
    if (error != 0)
    {
        auto result = failure(error);
        result.trashedPath = target;
        return result;
    }
    ::unlinkat(info, (candidate + kInfoExtension).c_str(), 0);
    return withStatus(TrashStatus::notAFile);
}

// Moves the entry `name` of the folder open as `folder`, checked as `checked`, into the trash folder `trash`
// (which has or gets files/ and info/), recording `recordedPath`. The info file claims a free name first; the
// move never replaces an entry of files/.
TrashResult trashInto(int folder, const std::string& name, const struct stat& checked, const std::string& trash,
                      const std::string& recordedPath)
{
    const auto filesDir = trash + "/files";
    if (!ensurePrivateDir(trash))
        return failure(errno != 0 ? errno : EACCES);
    // Its folders are reached through the trash's own descriptor: none of them is followed if it is a link.
    const Descriptor top(openFolderNoFollow(trash));
    const Descriptor files(top.isOpen() ? openPrivateDirAt(top.get(), "files") : -1);
    const Descriptor info(files.isOpen() ? openPrivateDirAt(top.get(), "info") : -1);
    if (!info.isOpen())
        return failure(errno != 0 ? errno : EACCES);

    const auto body =
        "[Trash Info]\nPath=" + percentEncodeBytes(recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n <= kMaxNameAttempts; ++n)
    {
        const auto candidate = candidateName(name, n);
        const auto infoName = candidate + kInfoExtension;

        // The info file claims the name: whoever creates it first owns it.
        const int fd =
            ::openat(info.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return failure(errno);
        }
        struct stat st;
        if (::fstatat(files.get(), candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) // an orphan without its info
        {
            ::close(fd);
            ::unlinkat(info.get(), infoName.c_str(), 0);
            continue;
        }
        const bool written = writeAll(fd, body);
        const int writeError = errno;
        if (::close(fd) != 0 || !written)
        {
            const int error = written ? errno : writeError;
            ::unlinkat(info.get(), infoName.c_str(), 0);
            return failure(error);
        }
        if (const auto hook = trashHook.load())
            hook();
        const int renameError = VaultPaths::renameNoReplaceAt(folder, name.c_str(), files.get(), candidate.c_str());
        if (renameError != 0)
        {
            ::unlinkat(info.get(), infoName.c_str(), 0);
            if (renameError == EEXIST)
                continue;
            return renameError == ENOENT ? withStatus(TrashStatus::gone) : failure(renameError);
        }
        const auto target = filesDir + "/" + candidate;
        if (!movedAFile(files.get(), candidate, checked))
            return putBack(folder, name, files.get(), info.get(), candidate, target);
        auto result = withStatus(TrashStatus::moved);
        result.trashedPath = target;
        return result;
    }
    return failure(EEXIST);
}

// The parent of a resolved path ("/" for a name at the top).
std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// A path resolved as far as it exists: its nearest existing ancestor resolved (links followed), the rest as given.
std::string resolveNearest(const std::string& path)
{
    std::string tail;
    auto head = path;
    for (;;)
    {
        char resolved[PATH_MAX];
        if (::realpath(head.c_str(), resolved) != nullptr)
            return std::string(resolved) + (std::string(resolved) == "/" && !tail.empty() ? tail.substr(1) : tail);
        if (head == "/" || head.empty())
            return path;
        const auto slash = head.find_last_of('/');
        tail = head.substr(slash) + tail;
        head = parentOf(head);
    }
}

// The trash of a mount's top folder: TOP/.Trash/UID when an administrator made TOP/.Trash (a real sticky folder,
// not a symbolic link), else TOP/.Trash-UID, created when missing. Empty when neither is usable.
std::string topTrashFolder(const std::string& top)
{
    const auto uid = std::to_string(::getuid());
    const auto base = top == "/" ? std::string() : top;
    struct stat st;
    const auto shared = base + "/.Trash";
    if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) != 0)
    {
        const auto own = shared + "/" + uid;
        if (ensurePrivateDir(own) && ::lstat(own.c_str(), &st) == 0 && st.st_uid == ::getuid())
            return own;
    }
    const auto own = base + "/.Trash-" + uid;
    if (ensurePrivateDir(own) && ::lstat(own.c_str(), &st) == 0 && st.st_uid == ::getuid())
        return own;
    return {};
}

// Where an entry goes: a trash folder, and the top its entries' recorded paths are relative to (empty: the home
// trash, which records absolute paths).
struct TrashPlace
{
    std::string trash;
    std::string top;
};

// The highest folder from the resolved folder up that lies on the device, climbing no higher than `limit`.
std::string deviceTop(const std::string& resolvedFolder, dev_t device, const std::string& limit)
{
    auto top = resolvedFolder;
    while (top != limit && top != "/")
    {
        const auto parent = parentOf(top);
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// The trash at a top folder (topTrashFolder): 0, or why none can be used there.
int placeAtTop(const std::string& top, TrashPlace& place)
{
    errno = 0;
    place = {topTrashFolder(top), top};
    return place.trash.empty() ? (errno != 0 ? errno : EACCES) : 0;
}

// Without a mount table: the home trash when the entry lies on its device, else the trash at the highest ancestor
// of the folder on the entry's device. That climb cannot see where a bind mount begins, so it never makes a trash
// at the root folder. Gives 0, or why the entry has no trash (EXDEV: none it may be moved to).
int placeByDevice(const std::string& resolvedFolder, dev_t device, TrashPlace& place)
{
    const auto home = homeTrashFolder();
    if (deviceOf(home) == device)
    {
        place = {utf8(home.getFullPathName()), {}};
        return 0;
    }
    const auto top = deviceTop(resolvedFolder, device, "/");
    return top == "/" ? EXDEV : placeAtTop(top, place);
}

// The home trash when the folder lies on the mount that holds the home trash's data folder; else the trash at the
// top of the folder's own mount, never above it (so at the root folder only when that is the folder's mount top).
// Where another device begins below the mount's top (a btrfs subvolume), the top of that device within the mount.
// Gives 0 or why not, as placeByDevice.
int placeFor(const std::string& resolvedFolder, dev_t device, TrashPlace& place)
{
    std::vector<MountTable::Mount> mounts;
    if (!MountTable::read(MountTable::path(), mounts))
        return placeByDevice(resolvedFolder, device, place);
    const auto home = utf8(homeTrashFolder().getFullPathName());
    const auto* own = MountTable::mountOf(mounts, resolvedFolder);
    const auto* homes = MountTable::mountOf(mounts, resolveNearest(home));
    if (own == nullptr)
        return EXDEV;
    if (homes != nullptr && homes->id == own->id)
    {
        place = {home, {}};
        return 0;
    }
    const auto top = deviceTop(resolvedFolder, device, own->top);
    struct stat st;
    if (::stat(top.c_str(), &st) != 0 || st.st_dev != device)
        return EXDEV;
    return placeAtTop(top, place);
}

// The home trash's parent folders are made when missing; a mount top's trash is made by topTrashFolder.
void prepareHomeTrash(const TrashPlace& place)
{
    if (place.top.empty())
        homeTrashFolder().getParentDirectory().createDirectory();
}

// Moves the entry `name` of a folder to the Trash, the folder open as `folder` and resolved (no symbolic links)
// as `resolvedFolder`, when it is a take's file (standsAsFile).
TrashResult trashEntryAt(int folder, const std::string& resolvedFolder, const std::string& name)
{
    struct stat entry;
    TrashResult instead;
    if (!standsAsFile(folder, name, entry, instead))
        return instead;
    TrashPlace place;
    if (const int error = placeFor(resolvedFolder, entry.st_dev, place); error != 0)
        return failure(error);
    prepareHomeTrash(place);
    const auto original = (resolvedFolder == "/" ? std::string() : resolvedFolder) + "/" + name;
    const auto recorded = place.top.empty() ? original : original.substr(place.top == "/" ? 1 : place.top.size() + 1);
    return trashInto(folder, name, entry, place.trash, recorded);
}

// Trashes an entry of a folder given by its path: the folder opened and resolved once. A folder that is gone
// holds nothing any more.
TrashResult trashEntryOf(const juce::File& folder, const std::string& name)
{
    if (!VaultPaths::isPlainName(name) || folder.getFullPathName().isEmpty())
        return failure(EINVAL);
    const Descriptor open(::open(folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!open.isOpen())
        return errno == ENOENT || errno == ENOTDIR ? withStatus(TrashStatus::gone) : failure(errno);
    char resolved[PATH_MAX];
    if (::realpath(folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return failure(errno);
    return trashEntryAt(open.get(), resolved, name);
}

// The juce::File of a path in a trash, only when its bytes are valid UTF-8 (a trash at the top of a mount whose
// path is not valid UTF-8 holds the file, but no juce::File may carry that path).
juce::File fileOfPath(const std::string& path)
{
    if (path.empty() || path[0] != '/' || !VaultPaths::isValidUtf8(path))
        return {};
    return juce::File(juce::String::fromUTF8(path.data(), static_cast<int>(path.size())));
}

juce::File trashedFile(const TrashResult& result)
{
    return result.status == TrashStatus::moved ? fileOfPath(result.trashedPath) : juce::File();
}

// --- Starting programs without a shell ---

// The full path of an executable found on PATH (only absolute PATH entries are searched), or "".
std::string findExecutable(const char* name)
{
    const char* env = std::getenv("PATH");
    const std::string path = env != nullptr && env[0] != 0 ? env : "/usr/local/bin:/usr/bin:/bin";
    size_t begin = 0;
    while (begin <= path.size())
    {
        const auto end = std::min(path.find(':', begin), path.size());
        const auto dir = path.substr(begin, end - begin);
        begin = end + 1;
        if (dir.empty() || dir[0] != '/')
            continue;
        const auto candidate = dir + "/" + name;
        struct stat st;
        if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

// An argument vector prepared before fork, so the child only makes async-signal-safe calls.
struct Command
{
    std::vector<std::string> args; // args[0] is the executable's full path
    std::vector<char*> argv;

    bool valid() const { return !args.empty() && !args[0].empty(); }
    void prepare()
    {
        argv.clear();
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
    }
};

[[noreturn]] void execOrExit(Command& c)
{
    ::execv(c.argv[0], c.argv.data());
    ::_exit(127);
}

// Runs `first` and, when it is missing or exits unsuccessfully, `second`, in a detached grandchild of this
// process (reparented to init, so nothing is left to reap). True when the grandchild was started.
bool startDetached(Command first, Command second)
{
    if (!first.valid() && !second.valid())
        return false;
    first.prepare();
    second.prepare();
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    const int fdLimit = maxFd > 0 && maxFd < 65536 ? static_cast<int>(maxFd) : 65536;

    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0)
    {
        const pid_t runner = ::fork();
        if (runner != 0)
            ::_exit(runner > 0 ? 0 : 1);

        ::setsid();
        struct sigaction dfl = {};
        dfl.sa_handler = SIG_DFL;
        ::sigaction(SIGCHLD, &dfl, nullptr);
        sigset_t none;
        ::sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        const int devNull = ::open("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            ::dup2(devNull, 0);
            ::dup2(devNull, 1);
        }
        for (int fd = 3; fd < fdLimit; ++fd)
            ::close(fd);

        if (first.valid())
        {
            const pid_t pid = ::fork();
            if (pid == 0)
                execOrExit(first);
            int status = 0;
            while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR)
            {
            }
            if (pid > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0)
                ::_exit(0);
        }
        if (second.valid())
            execOrExit(second);
        ::_exit(1);
    }

    int status = 0;
    pid_t r;
    while ((r = ::waitpid(child, &status, 0)) < 0 && errno == EINTR)
    {
    }
    if (r < 0)
        return errno == ECHILD; // the host reaps children itself (SIGCHLD ignored)
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

Command opener(const juce::File& target)
{
    const auto exe = findExecutable("xdg-open");
    if (exe.empty())
        return {};
    return {{exe, utf8(target.getFullPathName())}, {}};
}

const char* const kFileManagerService = "org.freedesktop.FileManager1";
const char* const kFileManagerPath = "/org/freedesktop/FileManager1";
const char* const kShowItems = "org.freedesktop.FileManager1.ShowItems";

// The ShowItems call for one file URI. The URI holds only unreserved characters, '/', ':' and '%', so it
// cannot break out of the quoted GVariant text or the dbus-send argument syntax.
Command showItemsCall(const juce::String& uri)
{
    jassert(uri.containsOnly("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/:%"));
    const auto gdbus = findExecutable("gdbus");
    if (!gdbus.empty())
        return {{gdbus, "call", "--session", "--timeout", "5", "--dest", kFileManagerService, "--object-path",
                 kFileManagerPath, "--method", kShowItems, "['" + utf8(uri) + "']", "''"},
                {}};
    const auto dbusSend = findExecutable("dbus-send");
    if (!dbusSend.empty())
        return {{dbusSend, "--session", "--print-reply", "--reply-timeout=5000",
                 std::string("--dest=") + kFileManagerService, kFileManagerPath, kShowItems,
                 "array:string:" + utf8(uri), "string:"},
                {}};
    return {};
}
} // namespace

TrashResult trashEntry(const juce::File& folder, const std::string& rawName) { return trashEntryOf(folder, rawName); }

juce::File moveToTrash(const juce::File& file)
{
    const std::string path = file.getFullPathName().toRawUTF8();
    const auto slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos || !VaultPaths::isValidUtf8(path))
        return {};
    const auto parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    return trashedFile(trashEntryOf(juce::File(juce::String::fromUTF8(parent.c_str())), path.substr(slash + 1)));
}

juce::File moveToTrash(const juce::File& file, const juce::File& folder)
{
    if (!VaultPaths::liesDirectlyIn(folder, file))
        return {};
    return trashedFile(trashEntryOf(folder, VaultPaths::rawNameOf(file)));
}

bool moveEntryToTrash(const juce::File& folder, const std::string& rawName)
{
    return trashEntryOf(folder, rawName).status == TrashStatus::moved;
}

void setTrashHook(TrashHook hook) { trashHook.store(hook); }

bool openFolder(const juce::File& folder) { return startDetached(opener(folder), {}); }

bool revealFile(const juce::File& file)
{
    return startDetached(showItemsCall(fileUri(file)), opener(file.getParentDirectory()));
}

#else

TrashResult trashEntry(const juce::File& folder, const std::string& rawName)
{
    TrashResult result;
    const auto file = VaultPaths::fileOf(folder, rawName);
    if (file == juce::File())
        result.error = EINVAL;
    else if (!file.exists() && !file.isSymbolicLink())
        result.status = TrashStatus::gone;
    else if (!file.existsAsFile())
        result.status = TrashStatus::notAFile;
    else if (file.moveToTrash())
        result.status = TrashStatus::moved;
    else
        result.error = EIO;
    return result;
}

juce::File moveToTrash(const juce::File& file)
{
    return trashEntry(file.getParentDirectory(), VaultPaths::rawNameOf(file)).status == TrashStatus::moved
               ? file
               : juce::File();
}

juce::File moveToTrash(const juce::File& file, const juce::File& folder)
{
    return VaultPaths::liesDirectlyIn(folder, file) ? moveToTrash(file) : juce::File();
}

bool moveEntryToTrash(const juce::File& folder, const std::string& rawName)
{
    return trashEntry(folder, rawName).status == TrashStatus::moved;
}

void setTrashHook(TrashHook) {}

bool openFolder(const juce::File& folder) { return folder.startAsProcess(); }

bool revealFile(const juce::File& file)
{
    file.revealToUser();
    return true;
}

#endif
} // namespace DesktopServices
