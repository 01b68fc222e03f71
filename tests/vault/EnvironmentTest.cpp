// The vault's folders under a hostile environment: HOME, TMPDIR and XDG_DATA_HOME holding bytes that are not UTF-8,
// relative paths, "." and ".." components, huge values; and ~/.config/user-dirs.dirs holding anything. Each folder
// the vault uses must come out a sane absolute path of valid UTF-8 that a juce::File holds byte for byte, with the
// usual fallback where a value is unusable, and no call may crash, hang or touch another folder.

#include "TemporaryHome.h"

#include "processor/vault/CaptureVault.h"
#include "vault/DesktopServices.h"
#include "vault/Environment.h"
#include "vault/VaultPaths.h"
#include "vault/VaultStore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <future>
#include <pwd.h>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
// Sets (or unsets, for nullptr) an environment variable for the object's lifetime, then restores it.
class ScopedVariable
{
public:
    ScopedVariable(const char* name, const std::string* value) : name(name)
    {
        if (const char* old = std::getenv(name))
            previous = old, hadPrevious = true;
        if (value != nullptr)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (hadPrevious)
            ::setenv(name.c_str(), previous.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    std::string name, previous;
    bool hadPrevious = false;
};

std::string bytesOf(const juce::File& f) { return f.getFullPathName().toStdString(); }

std::string passwdHome()
{
    std::vector<char> buffer(1 << 16);
    struct passwd entry;
    struct passwd* found = nullptr;
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return {};
    return Environment::usablePath(found->pw_dir);
}

std::string repeated(const std::string& part, std::size_t times)
{
    std::string out;
    for (std::size_t i = 0; i < times; ++i)
        out += part;
    return out;
}

// A path the vault may use: absolute, strict UTF-8, no "." or ".." part, and what a juce::File holds of it is its
// bytes.
void expectSane(const juce::File& folder, const char* what)
{
    const auto bytes = bytesOf(folder);
    EXPECT_FALSE(bytes.empty()) << what;
    EXPECT_EQ(Environment::usablePath(bytes, PATH_MAX - 1), bytes) << what;
    EXPECT_EQ(juce::File(juce::String::fromUTF8(bytes.data(), static_cast<int>(bytes.size()))), folder) << what;
}

// The folders the vault uses, as bytes, looked up within a bound: JUCE's path parsing looped for ever on some of
// these values (its check for a double slash and its replacement of one read the bytes differently).
struct Folders
{
    std::string home, captures, temporaryFallback, trash, unsavedTakes, unsavedEdits;
};

Folders foldersNow()
{
    auto lookup = std::async(std::launch::async,
                             []
                             {
                                 return Folders{Environment::homePath(),
                                                bytesOf(VaultStore::capturesFolder()),
                                                bytesOf(VaultStore::temporaryFallbackFolder()),
                                                bytesOf(DesktopServices::homeTrashFolder()),
                                                bytesOf(CaptureVault::fallbackFolder()),
                                                bytesOf(CaptureVault::keptEditsFolder())};
                             });
    if (lookup.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
    {
        std::fprintf(stderr, "the lookup of the vault's folders never ends\n");
        std::abort(); // the lookup's thread cannot be stopped, nor its future left
    }
    return lookup.get();
}

void expectSane(const std::string& bytes, const char* what)
{
    EXPECT_FALSE(bytes.empty()) << what;
    EXPECT_EQ(Environment::usablePath(bytes, PATH_MAX - 1), bytes) << what;
}

void expectSane(const Folders& folders, const char* what)
{
    for (const auto* bytes : {&folders.home, &folders.captures, &folders.temporaryFallback, &folders.trash,
                              &folders.unsavedTakes, &folders.unsavedEdits})
        expectSane(*bytes, what);
}

// Values no folder may be made of: bytes JUCE's decoder overruns its buffers on, other invalid UTF-8, relative
// paths, "." and ".." components, control characters and a value too long to leave room for the vault's names.
const std::vector<std::string>& hostileValues()
{
    static const std::vector<std::string> values{
        "",
        "relative/home",
        "~",
        "/home/\x4e\xe2\x82\x96" + repeated("\x96", 11),
        "/\x74\xc3\xab\x9f\xa9\x9f",
        "/t\xf0\x9f\x8e\xa4 \xf8\x9f\x8e\xa4",
        "/caf\xe9",
        "/x\xc0\xaf..\xc0\xaf..",
        "/lone\xed\xa0\x80",
        "/far\xf4\x90\x80\x80",
        "/cut\xe2\x82",
        "/\xff\xfe",
        "/a/../b",
        "/..",
        "/.",
        "/a/.",
        "/a/./b",
        "/new\nline",
        "/" + repeated("a", Environment::kMaxPathBytes),
        "/" + repeated("\x96", 5000),
        // Values JUCE's path parsing looped on for ever: a double slash after a six-byte lead byte.
        "/\x96\xfc\xf8/..\xfc//",
        "/\xf8..//\x96\xc0\xaf",
        "/tmp/\xe2\x82\xf8/\xf8//\xed\xa0\x80",
    };
    return values;
}

class HostileEnvironment : public ::testing::Test
{
protected:
    testutil::TemporaryHome home;
    ScopedVariable noData{"XDG_DATA_HOME", nullptr};
    ScopedVariable noTemporary{"TMPDIR", nullptr};

    std::string homeBytes() const { return bytesOf(home.path()); }
};
} // namespace

TEST(EnvironmentPaths, OnlyStrictAbsolutePathsAreUsable)
{
    const struct
    {
        std::string bytes;
        std::string usable;
    } cases[] = {
        {"/", "/"},
        {"//", "/"},
        {"/home/u", "/home/u"},
        {"/home//u/", "/home/u"},
        {"/caf\xc3\xa9/\xf0\x9f\x8e\xa4", "/caf\xc3\xa9/\xf0\x9f\x8e\xa4"},
        {"/a.b/..c/...", "/a.b/..c/..."},
        {"/" + repeated("a", Environment::kMaxPathBytes - 1), "/" + repeated("a", Environment::kMaxPathBytes - 1)},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Environment::usablePath(c.bytes), c.usable) << c.bytes;
    for (const auto& value : hostileValues())
        EXPECT_EQ(Environment::usablePath(value), "") << value;
    EXPECT_EQ(Environment::fileOf("/a//b"), juce::File()) << "only a path as usablePath gives it";
    EXPECT_EQ(Environment::fileOf("/a/b"), juce::File("/a/b"));
}

TEST_F(HostileEnvironment, AnUnusableHomeFallsBackToThePasswdHome)
{
    const auto fallback = passwdHome();
    ASSERT_FALSE(fallback.empty()) << "this user has a passwd entry with a usable home";
    std::vector<std::string> values = hostileValues();
    values.push_back(homeBytes() + "/"); // usable: the trailing slash is dropped
    for (const auto& value : values)
    {
        const ScopedVariable variable("HOME", &value);
        const bool usable = !Environment::usablePath(value).empty();
        const auto expected = usable ? homeBytes() : fallback;
        SCOPED_TRACE(value);
        const auto folders = foldersNow();
        EXPECT_EQ(folders.home, expected);
        // The passwd home's own user-dirs.dirs may name another music folder (it is only read).
        if (usable || !juce::File(fallback + "/.config/user-dirs.dirs").exists())
        {
            EXPECT_EQ(folders.captures, expected + "/Music/Sordel Vault/Captures");
        }
        EXPECT_EQ(folders.trash, expected + "/.local/share/Trash");
        EXPECT_EQ(folders.unsavedTakes, expected + "/.config/Vantrel Sordel/Unsaved Takes");
        EXPECT_EQ(folders.unsavedEdits, expected + "/.config/Vantrel Sordel/Unsaved Edits");
        expectSane(folders, value.c_str());
        for (const auto& folder : {VaultStore::capturesFolder(), DesktopServices::homeTrashFolder(),
                                   CaptureVault::fallbackFolder(), CaptureVault::keptEditsFolder()})
            expectSane(folder, value.c_str());
    }
    const ScopedVariable unset("HOME", nullptr);
    EXPECT_EQ(Environment::homePath(), fallback);
}

TEST_F(HostileEnvironment, AnUnusableTemporaryFolderFallsBackToTmp)
{
    for (const auto& value : hostileValues())
    {
        const ScopedVariable variable("TMPDIR", &value);
        SCOPED_TRACE(value);
        const auto folders = foldersNow();
        EXPECT_EQ(folders.temporaryFallback, "/tmp/Sordel Vault");
        EXPECT_EQ(bytesOf(Environment::temporaryFolder()), "/tmp");
        expectSane(folders, value.c_str());
    }
    const auto own = homeBytes() + "//tmp/";
    const ScopedVariable variable("TMPDIR", &own);
    EXPECT_EQ(bytesOf(VaultStore::temporaryFallbackFolder()), homeBytes() + "/tmp/Sordel Vault");
    // The longest usable value: the folder below it is longer, and still sane.
    const auto longest = "/" + repeated("a", Environment::kMaxPathBytes - 1);
    const ScopedVariable longVariable("TMPDIR", &longest);
    const auto folders = foldersNow();
    EXPECT_EQ(folders.temporaryFallback, longest + "/Sordel Vault");
    expectSane(folders, "the longest TMPDIR");
}

TEST_F(HostileEnvironment, AnUnusableDataHomeFallsBackToTheHomeTrash)
{
    for (const auto& value : hostileValues())
    {
        const ScopedVariable variable("XDG_DATA_HOME", &value);
        SCOPED_TRACE(value);
        const auto folders = foldersNow();
        EXPECT_EQ(folders.trash, homeBytes() + "/.local/share/Trash");
        expectSane(folders, value.c_str());
    }
    const auto own = homeBytes() + "/data/";
    const ScopedVariable variable("XDG_DATA_HOME", &own);
    EXPECT_EQ(bytesOf(DesktopServices::homeTrashFolder()), homeBytes() + "/data/Trash");
}

// A take trashed under each hostile XDG_DATA_HOME lands in the home trash, once, within a bound (one value made the
// move loop forever), and nothing is made outside the temporary HOME.
TEST_F(HostileEnvironment, ATakeIsTrashedIntoTheHomeTrashWhateverXdgDataHomeHolds)
{
    const auto folder = VaultStore::capturesFolder();
    ASSERT_TRUE(folder.createDirectory());
    const auto trashFiles = home.path().getChildFile(".local/share/Trash/files");
    int n = 0;
    for (const auto& hostile : hostileValues())
    {
        // An absolute value is put below the temporary HOME, so that nothing is ever made elsewhere.
        const auto value = !hostile.empty() && hostile[0] == '/' ? homeBytes() + hostile : hostile;
        SCOPED_TRACE(value);
        const auto name = "take " + std::to_string(++n) + ".wav";
        ASSERT_TRUE(folder.getChildFile(name).replaceWithText("take"));
        const ScopedVariable variable("XDG_DATA_HOME", &value);
        auto moved = std::async(std::launch::async,
                                [&folder, &name] { return DesktopServices::trashEntry(folder, name).status; });
        if (moved.wait_for(std::chrono::seconds(30)) != std::future_status::ready)
        {
            std::fprintf(stderr, "the move to the Trash never ends\n");
            std::abort(); // the move's thread cannot be stopped, nor its future left
        }
        EXPECT_EQ(moved.get(), DesktopServices::TrashStatus::moved);
        EXPECT_TRUE(trashFiles.getChildFile(name).existsAsFile());
    }
}

// ---- ~/.config/user-dirs.dirs ------------------------------------------------------------------------------------

namespace
{
class UserDirs : public HostileEnvironment
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(config().createDirectory());
        ASSERT_TRUE(tunes().createDirectory());
    }
    juce::File config() const { return home.path().getChildFile(".config"); }
    juce::File file() const { return config().getChildFile("user-dirs.dirs"); }
    juce::File tunes() const { return home.path().getChildFile("Tunes"); }
    std::string defaultCaptures() const { return homeBytes() + "/Music/Sordel Vault/Captures"; }
    std::string tunesCaptures() const { return homeBytes() + "/Tunes/Sordel Vault/Captures"; }

    void write(const std::string& text)
    {
        file().deleteFile();
        ASSERT_TRUE(file().replaceWithData(text.data(), text.size()) || text.empty());
    }
};
} // namespace

TEST_F(UserDirs, TheMusicFolderComesFromAValidLineForAnExistingFolder)
{
    using namespace std::string_literals;
    const auto tunesPath = bytesOf(tunes());
    const struct
    {
        const char* what;
        std::string text;
        bool usesTunes;
    } cases[] = {
        {"as xdg-user-dirs writes it", "# comment\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n",
         true},
        {"an absolute path", "XDG_MUSIC_DIR=\"" + tunesPath + "\"\n", true},
        {"no quotes, spaces, CR LF", "  XDG_MUSIC_DIR = $HOME/Tunes/ \r\n", true},
        {"single quotes", "XDG_MUSIC_DIR='$HOME/Tunes'", true},
        {"the first line naming a folder", "XDG_MUSIC_DIR=\"$HOME/Gone\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", true},
        {"after a line that is not UTF-8", "XDG_MUSIC_DIR=\"$HOME/\xff\"\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n", true},
        {"a folder that is not there", "XDG_MUSIC_DIR=\"$HOME/Gone\"\n", false},
        {"a relative path", "XDG_MUSIC_DIR=\"Tunes\"\n", false},
        {"a dot-dot part", "XDG_MUSIC_DIR=\"$HOME/Tunes/../Tunes\"\n", false},
        {"a commented line", "#XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", false},
        {"another key", "XDG_MUSIC_DIRS=\"$HOME/Tunes\"\nXDG_VIDEOS_DIR=\"$HOME/Tunes\"\n", false},
        {"$HOME inside a name", "XDG_MUSIC_DIR=\"$HOMETunes\"\n", false},
        {"JUCE's overrun bytes", "XDG_MUSIC_DIR=\"$HOME/\x4e\xe2\x82\x96" + repeated("\x96", 11) + "\"\n", false},
        {"a five-byte form", "XDG_MUSIC_DIR=\"$HOME/t\xf0\x9f\x8e\xa4 \xf8\x9f\x8e\xa4\"\n", false},
        {"an overlong slash", "XDG_MUSIC_DIR=\"$HOME\xc0\xafTunes\"\n", false},
        {"a NUL in the line", "XDG_MUSIC_DIR=\"$HOME/Tunes\0\"\n"s, false},
        {"a NUL at the start of the line", "\0XDG_MUSIC_DIR=\"$HOME/Tunes\"\n"s, false},
        {"after a line of NULs", "\0\0\nXDG_MUSIC_DIR=\"$HOME/Tunes\"\n"s, true},
        {"empty", "", false},
        {"huge, the line first", "XDG_MUSIC_DIR=\"$HOME/Tunes\"\n" + repeated("#" + repeated("x", 1000) + "\n", 100),
         false},
        {"one huge line", "XDG_MUSIC_DIR=\"$HOME/" + repeated("T", 70000) + "\"\n", false},
    };
    for (const auto& c : cases)
    {
        write(c.text);
        EXPECT_EQ(bytesOf(VaultStore::capturesFolder()), c.usesTunes ? tunesCaptures() : defaultCaptures()) << c.what;
        expectSane(VaultStore::capturesFolder(), c.what);
        expectSane(CaptureVault::fallbackFolder(), c.what);
    }
}

TEST_F(UserDirs, AFifoALinkLoopOrAFolderAtItsNameIsPassedOver)
{
    const auto path = bytesOf(file());
    // A FIFO no one writes: reading it would wait for ever.
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    auto captures = std::async(std::launch::async, [] { return bytesOf(VaultStore::capturesFolder()); });
    const bool done = captures.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    if (!done)
    {
        // Let the reader go before failing, so that the test ends.
        const int writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
    ASSERT_TRUE(done) << "the folder's lookup waits on a FIFO";
    EXPECT_EQ(captures.get(), defaultCaptures());
    ASSERT_EQ(::unlink(path.c_str()), 0);

    // A link to itself, a link to the folder, a folder.
    ASSERT_EQ(::symlink(path.c_str(), path.c_str()), 0);
    EXPECT_EQ(bytesOf(VaultStore::capturesFolder()), defaultCaptures());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_EQ(::symlink(bytesOf(config()).c_str(), path.c_str()), 0);
    EXPECT_EQ(bytesOf(VaultStore::capturesFolder()), defaultCaptures());
    ASSERT_EQ(::unlink(path.c_str()), 0);
    ASSERT_TRUE(file().createDirectory());
    EXPECT_EQ(bytesOf(VaultStore::capturesFolder()), defaultCaptures());
    ASSERT_TRUE(file().deleteRecursively());

    // The music folder a loop of links names.
    const auto loop = bytesOf(home.path().getChildFile("Loop"));
    ASSERT_EQ(::symlink(loop.c_str(), loop.c_str()), 0);
    write("XDG_MUSIC_DIR=\"$HOME/Loop\"\n");
    EXPECT_EQ(bytesOf(VaultStore::capturesFolder()), defaultCaptures());
    // A link to a folder is followed, as the user made it.
    const auto linked = bytesOf(home.path().getChildFile("Linked"));
    ASSERT_EQ(::symlink(bytesOf(tunes()).c_str(), linked.c_str()), 0);
    write("XDG_MUSIC_DIR=\"$HOME/Linked\"\n");
    EXPECT_EQ(bytesOf(VaultStore::capturesFolder()), homeBytes() + "/Linked/Sordel Vault/Captures");
}

TEST_F(UserDirs, TheLinesAreReadWithTheCheckedHome)
{
    // $HOME in the file is the home the vault uses, never the raw variable.
    write("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n");
    const std::string hostile = "/\x74\xc3\xab\x9f\xa9\x9f";
    const ScopedVariable variable("HOME", &hostile);
    const auto fallback = passwdHome();
    EXPECT_EQ(Environment::userDirIn("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "XDG_MUSIC_DIR", homeBytes()),
              bytesOf(tunes()));
    EXPECT_EQ(Environment::userDirIn("XDG_MUSIC_DIR=\"$HOME\"\n", "XDG_MUSIC_DIR", homeBytes()), homeBytes());
    EXPECT_EQ(Environment::userDirIn("XDG_MUSIC_DIR=\"$HOME/Tunes\"\n", "XDG_MUSIC_DIR", hostile), "");
    expectSane(VaultStore::capturesFolder(), "the passwd home's music folder");
    EXPECT_EQ(Environment::homePath(), fallback);
}
