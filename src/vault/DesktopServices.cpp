#include "vault/DesktopServices.h"

#include "vault/VaultPaths.h"

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
    return juce::String::fromUTF8(out.c_str(), static_cast<int>(out.size()));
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

juce::File homeTrashFolder()
{
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/')
        return juce::File(juce::String::fromUTF8(dataHome)).getChildFile("Trash");
    return juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".local/share/Trash");
}

juce::String originalPathFromTrashInfo(const juce::File& infoFile)
{
    juce::StringArray lines;
    lines.addLines(infoFile.loadFileAsString());
    bool inGroup = false;
    for (auto line : lines)
    {
        line = line.trimEnd();
        if (line.startsWith("["))
        {
            inGroup = line == "[Trash Info]";
            continue;
        }
        if (!inGroup || !line.startsWith("Path="))
            continue;
        const auto path = percentDecode(line.fromFirstOccurrenceOf("Path=", false, false));
        if (path.isEmpty())
            return {};
        if (path.startsWithChar('/'))
            return path;
        // A relative path is relative to the top folder of the trash: TOP/.Trash-UID or TOP/.Trash/UID.
        auto trash = infoFile.getParentDirectory().getParentDirectory();
        auto top = trash.getParentDirectory();
        if (top.getFileName() == ".Trash")
            top = top.getParentDirectory();
        return top.getChildFile(path).getFullPathName();
    }
    return {};
}

#if JUCE_LINUX || JUCE_BSD
namespace
{
std::string utf8(const juce::String& s) { return std::string(s.toRawUTF8()); }

// Creates a folder with mode 0700 when it is missing; true when a real folder (not a link) is there.
bool ensurePrivateDir(const std::string& path)
{
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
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

// The n-th candidate name in the trash: the name itself, then "stem.2.ext", "stem.3.ext", ...
std::string candidateName(const std::string& name, int n)
{
    if (n == 1)
        return name;
    const auto dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return name + "." + std::to_string(n);
    return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

constexpr int kMaxNameAttempts = 10000;

// Moves the entry `name` of the folder open as `folder` into the trash folder `trash` (which has or gets files/
// and info/), recording `recordedPath`. Returns the entry's path in files/; on failure an empty string, with
// errno of the failed step in `error`.
std::string trashInto(int folder, const std::string& name, const std::string& trash, const std::string& recordedPath,
                      int& error)
{
    error = 0;
    const auto filesDir = trash + "/files";
    const auto infoDir = trash + "/info";
    if (!ensurePrivateDir(trash) || !ensurePrivateDir(filesDir) || !ensurePrivateDir(infoDir))
    {
        error = errno != 0 ? errno : EACCES;
        return {};
    }

    const auto body =
        "[Trash Info]\nPath=" + percentEncodeBytes(recordedPath) + "\nDeletionDate=" + deletionDate() + "\n";
    for (int n = 1; n <= kMaxNameAttempts; ++n)
    {
        const auto candidate = candidateName(name, n);
        const auto infoPath = infoDir + "/" + candidate + ".trashinfo";
        const auto target = filesDir + "/" + candidate;

        // The info file claims the name: whoever creates it first owns it.
        const int fd = ::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            error = errno;
            return {};
        }
        struct stat st;
        if (::lstat(target.c_str(), &st) == 0) // an orphan in files/ without its info entry
        {
            ::close(fd);
            ::unlink(infoPath.c_str());
            continue;
        }
        const bool written = writeAll(fd, body);
        const int writeError = errno;
        if (::close(fd) != 0 || !written)
        {
            error = written ? errno : writeError;
            ::unlink(infoPath.c_str());
            return {};
        }
        const int renameError = VaultPaths::renameNoReplaceAt(folder, name.c_str(), AT_FDCWD, target.c_str());
        if (renameError != 0)
        {
            error = renameError;
            ::unlink(infoPath.c_str());
            if (error == EEXIST)
                continue;
            return {};
        }
        return target;
    }
    error = EEXIST;
    return {};
}

// The parent of a resolved path ("/" for a name at the top).
std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 || slash == std::string::npos ? std::string("/") : path.substr(0, slash);
}

// The top folder of the file system holding the resolved folder: its highest ancestor on the same device.
std::string mountTop(const std::string& resolvedFolder, dev_t device)
{
    auto top = resolvedFolder;
    while (top != "/")
    {
        const auto parent = parentOf(top);
        struct stat st;
        if (::stat(parent.c_str(), &st) != 0 || st.st_dev != device)
            break;
        top = parent;
    }
    return top;
}

// The trash of a file system's top folder: TOP/.Trash/UID when an administrator made TOP/.Trash (a real sticky
// folder, not a symbolic link), else TOP/.Trash-UID, created when missing. Empty when neither is usable.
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

// Moves the entry `name` of a folder to the Trash, the folder open as `folder` and resolved (no symbolic links)
// as `resolvedFolder`: the home trash when the entry lies on its file system, else the trash at the top of the
// entry's own file system, found from the resolved path. Returns the entry's path in the trash, or empty.
std::string trashEntry(int folder, const std::string& resolvedFolder, const std::string& name)
{
    struct stat entryStat;
    if (!VaultPaths::isPlainName(name) || ::fstatat(folder, name.c_str(), &entryStat, AT_SYMLINK_NOFOLLOW) != 0)
        return {};
    const auto original = (resolvedFolder == "/" ? std::string() : resolvedFolder) + "/" + name;

    int error = 0;
    const auto home = homeTrashFolder();
    if (deviceOf(home) == entryStat.st_dev)
    {
        home.getParentDirectory().createDirectory();
        auto trashed = trashInto(folder, name, utf8(home.getFullPathName()), original, error);
        if (!trashed.empty() || error != EXDEV)
            return trashed;
    }

    // Another file system: its own trash at the top of the mount, with the path recorded relative to that top.
    const auto top = mountTop(resolvedFolder, entryStat.st_dev);
    const auto trash = topTrashFolder(top);
    if (trash.empty())
        return {};
    return trashInto(folder, name, trash, original.substr(top == "/" ? 1 : top.size() + 1), error);
}

// Trashes an entry of a folder given by its path: the folder opened and resolved once.
std::string trashEntryOf(const juce::File& folder, const std::string& name)
{
    char resolved[PATH_MAX];
    const VaultPaths::OpenFolder open(folder);
    if (!open.isOpen() || ::realpath(folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return trashEntry(open.descriptor(), resolved, name);
}

juce::File fileOfPath(const std::string& path)
{
    return path.empty() ? juce::File() : juce::File(juce::String::fromUTF8(path.c_str()));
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

juce::File moveToTrash(const juce::File& file)
{
    const std::string path = file.getFullPathName().toRawUTF8();
    const auto slash = path.find_last_of('/');
    if (path.empty() || slash == std::string::npos)
        return {};
    const auto parent = slash == 0 ? std::string("/") : path.substr(0, slash);
    return fileOfPath(trashEntryOf(juce::File(juce::String::fromUTF8(parent.c_str())), path.substr(slash + 1)));
}

juce::File moveToTrash(const juce::File& file, const juce::File& folder)
{
    if (!VaultPaths::liesDirectlyIn(folder, file))
        return {};
    return fileOfPath(trashEntryOf(folder, VaultPaths::rawNameOf(file)));
}

bool moveEntryToTrash(const juce::File& folder, const std::string& rawName)
{
    return VaultPaths::isPlainName(rawName) && !trashEntryOf(folder, rawName).empty();
}

bool openFolder(const juce::File& folder) { return startDetached(opener(folder), {}); }

bool revealFile(const juce::File& file)
{
    return startDetached(showItemsCall(fileUri(file)), opener(file.getParentDirectory()));
}

#else

juce::File moveToTrash(const juce::File& file) { return file.moveToTrash() ? file : juce::File(); }

juce::File moveToTrash(const juce::File& file, const juce::File& folder)
{
    return VaultPaths::liesDirectlyIn(folder, file) ? moveToTrash(file) : juce::File();
}

bool moveEntryToTrash(const juce::File& folder, const std::string& rawName)
{
    const auto file = VaultPaths::fileOf(folder, rawName);
    return file != juce::File() && moveToTrash(file) != juce::File();
}

bool openFolder(const juce::File& folder) { return folder.startAsProcess(); }

bool revealFile(const juce::File& file)
{
    file.revealToUser();
    return true;
}

#endif
} // namespace DesktopServices
