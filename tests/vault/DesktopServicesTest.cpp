// The vault's desktop layer: freedesktop.org Trash entries, file URIs for drags and shell-free launching.

#include "vault/DesktopServices.h"
#include "vault/MountTable.h"

#include <gtest/gtest.h>

#include <regex>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sched.h>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Sets an environment variable for the lifetime of the object and restores the previous value afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value) : name_(name)
    {
        // The old value is copied into a std::string before setenv runs, because the pointer
        // getenv returns may no longer be valid once the variable is changed.
        if (const char* old = std::getenv(name))
            old_ = std::string(old), hadOld_ = true;
        // A null value unsets the variable. This lets a test make a variable absent, which is not
        // the same as setting it to an empty string.
        if (value != nullptr)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // Puts back exactly the earlier state: a variable that was absent before is unset again rather
    // than left set to an empty value.
    ~ScopedEnv()
    {
        if (hadOld_)
            ::setenv(name_.c_str(), old_.c_str(), 1);
        else
            ::unsetenv(name_.c_str());
    }

private:
    std::string name_, old_;
    // True only when the variable existed at construction; the destructor uses it to choose
    // between restoring old_ and unsetting.
    bool hadOld_ = false;
};

// A temporary HOME with no XDG_DATA_HOME, removed again afterwards.
class TempHomeTest : public ::testing::Test
{
protected:
    // Members are initialised in declaration order, so tempDir must stay above home, which is
    // built from it. The temporary object only supplies a unique path; the folder itself is made
    // in SetUp.
    juce::TemporaryFile tempDir{"sordel_desktop"};
    juce::File home = tempDir.getFile();
    // Held by pointer so the environment changes begin in SetUp and end in TearDown, not with the
    // fixture object's own lifetime.
    std::unique_ptr<ScopedEnv> homeEnv, dataEnv;

    // HOME points at the temporary folder and XDG_DATA_HOME is unset, so the home trash is
    // expected at HOME/.local/share/Trash (see trash()).
    void SetUp() override
    {
        // An ASSERT failing in SetUp stops the test before the environment is changed.
        ASSERT_TRUE(home.createDirectory());
        homeEnv = std::make_unique<ScopedEnv>("HOME", home.getFullPathName().toRawUTF8());
        dataEnv = std::make_unique<ScopedEnv>("XDG_DATA_HOME", nullptr);
    }
    // Restores the variables in the reverse order they were set, then removes everything the test
    // wrote under the temporary home.
    void TearDown() override
    {
        dataEnv.reset();
        homeEnv.reset();
        home.deleteRecursively();
    }

    // Makes the parent folders first, so a nested relative path like "Music/take.wav" works on an
    // empty home. EXPECT is used because ASSERT cannot appear in a function that returns a value.
    juce::File makeFile(const juce::String& relativePath, const juce::String& content = "take")
    {
        auto f = home.getChildFile(relativePath);
        f.getParentDirectory().createDirectory();
        EXPECT_TRUE(f.replaceWithText(content));
        return f;
    }
    // Where the home trash lies while XDG_DATA_HOME is unset; tests that set the variable compare
    // against other folders instead.
    juce::File trash() const { return home.getChildFile(".local/share/Trash"); }
    // Maps a trashed file to its info entry: Trash/files/a.2.wav gives
    // Trash/info/a.2.wav.trashinfo. It works for any trash layout, because it climbs only from
    // files/ to its sibling info/.
    static juce::File infoFor(const juce::File& trashed)
    {
        return trashed.getParentDirectory().getSiblingFile("info").getChildFile(trashed.getFileName() + ".trashinfo");
    }
};

// Returns the rest of the first line that begins with prefix. When no line does, it returns
// "<missing>", so the failure shows that text instead of quietly matching an empty expected value.
juce::String lineStartingWith(const juce::File& f, const juce::String& prefix)
{
    juce::StringArray lines;
    lines.addLines(f.loadFileAsString());
    for (auto& l : lines)
        if (l.startsWith(prefix))
            return l.substring(prefix.length());
    return "<missing>";
}
} // namespace

// ---------------------------------------------------------------------------------------------------------------
// File URIs

TEST(DesktopUri, EncodesPathsAsFileUrisAndDecodesBack)
{
    struct Case
    {
        const char* path;
        const char* uri;
    };
    // Every byte outside the letters, digits, '-', '_', '.', '~' and the '/' separator becomes %XX
    // with upper-case hex. So a space gives %20 and '%' gives %25. Non-ASCII names are encoded
    // byte by byte from their UTF-8 form, which is why each multi-byte character turns into
    // several escapes.
    const Case cases[] = {
        {"/tmp/plain.wav", "file:///tmp/plain.wav"},
        {"/tmp/with space.wav", "file:///tmp/with%20space.wav"},
        {"/tmp/100%.wav", "file:///tmp/100%25.wav"},
        {"/tmp/#take?1.wav", "file:///tmp/%23take%3F1.wav"},
        {"/tmp/a+b&c=d;e,f.wav", "file:///tmp/a%2Bb%26c%3Dd%3Be%2Cf.wav"},
        {"/tmp/it's \"q\" $(x) `y`.wav", "file:///tmp/it%27s%20%22q%22%20%24%28x%29%20%60y%60.wav"},
        {"/tmp/back\\slash\ttab\nline.wav", "file:///tmp/back%5Cslash%09tab%0Aline.wav"},
        {"/tmp/~keep-these_.wav", "file:///tmp/~keep-these_.wav"},
        {"/tmp/M\xc3\xbcsik/\xc3\xa9t\xc3\xa9.wav", "file:///tmp/M%C3%BCsik/%C3%A9t%C3%A9.wav"},
        {"/tmp/\xe2\x96\xa0.wav", "file:///tmp/%E2%96%A0.wav"},
        {"/tmp/\xf0\x9f\x8e\xb5 take.wav", "file:///tmp/%F0%9F%8E%B5%20take.wav"},
    };
    for (const auto& c : cases)
    {
        // The literals hold UTF-8 bytes, so they are read as UTF-8 to get the same text that a
        // juce::File path would carry.
        const auto path = juce::String::fromUTF8(c.path);
        const auto uri = DesktopServices::fileUri(juce::File(path));
        EXPECT_EQ(uri, juce::String(c.uri)) << c.path;
        EXPECT_EQ(DesktopServices::percentDecode(uri.fromFirstOccurrenceOf("file://", false, false)), path) << c.path;
    }
}

TEST(DesktopUri, MalformedEscapesAreKeptAsWritten)
{
    // A non-hex pair ("%zz"), an escape cut short ("a%4") and a lone "%" are each kept as written.
    // Valid escapes decode whatever the case of their hex digits, so "%c3%bc" gives the same bytes
    // as the upper-case form.
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"%zz", "%zz"}, {"a%4", "a%4"}, {"%", "%"}, {"%41%42", "AB"}, {"%c3%bc", "\xc3\xbc"}};
    for (const auto& c : cases)
        EXPECT_EQ(DesktopServices::percentDecode(c.in), juce::String::fromUTF8(c.out)) << c.in;
}

TEST(DesktopUri, UriListAndDragEntriesCarryEncodedUris)
{
    const juce::Array<juce::File> files{juce::File("/tmp/a b.wav"), juce::File("/tmp/c#d.wav")};
    // Each URI is followed by CR LF, the last one included, as text/uri-list lines are.
    EXPECT_EQ(DesktopServices::uriList(files), "file:///tmp/a%20b.wav\r\nfile:///tmp/c%23d.wav\r\n");

    // JUCE's X11 drag source passes an entry through unchanged only when it matches this pattern; anything
    // else gets "file://" glued in front of the raw path.
    const auto entries = DesktopServices::dragEntries(files);
    // ASSERT so the loop below never indexes past a shorter result.
    ASSERT_EQ(entries.size(), 2);
    for (int i = 0; i < entries.size(); ++i)
    {
        EXPECT_TRUE(entries[i].matchesWildcard("?*://*", false)) << entries[i];
        // Entries keep the input order and equal the plain fileUri of the same file.
        EXPECT_EQ(entries[i], DesktopServices::fileUri(files[i]));
    }
}

TEST(DesktopUri, DragOfAMissingFileStartsNothing)
{
    // Neither a missing file nor a default File starts a drag. The null second argument is never
    // used, because nothing starts.
    EXPECT_FALSE(DesktopServices::dragFileToHost(juce::File("/nonexistent/take.wav"), nullptr));
    EXPECT_FALSE(DesktopServices::dragFileToHost(juce::File(), nullptr));
}

// ---------------------------------------------------------------------------------------------------------------
// Trash

TEST_F(TempHomeTest, HomeTrashFollowsXdgDataHome)
{
    // With XDG_DATA_HOME unset (from SetUp), the trash falls back to HOME/.local/share/Trash.
    EXPECT_EQ(DesktopServices::homeTrashFolder(), trash());
    {
        // An empty value is ignored and the HOME default is used.
        ScopedEnv empty("XDG_DATA_HOME", "");
        EXPECT_EQ(DesktopServices::homeTrashFolder(), trash());
    }
    {
        // A relative value is ignored too; only an absolute XDG_DATA_HOME moves the trash.
        ScopedEnv relative("XDG_DATA_HOME", "relative/data");
        EXPECT_EQ(DesktopServices::homeTrashFolder(), trash());
    }
    // A folder name with a space checks that the value is used as one path and not split.
    const auto data = home.getChildFile("xdg data");
    ScopedEnv absolute("XDG_DATA_HOME", data.getFullPathName().toRawUTF8());
    // An absolute value puts the trash directly at DATA/Trash, with no ".local/share" added.
    EXPECT_EQ(DesktopServices::homeTrashFolder(), data.getChildFile("Trash"));

    const auto take = makeFile("Music/take.wav");
    // moveToTrash returns the file's new place under the trash's files/ folder.
    const auto trashed = DesktopServices::moveToTrash(take);
    EXPECT_EQ(trashed, data.getChildFile("Trash/files/take.wav"));
    EXPECT_TRUE(trashed.existsAsFile());
}

TEST_F(TempHomeTest, TrashWritesAnInfoEntryAndCreatesPrivateFolders)
{
    // The name holds '%', '#', spaces and multi-byte UTF-8, so the Path= line must escape every
    // one of them.
    const auto take =
        makeFile(juce::String::fromUTF8("Music/Sordel Vault/50% #1 \xc3\xbc \xf0\x9f\x8e\xb5.wav"), "pcm");
    const auto trashed = DesktopServices::moveToTrash(take);

    // ASSERT because every later step reads the trashed file. With no collision, the trashed name
    // equals the original name.
    ASSERT_EQ(trashed, trash().getChildFile("files").getChildFile(take.getFileName()));
    EXPECT_FALSE(take.exists());
    EXPECT_EQ(trashed.loadFileAsString(), "pcm");

    // The empty entry checks the Trash folder itself; files/ and info/ are checked alongside it.
    for (auto* sub : {"", "files", "info"})
    {
        struct stat st;
        ASSERT_EQ(::stat(trash().getChildFile(sub).getFullPathName().toRawUTF8(), &st), 0) << sub;
        // Masking with 0777 drops the file-type and special bits, so only the permission bits must
        // be exactly 0700.
        EXPECT_EQ(st.st_mode & 0777, 0700u) << sub;
    }

    const auto info = infoFor(trashed);
    ASSERT_TRUE(info.existsAsFile());
    juce::StringArray lines;
    lines.addLines(info.loadFileAsString());
    // Blank lines, such as the empty string after a final newline, are dropped before counting.
    // Exactly three lines with content remain.
    lines.removeEmptyStrings();
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], "[Trash Info]");
    // For the home trash the Path is absolute and escaped with the same rules as fileUri: '%'
    // becomes %25, '#' becomes %23, and the UTF-8 bytes become %XX.
    EXPECT_EQ(lines[1],
              "Path=" + home.getFullPathName() + "/Music/Sordel%20Vault/50%25%20%231%20%C3%BC%20%F0%9F%8E%B5.wav");
    const auto date = lineStartingWith(info, "DeletionDate=");
    // regex_match needs the whole value to fit. The date must therefore be YYYY-MM-DDThh:mm:ss
    // with nothing after it, not even a time zone.
    EXPECT_TRUE(std::regex_match(date.toStdString(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)"))) << date;

    // Restoring: the recorded path leads back to the original place.
    EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(info), take.getFullPathName());
    // Restoring means moving the file back to the decoded recorded path, after which the original
    // content reads again at the take's name.
    ASSERT_TRUE(trashed.moveFileTo(juce::File(DesktopServices::originalPathFromTrashInfo(info))));
    EXPECT_EQ(take.loadFileAsString(), "pcm");
}

TEST_F(TempHomeTest, NameCollisionsGetNumberedEntries)
{
    // An orphan in files/ (no info entry) blocks its name too.
    makeFile(".local/share/Trash/files/c.wav", "orphan");

    struct Case
    {
        const char* path;
        const char* trashedName;
    };
    // Order matters: each case sees the entries that earlier cases left in the trash. The number
    // goes before the last extension ("a.wav" then "a.2.wav", "a.3.wav") or at the end when there
    // is none ("README.2"). A leading dot does not start an extension (".hidden.2"), but a later
    // dot does (".sordel_edits.2.json"). "c.wav" becomes "c.2.wav" because the orphan already
    // holds that name in files/.
    const Case cases[] = {
        {"one/a.wav", "a.wav"},
        {"two/a.wav", "a.2.wav"},
        {"three/a.wav", "a.3.wav"},
        {"one/README", "README"},
        {"two/README", "README.2"},
        {"one/.sordel_edits.json", ".sordel_edits.json"},
        {"two/.sordel_edits.json", ".sordel_edits.2.json"},
        {"one/.hidden", ".hidden"},
        {"two/.hidden", ".hidden.2"},
        {"one/c.wav", "c.2.wav"},
    };
    for (const auto& c : cases)
    {
        // Each file's content is its own relative path, so every trashed copy can be told apart
        // from the others.
        const auto original = makeFile(c.path, c.path);
        const auto trashed = DesktopServices::moveToTrash(original);
        EXPECT_EQ(trashed.getFileName(), juce::String(c.trashedName)) << c.path;
        EXPECT_EQ(trashed.loadFileAsString(), juce::String(c.path));
        // The numbered entry still records the original path, not the numbered name.
        EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(infoFor(trashed)), original.getFullPathName());
    }
    // The orphan that blocked "c.wav" is left untouched.
    EXPECT_EQ(trash().getChildFile("files/c.wav").loadFileAsString(), "orphan");
}

TEST_F(TempHomeTest, TrashFailuresLeaveTheFileInPlace)
{
    // Missing file: nothing happens, no trash is even needed.
    EXPECT_EQ(DesktopServices::moveToTrash(home.getChildFile("missing.wav")), juce::File());
    EXPECT_FALSE(trash().getChildFile("info").exists());

    // A regular file where the info folder should be (root can write anywhere, so permissions cannot block it).
    makeFile(".local/share/Trash/info", "not a folder");
    const auto take = makeFile("Music/take.wav", "keep");
    // Creating info/ fails on the regular file, so the move fails as a whole.
    EXPECT_EQ(DesktopServices::moveToTrash(take), juce::File());
    EXPECT_EQ(take.loadFileAsString(), "keep");
    // Nothing reaches files/ either: the file is not moved without its info entry.
    EXPECT_FALSE(trash().getChildFile("files/take.wav").exists());

    // A regular file where the home trash itself should be: the take stays, and no trash is made elsewhere on
    // the same file system instead.
    trash().deleteRecursively();
    makeFile(".local/share/Trash", "not a folder");
    // The per-user trash at the top of "/". Its earlier existence is noted so that one already
    // there does not fail the check below.
    const juce::File rootTrash("/.Trash-" + juce::String(static_cast<int>(::getuid())));
    const bool rootTrashExisted = rootTrash.exists();
    EXPECT_EQ(DesktopServices::moveToTrash(take), juce::File());
    EXPECT_EQ(take.loadFileAsString(), "keep");
    // An unchanged existence shows that the failure did not fall back to creating a trash at "/".
    EXPECT_EQ(rootTrash.exists(), rootTrashExisted);
}

TEST(DesktopTrashInfo, ReadsOnlyValidEntries)
{
    juce::TemporaryFile dir("sordel_trashinfo");
    const auto root = dir.getFile();
    // Writes an info entry at a path relative to the temporary root, making its folders first.
    const auto write = [&](const juce::String& trashPath, const juce::String& text)
    {
        auto f = root.getChildFile(trashPath);
        f.getParentDirectory().createDirectory();
        f.replaceWithText(text);
        return f;
    };
    // Absolute paths are decoded as they stand. A relative Path in a ".Trash-N/info" entry is
    // resolved against the folder holding ".Trash-N": mnt/.Trash-1000/info with "music/b.wav"
    // gives mnt/music/b.wav. In a ".Trash/N/info" entry it is resolved one level higher, so
    // "c.wav" gives mnt/c.wav. A wrong group or no Path line gives an empty result.
    const struct
    {
        const char* where;
        const char* text;
        juce::String expected;
    } cases[] = {
        {"home/Trash/info/a.trashinfo", "[Trash Info]\nPath=/x/a%20b.wav\nDeletionDate=2026-01-01T00:00:00\n",
         "/x/a b.wav"},
        {"mnt/.Trash-1000/info/b.trashinfo", "[Trash Info]\nPath=music/b.wav\n",
         root.getChildFile("mnt/music/b.wav").getFullPathName()},
        {"mnt/.Trash/1000/info/c.trashinfo", "[Trash Info]\nPath=c.wav\n",
         root.getChildFile("mnt/c.wav").getFullPathName()},
        {"home/Trash/info/d.trashinfo", "[Other]\nPath=/x/d.wav\n", ""},
        {"home/Trash/info/e.trashinfo", "[Trash Info]\nDeletionDate=2026-01-01T00:00:00\n", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(write(c.where, c.text)), c.expected) << c.where;
    // Removes the folder tree written under the temporary path.
    root.deleteRecursively();
}

TEST_F(TempHomeTest, FileOnAnotherFileSystemGoesToThatMountsTrash)
{
    // /dev/shm is a separate tmpfs on this kind of machine; without one there is nothing to test.
    const juce::File shm("/dev/shm");
    struct stat shmStat, homeStat;
    // The test needs /dev/shm to exist, to lie on a device other than the home's, and to be
    // writable. Otherwise it is skipped rather than failed.
    if (::stat("/dev/shm", &shmStat) != 0 || ::stat(home.getFullPathName().toRawUTF8(), &homeStat) != 0 ||
        shmStat.st_dev == homeStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";

    // The top-directory trash of /dev/shm's file system. It is removed at the end only if this
    // test created it.
    const auto topTrash = shm.getChildFile(".Trash-" + juce::String(static_cast<int>(::getuid())));
    const bool trashExisted = topTrash.exists();
    // A UUID in the folder name keeps runs that share /dev/shm from colliding.
    const auto folder = shm.getChildFile("sordel-trash-" + juce::Uuid().toString());
    ASSERT_TRUE(folder.createDirectory());
    const auto take = folder.getChildFile("far take.wav");
    ASSERT_TRUE(take.replaceWithText("far"));

    const auto trashed = DesktopServices::moveToTrash(take);
    // The file goes to the trash of its own file system, not to the home trash.
    EXPECT_EQ(trashed.getParentDirectory(), topTrash.getChildFile("files"));
    EXPECT_FALSE(take.exists());
    const auto info = infoFor(trashed);
    // In a top-directory trash, the Path is relative to the mount's top (no leading '/') and
    // percent-encoded.
    EXPECT_EQ(lineStartingWith(info, "Path="), folder.getFileName() + "/far%20take.wav");
    // Reading the entry back resolves the relative path against the top, giving the full original
    // path again.
    EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(info), take.getFullPathName());
    EXPECT_FALSE(trash().getChildFile("files/far take.wav").exists());

    trashed.deleteFile();
    info.deleteFile();
    folder.deleteRecursively();
    // Removed only when this test created it; an older trash, and whatever is in it, is left
    // alone.
    if (!trashExisted)
        topTrash.deleteRecursively();
}

// Through a symbolic link the take goes to the Trash of the disk the link leads to (the top of that file system),
// never into a ".Trash-UID" inside the linked folder, where no file manager looks.
TEST_F(TempHomeTest, ATakeBehindALinkedFolderGoesToTheTrashOfTheDiskItLiesOn)
{
    const juce::File shm("/dev/shm");
    struct stat shmStat, homeStat;
    // Skipped like the test above: the cases need a writable second file system at /dev/shm.
    if (::stat("/dev/shm", &shmStat) != 0 || ::stat(home.getFullPathName().toRawUTF8(), &homeStat) != 0 ||
        shmStat.st_dev == homeStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const auto uid = juce::String(static_cast<int>(::getuid()));
    const auto shmTrash = shm.getChildFile(".Trash-" + uid);
    const bool shmTrashExisted = shmTrash.exists();
    // The far folder on /dev/shm that links lead to; a UUID keeps it unique.
    const auto far = shm.getChildFile("sordel-link-" + juce::Uuid().toString());
    ASSERT_TRUE(far.createDirectory());

    struct Case
    {
        const char* what;
        juce::File linkAt, linkTo; // the link made, and the folder it leads to
        juce::File realFolder;     // where the take's folder really lies
        bool restricted;           // trashed through the variant that checks the folder
    };
    const auto music = home.getChildFile("Music");
    const auto captures = music.getChildFile("Sordel Vault/Captures");
    // The first case links the whole Music folder to /dev/shm. The second links only the captures
    // folder there and uses the variant given the folder. The third links Music to another place
    // on the home's own disk, so its take must stay in the home trash.
    const Case cases[] = {
        {"Music linked to another disk", music, far.getChildFile("Music"),
         far.getChildFile("Music/Sordel Vault/Captures"), false},
        {"the captures folder linked to another disk", captures, far.getChildFile("caps"), far.getChildFile("caps"),
         true},
        {"Music linked within the home's disk", music, home.getChildFile("elsewhere/Music"),
         home.getChildFile("elsewhere/Music/Sordel Vault/Captures"), true},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case starts with no Music folder, so the link can be made at its place.
        music.deleteRecursively();
        ASSERT_TRUE(c.linkTo.createDirectory());
        ASSERT_TRUE(c.linkAt.getParentDirectory().createDirectory());
        ASSERT_EQ(::symlink(c.linkTo.getFullPathName().toRawUTF8(), c.linkAt.getFullPathName().toRawUTF8()), 0);
        // Creating the captures folder goes through the link just made, so it really lies under
        // linkTo.
        ASSERT_TRUE(captures.createDirectory());
        // A unique name per case keeps takes from earlier runs in the shared /dev/shm trash from
        // forcing numbered names.
        const auto name = "take " + juce::Uuid().toString() + ".wav";
        const auto take = captures.getChildFile(name);
        ASSERT_TRUE(take.replaceWithText("linked"));

        const auto trashed =
            c.restricted ? DesktopServices::moveToTrash(take, captures) : DesktopServices::moveToTrash(take);
        // A path comparison is enough here: in these cases, only the real folders under the home
        // lie on the home's disk.
        const bool sameDisk = c.realFolder.isAChildOf(home);
        const auto expectedTrash = sameDisk ? trash() : shmTrash;
        EXPECT_EQ(trashed, expectedTrash.getChildFile("files").getChildFile(name));
        EXPECT_EQ(trashed.loadFileAsString(), "linked");
        EXPECT_FALSE(take.exists());
        // No ".Trash-UID" is made inside the real folder or at the link's target, which are not
        // the top of any file system.
        EXPECT_FALSE(c.realFolder.getChildFile(".Trash-" + uid).exists());
        EXPECT_FALSE(c.linkTo.getChildFile(".Trash-" + uid).exists());
        const auto info = infoFor(trashed);
        // The recorded path is the real folder's path with the links resolved, not the path the
        // take was reached by.
        const auto recorded = c.realFolder.getChildFile(name);
        EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(info), recorded.getFullPathName());
        if (!sameDisk)
        {
            // Off the home's disk, the Path is relative to /dev/shm, the file system's top, and
            // encoded with the same percent rules.
            EXPECT_EQ(lineStartingWith(info, "Path="),
                      DesktopServices::percentEncodePath(recorded.getRelativePathFrom(shm)));
        }
        trashed.deleteFile();
        info.deleteFile();

        // A take named with bytes that are not UTF-8 goes the same way, under its own bytes.
        const std::string raw = "raw \xC0\xAF\xFF " + juce::Uuid().toString().toStdString() + ".wav";
        const auto rawPath = captures.getFullPathName().toStdString() + "/" + raw;
        // O_EXCL makes sure the entry is new, not something left by an earlier case.
        const int fd = ::open(rawPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
        // The byte-name variant takes the folder and the raw name and reports only success or
        // failure.
        EXPECT_TRUE(DesktopServices::moveEntryToTrash(captures, raw));
        struct stat rawStat;
        // lstat failing at the old name shows that the entry left it.
        EXPECT_NE(::lstat(rawPath.c_str(), &rawStat), 0);
        const auto rawTrashed = expectedTrash.getFullPathName().toStdString() + "/files/" + raw;
        // The same bytes name the entry in the trash's files/ folder.
        EXPECT_EQ(::lstat(rawTrashed.c_str(), &rawStat), 0);
        ::unlink(rawTrashed.c_str());
        ::unlink((expectedTrash.getFullPathName().toStdString() + "/info/" + raw + ".trashinfo").c_str());
        ::unlink(c.linkAt.getFullPathName().toRawUTF8());
    }
    // The far folder's links and leftovers go with it; each link at Music was removed at the end
    // of its own case.
    far.deleteRecursively();
    if (!shmTrashExisted) // removed only when empty: another test may be using it now
        for (auto* sub : {"/files", "/info", ""})
            ::rmdir((shmTrash.getFullPathName() + sub).toRawUTF8());
}

// Only a take's file goes: a regular file, or a symbolic link to one (the link itself). A folder another program
// put at the take's name (with the user's files in it), a FIFO, a device or a link to anything else is left where
// it is, and a name with nothing at it is said to be gone; nothing is written into the Trash for them.
TEST_F(TempHomeTest, OnlyARegularFileOrALinkToOneGoesToTheTrash)
{
    // The captures folder that every case's entry is made in.
    const auto folder = home.getChildFile("Music/Sordel Vault/Captures");
    ASSERT_TRUE(folder.createDirectory());
    // A real file for the link case; its content is checked at the end to show that the link's
    // target was never moved.
    const auto target = makeFile("elsewhere/target.wav", "the target");
    ASSERT_TRUE(home.getChildFile("elsewhere/dir").createDirectory());
    using Status = DesktopServices::TrashStatus;
    struct Case
    {
        const char* name;
        Status status;
        std::function<void(const std::string&)> make; // makes the entry at the path
    };
    // Only a regular file and a link to one are moved. A folder with content, a FIFO, a link to a
    // folder and a dangling link are each notAFile. A name with nothing at it is gone. Each make
    // lambda builds its entry at the given path.
    const Case cases[] = {
        {"file.wav", Status::moved, [](const std::string& p) { ::close(::open(p.c_str(), O_CREAT | O_WRONLY, 0644)); }},
        {"link to a file.wav", Status::moved,
         [&](const std::string& p) { ::symlink(target.getFullPathName().toRawUTF8(), p.c_str()); }},
        {"folder.wav", Status::notAFile,
         [](const std::string& p)
         {
             ::mkdir(p.c_str(), 0755);
             // Content inside the folder, checked after the loop to show that nothing of it was
             // taken.
             juce::File(p).getChildFile("notes.txt").replaceWithText("notes");
             juce::File(p).getChildFile("stem.wav").replaceWithText("stem");
         }},
        {"fifo.wav", Status::notAFile, [](const std::string& p) { ::mkfifo(p.c_str(), 0600); }},
        {"link to a folder.wav", Status::notAFile,
         [&](const std::string& p)
         { ::symlink(home.getChildFile("elsewhere/dir").getFullPathName().toRawUTF8(), p.c_str()); }},
        {"dangling link.wav", Status::notAFile,
         [](const std::string& p) { ::symlink("/nonexistent/x.wav", p.c_str()); }},
        {"missing.wav", Status::gone, [](const std::string&) {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto path = folder.getFullPathName().toStdString() + "/" + c.name;
        c.make(path);
        struct stat before, after;
        // lstat does not follow links, so a dangling link still counts as an existing entry here.
        const bool existed = ::lstat(path.c_str(), &before) == 0;

        // trashEntry reports a status and, when the entry moved, the path it now has.
        const auto result = DesktopServices::trashEntry(folder, c.name);
        EXPECT_EQ(result.status, c.status);
        // Where the entry would be in the trash. Every name is used once, so no numbered name can
        // appear.
        const auto trashed = trash().getChildFile("files").getChildFile(c.name);
        const auto info = trash().getChildFile("info").getChildFile(juce::String(c.name) + ".trashinfo");
        if (c.status == Status::moved)
        {
            EXPECT_EQ(result.trashedPath, trashed.getFullPathName().toStdString());
            // lstat returning -1 at the old path shows that the entry is no longer there.
            EXPECT_EQ(::lstat(path.c_str(), &after), -1);
            ASSERT_EQ(::lstat(result.trashedPath.c_str(), &after), 0);
            // The same inode after a rename within one file system shows that the link itself
            // moved, not a copy and not its target.
            EXPECT_EQ(after.st_ino, before.st_ino) << "the entry itself moved (a link, not its target)";
            EXPECT_TRUE(info.existsAsFile());
            // A moved entry skips the checks below, which are for entries that must stay.
            continue;
        }
        // lstat is used so that even a dangling link placed in files/ would count as something in
        // the trash.
        EXPECT_EQ(::lstat(trashed.getFullPathName().toRawUTF8(), &after), -1) << "nothing of it is in the Trash";
        EXPECT_FALSE(info.exists());
        // Only entries that existed before the call can be checked to still be there with the same
        // inode.
        if (existed)
        {
            ASSERT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_ino, before.st_ino) << "left where it is";
        }
    }
    EXPECT_EQ(folder.getChildFile("folder.wav/notes.txt").loadFileAsString(), "notes");
    EXPECT_EQ(folder.getChildFile("folder.wav/stem.wav").loadFileAsString(), "stem");
    EXPECT_EQ(target.loadFileAsString(), "the target");
    // The byte-name variant also refuses the folder, returning false.
    EXPECT_FALSE(DesktopServices::moveEntryToTrash(folder, "folder.wav"));
    // The File variant refuses it as well and returns a default File.
    EXPECT_EQ(DesktopServices::moveToTrash(folder.getChildFile("folder.wav"), folder), juce::File());
    // A parent folder that does not exist makes its entry gone, not a failure.
    EXPECT_EQ(DesktopServices::trashEntry(home.getChildFile("no such folder"), "take.wav").status, Status::gone);
}

namespace
{
// What the Trash's hook does between its check of the entry and the move: another program's swap.
struct Swap
{
    // The hook is a plain function with no captured state, so what it works on lives in static
    // members set before each trash call.
    static inline std::string path, asideTo;
    static inline bool folder = true; // a folder swapped in, else a regular file

    // Renames the checked entry aside, then puts a new folder with a file in it, or a new regular
    // file, at the same name.
    static void run()
    {
        ::rename(path.c_str(), asideTo.c_str());
        if (folder)
        {
            ::mkdir(path.c_str(), 0755);
            juce::File(path).getChildFile("notes.txt").replaceWithText("swapped in");
        }
        else
            juce::File(path).replaceWithText("another file");
    }
};

// Installs a hook for its own scope and clears it with nullptr when it ends, so later tests run
// without the swap.
class TrashHookSet
{
public:
    explicit TrashHookSet(DesktopServices::TrashHook hook) { DesktopServices::setTrashHook(hook); }
    ~TrashHookSet() { DesktopServices::setTrashHook(nullptr); }
};
} // namespace

// Another program swaps a folder in at the take's name after the check and before the move: the move takes it,
// sees it is not what was checked and puts it back, and the Trash keeps no entry of it. A regular file swapped in
// stands at the take's name as the take did, and goes.
TEST_F(TempHomeTest, AFolderSwappedInAfterTheCheckIsPutBack)
{
    const auto folder = home.getChildFile("Captures");
    // One hook serves both rounds; each round resets the Swap state before calling trashEntry.
    const TrashHookSet hook(&Swap::run);
    for (const bool swapFolder : {true, false})
    {
        SCOPED_TRACE(swapFolder ? "a folder swapped in" : "a file swapped in");
        // An empty trash each round lets the take land as "take.wav", with no number.
        trash().deleteRecursively();
        const auto take = makeFile("Captures/take.wav", "the take");
        Swap::path = take.getFullPathName().toStdString();
        Swap::asideTo = home.getChildFile("aside.wav").getFullPathName().toStdString();
        Swap::folder = swapFolder;

        const auto result = DesktopServices::trashEntry(folder, "take.wav");
        // In both rounds the real take ends up set aside, untouched, which shows that the hook ran
        // before the move.
        EXPECT_EQ(juce::File(juce::String(Swap::asideTo)).loadFileAsString(), "the take");
        if (swapFolder)
        {
            // The swapped-in folder is notAFile: it stands back at its name and nothing of it
            // stays in files/ or info/.
            EXPECT_EQ(result.status, DesktopServices::TrashStatus::notAFile);
            EXPECT_EQ(take.getChildFile("notes.txt").loadFileAsString(), "swapped in") << "put back at its name";
            EXPECT_FALSE(trash().getChildFile("files/take.wav").exists());
            EXPECT_FALSE(trash().getChildFile("info/take.wav.trashinfo").exists());
        }
        else
        {
            // A regular file swapped in passes as the entry and is the one moved, so the trash
            // holds "another file".
            EXPECT_EQ(result.status, DesktopServices::TrashStatus::moved);
            EXPECT_EQ(trash().getChildFile("files/take.wav").loadFileAsString(), "another file");
        }
        // Removes whatever stands at the take's name, a folder or nothing, before the next round.
        take.deleteRecursively();
    }
}

namespace
{
// A mount table of the test's own, read instead of the kernel's while the object lives.
class FixtureMounts
{
public:
    // Writes a mountinfo-style table with one line per top and points MountTable at it. The
    // destructor points MountTable back and removes the file.
    FixtureMounts(const juce::File& file, const std::vector<juce::File>& tops) : file(file)
    {
        std::string text;
        // Mount IDs count up from 20. Every line shares parent 1, device 254:0 and root
        // "/srv/bound", so only the mount point tells the mounts apart, as with bind mounts of one
        // file system.
        int id = 20;
        for (const auto& top : tops)
            text += std::to_string(id++) + " 1 254:0 /srv/bound " + escaped(top.getFullPathName().toStdString()) +
                    " rw,relatime shared:1 - ext4 /dev/vda rw\n";
        EXPECT_TRUE(file.replaceWithText(text));
        MountTable::setPath(file.getFullPathName().toStdString());
    }
    ~FixtureMounts()
    {
        // An empty path returns MountTable to the kernel's table.
        MountTable::setPath({});
        file.deleteFile();
    }

    // Escapes a mount point as mountinfo writes it: a space becomes \040 and a backslash \134, so
    // "/a b" gives "/a\040b". Only these two are escaped.
    static std::string escaped(const std::string& path)
    {
        std::string out;
        for (const char c : path)
            out += c == ' ' ? std::string("\\040") : c == '\\' ? std::string("\\134") : std::string(1, c);
        return out;
    }

private:
    juce::File file;
};

// True when the per-user trash at "/" holds a file of this name in files/.
bool rootTrashHolds(const juce::String& name)
{
    const juce::File rootTrash("/.Trash-" + juce::String(static_cast<int>(::getuid())));
    return rootTrash.getChildFile("files").getChildFile(name).exists();
}
} // namespace

// A Music folder bind-mounted from elsewhere on the same file system (as a sandboxed host sees it) shares the
// home's device but not its mount: its takes go to the trash at the bind mount's own top, never climbing above it
// to the file system's top or to `/`. A take on the home trash's own mount goes to the home trash, even when the
// home trash is a link into the take's mount.
TEST_F(TempHomeTest, ABindMountedMusicFolderUsesTheTrashAtItsOwnTop)
{
    const auto uid = juce::String(static_cast<int>(::getuid()));
    const auto music = home.getChildFile("Music Bound");
    const auto captures = music.getChildFile("Sordel Vault/Captures");
    const juce::File root("/");
    // What stands at the bind top's ".Trash": nothing, a real folder with mode 01777, or a link to
    // such a folder.
    enum class Shared
    {
        none,
        sticky,
        link
    };
    struct Case
    {
        const char* what;
        std::vector<juce::File> tops; // the fixture's mounts
        Shared shared;                // what stands at the bind top's .Trash
        bool dataLinkedIntoMusic;
        juce::File expectedTrash;
        juce::File expectedTop; // the recorded path's top; "/" for the home trash's absolute one
    };
    // With Music listed as a mount, its take goes to Music's own trash and the Path is relative to
    // Music. A sticky .Trash there is used as .Trash/UID, but one that is a link is passed over
    // for .Trash-UID. When the home is the mount, or only "/" is listed, the home trash is used
    // with an absolute path. The same holds when the home's data folder links into Music.
    const Case cases[] = {
        {"Music a bind mount", {root, music}, Shared::none, false, music.getChildFile(".Trash-" + uid), music},
        {"a sticky .Trash at its top",
         {root, music},
         Shared::sticky,
         false,
         music.getChildFile(".Trash/" + uid),
         music},
        {"a .Trash at its top that is a link",
         {root, music},
         Shared::link,
         false,
         music.getChildFile(".Trash-" + uid),
         music},
        {"the home a mount of its own, Music in it", {root, home}, Shared::none, false, trash(), root},
        {"no mount but the root", {root}, Shared::none, false, trash(), root},
        {"the home's data folder a link into the Music mount", {root, music}, Shared::none, true, trash(), root},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Clearing Music and .local each round removes the home trash of an earlier case, which
        // the check below relies on.
        music.deleteRecursively();
        home.getChildFile(".local").deleteRecursively();
        ASSERT_TRUE(captures.createDirectory());
        if (c.shared == Shared::sticky)
        {
            ASSERT_TRUE(music.getChildFile(".Trash").createDirectory());
            // 01777 is the sticky bit plus full permissions for everyone, the mode a shared .Trash
            // has.
            ASSERT_EQ(::chmod(music.getChildFile(".Trash").getFullPathName().toRawUTF8(), 01777), 0);
        }
        if (c.shared == Shared::link)
        {
            ASSERT_TRUE(home.getChildFile("sticky").createDirectory());
            ASSERT_EQ(::chmod(home.getChildFile("sticky").getFullPathName().toRawUTF8(), 01777), 0);
            // The link at Music/.Trash leads to a sticky folder that looks right, but it is a
            // link, so the case expects .Trash-UID instead.
            ASSERT_EQ(::symlink(home.getChildFile("sticky").getFullPathName().toRawUTF8(),
                                music.getChildFile(".Trash").getFullPathName().toRawUTF8()),
                      0);
        }
        if (c.dataLinkedIntoMusic)
        {
            ASSERT_TRUE(music.getChildFile("share").createDirectory());
            ASSERT_TRUE(home.getChildFile(".local").createDirectory());
            // .local/share becomes a link into Music, so the home trash's path leads into the
            // Music mount.
            ASSERT_EQ(::symlink(music.getChildFile("share").getFullPathName().toRawUTF8(),
                                home.getChildFile(".local/share").getFullPathName().toRawUTF8()),
                      0);
        }
        // Built after the folders exist and kept for the whole case, so the table's mount points
        // are real paths while the trash is chosen.
        const FixtureMounts mounts(home.getChildFile("mountinfo"), c.tops);
        const auto name = "take " + juce::Uuid().toString() + ".wav";
        const auto take = captures.getChildFile(name);
        ASSERT_TRUE(take.replaceWithText("bound"));

        const auto trashed = DesktopServices::moveToTrash(take, captures);
        EXPECT_EQ(trashed, c.expectedTrash.getChildFile("files").getChildFile(name));
        EXPECT_EQ(trashed.loadFileAsString(), "bound");
        EXPECT_FALSE(take.exists());
        const auto info = c.expectedTrash.getChildFile("info").getChildFile(name + ".trashinfo");
        // The Path is relative to the mount's top for a mount trash, and absolute (the full path)
        // for the home trash.
        EXPECT_EQ(lineStartingWith(info, "Path="),
                  DesktopServices::percentEncodePath(c.expectedTop == root ? take.getFullPathName()
                                                                           : take.getRelativePathFrom(c.expectedTop)));
        EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(info), take.getFullPathName());
        // When a mount's trash is used, no home trash is created on the way.
        if (c.expectedTrash != trash())
        {
            EXPECT_FALSE(trash().exists()) << "no home trash is made for it";
        }
        if (c.dataLinkedIntoMusic)
        {
            // Through the link, the home trash's file lies in Music/share, inside the Music mount.
            EXPECT_TRUE(music.getChildFile("share/Trash/files").getChildFile(name).existsAsFile());
        }
        EXPECT_FALSE(rootTrashHolds(name));
        // No trash is made at the home folder, which lies above the mount's top.
        EXPECT_FALSE(home.getChildFile(".Trash-" + uid).exists()) << "nothing above the mount's top";
    }

    // A file where the bind mount's trash belongs: no trash elsewhere instead, and the failure says why.
    music.deleteRecursively();
    home.getChildFile(".local").deleteRecursively();
    ASSERT_TRUE(captures.createDirectory());
    // A regular file at Music/.Trash-UID blocks the bind mount's own trash.
    ASSERT_TRUE(music.getChildFile(".Trash-" + uid).replaceWithText("not a folder"));
    const FixtureMounts mounts(home.getChildFile("mountinfo"), {root, music});
    ASSERT_TRUE(captures.getChildFile("take.wav").replaceWithText("stays"));
    const auto result = DesktopServices::trashEntry(captures, "take.wav");
    EXPECT_EQ(result.status, DesktopServices::TrashStatus::failed);
    // The failure carries ENOTDIR and does not fall back to the home trash or to any folder above.
    EXPECT_EQ(result.error, ENOTDIR);
    EXPECT_EQ(captures.getChildFile("take.wav").loadFileAsString(), "stays");
    EXPECT_FALSE(trash().exists());
    EXPECT_FALSE(home.getChildFile(".Trash-" + uid).exists());
}

// A rename across mounts fails (EXDEV): the move is a failure, the file stays and no info entry is left. Where a
// mount's top lies on another device than the take's (a subvolume below it), the trash is at the top of the take's
// device within that mount, never at the mount's top or above it.
TEST_F(TempHomeTest, AMoveAcrossMountsIsAFailure)
{
    struct stat shmStat, homeStat;
    if (::stat("/dev/shm", &shmStat) != 0 || ::stat(home.getFullPathName().toRawUTF8(), &homeStat) != 0 ||
        shmStat.st_dev == homeStat.st_dev || ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "no second writable file system";
    const auto uid = juce::String(static_cast<int>(::getuid()));
    const auto shmTrash = juce::File("/dev/shm").getChildFile(".Trash-" + uid);
    const bool shmTrashExisted = shmTrash.exists();
    const auto far = juce::File("/dev/shm").getChildFile("sordel-exdev-" + juce::Uuid().toString());
    ASSERT_TRUE(far.createDirectory());
    const auto take = far.getChildFile("take.wav");
    const juce::File root("/");
    struct Case
    {
        const char* what;
        std::vector<juce::File> tops;
        bool moved;
    };
    // With only "/" listed, the take seems to share the home trash's mount, so the rename is tried
    // there and fails across devices. With the home listed as its own mount, the take's mount
    // differs from the home trash's, so the trash at the top of the take's device within that
    // mount (/dev/shm) is used.
    const Case cases[] = {{"the table lists one mount for both", {root}, false},
                          {"the table puts the take on the root's mount", {root, home}, true}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(take.replaceWithText("far"));
        const FixtureMounts mounts(home.getChildFile("mountinfo"), c.tops);
        const auto result = DesktopServices::trashEntry(far, "take.wav");
        // In both cases no info entry is left in the home trash, no trash is made in the take's
        // folder, and nothing goes to "/".
        EXPECT_FALSE(trash().getChildFile("info/take.wav.trashinfo").exists());
        EXPECT_FALSE(far.getChildFile(".Trash-" + uid).exists());
        EXPECT_FALSE(rootTrashHolds("take.wav"));
        if (!c.moved)
        {
            EXPECT_EQ(result.status, DesktopServices::TrashStatus::failed);
            // EXDEV is reported as a failed move, and the take keeps its content.
            EXPECT_EQ(result.error, EXDEV);
            EXPECT_EQ(take.loadFileAsString(), "far");
            continue;
        }
        ASSERT_EQ(result.status, DesktopServices::TrashStatus::moved);
        // trashedPath is a byte string and is turned into a File to read it back.
        const juce::File trashed(juce::String(result.trashedPath));
        EXPECT_EQ(trashed.getParentDirectory(), shmTrash.getChildFile("files"));
        EXPECT_EQ(trashed.loadFileAsString(), "far");
        trashed.deleteFile();
        shmTrash.getChildFile("info").getChildFile(trashed.getFileName() + ".trashinfo").deleteFile();
    }
    far.deleteRecursively();
    if (!shmTrashExisted) // removed only when empty: another test may be using it now
        for (auto* sub : {"/files", "/info", ""})
            ::rmdir((shmTrash.getFullPathName() + sub).toRawUTF8());
}

// Without a readable mount table the top is found by climbing the folders on the take's device, which cannot see
// where a mount begins: that climb never makes a trash at `/`.
TEST_F(TempHomeTest, WithoutAMountTableNoTrashIsMadeAtTheRoot)
{
    struct stat shmStat, tmpStat, rootStat;
    const auto folder = home.getChildFile("Captures");
    ASSERT_TRUE(folder.createDirectory());
    // The home folder must lie on the root's device and /dev/shm on a separate, writable one;
    // otherwise the case cannot be built.
    if (::stat("/dev/shm", &shmStat) != 0 || ::stat(folder.getFullPathName().toRawUTF8(), &tmpStat) != 0 ||
        ::stat("/", &rootStat) != 0 || shmStat.st_dev == tmpStat.st_dev || tmpStat.st_dev != rootStat.st_dev ||
        ::access("/dev/shm", W_OK) != 0)
        GTEST_SKIP() << "needs the temporary folder on the root's file system and a second writable one";
    const auto farHome = juce::File("/dev/shm").getChildFile("sordel-home-" + juce::Uuid().toString());
    ASSERT_TRUE(farHome.createDirectory());
    // The home trash moves to /dev/shm, another device, so the take cannot go there.
    const ScopedEnv data("XDG_DATA_HOME", farHome.getFullPathName().toRawUTF8());
    // An empty table: no mount is listed, so the top must be found by climbing folders.
    const FixtureMounts unreadable(home.getChildFile("mountinfo"), {});
    const auto take = makeFile("Captures/take.wav", "rooted");
    const juce::File rootTrash("/.Trash-" + juce::String(static_cast<int>(::getuid())));
    const bool rootTrashExisted = rootTrash.exists();

    // The climb reaches "/" and makes no trash there, so the call fails and the take stays.
    EXPECT_EQ(DesktopServices::trashEntry(folder, "take.wav").status, DesktopServices::TrashStatus::failed);
    EXPECT_EQ(take.loadFileAsString(), "rooted");
    EXPECT_EQ(rootTrash.exists(), rootTrashExisted);
    EXPECT_FALSE(rootTrashHolds("take.wav"));
    farHome.deleteRecursively();
}

// As root, a real bind mount in a mount namespace of a child's own: the take goes to the trash at the bind
// mount's top (which lies in the folder it shows), not to the home trash (EXDEV) nor to `/.Trash-0`.
TEST_F(TempHomeTest, ARealBindMountUsesTheTrashAtItsTop)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "bind mounts need root";
    // shown holds the real take; music is where it is bind-mounted in the child.
    const auto shown = home.getChildFile("real music");
    const auto music = home.getChildFile("Music");
    ASSERT_TRUE(shown.getChildFile("Captures").createDirectory());
    ASSERT_TRUE(music.createDirectory());
    ASSERT_TRUE(shown.getChildFile("Captures/take.wav").replaceWithText("bound"));
    const juce::File rootTrash("/.Trash-0");
    const bool rootTrashExisted = rootTrash.exists();

    // Exit codes that let the parent tell a move from setup steps the system refused, which lead
    // to a skip instead of a failure.
    enum Outcome
    {
        moved = 0,
        noNamespace = 10,
        noMount = 11,
        notMoved = 12
    };
    // Forking keeps the new mount namespace and the bind mount in the child, leaving the test
    // process's mounts unchanged.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child ends with _exit so that the copy of the test framework in it runs no exit handlers
    // and reports no results.
    if (child == 0)
    {
        // Making "/" recursively private in the new namespace keeps the bind mount from
        // propagating back to the parent's mounts.
        if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
            ::_exit(noNamespace);
        if (::mount(shown.getFullPathName().toRawUTF8(), music.getFullPathName().toRawUTF8(), nullptr, MS_BIND,
                    nullptr) != 0)
            ::_exit(noMount);
        const auto captures = music.getChildFile("Captures");
        // The take is trashed through the mount point's path, so the bind mount's top is the Music
        // folder.
        const auto trashed = DesktopServices::moveToTrash(captures.getChildFile("take.wav"), captures);
        ::_exit(trashed != juce::File() ? moved : notMoved);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // A child refused the namespace or the mount cannot show anything, so the test is skipped.
    if (WEXITSTATUS(status) == noNamespace || WEXITSTATUS(status) == noMount)
        GTEST_SKIP() << "bind mounts are not permitted here";
    EXPECT_EQ(WEXITSTATUS(status), moved);
    EXPECT_FALSE(shown.getChildFile("Captures/take.wav").exists());
    // The bind mount ended with the child, but the trash was written inside shown's own tree. Its
    // Path is relative to the mount's top.
    EXPECT_EQ(shown.getChildFile(".Trash-0/files/take.wav").loadFileAsString(), "bound");
    EXPECT_EQ(lineStartingWith(shown.getChildFile(".Trash-0/info/take.wav.trashinfo"), "Path="), "Captures/take.wav");
    EXPECT_FALSE(trash().exists());
    // The per-user trash at "/" for uid 0 is left as it was.
    EXPECT_EQ(rootTrash.exists(), rootTrashExisted);
    EXPECT_FALSE(rootTrashHolds("take.wav"));
}

// ---------------------------------------------------------------------------------------------------------------
// Launching without a shell

namespace
{
// A PATH holding only fake openers that record their arguments (NUL-separated) into the record folder.
class FakeOpenerTest : public TempHomeTest
{
protected:
    juce::File bin, records;
    std::unique_ptr<ScopedEnv> pathEnv, recordEnv;

    // PATH holds only the fake bin folder, so no real opener can run. The record variable tells
    // each fake where to write.
    void SetUp() override
    {
        TempHomeTest::SetUp();
        bin = home.getChildFile("bin");
        records = home.getChildFile("records");
        ASSERT_TRUE(bin.createDirectory() && records.createDirectory());
        pathEnv = std::make_unique<ScopedEnv>("PATH", bin.getFullPathName().toRawUTF8());
        recordEnv = std::make_unique<ScopedEnv>("SORDEL_FAKE_RECORDS", records.getFullPathName().toRawUTF8());
    }
    // Restores PATH and the record variable before the base fixture restores HOME and removes the
    // home.
    void TearDown() override
    {
        recordEnv.reset();
        pathEnv.reset();
        TempHomeTest::TearDown();
    }

    // Each fake writes its arguments, each followed by NUL, to a ".tmp" file and then renames it,
    // so argsOf never reads a half-written record. /bin/mv is named in full because PATH holds
    // only the fake folder. The script ends with the given exit status.
    void addFake(const juce::String& name, int exitStatus)
    {
        auto script = bin.getChildFile(name);
        script.replaceWithText("#!/bin/sh\nout=\"$SORDEL_FAKE_RECORDS/" + name +
                                   "\"\nprintf '%s\\0' \"$@\" > \"$out.tmp\"\n/bin/mv \"$out.tmp\" \"$out\"\nexit " +
                                   juce::String(exitStatus) + "\n",
                               false, false, "\n");
        // Without execute permission the fake could not be started.
        ASSERT_EQ(::chmod(script.getFullPathName().toRawUTF8(), 0755), 0);
    }

    // The arguments a fake received, one per line, once it has run (the launch is detached, so wait for its
    // record).
    juce::String argsOf(const juce::String& name)
    {
        // Polls for up to 2000 × 10 ms, twenty seconds, for the detached process to leave its
        // record.
        const auto record = records.getChildFile(name);
        for (int i = 0; i < 2000 && !record.existsAsFile(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        juce::MemoryBlock data;
        // No record after the wait, or one that cannot be read, gives "<never ran>".
        if (!record.loadFileAsData(data))
            return "<never ran>";
        juce::StringArray args;
        const auto* p = static_cast<const char*>(data.getData());
        // Splits on NUL. Each argument ends with NUL, so the last one is taken too; bytes after
        // the final NUL would be dropped.
        for (size_t start = 0, i = 0; i < data.getSize(); ++i)
            if (p[i] == 0)
            {
                args.add(juce::String::fromUTF8(p + start, static_cast<int>(i - start)));
                start = i + 1;
            }
        // Lines joined with "\n" compare against expected lists built the same way.
        return args.joinIntoString("\n");
    }

    // A folder whose name would do harm if a shell ever saw it.
    juce::File hostileFolder()
    {
        // The name holds quotes, $( ), backticks, ';' and '&', all of which a shell would act on.
        auto dir = home.getChildFile("Music").getChildFile("it's \"a\" $(touch PWNED) `touch PWNED2`; x & y");
        EXPECT_TRUE(dir.createDirectory());
        return dir;
    }

    void expectNoInjection() const
    {
        // A shell reading the folder name would have run the touch commands in the working
        // directory; neither file may exist.
        EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("PWNED").exists());
        EXPECT_FALSE(juce::File::getCurrentWorkingDirectory().getChildFile("PWNED2").exists());
    }
};
} // namespace

TEST_F(FakeOpenerTest, OpenFolderPassesThePathAsOneArgument)
{
    // The fake exits 0, so openFolder reports success.
    addFake("xdg-open", 0);
    const auto folder = hostileFolder();
    // openFolder starts xdg-open with the whole path as its one argument.
    EXPECT_TRUE(DesktopServices::openFolder(folder));
    EXPECT_EQ(argsOf("xdg-open"), folder.getFullPathName());
    expectNoInjection();
}

TEST_F(FakeOpenerTest, RevealAsksTheFileManagerOverDBus)
{
    addFake("gdbus", 0);
    addFake("xdg-open", 0);
    // The file name adds a $( ) of its own, which must reach gdbus inside the URI unchanged.
    const auto take = hostileFolder().getChildFile("take $(id).wav");
    take.replaceWithText("x");
    EXPECT_TRUE(DesktopServices::revealFile(take));
    // The URI goes inside a single-quoted array as one argument, and the last argument is an empty
    // quoted string, so gdbus gets exactly these twelve arguments.
    const juce::StringArray expected{"call",
                                     "--session",
                                     "--timeout",
                                     "5",
                                     "--dest",
                                     "org.freedesktop.FileManager1",
                                     "--object-path",
                                     "/org/freedesktop/FileManager1",
                                     "--method",
                                     "org.freedesktop.FileManager1.ShowItems",
                                     "['" + DesktopServices::fileUri(take) + "']",
                                     "''"};
    EXPECT_EQ(argsOf("gdbus"), expected.joinIntoString("\n"));
    expectNoInjection();
}

TEST_F(FakeOpenerTest, RevealFallsBackToOpeningTheFolder)
{
    struct Case
    {
        const char* fakeDbusTool; // nullptr: none on PATH
        int dbusStatus;
    };
    // A gdbus that fails, a dbus-send that fails (with no gdbus), and no D-Bus tool at all: in
    // each case revealFile opens the take's folder with xdg-open and still reports success.
    for (const auto& c : {Case{"gdbus", 1}, Case{"dbus-send", 1}, Case{nullptr, 0}})
    {
        // Fresh record and bin folders each round, so no fake or record from the previous round is
        // seen.
        records.deleteRecursively();
        records.createDirectory();
        bin.deleteRecursively();
        bin.createDirectory();
        if (c.fakeDbusTool != nullptr)
            addFake(c.fakeDbusTool, c.dbusStatus);
        addFake("xdg-open", 0);

        const auto folder = hostileFolder();
        const auto take = folder.getChildFile("take.wav");
        take.replaceWithText("x");
        EXPECT_TRUE(DesktopServices::revealFile(take));
        // The folder holding the take is opened, not the take itself.
        EXPECT_EQ(argsOf("xdg-open"), folder.getFullPathName()) << (c.fakeDbusTool ? c.fakeDbusTool : "no dbus tool");
        if (c.fakeDbusTool != nullptr && juce::String(c.fakeDbusTool) == "dbus-send")
        {
            // dbus-send gets its options in its own form, with the URI as an array:string argument
            // and an empty string: argument last.
            const juce::StringArray expected{"--session",
                                             "--print-reply",
                                             "--reply-timeout=5000",
                                             "--dest=org.freedesktop.FileManager1",
                                             "/org/freedesktop/FileManager1",
                                             "org.freedesktop.FileManager1.ShowItems",
                                             "array:string:" + DesktopServices::fileUri(take),
                                             "string:"};
            EXPECT_EQ(argsOf("dbus-send"), expected.joinIntoString("\n"));
        }
    }
    expectNoInjection();
}

TEST_F(FakeOpenerTest, NothingToStartReportsFailure)
{
    // No fakes are added, so PATH leads to nothing.
    const auto folder = hostileFolder();
    EXPECT_FALSE(DesktopServices::openFolder(folder));
    // With no D-Bus tool and no xdg-open, reveal also reports failure.
    EXPECT_FALSE(DesktopServices::revealFile(folder.getChildFile("take.wav")));
}

TEST_F(FakeOpenerTest, APathOfHostileEntriesFindsTheOpenerInItsAbsoluteFolders)
{
    addFake("xdg-open", 0);
    const auto binPath = bin.getFullPathName().toStdString();
    // PATH holds relative entries, an empty entry, entries made of odd bytes and a missing folder
    // before the real bin. The opener must still be found in the absolute bin folder.
    const std::string path = std::string("relative/bin::\xff\xfe/bin:/t\xf8\x9f\x8e\xa4:/nonexistent/") +
                             "\x4e\xe2\x82\x96\x96\x96\x96\x96\x96\x96\x96:" + binPath;
    const ScopedEnv hostilePath("PATH", path.c_str());
    const auto folder = hostileFolder();
    EXPECT_TRUE(DesktopServices::openFolder(folder));
    EXPECT_EQ(argsOf("xdg-open"), folder.getFullPathName());
    expectNoInjection();
}

// ---------------------------------------------------------------------------------------------------------------
// Info entries another program wrote

TEST(DesktopTrashInfo, HostileEntriesAreReadWithinBoundsOrRefused)
{
    juce::TemporaryFile dir("sordel_trashinfo");
    const auto root = dir.getFile();
    const auto info = root.getChildFile("mnt/.Trash-1000/info");
    ASSERT_TRUE(info.createDirectory());
    const auto infoPath = info.getFullPathName().toStdString();
    const auto top = root.getChildFile("mnt").getFullPathName().toStdString();
    // Writes through open() and write() so every byte of the text, a NUL included, lands in the
    // file exactly.
    const auto write = [&](const std::string& name, const std::string& text)
    {
        const auto path = infoPath + "/" + name;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        return path;
    };
    using namespace std::string_literals;
    // Lines are trimmed of CR and trailing blanks; a relative path is resolved against the mount's
    // top; the first Path wins; bytes that are not UTF-8 are kept. NULs, bad or cut-short escapes,
    // "..", "." and empty parts (raw or encoded), an empty path, a wrong or intervening group, no
    // Path, or more than kMaxTrashInfoBytes of text are refused.
    const struct
    {
        const char* what;
        std::string text;
        bool read;
        std::string path; // the bytes read
    } cases[] = {
        {"absolute", "[Trash Info]\nPath=/x/a%20b.wav\n", true, "/x/a b.wav"},
        {"CR LF and trailing blanks", "[Trash Info]\r\nPath=/x/c.wav \r\n", true, "/x/c.wav"},
        {"relative to the top", "[Trash Info]\nPath=music/b.wav\n", true, top + "/music/b.wav"},
        {"the first Path", "[Trash Info]\nPath=/x/1.wav\nPath=/x/2.wav\n", true, "/x/1.wav"},
        {"encoded bytes that are not UTF-8", "[Trash Info]\nPath=/x/caf%E9%C0%AF.wav\n", true,
         "/x/caf\xe9\xc0\xaf.wav"},
        {"raw bytes that are not UTF-8",
         "[Trash Info]\nPath=/x/\x4e\xe2\x82\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96.wav\n", true,
         "/x/\x4e\xe2\x82\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96\x96.wav"},
        {"a five-byte form", "[Trash Info]\nPath=/x/t\xf8\x9f\x8e\xa4.wav\n", true, "/x/t\xf8\x9f\x8e\xa4.wav"},
        {"an encoded NUL", "[Trash Info]\nPath=/x/a%00b.wav\n", false, ""},
        {"a raw NUL", "[Trash Info]\nPath=/x/a\0b.wav\n"s, false, ""},
        {"a malformed escape", "[Trash Info]\nPath=/x/a%G1.wav\n", false, ""},
        {"an escape cut short", "[Trash Info]\nPath=/x/a%4\n", false, ""},
        {"a relative path above the top", "[Trash Info]\nPath=../../etc/passwd\n", false, ""},
        {"an encoded dot-dot", "[Trash Info]\nPath=music/%2E%2E/%2E%2E/x.wav\n", false, ""},
        {"a dot part", "[Trash Info]\nPath=./b.wav\n", false, ""},
        {"an empty part", "[Trash Info]\nPath=music//b.wav\n", false, ""},
        {"an empty path", "[Trash Info]\nPath=\n", false, ""},
        {"another group", "[Other]\nPath=/x/d.wav\n", false, ""},
        {"a group after it", "[Trash Info]\n[Other]\nPath=/x/d.wav\n", false, ""},
        {"no Path", "[Trash Info]\nDeletionDate=2026-01-01T00:00:00\n", false, ""},
        {"too large", "[Trash Info]\nPath=/x/e.wav\n" + std::string(DesktopServices::kMaxTrashInfoBytes, '#'), false,
         ""},
    };
    // Counts cases to give each its own file name.
    int n = 0;
    for (const auto& c : cases)
    {
        const auto path = write("case" + std::to_string(++n) + ".trashinfo", c.text);
        // Starting from "unset" shows that a refused entry leaves read empty, not untouched.
        std::string read = "unset";
        EXPECT_EQ(DesktopServices::trashInfoPath(path, read), c.read) << c.what;
        EXPECT_EQ(read, c.path) << c.what;
        // originalPathFromTrashInfo returns text. Only paths that are valid UTF-8 come back from
        // it; every other case gives an empty string.
        const bool text =
            c.read && juce::CharPointer_UTF8::isValidString(c.path.data(), static_cast<int>(c.path.size()));
        EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(juce::File(juce::String(path))).toStdString(),
                  text ? c.path : std::string())
            << c.what;
    }
    // What is no regular file is never read, and a FIFO is never waited on.
    const auto fifo = infoPath + "/fifo.trashinfo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto loop = infoPath + "/loop.trashinfo";
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    const auto folder = infoPath + "/folder.trashinfo";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    for (const auto& path : {fifo, loop, folder, infoPath + "/missing.trashinfo"})
    {
        // Run on its own thread with a 30-second limit, so a read stuck on the FIFO fails the test
        // instead of hanging it.
        auto reading = std::async(std::launch::async,
                                  [path]
                                  {
                                      std::string read;
                                      // Counts as a read if it reported success or wrote anything
                                      // into read.
                                      return DesktopServices::trashInfoPath(path, read) || !read.empty();
                                  });
        const bool done = reading.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
        if (!done)
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK)); // let the reader go before failing
        ASSERT_TRUE(done) << path << ": the reader waits";
        EXPECT_FALSE(reading.get()) << path;
        // The text variant also gives an empty string for every one of these.
        EXPECT_EQ(DesktopServices::originalPathFromTrashInfo(juce::File(juce::String(path))), "") << path;
    }
    root.deleteRecursively();
}

TEST(DesktopUri, DecodedBytesThatAreNotUtf8AreShownAsReplacements)
{
    // A decoded byte that begins no valid sequence becomes one replacement character; the rest of
    // the path stays as it was.
    EXPECT_EQ(DesktopServices::percentDecode("/x/caf%E9.wav"), juce::String::fromUTF8("/x/caf\xef\xbf\xbd.wav"));
    // One replacement for each byte that begins no sequence.
    const auto replacements = [](int n)
    { return juce::String::repeatedString(juce::String::fromUTF8("\xef\xbf\xbd"), n); };
    // The bytes that form a valid sequence stay, and each of the eleven bytes left over becomes
    // its own replacement.
    EXPECT_EQ(DesktopServices::percentDecode("%4E%E2%82%96%96%96%96%96%96%96%96%96%96%96%96"),
              juce::String::fromUTF8("N\xe2\x82\x96") + replacements(11));
    // Four escaped bytes that form no valid sequence give four replacements, one per byte.
    EXPECT_EQ(DesktopServices::percentDecode("%F8%9F%8E%A4"), replacements(4));
    // Valid multi-byte sequences decode unchanged, one after another.
    EXPECT_EQ(DesktopServices::percentDecode("%C3%A9%F0%9F%8E%A4"), juce::String::fromUTF8("\xc3\xa9\xf0\x9f\x8e\xa4"));
}
