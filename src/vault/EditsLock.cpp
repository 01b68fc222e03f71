// The edits file's lock: a mutex per folder within the process, a flock on the folder itself and one on the lock
// file older instances take.

#include "vault/EditsLock.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace VaultStore
{
namespace
{
using Clock = std::chrono::steady_clock;

constexpr int kPollMs = 5;
// Readable by every user of the folder, so that each can lock it (a flock needs no write access).
constexpr mode_t kOlderLockFileMode = 0644;

juce::String systemError(int error) { return std::strerror(error); }

// The folder's path with every link resolved, so that two names of one folder share one mutex; empty when the
// folder cannot be resolved.
std::string resolvedPath(const juce::File& folder)
{
    char resolved[PATH_MAX];
    if (::realpath(folder.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return resolved;
}

// The in-process mutex of a resolved folder path, shared by every lock of that folder while any holds it.
std::shared_ptr<std::mutex> mutexFor(const std::string& path)
{
    static std::mutex registryLock;
    static std::map<std::string, std::weak_ptr<std::mutex>> registry;
    const std::lock_guard<std::mutex> held(registryLock);
    for (auto it = registry.begin(); it != registry.end();)
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    auto& slot = registry[path];
    auto shared = slot.lock();
    if (shared == nullptr)
    {
        shared = std::make_shared<std::mutex>();
        slot = shared;
    }
    return shared;
}

// The in-process mutex, polled without blocking until the deadline.
bool lockBy(std::mutex& mutex, Clock::time_point deadline)
{
    for (;;)
    {
        if (mutex.try_lock())
            return true;
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// Whether the path still names the folder open at fd (the same device and inode, not through a link).
bool stillNames(const std::string& path, int fd)
{
    struct stat atPath, open;
    return ::lstat(path.c_str(), &atPath) == 0 && ::fstat(fd, &open) == 0 && S_ISDIR(atPath.st_mode) &&
           atPath.st_dev == open.st_dev && atPath.st_ino == open.st_ino;
}

enum class Taken
{
    yes,
    busy,   // another holder kept it past the deadline
    failed, // the system refused the lock (errno says why)
};

// An exclusive flock on fd, polled without blocking until the deadline.
Taken lockBy(int fd, Clock::time_point deadline)
{
    for (;;)
    {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0)
            return Taken::yes;
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return Taken::failed;
        if (Clock::now() >= deadline)
            return Taken::busy;
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
}

// The older instances' lock file in the folder, never opened through a link, made when missing: for writing when
// the user may (a file system that emulates flock with record locks, such as NFS, locks only such a file), else for
// reading; -1 when nothing usable is at its name (a link, a FIFO, a folder, a file this user cannot open).
int openOlderLockFile(int folderFd)
{
    constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int fd = ::openat(folderFd, kEditsLockFileName, kFlags | O_RDWR);
    if (fd < 0 && errno != ENOENT)
        fd = ::openat(folderFd, kEditsLockFileName, kFlags | O_RDONLY);
    if (fd < 0 && errno == ENOENT)
    {
        fd = ::openat(folderFd, kEditsLockFileName, kFlags | O_RDWR | O_CREAT | O_EXCL, kOlderLockFileMode);
        if (fd < 0 && errno == EEXIST)
            fd = ::openat(folderFd, kEditsLockFileName, kFlags | O_RDONLY); // another instance made it meanwhile
    }
    if (fd < 0)
        return -1;
    struct stat info;
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    {
        ::close(fd);
        return -1;
    }
    return fd;
}
} // namespace

namespace testhooks
{
std::atomic<int> lockWaitCapMs{-1};
} // namespace testhooks

EditsLock::EditsLock(const juce::File& folder, int timeoutMs)
{
    if (const int cap = testhooks::lockWaitCapMs.load(); cap >= 0)
        timeoutMs = std::min(timeoutMs, cap);
    const auto deadline = Clock::now() + std::chrono::milliseconds(std::max(0, timeoutMs));
    folderPath = resolvedPath(folder);
    if (folderPath.empty())
    {
        failure = "the captures folder cannot be found (" + systemError(errno) + ")";
        return;
    }
    auto shared = mutexFor(folderPath);
    if (!lockBy(*shared, deadline))
    {
        failure = "another instance in this program holds the edits file's lock";
        return;
    }
    folderMutex = std::move(shared);
    const int folderHandle = ::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folderHandle < 0)
    {
        failure = "the captures folder cannot be opened to lock it (" + systemError(errno) + ")";
        release();
        return;
    }
    folderFd = folderHandle;
    const auto folderTaken = lockBy(folderFd, deadline);
    if (folderTaken == Taken::busy)
    {
        failure = "another program holds the edits file's lock";
        release();
        return;
    }
    // A file system that will not lock a folder (NFS emulates flock with record locks, which a folder opened for
    // reading cannot take) is locked through the lock file alone, which then must be taken.
    const juce::String folderRefused =
        folderTaken == Taken::failed ? "the captures folder cannot be locked (" + systemError(errno) + ")" : "";
    olderFd = openOlderLockFile(folderFd);
    const auto olderTaken = olderFd >= 0 ? lockBy(olderFd, deadline) : Taken::failed;
    if (olderTaken == Taken::busy)
        failure = "an older instance holds the edits file's lock file";
    else if (olderTaken == Taken::failed && folderRefused.isNotEmpty())
        failure = folderRefused + ", nor its lock file";
    // Otherwise a lock file the system will not lock (or none usable) holds no older instance either.
    // A folder renamed away while the lock was taken, another one put at its path, is not the folder the path names:
    // work done through this lock would land in the old one.
    if (failure.isEmpty() && !stillNames(folderPath, folderFd))
        failure = "the captures folder was replaced while its lock was taken";
    if (failure.isNotEmpty())
        release();
}

EditsLock::~EditsLock() { release(); }

bool EditsLock::stillNamed() const { return folderFd >= 0 && stillNames(folderPath, folderFd); }

void EditsLock::release()
{
    if (olderFd >= 0)
        ::close(olderFd); // drops its flock
    if (folderFd >= 0)
        ::close(folderFd); // drops the folder's flock
    olderFd = folderFd = -1;
    if (folderMutex != nullptr)
        folderMutex->unlock();
    folderMutex.reset();
}
} // namespace VaultStore
