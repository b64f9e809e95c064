// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/ProcessLock.h"

#include "KitTestSupport.h"
#include "tests/support/LockHoldingProcess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sys/stat.h>
#include <thread>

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

// A process that leaves the lock and asks for it again at once (a writer in a
// loop) finds the one that waits served first.
TEST_F (LockFolder, ALockLeftGoesToTheOneThatWaits)
{
    ProcessLock holder (lockFile, "tulvex-test");
    ASSERT_TRUE (holder.enter (0));

    ProcessLock waiter (lockFile, "tulvex-test");
    std::atomic<bool> waiterGotIt { false };
    std::thread waiting ([&] {
        waiterGotIt = waiter.enter (5000);
        juce::Thread::sleep (100);
        if (waiterGotIt)
            waiter.exit();
    });

    juce::Thread::sleep (100); // the waiter is queued
    holder.exit();
    EXPECT_FALSE (holder.enter (0));
    waiting.join();
    EXPECT_TRUE (waiterGotIt);
    EXPECT_TRUE (holder.enter (0));
    holder.exit();
}
