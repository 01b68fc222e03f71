// The edits file's lock: instances in one process and in two processes keep each other's entries, a lock held
// elsewhere makes a save fail without writing, and a lock file that is not the user's own is replaced, not
// trusted or followed.

#include "vault/VaultTestSupport.h"

#include "vault/BoundedJson.h"
#include "vault/EditsLock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{
constexpr int kSlowSaveMs = 150;
constexpr int kSaveAttempts = 40; // a caller tries again after a failed save; the tests do too

std::atomic<int> slowSavesEntered{0};
int slowSaveSignal = -1; // a pipe a forked saver tells its parent through, when set

// The test hook: holds a save between writing its new file and putting it in place, lock held.
void slowSave()
{
    ++slowSavesEntered;
    if (slowSaveSignal >= 0)
    {
        const char ready = 'r';
        if (::write(slowSaveSignal, &ready, 1) != 1)
            std::abort();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(kSlowSaveMs));
}

// Waits for a byte on a pipe (the other process is ready, or may go on).
bool awaitByte(int fd)
{
    char byte = 0;
    return ::read(fd, &byte, 1) == 1;
}

void sendByte(int fd)
{
    const char byte = 'g';
    ASSERT_EQ(::write(fd, &byte, 1), 1);
}

class EditsLockTest : public vaulttest::VaultTest
{
protected:
    void SetUp() override
    {
        VaultTest::SetUp();
        ASSERT_TRUE(captures().createDirectory());
        slowSavesEntered = 0;
        slowSaveSignal = -1;
    }
    void TearDown() override
    {
        VaultStore::testhooks::beforeEditsReplace = nullptr;
        VaultTest::TearDown();
    }

    static juce::File editsFile() { return captures().getChildFile(VaultStore::kEditsFileName); }
    static juce::File lockFile() { return captures().getChildFile(VaultStore::kEditsLockFileName); }

    static VaultStore::Take editedTake(const juce::String& name, float start)
    {
        auto take = VaultStore::makeTake(captures().getChildFile(name), 1.0);
        take.regionStart = start;
        take.hasEdits = true;
        return take;
    }

    // Saves one take's edits as a caller would: again after each failure, a bounded number of times.
    static bool saveUntilDone(const juce::String& name, float start)
    {
        const std::vector<VaultStore::Take> takes{editedTake(name, start)};
        for (int attempt = 0; attempt < kSaveAttempts; ++attempt)
            if (VaultStore::saveEdits(captures(), takes))
                return true;
        return false;
    }

    // The region start the edits file holds for a name, or -1.
    static double savedStart(const juce::String& name)
    {
        juce::MemoryBlock bytes;
        if (!editsFile().loadFileAsData(bytes))
            return -1;
        juce::var edits;
        if (!VaultStore::parseEditsText(bytes.getData(), bytes.getSize(), edits))
            return -1;
        const auto* root = BoundedJson::objectOf(edits);
        const auto* entry = root != nullptr ? root->find(name) : nullptr;
        const auto* object = entry != nullptr ? BoundedJson::objectOf(*entry) : nullptr;
        const auto* start = object != nullptr ? object->find("s") : nullptr;
        return start != nullptr ? static_cast<double>(*start) : -1;
    }

    static bool isOursAndPrivate(const juce::File& file)
    {
        struct stat info;
        return ::lstat(file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG(info.st_mode) &&
               info.st_uid == ::getuid() && (info.st_mode & 07777) == 0600;
    }
};

// Two instances in one process save at once, the first held inside its save: the second waits for it, reads the
// file fresh and keeps the first one's entry.
TEST_F(EditsLockTest, TwoInstancesInOneProcessBothKeepTheirEntries)
{
    VaultStore::testhooks::beforeEditsReplace = slowSave;
    bool firstSaved = false, secondSaved = false;
    std::thread first([&] { firstSaved = saveUntilDone("first.wav", 0.25f); });
    for (int i = 0; i < 10000 && slowSavesEntered.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_GT(slowSavesEntered.load(), 0);
    std::thread second([&] { secondSaved = saveUntilDone("second.wav", 0.5f); });
    first.join();
    second.join();
    EXPECT_TRUE(firstSaved);
    EXPECT_TRUE(secondSaved);
    EXPECT_EQ(savedStart("first.wav"), 0.25);
    EXPECT_EQ(savedStart("second.wav"), 0.5);
}

// The same across two processes: a forked instance is held inside its save while this one saves.
TEST_F(EditsLockTest, TwoProcessesBothKeepTheirEntries)
{
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        ::close(ready[0]);
        slowSaveSignal = ready[1];
        VaultStore::testhooks::beforeEditsReplace = slowSave;
        ::_exit(saveUntilDone("child.wav", 0.125f) ? 0 : 1);
    }
    ::close(ready[1]);
    ASSERT_TRUE(awaitByte(ready[0])) << "the child is inside its save";
    const bool saved = saveUntilDone("parent.wav", 0.75f);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::close(ready[0]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(saved);
    EXPECT_EQ(savedStart("child.wav"), 0.125);
    EXPECT_EQ(savedStart("parent.wav"), 0.75);
}

// While another instance holds the lock past the wait, a save fails with a reason and writes nothing, and a scan
// reads the file but sets nothing aside; once the lock is free, the save goes through.
TEST_F(EditsLockTest, ALockHeldElsewhereMakesASaveFailWithoutWriting)
{
    enum class Holder
    {
        anotherThread,
        anotherProcess
    };
    for (const auto holder : {Holder::anotherThread, Holder::anotherProcess})
    {
        SCOPED_TRACE(holder == Holder::anotherThread ? "another thread" : "another process");
        vaulttest::writeText(editsFile(), R"({"kept.wav":{"s":0.5}})");
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        const auto hold = [&]
        {
            const VaultStore::EditsLock lock(captures());
            const char byte = lock.held() ? 'y' : 'n';
            if (::write(ready[1], &byte, 1) != 1)
                std::abort();
            awaitByte(release[0]);
        };
        std::thread thread;
        pid_t child = -1;
        if (holder == Holder::anotherThread)
            thread = std::thread(hold);
        else if ((child = ::fork()) == 0)
        {
            hold();
            ::_exit(0);
        }
        char held = 0;
        ASSERT_EQ(::read(ready[0], &held, 1), 1);
        EXPECT_EQ(held, 'y');

        const auto result = VaultStore::saveEdits(captures(), {editedTake("new.wav", 0.25f)});
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.why.contains("lock")) << result.why;
        EXPECT_EQ(editsFile().loadFileAsString(), R"({"kept.wav":{"s":0.5}})");
        EXPECT_EQ(vaulttest::filesIn(captures()).size(), 2) << "the edits file and the lock file only";

        vaulttest::writeText(editsFile(), "not JSON");
        const auto scan = VaultStore::scanFolderReport(captures());
        EXPECT_EQ(scan.edits, VaultStore::EditsStatus::ioError);
        EXPECT_TRUE(editsFile().existsAsFile()) << "nothing is set aside without the lock";
        vaulttest::writeText(editsFile(), R"({"kept.wav":{"s":0.5}})");

        sendByte(release[1]);
        if (thread.joinable())
            thread.join();
        if (child > 0)
        {
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        }
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            ::close(fd);

        EXPECT_TRUE(VaultStore::saveEdits(captures(), {editedTake("new.wav", 0.25f)}));
        EXPECT_EQ(savedStart("kept.wav"), 0.5);
        EXPECT_EQ(savedStart("new.wav"), 0.25);
        ASSERT_TRUE(editsFile().deleteFile());
    }
}

// Whatever is at the lock file's name that is not a regular file of the user's is replaced by a new lock file of
// the user's (mode 0600): a file of another user's that another process holds locked, a link (dangling, or to a
// file that another process holds locked), a FIFO. Nothing a link points to is made or locked.
TEST_F(EditsLockTest, ALockFileThatIsNotTheUsersOwnIsReplaced)
{
    const auto elsewhere = homeFolder().getChildFile("elsewhere");
    struct Case
    {
        const char* what;
        bool needsRoot;
        std::function<void()> plant;
        juce::File holdLocked; // a process holds a flock on this file while the save runs (when given)
    };
    const Case cases[] = {
        {"another user's file", true,
         [&]
         {
             vaulttest::writeText(lockFile(), "");
             ASSERT_EQ(::chown(lockFile().getFullPathName().toRawUTF8(), 65534, 65534), 0);
         },
         lockFile()},
        {"a dangling link", false, [&] { ASSERT_TRUE(elsewhere.createSymbolicLink(lockFile(), true)); }, {}},
        {"a link to a held file", false,
         [&]
         {
             vaulttest::writeText(elsewhere, "");
             ASSERT_TRUE(elsewhere.createSymbolicLink(lockFile(), true));
         },
         elsewhere},
        {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(lockFile().getFullPathName().toRawUTF8(), 0600), 0); }, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::getuid() != 0)
            continue; // only root can give a file to another user
        c.plant();
        int ready[2], release[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(release), 0);
        pid_t child = -1;
        if (c.holdLocked != juce::File() && (child = ::fork()) == 0)
        {
            const int fd = ::open(c.holdLocked.getFullPathName().toRawUTF8(), O_RDWR | O_CLOEXEC);
            const char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
            if (::write(ready[1], &byte, 1) != 1)
                std::abort();
            awaitByte(release[0]);
            ::_exit(0);
        }
        if (child > 0)
        {
            char held = 0;
            ASSERT_EQ(::read(ready[0], &held, 1), 1);
            EXPECT_EQ(held, 'y');
        }

        const auto result = VaultStore::saveEdits(captures(), {editedTake("a.wav", 0.25f)});
        EXPECT_TRUE(result.ok) << result.why;
        EXPECT_TRUE(isOursAndPrivate(lockFile()));
        EXPECT_EQ(savedStart("a.wav"), 0.25);
        if (c.holdLocked != elsewhere)
        {
            EXPECT_FALSE(elsewhere.exists()) << "nothing is made where a link points";
        }

        if (child > 0)
        {
            sendByte(release[1]);
            ASSERT_EQ(::waitpid(child, nullptr, 0), child);
        }
        for (int fd : {ready[0], ready[1], release[0], release[1]})
            ::close(fd);
        ASSERT_TRUE(lockFile().deleteFile());
        elsewhere.deleteFile();
    }
}

// The lock of one folder does not hold up another folder's, and two names of one folder share one lock.
TEST_F(EditsLockTest, TheLockBelongsToTheResolvedFolder)
{
    const auto other = homeFolder().getChildFile("other");
    ASSERT_TRUE(other.createDirectory());
    const auto alias = homeFolder().getChildFile("alias");
    ASSERT_TRUE(captures().createSymbolicLink(alias, true));
    const VaultStore::EditsLock held(captures());
    ASSERT_TRUE(held.held());
    std::thread(
        [&]
        {
            const VaultStore::EditsLock otherFolder(other, 0);
            EXPECT_TRUE(otherFolder.held()) << otherFolder.why();
            const VaultStore::EditsLock sameFolder(alias, 0);
            EXPECT_FALSE(sameFolder.held());
            EXPECT_FALSE(sameFolder.why().isEmpty());
        })
        .join();
    const VaultStore::EditsLock missing(homeFolder().getChildFile("missing"), 0);
    EXPECT_FALSE(missing.held());
}
} // namespace
