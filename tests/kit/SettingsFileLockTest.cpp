// SPDX-License-Identifier: GPL-3.0-or-later
// The hold on the settings file: the process's turn (FileTurn), the lock file
// and the folder's lock, a lock held by another process, and a lock file or
// folder that cannot be used.
#include "SettingsTestSupport.h"

#include "kit/files/ProcessLock.h"
#include "kit/settings/FileTurn.h"
#include "tests/support/VarObject.h"

#include <atomic>
#include <cstdio>
#include <functional>
#include <thread>

#if ! JUCE_WINDOWS
#include "tests/support/LockHoldingProcess.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace SettingsTest;

#if ! JUCE_WINDOWS
// A file renamed over the lock file again and again (a tool that syncs or
// restores dotfiles) never lets two writers in at once. (A call that gives
// up meanwhile says so; what it kept is written later.)
TEST (SettingsProcesses, ThreeWritersKeepEveryChangeWhileTheLockFileIsReplaced)
{
    constexpr int runs = 3, perWriter = 100;

    for (int run = 0; run < runs; ++run)
    {
        ScopedSettingsNamespace scope;
        const auto file = SettingsStore (scope.name).getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        FreshFileRenamer renamer (tulvex::ProcessLock::besides (file));

        WriterProcess writers[] { { scope.name, "a", perWriter }, { scope.name, "b", perWriter }, { scope.name, "c", perWriter } };
        int told = 0;
        for (auto& writer : writers)
            told += writer.written();
        renamer.stop();

        const auto kept = sharedKeysOnceWritten (scope.name, 3 * perWriter);

        EXPECT_EQ (kept, 3 * perWriter) << "run " << run;
        std::printf ("run %d: %d of %d keys kept, %d calls told written, %d renames over the lock file\n", run, kept,
                     3 * perWriter, told, renamer.renames.load());
    }
}

// A settings folder that another user owns (a host once run with sudo made
// it, or it is shared with mode 0777): nothing is written into it, the
// change is kept for this process's reads, and it is said once.
TEST (SettingsProcesses, AFolderOfAnotherUserIsSaidOnceAndNeverWrittenInto)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give a folder away";

    ScopedSettingsNamespace scope;
    const auto file = SettingsStore (scope.name).getSettingsFile();
    const auto folder = file.getParentDirectory();
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (R"({"ui": {"scale": 1.0}, "schema": 1})"));
    ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), 4321, 4321), 0);
    ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), 0777), 0);
    const auto names = [&] {
        juce::StringArray found;
        for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            found.add (f.getFileName());
        found.sort (false);
        return found;
    };
    const auto before = names();

    const auto lines = ScriptProcess (scope.name, { "set:ui/scale=2", "set:ui/scale=3", "read:ui/scale", "problems" }).lineList();
    ASSERT_EQ (lines.size(), 4) << lines.joinIntoString ("\n");
    EXPECT_EQ (lines[0], "set 0");
    EXPECT_EQ (lines[1], "set 0");
    EXPECT_EQ (lines[2], "read 3");
    EXPECT_TRUE (lines[3].startsWith ("problems 1 Settings are not saved: " + folder.getFullPathName())) << lines[3];

    EXPECT_EQ (names(), before);
    EXPECT_EQ (fileText (file), R"({"ui": {"scale": 1.0}, "schema": 1})");
}

// A call on the message thread never waits for another process, not even
// while another thread of this process waits for that process's lock: its
// change is kept, shown by reads at once, and written when the lock is free.
TEST_F (SettingsFile, TheMessageThreadNeverWaitsForAnotherProcess)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true } })));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));

    LockHoldingProcess other (tulvex::ProcessLock::besides (file));
    ASSERT_TRUE (other.isHolding());

    // The update check saves its result on a thread of its own, and waits:
    // it has the file's turn once it has the lock file open (no other
    // operation of this process is under way).
    std::thread checker ([&] { store.setSection ("updates", object ({ { "latest_version", "2.0" } })); });
    const auto lockPath = tulvex::ProcessLock::besides (file).getFullPathName();
    const auto lockFileOpen = [&] { return isOpenHere (lockPath); };
    EXPECT_TRUE (pumpMessagesUntil (lockFileOpen)); // (the thread is joined below either way)

    const struct
    {
        const char* what;
        std::function<void()> call;
    } calls[] = {
        { "the window resized", [&] { EXPECT_FALSE (store.store.setProperty ("ui", "scale", 1.5)); } },
        { "the usage-data opt-out", [&] {
             EXPECT_FALSE (store.store.updateSection ("telemetry", [] (const juce::var& current) {
                 auto section = current.clone();
                 section.getDynamicObject()->setProperty ("telemetry_enabled", false);
                 return section;
             }));
         } },
        { "the window's scale read", [&] { EXPECT_EQ (store.store.getDouble ("ui", "scale", 0.0), 1.5); } },
        { "the consent read", [&] { EXPECT_FALSE ((bool) store.store.getSection ("telemetry")["telemetry_enabled"]); } },
    };

    // (How long they take is measured by the settings benchmark.)
    double longest = 0.0;
    for (const auto& c : calls)
    {
        SCOPED_TRACE (c.what);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        c.call();
        longest = juce::jmax (longest, juce::Time::getMillisecondCounterHiRes() - started);
    }
    std::printf ("longest settings call on the message thread: %.1f ms\n", longest);

    other.release();
    checker.join();
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        return sectionsText (file) == R"({"telemetry": {"install_id": "abc", "telemetry_enabled": false}, "schema": 1, "ui": {"scale": 1.5}, )"
                                  R"("updates": {"latest_version": "2.0"}})";
    })) << sectionsText (file);
}

TEST_F (SettingsFile, AChangeThatMissesTheLockIsWrittenAsSoonAsItIsFree)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true }, { "last_ping_date", "2026-07-01" } })));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));

    // Where JUCE kept the lock, in a folder every user can write to, anyone
    // could hold it first. That file guards nothing now.
    const juce::File stranger = juce::File ("/var/tmp").isDirectory() ? juce::File ("/var/tmp").getChildFile (store.getLockName())
                                                                      : juce::File ("/tmp").getChildFile (store.getLockName());
    {
        LockHoldingProcess other (stranger);
        ASSERT_TRUE (other.isHolding());
        EXPECT_TRUE (store.setProperty ("ui", "window", 3));
    }
    stranger.deleteFile();

    // The lock itself lives beside the file, and a process of the user that
    // hangs while holding it delays a change by the lock's time-out, once:
    // later changes join the one that waits.
    LockHoldingProcess hung (tulvex::ProcessLock::besides (file));
    ASSERT_TRUE (hung.isHolding());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (store.setProperty ("ui", "scale", 1.5));
    // The usage-data opt-out, made as the telemetry client makes it: the
    // whole section, from the section as read.
    EXPECT_FALSE (store.updateSection ("telemetry", [] (const juce::var& current) {
        auto section = current.clone();
        section.getDynamicObject()->setProperty ("telemetry_enabled", false);
        return section;
    }));
    EXPECT_FALSE (store.setProperty ("ui", "scale", 1.75));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);

    // Reads of this process show what waits.
    EXPECT_EQ (store.getDouble ("ui", "scale", 0.0), 1.75);
    EXPECT_FALSE ((bool) store.getSection ("telemetry")["telemetry_enabled"]);

    // Meanwhile the process that holds the lock writes a newer heartbeat day.
    const auto theirs = juce::String (R"({"telemetry": {"install_id": "abc", "telemetry_enabled": true, "last_ping_date": "2026-07-10"}, )")
                        + R"("schema": 1, "ui": {"scale": 1.0, "window": 3}})";
    ASSERT_TRUE (file.replaceWithText (theirs));

    // Once the lock is free, the changes are written without another call,
    // key by key over what that process wrote: its day stays.
    hung.release();
    ASSERT_TRUE (pumpMessagesUntil ([&] { return fileText (file) != theirs; }));
    EXPECT_EQ (sectionsText (file), R"({"telemetry": {"install_id": "abc", "telemetry_enabled": false, "last_ping_date": "2026-07-10"}, )"
                                R"("schema": 1, "ui": {"scale": 1.75, "window": 3}})");

    // The message thread tries once: its write goes in as soon as the retry
    // has left the lock.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return store.setProperty ("ui", "scale", 2.0); }));
}

TEST_F (SettingsFile, ALockFileThatCannotBeALockIsReportedOnceAndKeepsTheChanges)
{
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));
    const auto lockFile = tulvex::ProcessLock::besides (file);
    const auto elsewhere = file.getSiblingFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText ("keep"));

    const struct
    {
        const char* what;
        std::function<bool()> make;
        bool refusedToRoot; // root opens any file
    } cases[] = {
        { "a folder", [&] { return lockFile.createDirectory().wasOk(); }, false },
        { "a FIFO", [&] { return ::mkfifo (lockFile.getFullPathName().toRawUTF8(), 0600) == 0; }, false },
        { "a symbolic link", [&] { return elsewhere.createSymbolicLink (lockFile, true); }, false },
        { "a file of mode 000", [&] { return lockFile.create().wasOk() && ::chmod (lockFile.getFullPathName().toRawUTF8(), 0) == 0; }, true },
    };

    double scale = 1.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        if (c.refusedToRoot && ::geteuid() == 0)
        {
            std::printf ("skipped as root: %s\n", c.what);
            continue;
        }

        ASSERT_TRUE (lockFile.deleteFile()); // the lock file that worked
        ASSERT_TRUE (c.make());
        const auto before = store.getProblemCount();
        const auto written = fileText (file);

        for (int i = 0; i < 3; ++i)
        {
            scale += 0.25;
            EXPECT_FALSE (store.setProperty ("ui", "scale", scale));
        }
        EXPECT_EQ (store.getDouble ("ui", "scale", 0.0), scale);
        EXPECT_EQ (fileText (file), written);

        // Said once, by every store of the file, naming the lock file. The
        // message thread only tries the lock when no other thread of the
        // process is at the file (the retry of the case before may still be
        // finishing): then the retry finds the lock file and says it.
        EXPECT_TRUE (pumpMessagesUntil ([&] { return store.getProblemCount() > before; }));
        EXPECT_EQ (store.getProblemCount(), before + 1);
        EXPECT_EQ (SettingsStore (scope.name).getProblemCount(), before + 1);
        EXPECT_TRUE (store.getProblem().contains (lockFile.getFullPathName())) << store.getProblem();

        // Once the lock file is removed, what waits is written without
        // another call, and the problem is gone.
        ASSERT_TRUE (lockFile.deleteRecursively());
        EXPECT_TRUE (pumpMessagesUntil ([&] { return store.getProblem().isEmpty() && ! fileText (file).contains (written); }));
        EXPECT_EQ (sectionsText (file), R"({"ui": {"scale": )" + tulvex::JsonWriter::oneLine (scale) + R"(}, "schema": 1})");
        EXPECT_EQ (store.getProblemCount(), before + 1);
    }

    EXPECT_EQ (elsewhere.loadFileAsString(), "keep");
}

#endif

// A thread told to exit (a client's worker while the plug-in is unloaded,
// whose owner waits for it on the host's thread) stops waiting for its turn
// at the settings file; the store then keeps its change as at any unload.
// A thread not told so waits for the turn as long as it was allowed to.
TEST (SettingsTurn, AThreadToldToExitStopsWaitingForItsTurn)
{
    tulvex::FileTurn turn;
    ASSERT_TRUE (turn.take (0)); // held by this thread throughout

    struct Waiter : juce::Thread
    {
        explicit Waiter (tulvex::FileTurn& t)
            : juce::Thread ("turn waiter")
            , turn (t)
        {}

        void run() override
        {
            const bool taken = turn.take (600000);
            if (taken)
                turn.give();
            result = taken ? 1 : 0;
        }

        tulvex::FileTurn& turn;
        std::atomic<int> result { -1 };
    } leaving (turn), staying (turn);

    leaving.startThread();
    staying.startThread();
    leaving.signalThreadShouldExit();
    const bool left = leaving.waitForThreadToExit (60000);

    turn.give();
    leaving.waitForThreadToExit (-1);
    staying.waitForThreadToExit (-1);
    EXPECT_TRUE (left);
    EXPECT_EQ (leaving.result.load(), 0);
    EXPECT_EQ (staying.result.load(), 1);
}
