// SPDX-License-Identifier: GPL-3.0-or-later
// Changes that wait: kept in files of their own when the last store of a
// process goes, and taken up by the store's own thread in bounded passes.
#include "SettingsTestSupport.h"

#include "kit/files/ProcessLock.h"
#include "tests/support/VarObject.h"

#include <memory>

#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#else
#include "tests/support/LockHoldingProcess.h"
#include "tests/support/ScopedTmpfs.h"

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#endif

using namespace SettingsTest;

// A process that ends while another keeps the settings lock (a host quit
// while a file-sync tool or a hung instance holds it) does not wait for it,
// and loses nothing: the next process to use the settings writes its changes.
TEST (SettingsProcesses, WhatAProcessKeptWhenItEndedIsWrittenByTheNext)
{
    ScopedSettingsNamespace scope;
    const auto file = SettingsStore (scope.name).getSettingsFile();
    ASSERT_TRUE (offTheMessageThread ([&] { return SettingsStore (scope.name).setProperty ("telemetry", "telemetry_enabled", true); }));

    {
        SettingsLockHolder other (file);
        ASSERT_TRUE (other.isHolding());
        WriterProcess ending (scope.name, "k", 3);
        EXPECT_EQ (ending.written(), 0);
        EXPECT_EQ (keptFiles (file).size(), 1);
        EXPECT_EQ (sectionsText (file), R"({"telemetry": {"telemetry_enabled": true}, "schema": 1})");
    }

    // The next process writes its own change at once; what was kept is
    // written by the store's own thread of whichever process gets to it
    // first (this one's, if the next process ends before).
    WriterProcess next (scope.name, "n", 1);
    EXPECT_EQ (next.written(), 1);
    EXPECT_TRUE (keptFilesTakenCareOf (SettingsStore (scope.name)));
    EXPECT_EQ (sharedKeysOnceWritten (scope.name, 4), 4);
    EXPECT_TRUE (fileText (file).contains (R"("telemetry": {"telemetry_enabled": true})"));
}

// When the last store of the process goes (the plug-in is unloaded) while
// another process keeps the lock, what waits is not waited for: it is kept
// in an owner-only file of its own beside the settings, shown by reads, and
// written key by key by the next store of any process that gets the lock.
TEST (SettingsTeardown, WhatWaitsWhenTheLastStoreGoesIsKeptForTheNextStore)
{
    ScopedSettingsNamespace scope;

    // Two instances of the plug-in in one process, each with its store.
    auto first = std::make_unique<SettingsStore> (scope.name);
    auto second = std::make_unique<SettingsStore> (scope.name);
    const auto file = first->getSettingsFile();
    ASSERT_TRUE (offTheMessageThread ([&] { return first->setProperty ("ui", "scale", 1.0); }));

    SettingsLockHolder hung (file);
    ASSERT_TRUE (hung.isHolding());
    EXPECT_FALSE (offTheMessageThread ([&] { return first->setProperty ("ui", "scale", 2.0); }));

    // One instance goes; the other keeps what waits.
    first.reset();
    EXPECT_EQ (second->getDouble ("ui", "scale", 0.0), 2.0);
    EXPECT_TRUE (keptFiles (file).isEmpty());

    // The last one goes, the lock still held.
    second.reset();
    EXPECT_EQ (sectionsText (file), R"({"ui": {"scale": 1.0}, "schema": 1})");

    const auto kept = keptFiles (file);
    ASSERT_EQ (kept.size(), 1);
#if ! JUCE_WINDOWS
    struct stat info;
    ASSERT_EQ (::lstat (kept[0].getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);
#endif
    // Reads show it once the store's thread has read it.
    const SettingsStore reader (scope.name);
    EXPECT_TRUE (pumpMessagesUntil ([&] { return reader.getDouble ("ui", "scale", 0.0) == 2.0; }));

    // Meanwhile the process that holds the lock writes a key of its own; the
    // kept change goes over it key by key once the lock is free.
    ASSERT_TRUE (file.replaceWithText (R"({"ui": {"scale": 1.0, "window": 3}, "schema": 1})"));
    hung.release();
    EXPECT_TRUE (keptFilesTakenCareOf (reader));
    EXPECT_EQ (reader.getDouble ("ui", "scale", 0.0), 2.0);
    EXPECT_EQ (sectionsText (file), R"({"ui": {"scale": 2.0, "window": 3}, "schema": 1})");
}

// (POSIX only: the test mounts a small file system, which wine cannot give
// a Windows program.)
#if ! JUCE_WINDOWS
// At the unload the disk refuses the file that keeps what waits (full here;
// an I/O error or a refused rename fail it alike), while another process
// holds the lock or after the disk refused the write itself. A file the disk
// refuses once is tried again within the unload's bound and keeps the
// usage-data opt-out for the next store; what the disk never takes is logged
// as lost, and what was said of it before promised nothing more.
TEST (SettingsTeardown, AKeptFileTheDiskRefusesIsTriedAgainAndWhatIsLostIsLogged)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";

    const struct
    {
        const char* what;
        bool lockHeld;
        bool inTheWindow;
        bool roomAgain; // after the first refusal
    } cases[] = {
        { "the lock held, a plain thread, refused once", true, false, true },
        { "the lock held, in the window, refused once", true, true, true },
        { "the lock held, a plain thread, never taken", true, false, false },
        { "the lock free, the write refused just before, never taken", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ScopedSettingsNamespace scope;
        const SettingsStore store (scope.name);
        const auto file = store.getSettingsFile();
        ASSERT_TRUE (file.getParentDirectory().getParentDirectory().createDirectory().wasOk());
        const ScopedTmpfs disk (file.getParentDirectory(), 64);
        ASSERT_TRUE (disk.mounted);
        ASSERT_TRUE (offTheMessageThread ([&] {
            return store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true } }));
        }));
        const auto written = fileText (file);

        std::unique_ptr<LockHoldingProcess> other;
        if (c.lockHeld)
        {
            other = std::make_unique<LockHoldingProcess> (tulvex::ProcessLock::besides (file));
            ASSERT_TRUE (other->isHolding());
        }

        const auto filler = file.getSiblingFile ("filler");
        ASSERT_TRUE (disk.fill (filler));
        NameWatch refusals (file.getParentDirectory(), [] (const juce::String& name) { return name.contains ("_temp") && name.endsWith (".kept"); },
                            IN_DELETE);

        juce::StringArray steps { "log" };
        if (c.inTheWindow)
            steps.add ("message-thread");
        steps.addArray ({ "update:telemetry/telemetry_enabled=false", "problems", "unload" });
        ScriptProcess host (scope.name, steps);
        ASSERT_TRUE (host.started);

        if (c.roomAgain)
        {
            EXPECT_TRUE (pumpMessagesUntil ([&] { return refusals.count() > 0 || ! host.process.isRunning(); }));
            ASSERT_TRUE (filler.deleteFile());
        }

        const auto lines = host.lineList();
        filler.deleteFile();
        ASSERT_GE (lines.size(), 2) << lines.joinIntoString ("\n");
        EXPECT_EQ (lines[0], "update 0");
        EXPECT_FALSE (lines[1].contains ("written once it works")) << lines[1];
        juce::StringArray logLines;
        for (const auto& line : lines)
            if (line.startsWith ("log "))
                logLines.add (line);
        const auto logged = logLines.joinIntoString ("\n");

        if (c.roomAgain)
        {
            EXPECT_EQ (keptFilesHolding (file, "telemetry_enabled").size(), 1);
            EXPECT_TRUE (logged.isEmpty()) << logged;
            other.reset();
            EXPECT_TRUE (keptFilesTakenCareOf (store));
            EXPECT_EQ (ScriptProcess (scope.name, { "read:telemetry/telemetry_enabled" }).lines(), "read false");
        }
        else
        {
            EXPECT_TRUE (keptFiles (file).isEmpty());
            EXPECT_EQ (fileText (file), written);
            EXPECT_TRUE (logged.contains ("\"telemetry/telemetry_enabled\"") && logged.contains ("lost")) << lines.joinIntoString ("\n");
        }
    }
}
#endif

// When the changes kept beside the file would take it past the bound, the
// latest change of each key goes in first: the user's opt-out is not left
// out for older changes that took the room.
TEST_F (SettingsFile, TheLatestChangesGoInFirstWhenKeptChangesFillTheFile)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true } })));
    ASSERT_TRUE (store.setProperty ("big", "v", juce::String::repeatedString ("x", 945000)));

    // Two files of older changes, 2,000 keys of 60 letters in all.
    const auto anHourAgoMs = nowMs() - 3600000;
    for (int f = 0; f < 2; ++f)
    {
        juce::StringArray entries;
        for (int i = 0; i < 1000; ++i)
            entries.add (R"({"section": "shared", "key": "k)" + juce::String (f * 1000 + i) + R"(", "value": ")"
                         + juce::String::repeatedString ("y", 60) + R"(", "at": ")" + stampAt (anHourAgoMs + f * 1000 + i) + R"("})");
        keepChanges (file, entries.joinIntoString (", "));
    }

    {
        // Both read, and the opt-out made, before either is written.
        SettingsLockHolder other (file);
        ASSERT_TRUE (other.isHolding());
        EXPECT_FALSE (store.store.updateSection ("telemetry", optedOut));
        EXPECT_TRUE (pumpMessagesUntil ([&] {
            const auto shared = store.store.getSection ("shared");
            return shared.getDynamicObject() != nullptr && shared.getDynamicObject()->getProperties().size() == 2000;
        }));
    }

    const auto before = store.getProblemCount();
    EXPECT_TRUE (keptFilesTakenCareOf (store.store));
    EXPECT_LE (file.getSize(), 1 << 20);
    EXPECT_EQ (storedValue (file, "telemetry", "telemetry_enabled"), juce::var (false)) << "after " << (int) file.getSize() << " bytes";
    EXPECT_GT (store.getProblemCount(), before); // what was left out is said
}

// (POSIX only: it counts the store's opens of the file with inotify, and
// Windows tells no program of another's opens.)
#if ! JUCE_WINDOWS
// A store that can never write does not try again and again: kept changes
// beside a file larger than any settings wait for the next call, not for
// the next 250 ms.
TEST_F (SettingsFile, AStoreThatCannotWriteWaitsForTheNextCall)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (R"({"big": {"v": ")" + juce::String::repeatedString ("x", 1100000) + R"("}, "schema": 1})"));
    keepChanges (file, R"({"section": "ui", "key": "scale", "value": 2.0, "at": ")" + stampAt (nowMs()) + R"("})");
    NameWatch opens (file.getParentDirectory(), "settings.json", IN_OPEN);

    // Once the store's thread has read the kept change and found the file
    // it cannot write (after the read that uses the settings)...
    EXPECT_TRUE (store.store.getSection ("ui").isVoid());
    int seen = 0;
    EXPECT_TRUE (pumpMessagesUntil ([&] { return (seen += opens.count()) >= 2; }));
    pumpMessagesFor (300);
    opens.count();

    // ... it waits.
    pumpMessagesFor (1500);
    EXPECT_EQ (opens.count(), 0);
}

#endif

#if JUCE_WINDOWS
namespace
{
// Tells whether a file was replaced (a new file renamed over its name) since
// the last call, by the file's identity.
class Rewrites
{
public:
    explicit Rewrites (juce::File f)
        : file (std::move (f))
        , last (identity())
    {}

    int count()
    {
        const auto now = identity();
        const int replaced = now != last ? 1 : 0;
        last = now;
        return replaced;
    }

private:
    juce::uint64 identity() const
    {
        const auto handle = CreateFileW (file.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
        BY_HANDLE_FILE_INFORMATION info {};
        const bool known = handle != INVALID_HANDLE_VALUE && GetFileInformationByHandle (handle, &info);
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle (handle);
        return known ? ((juce::uint64) info.nFileIndexHigh << 32) | info.nFileIndexLow : 0;
    }

    juce::File file;
    juce::uint64 last;
};
} // namespace
#endif

// A kept file that can be read but not removed (a read-only mount of it; on
// Windows another program that holds it without sharing its deletion) is
// applied once, not again at every look.
TEST_F (SettingsFile, AKeptFileThatCannotBeRemovedIsAppliedOnce)
{
#if ! JUCE_WINDOWS
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a file over itself";
#endif

    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));
    const auto kept = keepChanges (file, R"({"section": "ui", "key": "scale", "value": 2.0, "at": ")" + stampAt (nowMs() + 1) + R"("})");
#if JUCE_WINDOWS
    const struct Holder
    {
        HANDLE handle;
        ~Holder() { CloseHandle (handle); }
    } holder { CreateFileW (kept.getFullPathName().toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr) };
    ASSERT_NE (holder.handle, INVALID_HANDLE_VALUE);
    Rewrites rewrites (file);
#else
    ASSERT_EQ (::mount (kept.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr), 0);
    const struct Unmount
    {
        juce::File f;
        ~Unmount() { ::umount2 (f.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { kept };

    NameWatch rewrites (file.getParentDirectory(), "settings.json", IN_MOVED_TO);
#endif
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        store.store.getSection ("ui"); // (kept files are looked for a while after the last look)
        return storedValue (file, "ui", "scale") == juce::var (2.0);
    }));
    rewrites.count();

    // Settings used now and then, for a few of the store's looks.
    for (int i = 0; i < 25; ++i)
    {
        store.store.getSection ("ui");
        pumpMessagesFor (100);
    }
    EXPECT_EQ (rewrites.count(), 0);
}

#if JUCE_WINDOWS
// A file of kept changes that another program holds open without sharing
// its reading (a backup or a virus scanner, for a moment) is neither judged
// nor removed unread: a later look, once it is free, applies it. (A second
// file, kept beside it and free, shows when the store's thread had its look:
// both are read in one pass.)
TEST_F (SettingsFile, AKeptFileAnotherProgramHoldsIsLeftForALaterLook)
{
    const struct
    {
        const char* what;
        DWORD share;
    } cases[] = {
        { "sharing its deletion only", FILE_SHARE_DELETE },
        { "sharing nothing", 0 },
    };

    int round = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ++round;
        ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true } })));
        // Made and written while held, so that the store's thread never
        // finds it free before the other program holds it.
        const auto held = newKeptChangesFile (file);
        const auto handle = CreateFileW (held.getFullPathName().toWideCharPointer(), GENERIC_READ | GENERIC_WRITE, c.share, nullptr,
                                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE (handle, INVALID_HANDLE_VALUE);
        const auto content = keptChangesText (R"({"section": "telemetry", "key": "telemetry_enabled", "value": false, "at": ")"
                                              + stampAt (nowMs() + 1) + R"("})")
                                 .toStdString();
        DWORD written = 0;
        ASSERT_TRUE (WriteFile (handle, content.data(), (DWORD) content.size(), &written, nullptr) && written == (DWORD) content.size());
        keepChanges (file, R"({"section": "ui", "key": "scale", "value": )" + juce::String (round) + R"(, "at": ")" + stampAt (nowMs() + 1) + R"("})");
        const bool looked = pumpMessagesUntil ([&] {
            store.getSection ("ui"); // (kept files are looked for a while after the last look)
            return storedValue (file, "ui", "scale") == juce::var (round);
        });
        CloseHandle (handle);

        ASSERT_TRUE (looked) << fileText (file);
        EXPECT_TRUE (held.existsAsFile());
        EXPECT_EQ (storedValue (file, "telemetry", "telemetry_enabled"), juce::var (true));

        EXPECT_TRUE (keptFilesTakenCareOf (store.store));
        EXPECT_EQ (storedValue (file, "telemetry", "telemetry_enabled"), juce::var (false)) << fileText (file);
    }
}
#endif
