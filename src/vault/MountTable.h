#pragma once

// The mounts this process sees, as the kernel lists them in /proc/self/mountinfo, and which of them holds a path.
// A bind mount of a folder has the same device number as the file system it shows, yet a rename from it to
// another mount of that file system fails (EXDEV), and the top of its file system lies outside it: only the mount
// table tells where a mount's own top is. Any thread but the audio thread.

#include <cstddef>
#include <string>
#include <vector>

namespace MountTable
{
// A table longer than this is not read (a few hundred bytes a mount: tens of thousands of mounts).
inline constexpr std::size_t kMaxTableBytes = 4u << 20;

struct Mount
{
    long id = -1;    // the mount's id, unique among the table's mounts
    std::string top; // its mount point, unescaped: the folder the mount shows its root at
};

// The mounts of mountinfo text, in its order: one a line, the id its first field and the mount point its fifth,
// where a space, tab, newline or backslash is written as an octal escape (\040, \011, \012, \134). Lines that are
// not such (too few fields, an id that is no number, a mount point that is not absolute) are skipped.
std::vector<Mount> parse(const std::string& text);

// The mount holding an absolute, resolved path: the one whose mount point is the longest prefix of it in whole
// path components; of several at one mount point, the one listed last (it was mounted over the others). Null when
// none holds it.
const Mount* mountOf(const std::vector<Mount>& mounts, const std::string& resolvedPath);

// Reads the table at the path (at most kMaxTableBytes, a regular file, never waiting on a FIFO). False when it
// cannot be read whole or lists no mount.
bool read(const std::string& path, std::vector<Mount>& mounts);

// The table read for this process: the kernel's /proc/self/mountinfo unless a test set another (setPath).
std::string path();

// Points the table at another file (a test's fixture); empty: the kernel's again. Tests only.
void setPath(const std::string& path);
} // namespace MountTable
