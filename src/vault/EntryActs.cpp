// Renames and removals of a folder's entries only while their names give the file that was checked.

#include "vault/EntryActs.h"

#include "vault/WriteHooks.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace EntryActs
{
namespace
{
constexpr int kMaxAsideAttempts = 100;
constexpr int kNoExclusiveRename = -1; // the system has no RENAME_NOREPLACE (or refuses it here)

bool statAt(int folderFd, const char* name, struct stat& info)
{
    return ::fstatat(folderFd, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// A rename that fails when the new name is taken: 0, an error number, or kNoExclusiveRename.
int exclusiveRename(int fromFolder, const char* from, int toFolder, const char* to)
{
#if defined(__linux__) && defined(RENAME_NOREPLACE)
    if (!WriteHooks::linkRenameForced())
    {
        if (::renameat2(fromFolder, from, toFolder, to, RENAME_NOREPLACE) == 0)
            return 0;
        if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP && errno != EOPNOTSUPP)
            return errno;
    }
#else
    (void)fromFolder;
    (void)from;
    (void)toFolder;
    (void)to;
#endif
    return kNoExclusiveRename;
}

// Links the file at the new name: the held file itself through its descriptor's entry (no name is involved), else
// the folder's entry of the old name. 0 or an error number.
int linkFile(int folderFd, const char* from, const char* to, int fd)
{
    if (fd >= 0)
    {
        char open[64];
#if defined(__linux__)
        std::snprintf(open, sizeof(open), "/proc/self/fd/%d", fd);
#else
        std::snprintf(open, sizeof(open), "/dev/fd/%d", fd);
#endif
        if (::linkat(AT_FDCWD, open, folderFd, to, AT_SYMLINK_FOLLOW) == 0)
            return 0;
        if (errno == EEXIST)
            return EEXIST;
        // No /proc, or the system links no descriptor's entry: by the old name.
    }
    return ::linkat(folderFd, from, folderFd, to, 0) == 0 ? 0 : errno;
}

// The rename of a system without RENAME_NOREPLACE, from's check made.
Result renameByLink(int folderFd, const char* from, const char* to, const struct stat& file, int fd)
{
    const int linked = linkFile(folderFd, from, to, fd);
    if (linked == EEXIST)
        return {Outcome::taken, EEXIST};
    if (linked == 0)
    {
        // The file must be at both names now. Not at the new one: the link was made by the old name, which gave
        // another program's file by then; not at the old one: the file was moved away before it was linked. Either
        // way the new link goes again (it is a name made just now, and what it names keeps its own).
        if (!gives(folderFd, to, file) || !gives(folderFd, from, file))
        {
            struct stat linkedFile, atFrom;
            if (statAt(folderFd, to, linkedFile) && linkedFile.st_nlink > 1 &&
                (sameFile(linkedFile, file) || (statAt(folderFd, from, atFrom) && sameFile(linkedFile, atFrom))))
                ::unlinkat(folderFd, to, 0);
            return {Outcome::changed, 0};
        }
        WriteHooks::reach(WriteHooks::Point::linkedBeforeUnlink);
        // A file another program renamed over the old name since the link is left: the file has its new name.
        if (gives(folderFd, from, file))
            ::unlinkat(folderFd, from, 0);
        return {Outcome::done, 0};
    }
    // Without hard links either: a check that the new name is free, then a plain rename (which replaces a file put
    // at the new name in between: nothing closes that here).
    struct stat info;
    if (statAt(folderFd, to, info) || errno != ENOENT)
        return {Outcome::taken, EEXIST};
    if (!gives(folderFd, from, file))
        return {Outcome::changed, 0};
    if (::renameat(folderFd, from, folderFd, to) != 0)
        return {Outcome::failed, errno};
    return {gives(folderFd, to, file) ? Outcome::done : Outcome::changed, 0};
}
} // namespace

Held::Held(int folderFd, const char* name)
{
    // Only a regular file is opened: opening a FIFO would meet a program waiting to write into it.
    struct stat named;
    if (!statAt(folderFd, name, named) || !S_ISREG(named.st_mode))
        return;
    fd = ::openat(folderFd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0 && (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)))
    {
        ::close(fd);
        fd = -1;
    }
}

Held::~Held()
{
    if (fd >= 0)
        ::close(fd);
}

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

bool gives(int folderFd, const char* name, const struct stat& file)
{
    struct stat now;
    return statAt(folderFd, name, now) && sameFile(now, file);
}

Result rename(int folderFd, const char* from, const char* to, const struct stat& file, int fd)
{
    if (!gives(folderFd, from, file))
        return {Outcome::changed, 0};
    // The window no call closes: a file renamed over from from here on is the one renamed.
    WriteHooks::reach(WriteHooks::Point::nameChecked);
    const int error = exclusiveRename(folderFd, from, folderFd, to);
    if (error == 0)
    {
        if (gives(folderFd, to, file))
            return {Outcome::done, 0};
        // Another program's file was at the old name by the rename: it gets that name back.
        exclusiveRename(folderFd, to, folderFd, from);
        return {Outcome::changed, 0};
    }
    if (error == EEXIST)
        return {Outcome::taken, EEXIST};
    if (error != kNoExclusiveRename)
        return {Outcome::failed, error};
    return renameByLink(folderFd, from, to, file, fd);
}

Result remove(int folderFd, const char* name, const struct stat& file, const std::function<std::string()>& asideName,
              int fd)
{
    for (int attempt = 0; attempt < kMaxAsideAttempts; ++attempt)
    {
        const auto aside = asideName();
        const auto moved = rename(folderFd, name, aside.c_str(), file, fd);
        if (moved.outcome == Outcome::taken)
            continue;
        if (moved.outcome != Outcome::done)
            return moved;
        // The file is at a name no one else was given. What remains open: a file renamed over that name between
        // this check and the unlink.
        if (!gives(folderFd, aside.c_str(), file))
            return {Outcome::changed, 0};
        if (::unlinkat(folderFd, aside.c_str(), 0) != 0)
            return {Outcome::failed, errno};
        return {Outcome::done, 0};
    }
    return {Outcome::failed, EEXIST};
}

int linkThenUnlink(int fromFolder, const char* from, int toFolder, const char* to)
{
    if (::linkat(fromFolder, from, toFolder, to, 0) != 0)
        return errno;
    struct stat linked;
    if (!statAt(toFolder, to, linked))
        return 0;
    WriteHooks::reach(WriteHooks::Point::linkedBeforeUnlink);
    // Only while the old name still gives the file linked: another program's file renamed over it since stays.
    if (gives(fromFolder, from, linked))
        ::unlinkat(fromFolder, from, 0);
    return 0;
}
} // namespace EntryActs
