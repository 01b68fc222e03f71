// The mount table: parsing /proc/self/mountinfo and finding the mount that holds a path.

#include "vault/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace MountTable
{
namespace
{
// path() gives this while setPath has set no other path (or has set an empty one).
constexpr const char* kKernelTable = "/proc/self/mountinfo";
// In a mountinfo line, field 0 is the mount ID and field 4 the mount point. The fields before them
// are fixed in number, so no later field is needed.
constexpr std::size_t kIdField = 0;
constexpr std::size_t kMountPointField = 4;
constexpr std::size_t kReadChunk = 16 * 1024;

// Function-local statics, so that path() and setPath share the same mutex and string from any
// thread.
std::mutex& pathMutex()
{
    static std::mutex m;
    return m;
}

std::string& chosenPath()
{
    static std::string p;
    return p;
}

bool isOctal(char c) noexcept { return c >= '0' && c <= '7'; }

// A mount point as the table writes it, its octal escapes (\NNN) read back into bytes.
std::string unescape(const char* field, std::size_t size)
{
    std::string out;
    out.reserve(size);
    std::size_t i = 0;
    while (i < size)
    {
        const auto* escape = static_cast<const char*>(std::memchr(field + i, '\\', size - i));
        const std::size_t at = escape != nullptr ? static_cast<std::size_t>(escape - field) : size;
        out.append(field + i, at - i);
        if (at == size)
            break;
        // Only a backslash with exactly three octal digits is an escape: "\040" gives a space (4*8
        // = 32).
        if (at + 3 < size && isOctal(field[at + 1]) && isOctal(field[at + 2]) && isOctal(field[at + 3]))
        {
            const int value = (field[at + 1] - '0') * 64 + (field[at + 2] - '0') * 8 + (field[at + 3] - '0');
            // "\000" and "\400" to "\777" (256 and up) are not bytes to restore, so they fall
            // through to the literal backslash below.
            if (value > 0 && value < 256)
            {
                out += static_cast<char>(value);
                i = at + 4;
                continue;
            }
        }
        // A backslash that starts no escape is kept as written, and the scan resumes just after
        // it.
        out += '\\';
        i = at + 1;
    }
    return out;
}

// Where a field lies in the text.
struct Field
{
    std::size_t begin = 0, size = 0;
};

// The first `wanted` fields of the line text[begin, end), split at spaces (the table escapes every space inside a
// field); how many there are, at most `wanted`. Nothing is copied: a table holds tens of thousands of lines.
std::size_t fieldsOf(const std::string& text, std::size_t begin, std::size_t end, Field* fields, std::size_t wanted)
{
    std::size_t found = 0;
    while (begin < end && found < wanted)
    {
        const auto* space = static_cast<const char*>(std::memchr(text.data() + begin, ' ', end - begin));
        const std::size_t stop = space != nullptr ? static_cast<std::size_t>(space - text.data()) : end;
        // Adjacent spaces give empty fields, which are skipped rather than counted.
        if (stop > begin)
            fields[found++] = {begin, stop - begin};
        begin = stop + 1;
    }
    return found;
}

bool parseId(const char* text, std::size_t size, long& id)
{
    // Digits only, no sign, at most 18 of them, so the value stays below 10^18: "42" gives 42,
    // while "" and "-1" fail.
    if (size == 0 || size > 18)
        return false;
    long value = 0;
    for (std::size_t i = 0; i < size; ++i)
    {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    id = value;
    return true;
}

// Whether the mount point holds the path: the same path, or a prefix of it ending at a '/'.
bool holds(const std::string& top, const std::string& path)
{
    if (top == "/")
        return !path.empty() && path[0] == '/';
    // "/mnt" holds "/mnt" and "/mnt/a" but not "/mnt2".
    return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}
} // namespace

std::vector<Mount> parse(const std::string& text)
{
    std::vector<Mount> mounts;
    std::size_t begin = 0;
    while (begin < text.size())
    {
        const auto* newline = static_cast<const char*>(std::memchr(text.data() + begin, '\n', text.size() - begin));
        const std::size_t end = newline != nullptr ? static_cast<std::size_t>(newline - text.data()) : text.size();
        Field fields[kMountPointField + 1];
        const auto found = fieldsOf(text, begin, end, fields, kMountPointField + 1);
        begin = end + 1;
        Mount mount;
        // A line with fewer than five fields or with a non-numeric ID is skipped, as is a blank
        // one.
        if (found <= kMountPointField ||
            !parseId(text.data() + fields[kIdField].begin, fields[kIdField].size, mount.id))
            continue;
        mount.top = unescape(text.data() + fields[kMountPointField].begin, fields[kMountPointField].size);
        // Trailing slashes go, but a lone "/" stays.
        while (mount.top.size() > 1 && mount.top.back() == '/')
            mount.top.pop_back();
        if (mount.top.empty() || mount.top[0] != '/')
            continue;
        mounts.push_back(std::move(mount));
    }
    return mounts;
}

const Mount* mountOf(const std::vector<Mount>& mounts, const std::string& resolvedPath)
{
    const Mount* best = nullptr;
    for (const auto& mount : mounts)
        if (holds(mount.top, resolvedPath) && (best == nullptr || mount.top.size() >= best->top.size()))
            best = &mount;
    return best;
}

bool read(const std::string& path, std::vector<Mount>& mounts)
{
    mounts.clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return false;
    struct stat info;
    std::string text;
    bool whole = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    while (whole)
    {
        char chunk[kReadChunk];
        const auto n = ::read(fd, chunk, sizeof(chunk));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            whole = n == 0;
            break;
        }
        // A table larger than kMaxTableBytes ends the loop with whole false, and mounts stay
        // empty.
        if (text.size() + static_cast<std::size_t>(n) > kMaxTableBytes)
            whole = false;
        else
            text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (whole)
        mounts = parse(text);
    // A table that parses to no mount counts as a failed read too.
    return whole && !mounts.empty();
}

std::string path()
{
    const std::lock_guard<std::mutex> lock(pathMutex());
    return chosenPath().empty() ? std::string(kKernelTable) : chosenPath();
}

void setPath(const std::string& path)
{
    const std::lock_guard<std::mutex> lock(pathMutex());
    chosenPath() = path;
}
} // namespace MountTable
