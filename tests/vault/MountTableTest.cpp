// The mount table: mountinfo lines parsed with their escapes, the mount holding a path, and a bounded read.

#include "vault/MountTable.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Builds one mountinfo line whose mount point is the fifth field, passed already escaped, with
// fixed parent, device, root, options and source fields around it; line(27, "/") gives "27 1 254:0
// / / rw,relatime shared:1 - ext4 /dev/vda rw".
std::string line(int id, const std::string& escapedTop)
{
    return std::to_string(id) + " 1 254:0 / " + escapedTop + " rw,relatime shared:1 - ext4 /dev/vda rw\n";
}
} // namespace

TEST(MountTable, ParsesEachMountsIdAndUnescapedMountPoint)
{
    struct Case
    {
        const char* what;
        std::string text;
        long id;         // -1: the line is skipped
        std::string top; // as unescaped
    };
    const Case cases[] = {
        {"the root", line(27, "/"), 27, "/"},
        {"a space", line(40, "/home/u/My\\040Music"), 40, "/home/u/My Music"},
        {"a tab, a newline and a backslash", line(41, "/m/a\\011b\\012c\\134d"), 41, "/m/a\tb\nc\\d"},
        {"an escape that is not octal stays", line(42, "/m/\\08x\\"), 42, "/m/\\08x\\"},
        {"a byte above ASCII", line(43, "/m/\\303\\274"), 43, "/m/\xc3\xbc"},
        {"a trailing slash", line(44, "/m/x/"), 44, "/m/x"},
        {"too few fields", "45 1 254:0 /\n", -1, ""},
        {"an id that is no number", line(0, "/m").replace(0, 1, "x"), -1, ""},
        {"a relative mount point", line(46, "m/x"), -1, ""},
        {"an empty line", "\n", -1, ""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case is a single line, so a parsed table holds either one mount or, for a skipped
        // line, none at all rather than a default entry.
        const auto mounts = MountTable::parse(c.text);
        if (c.id < 0)
        {
            EXPECT_TRUE(mounts.empty());
            continue;
        }
        ASSERT_EQ(mounts.size(), 1u);
        EXPECT_EQ(mounts[0].id, c.id);
        EXPECT_EQ(mounts[0].top, c.top);
    }
}

// A mount point counts only when it matches the path up to a slash, so "/homework/x" falls to the
// root and not to "/home", and "/home/u/Musicx/a" stays with "/home".
TEST(MountTable, TheMountOfAPathIsTheLongestMountPointInWholeComponents)
{
    const auto mounts = MountTable::parse(line(1, "/") + line(2, "/home") + line(3, "/home/u/Music") +
                                          line(4, "/home/u/Music\\040Two") + line(5, "/dev/shm") + line(6, "/dev/shm") +
                                          "garbage\n" + line(7, "/home/u/Music/Sordel"));
    // Eight lines go in: the garbage line is dropped, while both "/dev/shm" lines are kept, which
    // gives seven.
    ASSERT_EQ(mounts.size(), 7u);
    struct Case
    {
        const char* path;
        long id;
    };
    const Case cases[] = {
        {"/", 1},
        {"/etc/passwd", 1},
        {"/home", 2},
        {"/homework/x", 1},
        {"/home/u", 2},
        {"/home/u/Music", 3},
        {"/home/u/Music/Sordel Vault/Captures", 3},
        {"/home/u/Musicx/a", 2},
        {"/home/u/Music Two/a", 4},
        {"/home/u/Music/Sordel", 7},
        {"/home/u/Music/Sordel/Captures/take.wav", 7},
        {"/dev/shm/x", 6}, // mounted over the first: the one listed last
    };
    for (const auto& c : cases)
    {
        const auto* mount = MountTable::mountOf(mounts, c.path);
        ASSERT_NE(mount, nullptr) << c.path;
        EXPECT_EQ(mount->id, c.id) << c.path;
    }
    // With no root mount listed, a path outside every mount point finds nothing.
    EXPECT_EQ(MountTable::mountOf(MountTable::parse(line(2, "/home")), "/etc"), nullptr);
    // A relative path is never matched, not even against the root.
    EXPECT_EQ(MountTable::mountOf(mounts, "relative/path"), nullptr);
}

// What no kernel writes but a table read as text may hold: each line stands alone, its mount point kept as bytes.
TEST(MountTable, HostileLinesAreSkippedOrKeptAsTheirBytes)
{
    using namespace std::string_literals;
    struct Case
    {
        const char* what;
        std::string text;
        std::vector<std::pair<long, std::string>> mounts; // id and unescaped mount point, in order
    };
    // One mebibyte of name plus its slash, to show that no length limit cuts the mount point
    // short.
    const std::string hugeTop = "/" + std::string(1u << 20, 'a');
    const Case cases[] = {
        {"a NUL byte in a mount point, and its escape kept as written",
         line(1, "/home\0u"s) + line(2, "/m\\000x"),
         {{1, "/home\0u"s}, {2, "/m\\000x"}}},
        {"a NUL byte in the id", "1\0 1 0:1 / /a rw\n"s + line(2, "/b"), {{2, "/b"}}},
        {"NUL bytes alone", std::string(64, '\0') + "\n" + line(3, "/c"), {{3, "/c"}}},
        {"bytes that are not UTF-8",
         line(4, "/media/\xff\xfe") + line(5, "/m/\xc0\xaf..\xc0\xaf"),
         {{4, "/media/\xff\xfe"}, {5, "/m/\xc0\xaf..\xc0\xaf"}}},
        {"escapes of bytes that are not UTF-8", line(6, "/m/\\377\\300\\257"), {{6, "/m/\xff\xc0\xaf"}}},
        {"carriage returns", "7 1 0:1 / /d\r\n8 1 0:1 / /e rw\r\n", {{7, "/d\r"}, {8, "/e"}}},
        {"no final newline", line(9, "/f") + "10 1 0:1 / /g", {{9, "/f"}, {10, "/g"}}},
        {"an id past a long", line(11, "/h").replace(0, 2, "99999999999999999999"), {}},
        {"a huge mount point", line(12, "/") + line(13, hugeTop), {{12, "/"}, {13, hugeTop}}},
        {"a huge line of spaces", std::string(1u << 20, ' ') + "\n" + line(14, "/i"), {{14, "/i"}}},
    };
    for (const auto& c : cases)
    {
        // The carriage-return case shows that five fields are enough for a line: "/d\r" keeps its
        // carriage return as part of the mount point, while on the longer line the carriage return
        // ends up in the sixth field and "/e" comes out clean.
        SCOPED_TRACE(c.what);
        const auto mounts = MountTable::parse(c.text);
        ASSERT_EQ(mounts.size(), c.mounts.size());
        for (std::size_t i = 0; i < mounts.size(); ++i)
        {
            EXPECT_EQ(mounts[i].id, c.mounts[i].first);
            EXPECT_EQ(mounts[i].top, c.mounts[i].second);
            // The mount point found for a path below it is its own.
            const auto* own = MountTable::mountOf(mounts, mounts[i].top + "/x");
            ASSERT_NE(own, nullptr);
            EXPECT_EQ(own->top, mounts[i].top);
        }
    }
}

TEST(MountTable, ATableOfAHundredThousandMountsFindsEachPathsOwn)
{
    // Every mount other than the root sits at "/m/<k/100>/<k>", so the parent folders "/m" and
    // "/m/<n>" are never mount points.
    constexpr int kMounts = 100000;
    std::string text = line(1, "/");
    for (int k = 2; k <= kMounts; ++k)
        text += line(k, "/m/" + std::to_string(k / 100) + "/" + std::to_string(k));
    const auto mounts = MountTable::parse(text);
    ASSERT_EQ(mounts.size(), static_cast<std::size_t>(kMounts));
    for (const int k : {2, 99, 100, 5000, 54321, kMounts})
    {
        const auto path = "/m/" + std::to_string(k / 100) + "/" + std::to_string(k) + "/Captures/take.wav";
        const auto* mount = MountTable::mountOf(mounts, path);
        ASSERT_NE(mount, nullptr) << path;
        EXPECT_EQ(mount->id, k) << path;
    }
    // "/m/1/100" is a mount (k = 100), and "/m/1/1000000" starts with those same characters but is
    // not below it by whole components, so the root is the answer.
    EXPECT_EQ(MountTable::mountOf(mounts, "/m/1/1000000")->id, 1); // no mount there: the root's
}

TEST(MountTable, ReadsOnlyAWholeTableOfBoundedSize)
{
    // The temporary file serves only for a unique path: a folder is made there and is deleted at
    // the end of the test.
    juce::TemporaryFile dir("sordel_mounts");
    const auto root = dir.getFile();
    ASSERT_TRUE(root.createDirectory());
    const auto path = [&](const char* name) { return root.getChildFile(name).getFullPathName().toStdString(); };

    ASSERT_TRUE(root.getChildFile("good").replaceWithText(line(1, "/") + line(2, "/home")));
    std::vector<MountTable::Mount> mounts;
    ASSERT_TRUE(MountTable::read(path("good"), mounts));
    EXPECT_EQ(mounts.size(), 2u);

    std::string huge;
    // The loop stops only after the text has passed the bound, so the file is at least one byte
    // too big; each id is the byte count so far.
    while (huge.size() <= MountTable::kMaxTableBytes)
        huge += line(static_cast<int>(huge.size()), "/m/" + std::to_string(huge.size()));
    ASSERT_TRUE(root.getChildFile("huge").replaceWithText(huge));
    ASSERT_TRUE(root.getChildFile("empty").create());
    ASSERT_TRUE(root.getChildFile("folder").createDirectory());
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    // Each read fails: the file is too big, empty, a folder, a named pipe, or missing. The vector
    // still holds the two mounts from the good read, so the check that it is empty shows that a
    // failed read clears its output.
    for (const auto* name : {"huge", "empty", "folder", "fifo", "missing"})
    {
        EXPECT_FALSE(MountTable::read(path(name), mounts)) << name;
        EXPECT_TRUE(mounts.empty()) << name;
    }

    // The kernel's table unless a test points it elsewhere.
    EXPECT_EQ(MountTable::path(), "/proc/self/mountinfo");
    MountTable::setPath(path("good"));
    EXPECT_EQ(MountTable::path(), path("good"));
    // An empty path puts the kernel's table back, so the override set here does not outlive the
    // test.
    MountTable::setPath({});
    EXPECT_EQ(MountTable::path(), "/proc/self/mountinfo");
    root.deleteRecursively();
}
