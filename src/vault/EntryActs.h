#pragma once

// Renaming and removing a folder's entry by name only while the name gives the file the vault checked (and holds
// open, where it can): another program may put a file of its own at the name at any time, by a rename over it, and
// the vault must never give such a file a take's name nor remove it. Everything here is relative to the folder's
// descriptor and compares the st_dev and st_ino the name gives (lstat, no link followed) with the file's own.
//
// What Linux cannot close: no call renames or removes a name only if it still gives a given inode, so the check
// and the act are always two calls, and a file renamed over the name between them is the one acted on. Here that
// window is as small as two system calls, and every act that can be undone is checked again and undone: a rename
// whose new name does not then give the file is renamed back (RENAME_NOREPLACE), and a removal first renames the
// entry aside to a fresh name of the caller's pattern, checks that name, and renames it back when it is not the
// file. What remains: a file swapped in at the aside name between its check and its unlink (a name no one else has
// been told) is removed, and a file swapped in at a new name between a rename and its undo keeps that name for as
// long as the undo takes. A system without RENAME_NOREPLACE (an old kernel, a file system that refuses the flag)
// renames by a hard link at the new name, of the open file itself through /proc/self/fd when the file is held, and
// then removes the old name only when it still gives the file; without hard links either, a check that the new name
// is free, then a plain rename, which replaces a file put there in between. Any thread but the audio thread.

#include <functional>
#include <string>
#include <sys/stat.h>

namespace EntryActs
{
// A regular file of a folder opened for looking at it: read-only, no link followed (a link at the name is not
// opened), never blocking, and nothing but a regular file (a FIFO is not opened), its status taken from the
// descriptor. While it is held, the file's
// inode cannot be freed and given to another file, so that a name compared with it later gives it or not.
class Held
{
public:
    Held(int folderFd, const char* name);
    ~Held();
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    bool isOpen() const { return fd >= 0; }
    int descriptor() const { return fd; }
    const struct stat& status() const { return info; }

private:
    int fd = -1;
    struct stat info = {};
};

// Whether two stat results are of one file (st_dev and st_ino).
bool sameFile(const struct stat& a, const struct stat& b);

// Whether the folder's entry of this name is the file (lstat: a link at the name is not the file it points to).
bool gives(int folderFd, const char* name, const struct stat& file);

enum class Outcome
{
    done,    // renamed (removed)
    taken,   // the new name is taken: nothing was done
    changed, // the name did not give the file (another program put a file there): whatever is there was left
    failed   // the system refused (error holds errno): nothing was done
};
struct Result
{
    Outcome outcome = Outcome::failed;
    int error = 0;
};

// Renames the folder's entry from to to (one folder) only while from gives the file, never replacing anything at
// to. fd is the file held open (-1 when it is not): without RENAME_NOREPLACE it is linked through its descriptor.
Result rename(int folderFd, const char* from, const char* to, const struct stat& file, int fd = -1);

// Removes the folder's entry only while it gives the file: renamed aside first to a fresh name that asideName
// makes (a name of the caller's own pattern, so that what a crash leaves under it is cleaned up as such a file is),
// checked there and unlinked, or renamed back when it is not the file.
Result remove(int folderFd, const char* name, const struct stat& file, const std::function<std::string()>& asideName,
              int fd = -1);

// A rename between two folders' entries by a hard link at the new name and the removal of the old name, for a system
// without RENAME_NOREPLACE: the old name is removed only while it still gives the file linked (a file another
// program renamed over it in between is left). 0, EEXIST when the new name is taken, or another error number.
int linkThenUnlink(int fromFolder, const char* from, int toFolder, const char* to);
} // namespace EntryActs
