// The mount table: parsing /proc/self/mountinfo and finding the mount that holds a path.

#include "vault/MountTable.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace MountTable
{
namespace
{
constexpr const char* kKernelTable = "/proc/self/mountinfo";
constexpr std::size_t kIdField = 0;
constexpr std::size_t kMountPointField = 4;
constexpr std::size_t kReadChunk = 16 * 1024;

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
std::string unescape(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i)
    {
        if (field[i] == '\\' && i + 3 < field.size() && isOctal(field[i + 1]) && isOctal(field[i + 2]) &&
            isOctal(field[i + 3]))
        {
            const int value = (field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0');
            if (value > 0 && value < 256)
            {
                out += static_cast<char>(value);
                i += 3;
                continue;
            }
        }
        out += field[i];
    }
    return out;
}

// The line's fields, split at spaces (the table escapes every space inside a field).
std::vector<std::string> fieldsOf(const std::string& line, std::size_t wanted)
{
    std::vector<std::string> fields;
    std::size_t begin = 0;
    while (begin < line.size() && fields.size() < wanted)
    {
        const auto end = std::min(line.find(' ', begin), line.size());
        if (end > begin)
            fields.push_back(line.substr(begin, end - begin));
        begin = end + 1;
    }
    return fields;
}

bool parseId(const std::string& text, long& id)
{
    if (text.empty() || text.size() > 18)
        return false;
    long value = 0;
    for (const char c : text)
    {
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
    return path.compare(0, top.size(), top) == 0 && (path.size() == top.size() || path[top.size()] == '/');
}
} // namespace

std::vector<Mount> parse(const std::string& text)
{
    std::vector<Mount> mounts;
    std::size_t begin = 0;
    while (begin < text.size())
    {
        const auto end = std::min(text.find('\n', begin), text.size());
        const auto fields = fieldsOf(text.substr(begin, end - begin), kMountPointField + 1);
        begin = end + 1;
        Mount mount;
        if (fields.size() <= kMountPointField || !parseId(fields[kIdField], mount.id))
            continue;
        mount.top = unescape(fields[kMountPointField]);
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
        if (text.size() + static_cast<std::size_t>(n) > kMaxTableBytes)
            whole = false;
        else
            text.append(chunk, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (whole)
        mounts = parse(text);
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
