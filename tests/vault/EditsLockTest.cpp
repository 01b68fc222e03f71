// The edits file's lock: instances in one process and in two processes keep each other's entries, a lock held
// elsewhere makes a save fail without writing, two users of one folder exclude each other, and whatever is at the
// older instances' lock file's name is neither replaced nor followed.

#include "vault/VaultTestSupport.h"

#include "vault/BoundedJson.h"
#include "vault/EditsLock.h"

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <grp.h>
#include <memory>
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

// Whatever is at the lock file's name is left as it is and never followed: a file of another user's, a link
// (dangling, or to a file that another process holds locked), a FIFO, a folder. The save goes through on the
// folder's own lock, and nothing a link points to is made or locked.
TEST_F(EditsLockTest, WhateverIsAtTheLockFilesNameIsLeftAsItIs)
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
        {"another user's file",
         true,
         [&]
         {
             vaulttest::writeText(lockFile(), "");
             ASSERT_EQ(::chown(lockFile().getFullPathName().toRawUTF8(), 65534, 65534), 0);
         },
         {}},
        {"a dangling link", false, [&] { ASSERT_TRUE(elsewhere.createSymbolicLink(lockFile(), true)); }, {}},
        {"a link to a held file", false,
         [&]
         {
             vaulttest::writeText(elsewhere, "");
             ASSERT_TRUE(elsewhere.createSymbolicLink(lockFile(), true));
         },
         elsewhere},
        {"a FIFO", false, [&] { ASSERT_EQ(::mkfifo(lockFile().getFullPathName().toRawUTF8(), 0600), 0); }, {}},
        {"a folder", false, [&] { ASSERT_TRUE(lockFile().getChildFile("inside").create()); }, {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::getuid() != 0)
            continue; // only root can give a file to another user
        c.plant();
        struct stat planted;
        ASSERT_EQ(::lstat(lockFile().getFullPathName().toRawUTF8(), &planted), 0);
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
        EXPECT_EQ(savedStart("a.wav"), 0.25);
        struct stat after;
        ASSERT_EQ(::lstat(lockFile().getFullPathName().toRawUTF8(), &after), 0);
        EXPECT_TRUE(after.st_ino == planted.st_ino && after.st_mode == planted.st_mode &&
                    after.st_uid == planted.st_uid)
            << "what was planted is still there";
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
        ASSERT_TRUE(lockFile().isDirectory() ? lockFile().deleteRecursively() : lockFile().deleteFile());
        elsewhere.deleteFile();
    }
}

// An older instance locks only the lock file beside the edits file: while it holds it, a save fails without
// writing; the lock file is made when missing (so older instances lock the same file) and is never replaced.
TEST_F(EditsLockTest, AnOlderInstancesLockFileIsTakenToo)
{
    {
        const VaultStore::EditsLock lock(captures());
        ASSERT_TRUE(lock.held());
    }
    ASSERT_TRUE(lockFile().existsAsFile()) << "made for older instances";
    struct stat made;
    ASSERT_EQ(::lstat(lockFile().getFullPathName().toRawUTF8(), &made), 0);
    int ready[2], release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
    {
        const int fd = ::open(lockFile().getFullPathName().toRawUTF8(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        const char byte = fd >= 0 && ::flock(fd, LOCK_EX) == 0 ? 'y' : 'n';
        if (::write(ready[1], &byte, 1) != 1)
            std::abort();
        awaitByte(release[0]);
        ::_exit(0);
    }
    char held = 0;
    ASSERT_EQ(::read(ready[0], &held, 1), 1);
    EXPECT_EQ(held, 'y');
    const auto busy = VaultStore::saveEdits(captures(), {editedTake("a.wav", 0.25f)});
    EXPECT_FALSE(busy.ok);
    EXPECT_TRUE(busy.why.contains("lock")) << busy.why;
    EXPECT_FALSE(editsFile().exists());
    sendByte(release[1]);
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        ::close(fd);
    EXPECT_TRUE(VaultStore::saveEdits(captures(), {editedTake("a.wav", 0.25f)}).ok);
    struct stat after;
    ASSERT_EQ(::lstat(lockFile().getFullPathName().toRawUTF8(), &after), 0);
    EXPECT_EQ(after.st_ino, made.st_ino) << "never replaced";
}

// ---- Two users of one folder ----------------------------------------------------------------------------------
// Two users who share a captures folder through its group (2775), or a folder open to all with the sticky bit
// (1777), each run as a process of its own: forked, with its own user and group and no other groups. Root only.

constexpr uid_t kUserA = 61001, kUserB = 61002;
constexpr gid_t kSharedGroup = 61000;

// A user's process that takes the lock and holds it until released, or tries it once without waiting.
class UserProcess
{
public:
    // Runs step as the user in a child process; step's byte is read back by result().
    UserProcess(uid_t uid, const std::function<char()>& step)
    {
        if (::pipe(toParent) != 0 || ::pipe(toChild) != 0 || (child = ::fork()) < 0)
            return;
        if (child == 0)
        {
            char byte = 'x';
            if (::setgroups(0, nullptr) == 0 && ::setresgid(kSharedGroup, kSharedGroup, kSharedGroup) == 0 &&
                ::setresuid(uid, uid, uid) == 0)
                byte = step();
            if (::write(toParent[1], &byte, 1) != 1)
                ::_exit(1);
            awaitByte(toChild[0]);
            ::_exit(0);
        }
        ::read(toParent[0], &answer, 1);
    }
    ~UserProcess()
    {
        if (child > 0)
        {
            const char go = 'g';
            if (::write(toChild[1], &go, 1) == 1)
                ::waitpid(child, nullptr, 0);
        }
        for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
            if (fd >= 0)
                ::close(fd);
    }
    UserProcess(const UserProcess&) = delete;
    UserProcess& operator=(const UserProcess&) = delete;

    char result() const { return answer; }

private:
    int toParent[2] = {-1, -1}, toChild[2] = {-1, -1};
    pid_t child = -1;
    char answer = 0;
};

class SharedFolderTest : public EditsLockTest
{
protected:
    void SetUp() override
    {
        EditsLockTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "two users need root to run as (setresuid); run the tests as root to check them";
        char pattern[] = "/tmp/sordel-shared-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        base = juce::File(pattern);
        ASSERT_EQ(::chmod(pattern, 0755), 0);
        shared = base.getChildFile("Captures");
        ASSERT_TRUE(shared.createDirectory());
    }
    void TearDown() override
    {
        if (base != juce::File())
            base.deleteRecursively();
        EditsLockTest::TearDown();
    }
    void shareAs(mode_t mode)
    {
        ASSERT_EQ(::chown(shared.getFullPathName().toRawUTF8(), kUserA, kSharedGroup), 0);
        ASSERT_EQ(::chmod(shared.getFullPathName().toRawUTF8(), mode), 0);
    }
    // 'y' when the user takes the shared folder's lock at once (and then holds it), 'n' when not.
    std::unique_ptr<UserProcess> lockAs(uid_t uid) const
    {
        const auto folder = shared;
        return std::make_unique<UserProcess>(uid,
                                             [folder]
                                             {
                                                 static std::unique_ptr<VaultStore::EditsLock> lock;
                                                 lock = std::make_unique<VaultStore::EditsLock>(folder, 0);
                                                 return lock->held() ? 'y' : 'n';
                                             });
    }
    // 'y' when the user saves a take's edits into the shared folder, 'n' when the save fails.
    std::unique_ptr<UserProcess> saveAs(uid_t uid, const juce::String& name, float start) const
    {
        const auto folder = shared;
        return std::make_unique<UserProcess>(uid,
                                             [folder, name, start]
                                             {
                                                 auto take = VaultStore::makeTake(folder.getChildFile(name), 1.0);
                                                 take.regionStart = start;
                                                 take.hasEdits = true;
                                                 const auto saved = VaultStore::saveEdits(folder, {take});
                                                 return saved.ok ? 'y' : (saved.why.isEmpty() ? 'e' : 'n');
                                             });
    }
    std::string sharedEdits() const
    {
        return shared.getChildFile(VaultStore::kEditsFileName).loadFileAsString().toStdString();
    }

    juce::File base, shared;
};

// In a folder the group shares, one user's lock excludes the other's, both ways, and each save keeps the other's
// entries; neither user replaces the other's lock file.
TEST_F(SharedFolderTest, InAGroupFolderOneUsersLockExcludesTheOther)
{
    shareAs(02775);
    for (const auto& [holder, other] : {std::pair{kUserA, kUserB}, std::pair{kUserB, kUserA}})
    {
        SCOPED_TRACE(holder == kUserA ? "A holds" : "B holds");
        {
            const auto held = lockAs(holder);
            ASSERT_EQ(held->result(), 'y');
            EXPECT_EQ(lockAs(other)->result(), 'n') << "the other user cannot take it meanwhile";
            EXPECT_EQ(saveAs(other, "other.wav", 0.5f)->result(), 'n') << "a save without the lock fails";
        }
        EXPECT_EQ(lockAs(other)->result(), 'y') << "once released";
    }
    struct stat lockFileBefore;
    const auto lockFile = shared.getChildFile(VaultStore::kEditsLockFileName);
    ASSERT_EQ(::lstat(lockFile.getFullPathName().toRawUTF8(), &lockFileBefore), 0);
    EXPECT_EQ(saveAs(kUserA, "a.wav", 0.25f)->result(), 'y');
    EXPECT_EQ(saveAs(kUserB, "b.wav", 0.75f)->result(), 'y');
    const auto edits = sharedEdits();
    EXPECT_NE(edits.find("\"a.wav\":{\"s\":0.25"), std::string::npos) << edits;
    EXPECT_NE(edits.find("\"b.wav\":{\"s\":0.75"), std::string::npos) << edits;
    struct stat lockFileAfter;
    ASSERT_EQ(::lstat(lockFile.getFullPathName().toRawUTF8(), &lockFileAfter), 0);
    EXPECT_EQ(lockFileAfter.st_ino, lockFileBefore.st_ino) << "the lock file was never replaced";
}

// In a folder open to all with the sticky bit, the other user takes the lock too (the first user's lock file is left
// alone), saves while the edits file is the other user's own or missing, and a save it cannot put in place (the
// first user's edits file, which the sticky bit keeps it from replacing) fails with a reason, leaving the file.
TEST_F(SharedFolderTest, InAStickyFolderTheOtherUserLocksAndAnImpossibleSaveFails)
{
    shareAs(01777);
    {
        const auto held = lockAs(kUserA); // A's lock file, mode 0644, A's own
        ASSERT_EQ(held->result(), 'y');
        EXPECT_EQ(lockAs(kUserB)->result(), 'n');
    }
    EXPECT_EQ(lockAs(kUserB)->result(), 'y') << "A's lock file does not keep B out";
    EXPECT_EQ(saveAs(kUserB, "b.wav", 0.75f)->result(), 'y') << "no edits file yet: B's own";
    EXPECT_EQ(saveAs(kUserA, "a.wav", 0.25f)->result(), 'y') << "A owns the folder: it may replace B's file";
    const auto before = sharedEdits();
    EXPECT_EQ(saveAs(kUserB, "b.wav", 0.5f)->result(), 'n') << "B cannot replace A's file: said as failed";
    EXPECT_EQ(sharedEdits(), before);
    EXPECT_NE(before.find("\"b.wav\":{\"s\":0.75"), std::string::npos) << before;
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
