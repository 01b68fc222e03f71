// The mount table: mountinfo lines parsed with their escapes, the mount holding a path, and a bounded read.

#include "vault/MountTable.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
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

TEST(MountTable, TheMountOfAPathIsTheLongestMountPointInWholeComponents)
{
    const auto mounts = MountTable::parse(line(1, "/") + line(2, "/home") + line(3, "/home/u/Music") +
                                          line(4, "/home/u/Music\\040Two") + line(5, "/dev/shm") + line(6, "/dev/shm") +
                                          "garbage\n" + line(7, "/home/u/Music/Sordel"));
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
    EXPECT_EQ(MountTable::mountOf(MountTable::parse(line(2, "/home")), "/etc"), nullptr);
    EXPECT_EQ(MountTable::mountOf(mounts, "relative/path"), nullptr);
}

TEST(MountTable, ReadsOnlyAWholeTableOfBoundedSize)
{
    juce::TemporaryFile dir("sordel_mounts");
    const auto root = dir.getFile();
    ASSERT_TRUE(root.createDirectory());
    const auto path = [&](const char* name) { return root.getChildFile(name).getFullPathName().toStdString(); };

    ASSERT_TRUE(root.getChildFile("good").replaceWithText(line(1, "/") + line(2, "/home")));
    std::vector<MountTable::Mount> mounts;
    ASSERT_TRUE(MountTable::read(path("good"), mounts));
    EXPECT_EQ(mounts.size(), 2u);

    std::string huge;
    while (huge.size() <= MountTable::kMaxTableBytes)
        huge += line(static_cast<int>(huge.size()), "/m/" + std::to_string(huge.size()));
    ASSERT_TRUE(root.getChildFile("huge").replaceWithText(huge));
    ASSERT_TRUE(root.getChildFile("empty").create());
    ASSERT_TRUE(root.getChildFile("folder").createDirectory());
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
    for (const auto* name : {"huge", "empty", "folder", "fifo", "missing"})
    {
        EXPECT_FALSE(MountTable::read(path(name), mounts)) << name;
        EXPECT_TRUE(mounts.empty()) << name;
    }

    // The kernel's table unless a test points it elsewhere.
    EXPECT_EQ(MountTable::path(), "/proc/self/mountinfo");
    MountTable::setPath(path("good"));
    EXPECT_EQ(MountTable::path(), path("good"));
    MountTable::setPath({});
    EXPECT_EQ(MountTable::path(), "/proc/self/mountinfo");
    root.deleteRecursively();
}
