// SPDX-License-Identifier: GPL-3.0-or-later
// Changes in the order the user made them: the record of when each key was
// changed, records ahead of the clock, and the files of kept changes.
#include "SettingsTestSupport.h"

#include "kit/files/ProcessLock.h"
#include "tests/support/VarObject.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <thread>

#if ! JUCE_WINDOWS
#include "tests/support/LockHoldingProcess.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace SettingsTest;

#if ! JUCE_WINDOWS
// Changes kept by processes that ended while another held the lock come in
// the order the user made them, whatever their number, their files' times
// or the process that writes them: a change is never written over by an
// older one.
TEST (SettingsProcesses, TheLatestChoiceWinsWhateverTheNumberOfKeptFiles)
{
    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    ASSERT_TRUE (offTheMessageThread ([&] { return store.setProperty ("ui", "scale", 1.0); }));

    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());

        // The window's scale chosen in one host, then 16 other settings in
        // another, each kept as its plug-in was unloaded.
        EXPECT_EQ (ScriptProcess (scope.name, { "set:ui/scale=1.25" }).lines(), "set 0");
        juce::StringArray steps, told;
        for (int i = 0; i < 16; ++i)
        {
            steps.addArray ({ "set:shared/k" + juce::String (i) + "=" + juce::String (i), "unload" });
            told.add ("set 0");
        }
        EXPECT_EQ (ScriptProcess (scope.name, steps).lines(), told.joinIntoString (" | "));
        ASSERT_EQ (keptFiles (file).size(), 17);
    }

    // The 16 files look older (their times are those of the file system,
    // which a restore or a clock set back can give any file).
    const auto scaleFile = keptFilesHolding (file, "scale");
    ASSERT_EQ (scaleFile.size(), 1);
    for (const auto& kept : keptFiles (file))
    {
        if (kept != scaleFile[0])
        {
            ASSERT_TRUE (kept.setLastModificationTime (anHourAgo));
        }
    }

    // Once the lock is free, a third host sets the scale anew.
    EXPECT_EQ (ScriptProcess (scope.name, { "set:ui/scale=2.0" }).lines(), "set 1");

    EXPECT_TRUE (keptFilesTakenCareOf (store));
    EXPECT_EQ (ScriptProcess (scope.name, { "read:ui/scale", "read:shared/k15" }).lines(), "read 2.0 | read 15");

    // Two hosts quit in the same second (the file system's times of JUCE are
    // whole seconds), each with a scale kept: the later choice wins, however
    // the files' names fall.
    for (int round = 0; round < 6; ++round)
    {
        SCOPED_TRACE (round);
        {
            LockHoldingProcess other (tulvex::ProcessLock::besides (file));
            ASSERT_TRUE (other.isHolding());
            EXPECT_EQ (ScriptProcess (scope.name, { "set:ui/scale=1.25" }).lines(), "set 0");
            EXPECT_EQ (ScriptProcess (scope.name, { "set:ui/scale=1.5" }).lines(), "set 0");
        }
        for (const auto& kept : keptFiles (file))
        {
            ASSERT_TRUE (kept.setLastModificationTime (anHourAgo));
        }

        EXPECT_TRUE (keptFilesTakenCareOf (store));
        EXPECT_EQ (ScriptProcess (scope.name, { "read:ui/scale" }).lines(), "read 1.5");
    }
}

// Files of a later version's kept changes are left to it, and keep no
// current one from being applied: the usage-data opt-out that a host kept
// as it ended reaches the consent check of the next.
TEST (SettingsProcesses, KeptFilesOfALaterVersionNeitherBlockNorAreLost)
{
    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    ASSERT_TRUE (offTheMessageThread ([&] { return store.setProperty ("telemetry", "telemetry_enabled", true); }));

    for (int i = 0; i < 16; ++i)
    {
        const auto later = file.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept");
        ASSERT_TRUE (later.replaceWithText (R"({"format": "tulvex-settings-changes", "version": 2, "changes": []})"));
        ASSERT_TRUE (later.setLastModificationTime (anHourAgo));
    }

    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());
        EXPECT_EQ (ScriptProcess (scope.name, { "set:telemetry/telemetry_enabled=false" }).lines(), "set 0");
    }

    EXPECT_TRUE (keptFilesTakenCareOf (store, 16));
    EXPECT_EQ (ScriptProcess (scope.name, { "read:telemetry/telemetry_enabled" }).lines(), "read false");
    EXPECT_EQ (keptFilesHolding (file, R"("version": 2)").size(), 16);
}

// A host turns usage data on while another process holds the lock; a second
// host turns it off and quits while the lock is still held. The first host's
// retry, once the lock is free, does not write its older choice over the
// user's last one.
TEST (SettingsProcesses, ARetryNeverWritesAnOlderChoiceOverALaterOne)
{
    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    ASSERT_TRUE (offTheMessageThread ([&] { return store.setProperty ("telemetry", "telemetry_enabled", false); }));
    const auto chosen = file.getSiblingFile ("first-host-chose");
    const auto quit = file.getSiblingFile ("first-host-may-quit");

    std::unique_ptr<ScriptProcess> firstHost;
    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());
        firstHost = std::make_unique<ScriptProcess> (scope.name, juce::StringArray { "set:telemetry/telemetry_enabled=true", "touch:" + chosen.getFullPathName(),
                                                                                    "wait:" + quit.getFullPathName() });
        ASSERT_TRUE (pumpMessagesUntil ([&] { return chosen.exists(); }, 30000));
        EXPECT_EQ (ScriptProcess (scope.name, { "set:telemetry/telemetry_enabled=false" }).lines(), "set 0");
    }

    // The first host's retry has the lock free now; then it quits too.
    EXPECT_TRUE (pumpMessagesUntil ([&] { return ! fileText (file).contains (R"("telemetry_enabled": false)") || keptFiles (file).isEmpty(); }, 30000));
    ASSERT_TRUE (quit.create().wasOk());
    EXPECT_EQ (firstHost->lines(), "set 0");

    EXPECT_TRUE (keptFilesTakenCareOf (store));
    EXPECT_EQ (ScriptProcess (scope.name, { "read:telemetry/telemetry_enabled" }).lines(), "read false");
}

#endif

// Files of kept changes come from outside: only whole, well-formed ones of
// this user are applied, key by key; the others are removed unread (or, from
// a later version, left to it).
TEST_F (SettingsFile, KeptChangesAreAppliedKeyByKeyAndUntrustedOnesNever)
{
    const auto telemetry = R"({"telemetry": {"install_id": "abc", "telemetry_enabled": true, "last_ping_date": "2026-07-10"}, "schema": 1})";
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const juce::String optOut = R"({"format": "tulvex-settings-changes", "version": 1, "changes": [)"
                                R"({"section": "telemetry", "key": "telemetry_enabled", "value": false}]})";
    const auto elsewhere = file.getSiblingFile ("elsewhere");
    ASSERT_TRUE (elsewhere.replaceWithText (optOut));

    const struct
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        bool removed;
        bool needsRoot = false; // to give a file away
    } cases[] = {
        { "not JSON", [&] (const juce::File& f) { return f.replaceWithText (optOut.dropLastCharacters (3)); }, true },
        { "no record of changes", [] (const juce::File& f) { return f.replaceWithText (R"({"changes": [1, "x", {"section": "telemetry"}]})"); }, true },
        { "larger than any kept change", [&] (const juce::File& f) { return f.replaceWithText (optOut + juce::String::repeatedString (" ", 512 * 1024)); }, true },
#if ! JUCE_WINDOWS
        { "a FIFO", [] (const juce::File& f) { return ::mkfifo (f.getFullPathName().toRawUTF8(), 0600) == 0; }, true },
        { "a symbolic link", [&] (const juce::File& f) { return elsewhere.createSymbolicLink (f, true); }, true },
        { "another user's", [&] (const juce::File& f) {
             return f.replaceWithText (optOut) && ::chown (f.getFullPathName().toRawUTF8(), 4321, 4321) == 0;
         }, true, true },
#endif
        { "of a later version", [&] (const juce::File& f) { return f.replaceWithText (optOut.replace (R"("version": 1)", R"("version": 2)")); }, false },
    };

    int written = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
#if ! JUCE_WINDOWS
        if (c.needsRoot && ::geteuid() != 0)
        {
            std::printf ("skipped (needs root to give a file away): %s\n", c.what);
            continue;
        }
#endif

        ASSERT_TRUE (file.replaceWithText (telemetry));
        const auto kept = file.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept");
        ASSERT_TRUE (c.make (kept));

        EXPECT_TRUE ((bool) store.getSection ("telemetry")["telemetry_enabled"]);
        ASSERT_TRUE (store.setProperty ("ui", "scale", ++written));
        EXPECT_TRUE (keptFilesTakenCareOf (store.store, c.removed ? 0 : 1));
        EXPECT_EQ (sectionsText (file), juce::String (telemetry).replace ("}, \"schema\": 1}", R"(}, "schema": 1, "ui": {"scale": )" + juce::String (written) + "}}"));
        EXPECT_EQ (kept.existsAsFile() || kept.isSymbolicLink(), ! c.removed);
        kept.deleteFile();
    }
    EXPECT_EQ (elsewhere.loadFileAsString(), optOut);

    // A folder filled with them: the store's own thread takes care of them,
    // a few at a time.
    juce::Array<juce::File> junk;
    for (int i = 0; i < 40; ++i)
    {
        junk.add (file.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept"));
        ASSERT_TRUE (junk.getLast().replaceWithText ("{"));
    }
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        store.getSection ("ui");
        return std::none_of (junk.begin(), junk.end(), [] (const juce::File& f) { return f.exists(); });
    }));

    // A well-formed one of this user, left by a process that ended while
    // another held the lock: its key goes over what is there now, the other
    // keys stay, and it is gone.
    ASSERT_TRUE (file.replaceWithText (telemetry));
    const auto kept = file.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept");
    ASSERT_TRUE (kept.replaceWithText (optOut));
    EXPECT_TRUE (keptFilesTakenCareOf (store.store));
    EXPECT_FALSE ((bool) store.getSection ("telemetry")["telemetry_enabled"]);
    EXPECT_EQ (sectionsText (file), juce::String (telemetry).replace ("true", "false"));
}

// The settings record when each key and section was changed last; a clock
// that ran ahead and was set right (a dual-boot clock in local time, a
// resumed virtual machine), or a folder written by another machine, leaves
// records ahead of the clock. The user's own choice goes in over them: the
// window's opt-out, handed over to the store's own thread, reaches the file.
TEST_F (SettingsFile, AChoiceMadeInTheWindowBeatsARecordAheadOfTheClock)
{
    const struct
    {
        const char* what;
        juce::int64 aheadMs;
        bool wholeSection;
    } cases[] = {
        { "the key, a minute ahead", 60000, false },
        { "the section, a minute ahead", 60000, true },
        { "the key, a thousand years ahead (one damaged digit)", 1000 * aYearMs, false },
        { "the section, a thousand years ahead", 1000 * aYearMs, true },
    };

    const auto& onMessageThread = store.store;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto ahead = stampAt (nowMs() + c.aheadMs);
        const auto record = c.wholeSection ? R"({"telemetry": {"section": ")" + ahead + R"("}})"
                                           : R"({"telemetry": {"keys": {"telemetry_enabled": ")" + ahead + R"("}}})";
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithText (R"({"telemetry": {"install_id": "abc", "telemetry_enabled": true}, "schema": 1, "changed_at": )" + record + "}"));

        EXPECT_FALSE (onMessageThread.updateSection ("telemetry", optedOut)); // handed over
        EXPECT_FALSE ((bool) onMessageThread.getSection ("telemetry")["telemetry_enabled"]);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return storedValue (file, "telemetry", "telemetry_enabled") == juce::var (false); }))
            << fileText (file);

        // And the next choice of the same section, made once that one is
        // written, goes in over it.
        EXPECT_FALSE (onMessageThread.setProperty ("telemetry", "last_ping_date", "2026-07-10"));
        EXPECT_TRUE (pumpMessagesUntil ([&] { return storedValue (file, "telemetry", "last_ping_date") == juce::var ("2026-07-10"); }))
            << fileText (file);
        EXPECT_EQ (sectionsText (file), R"({"telemetry": {"install_id": "abc", "telemetry_enabled": false, "last_ping_date": "2026-07-10"}, "schema": 1})");
    }
}

// A file of kept changes whose time is a year ahead (an earlier version's,
// without moments of their own, kept while the clock ran ahead) turns usage
// data on; the user's opt-out afterwards still reaches the file.
TEST_F (SettingsFile, AnOptOutAfterAKeptChangeFromAheadOfTheClockReachesTheFile)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", false } })));
    const auto kept = keepChanges (file, R"({"section": "telemetry", "key": "telemetry_enabled", "value": true})");
    ASSERT_TRUE (kept.setLastModificationTime (juce::Time (nowMs() + aYearMs)));
    EXPECT_TRUE (keptFilesTakenCareOf (store.store));
    ASSERT_EQ (storedValue (file, "telemetry", "telemetry_enabled"), juce::var (true));

    EXPECT_FALSE (store.store.updateSection ("telemetry", optedOut));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return storedValue (file, "telemetry", "telemetry_enabled") == juce::var (false); }))
        << fileText (file);
    EXPECT_FALSE ((bool) store.getSection ("telemetry")["telemetry_enabled"]);
}

// A write made with the lock while the last choice on record is ahead of
// the writer's clock (a folder written by a machine whose clock is ahead,
// or this machine's clock set back) is stamped after that record. A change
// kept before the write, by a host that ended while the lock was busy,
// never goes over it: neither while the record is still ahead of the clock
// nor once the clock has caught up.
TEST (SettingsProcesses, AKeptChangeNeverGoesOverAChoiceWrittenAfterARecordAheadOfTheClock)
{
    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());

    const struct
    {
        const char* what;
        juce::int64 aheadMs;
        bool clockCatchesUp; // the kept change was made after the write by the clock here
    } cases[] = {
        { "1.5 s ahead, taken up once the clock has caught up", 1500, true },
        { "a minute ahead, kept 30 s before", 60000, false },
        { "two hours ahead, kept 30 s before", 2 * 3600000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto recorded = nowMs() + c.aheadMs;
        ASSERT_TRUE (file.replaceWithText (R"({"ui": {"scale": 1.0}, "schema": 1, "changed_at": {"ui": {"keys": {"scale": ")"
                                           + stampAt (recorded) + R"("}}}})"));
        ASSERT_TRUE (offTheMessageThread ([&] { return store.setProperty ("ui", "scale", 3.0); }));

        keepChanges (file, R"({"section": "ui", "key": "scale", "value": 2.0, "at": ")"
                               + stampAt (c.clockCatchesUp ? recorded - 500 : nowMs() - 30000) + R"("})");
        if (c.clockCatchesUp)
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return nowMs() > recorded + 1; }));
        }
        EXPECT_TRUE (keptFilesTakenCareOf (store));
        EXPECT_EQ (ScriptProcess (scope.name, { "read:ui/scale" }).lines(), "read 3.0");
    }
}

// A record of the largest stamp there is (a damaged record: no stamp can
// come after it) never keeps the user's change out. The usage-data opt-out,
// made in another process on a plain thread or in the window, goes in over
// it, nothing says another instance's choice is kept, and the record is
// repaired: the next choice goes in over it as over any other.
TEST (SettingsProcesses, AChangeGoesInOverARecordNoStampCanComeAfter)
{
    ScopedSettingsNamespace scope;
    const auto file = SettingsStore (scope.name).getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const juce::String largest = "7fffffffffffffffffffffffffffffff";

    const struct
    {
        const char* what;
        bool wholeSection;
        juce::StringArray steps;
        const char* told;
    } cases[] = {
        { "the key's record, setProperty on a plain thread", false, { "set:telemetry/telemetry_enabled=false" }, "set 1" },
        { "the section's record, updateSection on a plain thread", true, { "update:telemetry/telemetry_enabled=false" }, "update 1" },
        { "the key's record, updateSection in the window", false, { "message-thread", "update:telemetry/telemetry_enabled=false" }, "update 0" },
        { "the section's record, setProperty in the window", true, { "message-thread", "set:telemetry/telemetry_enabled=false" }, "set 0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto record = c.wholeSection ? R"({"telemetry": {"section": ")" + largest + R"("}})"
                                           : R"({"telemetry": {"keys": {"telemetry_enabled": ")" + largest + R"("}}})";
        ASSERT_TRUE (file.replaceWithText (R"({"telemetry": {"install_id": "abc", "telemetry_enabled": true}, "schema": 1, "changed_at": )" + record + "}"));

        auto steps = c.steps;
        steps.addArray ({ "settled", "said" });
        const auto lines = ScriptProcess (scope.name, steps).lineList();
        ASSERT_EQ (lines.size(), 3) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], juce::String (c.told));
        EXPECT_EQ (lines[1], "settled");
        EXPECT_EQ (lines[2], "said 0");

        EXPECT_EQ (ScriptProcess (scope.name, { "read:telemetry/telemetry_enabled", "read:telemetry/install_id" }).lines(), R"(read false | read "abc")");
        EXPECT_FALSE (fileText (file).contains (largest)) << fileText (file);

        EXPECT_EQ (ScriptProcess (scope.name, { "set:telemetry/telemetry_enabled=true", "read:telemetry/telemetry_enabled" }).lines(), "set 1 | read true");
    }
}

#if ! JUCE_WINDOWS
// A host turns usage data on while another process holds the lock; a host
// whose clock is ahead turns it off and is written first. The first host's
// older change, still waiting in it or kept in a file as it ended, goes in
// only over records it was stamped after: the opt-out stays.
TEST (SettingsProcesses, AnOlderChangeNeverGoesOverALaterOneRecordedAheadOfTheClock)
{
    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    const auto chosen = file.getSiblingFile ("first-host-chose");
    const auto quit = file.getSiblingFile ("first-host-may-quit");

    const struct
    {
        const char* what;
        bool keptInFile;
        juce::int64 aheadMs;
    } cases[] = {
        { "waiting in a host that runs on, the opt-out an hour ahead", false, 3600000 },
        { "kept by a host that ended, the opt-out a minute ahead", true, 60000 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        file.deleteFile();
        chosen.deleteFile();
        quit.deleteFile();
        ASSERT_TRUE (offTheMessageThread ([&] { return store.setProperty ("telemetry", "telemetry_enabled", false); }));

        std::unique_ptr<ScriptProcess> firstHost;
        {
            LockHoldingProcess other (tulvex::ProcessLock::besides (file));
            ASSERT_TRUE (other.isHolding());

            juce::StringArray steps { "set:telemetry/telemetry_enabled=true" };
            if (! c.keptInFile)
                steps.addArray ({ "touch:" + chosen.getFullPathName(), "wait:" + quit.getFullPathName() });
            firstHost = std::make_unique<ScriptProcess> (scope.name, steps);

            if (c.keptInFile)
            {
                EXPECT_EQ (firstHost->lines(), "set 0");
                ASSERT_EQ (keptFiles (file).size(), 1);
            }
            else
            {
                ASSERT_TRUE (pumpMessagesUntil ([&] { return chosen.exists(); }, 30000));
            }

            // What the host with the clock ahead writes, as the lock's holder.
            ASSERT_TRUE (file.replaceWithText (R"({"telemetry": {"telemetry_enabled": false}, "schema": 1, "changed_at": {"telemetry": )"
                                               R"({"keys": {"telemetry_enabled": ")"
                                               + stampAt (nowMs() + c.aheadMs) + R"("}}}})"));
        }

        // The first host's change is taken up once the lock is free: by its
        // own retry (or its last try as it quits), or by the next store.
        if (c.keptInFile)
        {
            EXPECT_TRUE (keptFilesTakenCareOf (store));
        }
        else
        {
            ASSERT_TRUE (quit.create().wasOk());
            EXPECT_EQ (firstHost->lines(), "set 0");
        }
        EXPECT_EQ (ScriptProcess (scope.name, { "read:telemetry/telemetry_enabled" }).lines(), "read false");
    }
}

// A thread's write that waits for the lock was made before a choice the
// window makes meanwhile: once the lock is free, the window's later choice
// stays.
TEST_F (SettingsFile, AWriteThatWaitsForTheLockNeverGoesOverALaterChoice)
{
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));
    const auto lockPath = tulvex::ProcessLock::besides (file).getFullPathName();
    const auto lockFileOpen = [&] { return isOpenHere (lockPath); };

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());

        std::thread worker ([&] { store.store.setProperty ("ui", "scale", 1.5); });
        EXPECT_TRUE (pumpMessagesUntil (lockFileOpen)); // it waits for the lock
        EXPECT_FALSE (store.store.setProperty ("ui", "scale", 2.0 + round));
        other.release();
        worker.join();

        EXPECT_EQ (store.store.getDouble ("ui", "scale", 0.0), 2.0 + round);
        EXPECT_TRUE (pumpMessagesUntil ([&] { return storedValue (file, "ui", "scale") == juce::var (2.0 + round); })) << fileText (file);
    }
}
#endif
