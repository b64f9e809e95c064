// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/ProcessLock.h"

#include "KitTestSupport.h"
#include "tests/support/LockHoldingProcess.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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
    EXPECT_FALSE (b.enter (20));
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
        EXPECT_FALSE (lock.enter (0)); // at once, also for a FIFO without a writer
        EXPECT_FALSE (lock.isHeld());
        lockFile.deleteRecursively();
    }
    EXPECT_EQ (elsewhere.loadFileAsString(), "keep");

    // Entering makes no folder.
    const auto gone = folder.getChildFile ("gone");
    ProcessLock lock (ProcessLock::besides (gone.getChildFile ("settings.json")), "tulvex-test");
    EXPECT_FALSE (lock.enter (0));
    EXPECT_FALSE (gone.exists());
}
