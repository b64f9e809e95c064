// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/ProcessLock.h"

#include "KitTestSupport.h"
#include "tests/support/LockHoldingProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using tulvex::ProcessLock;

namespace
{
struct LockFolder : ::testing::Test
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marovane-lock-test-" + tulvex::UuidText::create());
    juce::File guarded = folder.getChildFile ("settings.json");
    juce::File lockFile = ProcessLock::besides (guarded);

    LockFolder() { folder.createDirectory(); }
    ~LockFolder() override { folder.deleteRecursively(); }
};
} // namespace

TEST_F (LockFolder, ExcludesOtherProcessesAndOtherLocksForItsTimeOutOnly)
{
    EXPECT_EQ (lockFile, folder.getChildFile (".settings.json.lock"));

    ProcessLock a (lockFile, "tulvex-test");
    ASSERT_TRUE (a.enter (0));
    struct stat info;
    ASSERT_EQ (::stat (lockFile.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u); // only the user may open it

    // Re-entrant per object; another object, even in this process, waits.
    EXPECT_TRUE (a.enter (0));
    a.exit();
    ProcessLock b (lockFile, "tulvex-test");
    EXPECT_EQ (b.tryEnter (20), ProcessLock::Entry::busy);
    EXPECT_TRUE (b.getFailure().isEmpty());
    a.exit();
    EXPECT_FALSE (a.isHeld());
    ASSERT_TRUE (b.enter (0));
    b.exit();

    // Another process holds it: entering gives up after its time-out.
    LockHoldingProcess other (lockFile);
    ASSERT_TRUE (other.isHolding());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (a.enter (60));
    const auto waited = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (waited, 55.0);
    EXPECT_LT (waited, 5000.0);
    other.release();
    EXPECT_TRUE (a.enter (0));
    a.exit();
}

TEST_F (LockFolder, OnlyARegularFileOfItsOwnIsALock)
{
    const auto elsewhere = folder.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep"));

    const struct
    {
        const char* what;
        std::function<bool()> make;
    } cases[] = {
        { "a symbolic link", [&] { return elsewhere.createSymbolicLink (lockFile, true); } },
        { "a FIFO", [&] { return ::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0600) == 0; } },
        { "a folder", [&] { return lockFile.createDirectory().wasOk(); } },
        // Its first bytes would be rewritten by the turn count.
        { "a second name of another file", [&] { return ::link (elsewhere.getFullPathName().toRawUTF8(), lockFile.getFullPathName().toRawUTF8()) == 0; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (c.make());
        ProcessLock lock (lockFile, "tulvex-test");
        EXPECT_EQ (lock.tryEnter (1000), ProcessLock::Entry::failed); // at once, also for a FIFO without a writer
        EXPECT_FALSE (lock.isHeld());
        EXPECT_TRUE (lock.getFailure().startsWith (lockFile.getFullPathName() + ": ")) << lock.getFailure();
        lockFile.deleteRecursively();
    }
    EXPECT_EQ (elsewhere.loadFileAsString(), "keep");

    // Entering makes no folder.
    const auto gone = folder.getChildFile ("gone");
    ProcessLock lock (ProcessLock::besides (gone.getChildFile ("settings.json")), "tulvex-test");
    EXPECT_FALSE (lock.enter (0));
    EXPECT_FALSE (gone.exists());
}

namespace
{
// Whether someone holds a lock on one byte of a file, as seen through a
// descriptor of the test's own (locks owned by the open file conflict with
// those of every other descriptor, even in one process).
bool byteIsLocked (int fd, off_t byte)
{
    struct flock query
    {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;
    query.l_start = byte;
    query.l_len = 1;
    return ::fcntl (fd, F_OFD_GETLK, &query) == 0 && query.l_type != F_UNLCK;
}

constexpr off_t queueByte = 1; // where a waiter queues

struct OpenFile
{
    explicit OpenFile (const juce::File& file) : fd (::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC)) {}
    ~OpenFile()
    {
        if (fd >= 0)
            ::close (fd);
    }
    const int fd;
};

// Waits until the condition holds; false when it did not within the hang
// guard.
template <typename Condition>
bool waitUntil (Condition done)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
    while (! done() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (1);
    return done();
}

// A thread that enters a lock, holds it until let go, then leaves.
struct Waiter
{
    ProcessLock& lock;
    std::atomic<int> entered { -1 }; // -1: still trying; then 1 held, 0 not
    std::atomic<bool> letGo { false };
    std::thread thread;

    Waiter (ProcessLock& l, int timeoutMs)
        : lock (l)
        , thread ([this, timeoutMs] {
            const bool held = lock.enter (timeoutMs);
            entered = held ? 1 : 0;
            EXPECT_TRUE (waitUntil ([this] { return letGo.load(); })) << "the waiter was never let go";
            if (held)
                lock.exit();
        })
    {}

    void finish()
    {
        letGo = true;
        if (thread.joinable())
            thread.join();
    }

    ~Waiter() { finish(); }
};

// The lock held and, on another thread, a waiter queued behind it on the same
// file (the waiter holds the file's place at the head of the queue).
struct QueuedBehind
{
    ProcessLock holder, other;
    std::unique_ptr<OpenFile> file; // the one they share
    std::unique_ptr<Waiter> waiter;

    explicit QueuedBehind (const juce::File& lockFile)
        : holder (lockFile, "tulvex-test")
        , other (lockFile, "tulvex-test")
    {
        if (! holder.enter (0))
            return;
        file = std::make_unique<OpenFile> (lockFile);
        waiter = std::make_unique<Waiter> (other, 10000);
    }

    bool isQueued() const
    {
        return waiter != nullptr && waitUntil ([this] { return byteIsLocked (file->fd, queueByte); });
    }
};
} // namespace

// A process that leaves the lock and asks for it again at once (a writer in a
// loop) finds the one that waits served first.
TEST_F (LockFolder, ALockLeftGoesToTheOneThatWaits)
{
    QueuedBehind queue (lockFile);
    ASSERT_TRUE (queue.isQueued());

    queue.holder.exit();
    EXPECT_FALSE (queue.holder.enter (0));
    ASSERT_TRUE (waitUntil ([&] { return queue.waiter->entered >= 0; }));
    EXPECT_EQ (queue.waiter->entered, 1);

    queue.waiter->finish();
    EXPECT_TRUE (queue.holder.enter (0));
    queue.holder.exit();
}

// A lock file renamed over (a tool that syncs or restores dotfiles) or
// removed is a lock no more: the lock is on the file the path names now.
TEST_F (LockFolder, ALockFileReplacedOrRemovedIsLetGo)
{
    // A waiter queued on the old file goes on to wait for the holder of the
    // new one, when the old one is left.
    {
        QueuedBehind queue (lockFile);
        ASSERT_TRUE (queue.isQueued());

        const auto fresh = folder.getChildFile ("fresh");
        ProcessLock newcomer (fresh, "tulvex-test");
        ASSERT_TRUE (newcomer.enter (0));
        ASSERT_TRUE (fresh.moveFileTo (lockFile));
        const OpenFile after (lockFile);

        queue.holder.exit();
        ASSERT_TRUE (waitUntil ([&] { return queue.waiter->entered >= 0 || byteIsLocked (after.fd, queueByte); }));
        EXPECT_EQ (queue.waiter->entered, -1) << "the old file was taken while the new one was held";

        newcomer.exit();
        ASSERT_TRUE (waitUntil ([&] { return queue.waiter->entered >= 0; }));
        EXPECT_EQ (queue.waiter->entered, 1);
    }

    // One waiting on a file that is removed takes the path's new file, so
    // that nobody else can take it meanwhile.
    {
        QueuedBehind queue (lockFile);
        ASSERT_TRUE (queue.isQueued());

        ASSERT_TRUE (lockFile.deleteFile());
        queue.holder.exit();
        ASSERT_TRUE (waitUntil ([&] { return queue.waiter->entered >= 0; }));
        EXPECT_EQ (queue.waiter->entered, 1);

        ProcessLock newcomer (lockFile, "tulvex-test");
        EXPECT_EQ (newcomer.tryEnter (0), ProcessLock::Entry::busy);
    }
}
