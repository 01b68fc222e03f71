// The mount table as the Trash meets it: any bytes as the text of /proc/self/mountinfo. The parse must stay within
// the text (no mount more than its lines, no mount point longer than the text), give only absolute mount points
// that read back through the table's escapes, and the mount found for a path must be the one whose mount point is
// the longest prefix of it in whole components (of equals, the one listed last), or none. The same bytes read from
// a file through the bounded reader give the same mounts.

#include "FuzzSupport.h"

#include "vault/MountTable.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace
{
// At most this many mounts of an input serve as probes, fewer in a long table: each probe looks through every
// mount twice, and all of them together look at about kProbeBudget mounts.
constexpr std::size_t kProbeMounts = 16;
constexpr std::size_t kProbeBudget = 1u << 14;
// At most this many mounts are written back through the escapes and parsed again.
constexpr std::size_t kRoundTrips = 64;

// The mount point as the kernel writes it: a space, tab, newline and backslash as octal escapes.
std::string escaped(const std::string& top)
{
    std::string out;
    for (const char c : top)
    {
        if (c == ' ')
            out += "\\040";
        else if (c == '\t')
            out += "\\011";
        else if (c == '\n')
            out += "\\012";
        else if (c == '\\')
            out += "\\134";
        else
            out += c;
    }
    return out;
}

// Whether the mount point is the path or a prefix of it ending where a component ends.
bool isComponentPrefix(const std::string& top, const std::string& path)
{
    if (path.empty() || path[0] != '/')
        return false;
    if (top == "/")
        return true;
    return path.size() >= top.size() && std::equal(top.begin(), top.end(), path.begin()) &&
           (path.size() == top.size() || path[top.size()] == '/');
}

// The mount the rule gives for a path, found the slow way.
const MountTable::Mount* expectedMountOf(const std::vector<MountTable::Mount>& mounts, const std::string& path)
{
    const MountTable::Mount* best = nullptr;
    for (const auto& m : mounts)
        if (isComponentPrefix(m.top, path) && (best == nullptr || m.top.size() >= best->top.size()))
            best = &m;
    return best;
}

void checkProbe(const std::vector<MountTable::Mount>& mounts, const std::string& path)
{
    const auto* found = MountTable::mountOf(mounts, path);
    const auto* expected = expectedMountOf(mounts, path);
    fuzzsupport::require(found == expected, "the mount of a path is the longest mount point holding it, listed last");
    if (found != nullptr)
        fuzzsupport::require(path.compare(0, found->top.size(), found->top) == 0,
                             "the mount point found is a prefix of the path");
}

// Paths near the mount points of the table: each one's own, one below it, its parent and a sibling whose name
// only starts like it; then a few fixed ones.
std::vector<std::string> probesOf(const std::vector<MountTable::Mount>& mounts)
{
    std::vector<std::string> probes{"/", "/home/u/Music/Sordel Vault/Captures", "relative/path", ""};
    const auto count = std::clamp<std::size_t>(kProbeBudget / std::max<std::size_t>(1, mounts.size()), 1, kProbeMounts);
    const std::size_t step = std::max<std::size_t>(1, mounts.size() / count);
    for (std::size_t i = 0; i < mounts.size(); i += step)
    {
        const auto& top = mounts[i].top;
        probes.push_back(top);
        probes.push_back(top == "/" ? "/x" : top + "/x");
        probes.push_back(top + "x");
        const auto slash = top.rfind('/');
        probes.push_back(slash == 0 || slash == std::string::npos ? "/" : top.substr(0, slash));
    }
    return probes;
}

const juce::File& tableFile()
{
    static const juce::File file = fuzzsupport::temporaryHome().getChildFile("mountinfo");
    return file;
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    tableFile();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto mounts = MountTable::parse(text);

    const auto lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
    fuzzsupport::require(mounts.size() <= lines, "no more mounts than lines");
    std::size_t topBytes = 0;
    for (const auto& m : mounts)
    {
        topBytes += m.top.size();
        fuzzsupport::require(m.id >= 0, "a mount's id is a number");
        fuzzsupport::require(!m.top.empty() && m.top[0] == '/', "a mount point is absolute");
        fuzzsupport::require(m.top == "/" || m.top.back() != '/', "a mount point has no trailing slash");
    }
    fuzzsupport::require(topBytes <= size, "the mount points are no longer than the text");

    for (std::size_t i = 0; i < std::min(mounts.size(), kRoundTrips); ++i)
    {
        const auto& m = mounts[i];
        const auto again =
            MountTable::parse(std::to_string(m.id) + " 1 0:1 / " + escaped(m.top) + " rw - ext4 /dev/x rw\n");
        fuzzsupport::require(again.size() == 1 && again[0].id == m.id && again[0].top == m.top,
                             "a mount point reads back through the table's escapes");
    }

    for (const auto& probe : probesOf(mounts))
        checkProbe(mounts, probe);

    // The bounded reader gives what the parse gives, for a table it reads whole.
    fuzzsupport::writeFile(tableFile(), data, size);
    std::vector<MountTable::Mount> read;
    const bool whole = MountTable::read(tableFile().getFullPathName().toStdString(), read);
    fuzzsupport::require(whole == (!mounts.empty() && size <= MountTable::kMaxTableBytes),
                         "a table within the bound is read whole when it lists a mount");
    if (whole)
    {
        fuzzsupport::require(read.size() == mounts.size(), "the reader finds every mount");
        for (std::size_t i = 0; i < read.size(); ++i)
            fuzzsupport::require(read[i].id == mounts[i].id && read[i].top == mounts[i].top,
                                 "the reader finds the mounts the parse finds");
    }
    return 0;
}
