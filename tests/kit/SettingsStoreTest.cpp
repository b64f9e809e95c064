// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "KitTestSupport.h"
#include "kit/files/ProcessLock.h"
#include "kit/settings/FileTurn.h"
#include "kit/json/JsonWriter.h"
#include "tests/support/VarObject.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <regex>
#include <thread>

// Windows runs the cases that need no POSIX-only tool: a FIFO, permissions,
// another user, inotify, mounts, the lock file (a named lock there) and a
// Python process that holds it.
#if JUCE_WINDOWS
#include "kit/common/WindowsApi.h"
#else
#include "tests/support/FileSizeLimit.h"
#include "tests/support/LockHoldingProcess.h"
#include "tests/support/ScopedTmpfs.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using tulvex::SettingsStore;


namespace
{
// Sets count keys "<prefix>0".. of the section "shared", each call once as a
// caller makes it; returns how many calls were told the change is written.
int writeSharedKeys (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count)
{
    const SettingsStore store (settingsNamespace);
    int written = 0;

    for (int i = 0; i < count; ++i)
        if (store.setProperty ("shared", keyPrefix + juce::String (i), i))
            ++written;

    return written;
}
} // namespace

int runSettingsWriter (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count)
{
    const auto written = writeSharedKeys (settingsNamespace, keyPrefix, count);
    std::printf ("%d\n", written);
    return written == count ? 0 : 1;
}

int runSettingsScript (const juce::StringArray& arguments)
{
    auto store = std::make_unique<SettingsStore> (arguments[0]);

    for (int i = 1; i < arguments.size(); ++i)
    {
        const auto verb = arguments[i].upToFirstOccurrenceOf (":", false, false);
        const auto rest = arguments[i].fromFirstOccurrenceOf (":", false, false);
        const auto place = rest.upToFirstOccurrenceOf ("=", false, false);
        const auto section = place.upToFirstOccurrenceOf ("/", false, false);
        const auto key = place.fromFirstOccurrenceOf ("/", false, false);
        const auto argument = rest.fromFirstOccurrenceOf ("=", false, false);

        if (verb == "set" || verb == "text")
        {
            const auto value = verb == "set" ? juce::JSON::fromString (argument) : juce::var (juce::String::repeatedString ("x", argument.getIntValue()));
            std::printf ("set %d\n", store->setProperty (section, key, value) ? 1 : 0);
        }
        else if (verb == "read")
        {
            std::printf ("read %s\n", tulvex::JsonWriter::oneLine (store->getSection (section)[juce::Identifier (key)]).toRawUTF8());
        }
        else if (verb == "unload")
        {
            store.reset();
            store = std::make_unique<SettingsStore> (arguments[0]);
        }
        else if (verb == "touch")
        {
            juce::File (rest).create();
        }
        else if (verb == "wait")
        {
            // What the test reads of this process shows a wait that gave up.
            for (int waited = 0; waited < hangGuardMs && ! juce::File (rest).exists(); waited += 5)
                juce::Thread::sleep (5);
            if (! juce::File (rest).exists())
                std::printf ("wait gave up\n");
        }
        else if (verb == "problems")
        {
            std::printf ("problems %d %s\n", (int) store->getProblemCount(), store->getProblem().toRawUTF8());
        }

        std::fflush (stdout);
    }

    return 0;
}

namespace
{
// A store whose calls are made as a client's worker makes them, off the
// message thread.
struct WorkerStore
{
    explicit WorkerStore (const juce::String& settingsNamespace)
        : store (settingsNamespace)
    {}

    juce::var getSection (const juce::String& section) const
    {
        return offTheMessageThread ([&] { return store.getSection (section); });
    }

    double getDouble (const juce::String& section, const juce::String& key, double defaultValue) const
    {
        return offTheMessageThread ([&] { return store.getDouble (section, key, defaultValue); });
    }

    bool setProperty (const juce::String& section, const juce::String& key, const juce::var& value) const
    {
        return offTheMessageThread ([&] { return store.setProperty (section, key, value); });
    }

    bool setSection (const juce::String& section, const juce::var& object) const
    {
        return offTheMessageThread ([&] { return store.setSection (section, object); });
    }

    bool updateSection (const juce::String& section, const std::function<juce::var (const juce::var&)>& change) const
    {
        return offTheMessageThread ([&] { return store.updateSection (section, change); });
    }

    juce::File getSettingsFile() const { return store.getSettingsFile(); }
    juce::String getLockName() const { return store.getLockName(); }
    juce::String getProblem() const { return store.getProblem(); }
    std::uint64_t getProblemCount() const { return store.getProblemCount(); }
    juce::String getLastSaid() const { return store.getLastSaid(); }

    const SettingsStore store;
};

struct SettingsFile : ::testing::Test
{
    ScopedSettingsNamespace scope;
    WorkerStore store { scope.name };
    juce::File file = store.getSettingsFile();
};
} // namespace

TEST_F (SettingsFile, TheFileHoldsExactlyWhatWasWrittenOnOneLine)
{
    EXPECT_EQ (file, juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                         .getChildFile (scope.name)
                         .getChildFile ("settings.json"));

    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.25));
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "schema", 1 }, { "install_id", "abc" }, { "telemetry_enabled", true } })));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 2.0)); // keeps its place
    ASSERT_TRUE (store.setProperty ("ui", "window", juce::int64 (3000000000)));
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "telemetry_enabled", false } }))); // replaced whole
    ASSERT_TRUE (store.setProperty ("updates", "latest_version", juce::String::fromUTF8 ("1.2 \xe2\x9c\x93")));

#if ! JUCE_WINDOWS
    // It holds the install's identifiers: its owner's alone.
    struct stat info;
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
#endif

    // "schema" came after the only section of the first save and keeps that place.
    EXPECT_EQ (sectionsText (file), juce::String::fromUTF8 (
                                    R"({"ui": {"scale": 2.0, "window": 3000000000}, "schema": 1, "telemetry": {"telemetry_enabled": false}, )"
                                    "\"updates\": {\"latest_version\": \"1.2 \xe2\x9c\x93\"}}"));

    // A "schema" that is there keeps its place, and a file others could read
    // becomes the owner's alone.
    ASSERT_TRUE (file.replaceWithText (R"({"schema": 7, "ui": {}})"));
#if ! JUCE_WINDOWS
    ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0644), 0);
#endif
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1));
    EXPECT_EQ (sectionsText (file), R"({"schema": 1, "ui": {"scale": 1}})");
#if ! JUCE_WINDOWS
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
#endif
}

TEST_F (SettingsFile, ReadsGiveCopiesAndNumbersOnly)
{
    EXPECT_TRUE (store.getSection ("ui").isVoid());
    EXPECT_EQ (store.getDouble ("ui", "scale", 1.5), 1.5);
    EXPECT_FALSE (file.exists());

    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    ASSERT_TRUE (file.replaceWithText (R"({"ui": {"int": 2, "big": 3000000000, "real": 0.75, "text": "2", "flag": true,)"
                                       R"( "none": null}, "five": 5})"));

    struct Case
    {
        const char* key;
        double expected;
    };
    for (const auto& c : { Case { "int", 2.0 }, Case { "big", 3000000000.0 }, Case { "real", 0.75 }, Case { "text", -1 },
                           Case { "flag", -1 }, Case { "none", -1 }, Case { "missing", -1 } })
        EXPECT_EQ (store.getDouble ("ui", c.key, -1), c.expected) << c.key;

    EXPECT_TRUE (store.getSection ("five").isVoid());
    EXPECT_EQ (store.getDouble ("five", "x", 4.0), 4.0);

    // Changing a section read out of the store changes nothing on disk.
    auto section = store.getSection ("ui");
    section.getDynamicObject()->setProperty ("int", 99);
    EXPECT_EQ (store.getDouble ("ui", "int", -1), 2.0);

    // A section that is no object becomes one holding the new key alone.
    ASSERT_TRUE (store.setProperty ("five", "key", "value"));
    EXPECT_EQ (store.getSection ("five")["key"].toString(), "value");
    EXPECT_EQ (store.getSection ("five").getDynamicObject()->getProperties().size(), 1);
}

TEST_F (SettingsFile, NamespaceSpellingsMeetInOneFileAndOneLock)
{
    const auto parent = scope.name.upToFirstOccurrenceOf ("/", false, false);

    for (const auto& spelling : { parent + "\\Marovane", "/" + parent + "//Marovane/", "\\\\" + parent + "\\/Marovane\\" })
    {
        const SettingsStore other (spelling);
        EXPECT_EQ (other.getSettingsFile(), file) << spelling;
        EXPECT_EQ (other.getLockName(), store.getLockName()) << spelling;
    }

    // An empty namespace touches nothing.
    for (const auto* empty : { "", "/", "\\//" })
    {
        const SettingsStore none (empty);
        EXPECT_EQ (none.getSettingsFile(), juce::File());
        EXPECT_FALSE (none.setProperty ("ui", "scale", 1));
        EXPECT_FALSE (none.setSection ("ui", object ({})));
        EXPECT_TRUE (none.getSection ("ui").isVoid());
        EXPECT_EQ (none.getDouble ("ui", "scale", 3.0), 3.0);
    }
}

TEST (SettingsLockName, IsTheHashOfThePathText)
{
    EXPECT_EQ (SettingsStore::lockNameForPath ("abc"), "tulvex-settings-f4046"); // 999494
    EXPECT_EQ (SettingsStore::lockNameForPath (""), "tulvex-settings-0");

    // Long paths wrap around in 64 bits and use up to 16 digits.
    const auto longName = SettingsStore::lockNameForPath ("/home/someone/.config/TULVEX/Marovane/settings.json");
    EXPECT_EQ (longName.length(), juce::String ("tulvex-settings-").length() + 16);
    EXPECT_EQ (longName, "tulvex-settings-" + juce::String ("b15e1c1743d68f17"));

    // The text is used as it is: two spellings of one path, two locks.
    EXPECT_NE (SettingsStore::lockNameForPath ("/a/b"), SettingsStore::lockNameForPath ("/a//b"));
}

TEST_F (SettingsFile, BadFilesAreReplacedOnlyWhenTheyCouldBeRead)
{
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const auto legacy = { file.getSiblingFile ("telemetry.json"), file.getSiblingFile ("update-check.json"),
                          file.getSiblingFile ("ui_scale.json") };

    // Text that is not JSON, and JSON that is not an object, start a new document.
    for (const auto* broken : { "{\"ui\": {\"scale\": 2", "[1, 2]", "" })
    {
        ASSERT_TRUE (file.replaceWithText (broken));
        for (const auto& f : legacy)
            ASSERT_TRUE (f.replaceWithText ("{}"));

        EXPECT_TRUE (store.getSection ("ui").isVoid());
        ASSERT_TRUE (store.setProperty ("telemetry", "telemetry_enabled", false));
        EXPECT_EQ (sectionsText (file), R"({"telemetry": {"telemetry_enabled": false}, "schema": 1})") << broken;

        for (const auto& f : legacy)
            EXPECT_FALSE (f.exists()) << f.getFileName();
    }

    // Broken bytes in a string cost that character, not the file.
    const char raw[] = "{\"ui\": {\"name\": \"a\xff\", \"scale\": 2}}";
    ASSERT_TRUE (file.replaceWithData (raw, sizeof (raw) - 1));
    EXPECT_EQ (store.getDouble ("ui", "scale", 0), 2.0);
    EXPECT_EQ (store.getSection ("ui")["name"].toString(), juce::String::fromUTF8 ("a\xef\xbf\xbd"));

#if ! JUCE_WINDOWS
    // A file that exists but cannot be read is never overwritten: here a
    // FIFO, which the test can make even when it runs as root.
    ASSERT_TRUE (file.deleteFile());
    ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    for (const auto& f : legacy)
        ASSERT_TRUE (f.replaceWithText ("{}"));

    EXPECT_TRUE (store.getSection ("ui").isVoid());
    EXPECT_FALSE (store.setProperty ("ui", "scale", 1));
    EXPECT_FALSE (store.setSection ("ui", object ({})));
    struct stat info;
    ASSERT_EQ (::stat (file.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISFIFO (info.st_mode));

    for (const auto& f : legacy)
        EXPECT_TRUE (f.exists()) << f.getFileName(); // only a successful save removes them
#endif
}

TEST_F (SettingsFile, AFailedSaveChangesNothing)
{
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1));
    const auto before = fileText (file);

    // Values that are no object are refused before anything is read.
    EXPECT_FALSE (store.setSection ("ui", "text"));
    EXPECT_FALSE (store.setSection ("ui", juce::Array<juce::var> { 1, 2 }));
    EXPECT_FALSE (store.updateSection ("ui", [] (const juce::var&) { return juce::var(); }));
    EXPECT_EQ (fileText (file), before);

    // A folder where the file should be: the write fails, the folder stays,
    // and the legacy file beside it is kept.
    const SettingsStore blocked ("TULVEX-test-" + tulvex::UuidText::create() + "/Blocked");
    const auto blockedFile = blocked.getSettingsFile();
    ASSERT_TRUE (blockedFile.createDirectory().wasOk());
    ASSERT_TRUE (blockedFile.getSiblingFile ("ui_scale.json").replaceWithText ("{}"));
    EXPECT_FALSE (blocked.setProperty ("ui", "scale", 1));
    EXPECT_TRUE (blockedFile.isDirectory());
    EXPECT_TRUE (blockedFile.getSiblingFile ("ui_scale.json").exists());
    blockedFile.getParentDirectory().getParentDirectory().deleteRecursively();
}

TEST_F (SettingsFile, UpdateSectionSeesTheStoredSectionAndKeepsOthers)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "telemetry_enabled", true }, { "install_id", "abc" } })));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.5));

    juce::var seen;
    ASSERT_TRUE (store.updateSection ("telemetry", [&] (const juce::var& current) {
        seen = current;
        return object ({ { "install_id", current["install_id"] }, { "last_ping_date", "2026-07-10" } });
    }));

    EXPECT_TRUE ((bool) seen["telemetry_enabled"]);
    EXPECT_EQ (sectionsText (file), R"({"telemetry": {"install_id": "abc", "last_ping_date": "2026-07-10"}, "schema": 1, "ui": {"scale": 1.5}})");

    // A missing section comes in as void.
    ASSERT_TRUE (store.updateSection ("updates", [&] (const juce::var& current) {
        seen = current;
        return object ({});
    }));
    EXPECT_TRUE (seen.isVoid());
}

namespace
{
// A writer in another process: this test program started with the writer flag.
struct WriterProcess
{
    juce::ChildProcess process;

    WriterProcess (const juce::String& settingsNamespace, const juce::String& prefix, int count)
    {
        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
        started = process.start (juce::StringArray { self, settingsWriterFlag, settingsNamespace, prefix, juce::String (count) });
    }

    // The number of calls it was told were written; -1 when it did not end.
    int written()
    {
        if (! started)
            return -1;
        const auto output = process.readAllProcessOutput();
        return process.waitForProcessToFinish (60000) ? output.trim().getIntValue() : -1;
    }

    bool started = false;
};

// Another process of the user that uses the settings: this test program
// started with the script flag and the steps to take.
struct ScriptProcess
{
    juce::ChildProcess process;
    bool started = false;

    ScriptProcess (const juce::String& settingsNamespace, const juce::StringArray& steps)
    {
        juce::StringArray arguments { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                      settingsScriptFlag, settingsNamespace };
        arguments.addArray (steps);
        started = process.start (arguments, juce::ChildProcess::wantStdOut);
    }

    // What it printed, once it has ended, a line for each step that says
    // something, joined by " | "; "<did not end>" when it did not within a
    // minute.
    juce::String lines()
    {
        if (! started)
            return "<not started>";
        const auto output = process.readAllProcessOutput();
        if (! process.waitForProcessToFinish (60000))
            return "<did not end>";
        return juce::StringArray::fromLines (output.trimEnd()).joinIntoString (" | ");
    }

    // The lines one by one.
    juce::StringArray lineList()
    {
        auto list = juce::StringArray::fromTokens (lines(), "|", "");
        list.trim();
        return list;
    }
};

// The number of keys in the section "shared", read as another process would
// until there are as many as expected (or a minute has passed). What a call
// that missed the lock on a busy machine kept is written after it: by its
// process's retry or, when that process ended first, by the next store to
// take up what it kept beside the settings.
int sharedKeysOnceWritten (const juce::String& settingsNamespace, int expected)
{
    const SettingsStore reader (settingsNamespace);
    int kept = 0;
    pumpMessagesUntil ([&] {
        const auto shared = reader.getSection ("shared");
        kept = shared.getDynamicObject() != nullptr ? shared.getDynamicObject()->getProperties().size() : 0;
        return kept == expected;
    }, 60000);
    return kept;
}

// The files that hold changes kept for a later store, beside the settings.
juce::Array<juce::File> keptFiles (const juce::File& settingsFile)
{
    juce::Array<juce::File> kept;
    for (const auto& entry : juce::RangedDirectoryIterator (settingsFile.getParentDirectory(), false, ".settings.json.*.kept",
                                                             juce::File::findFilesAndDirectories))
        kept.add (entry.getFile());
    return kept;
}

#if ! JUCE_WINDOWS
// The files kept beside the settings whose text holds the given text.
juce::Array<juce::File> keptFilesHolding (const juce::File& settingsFile, const juce::String& text)
{
    juce::Array<juce::File> holding;
    for (const auto& kept : keptFiles (settingsFile))
        if (kept.loadFileAsString().contains (text))
            holding.add (kept);
    return holding;
}
#endif

// Waits until no file of kept changes is left beside the settings (or 30 s
// have passed), using the store as a host does meanwhile.
bool keptFilesTakenCareOf (const SettingsStore& store, int left = 0)
{
    const auto file = store.getSettingsFile();
    return pumpMessagesUntil ([&] {
        store.getSection ("ui");
        return keptFiles (file).size() == left;
    }, 30000);
}

const juce::Time anHourAgo = juce::Time::getCurrentTime() - juce::RelativeTime::hours (1);

#if ! JUCE_WINDOWS
// Whether this process has the file open (a thread that waits for its lock
// has it open).
bool isOpenHere (const juce::String& path)
{
    for (const auto& fd : juce::File ("/proc/self/fd").findChildFiles (juce::File::findFiles, false))
        if (fd.getLinkedTarget().getFullPathName() == path)
            return true;
    return false;
}

// Renames a fresh file over a path again and again, about once a
// millisecond, as a tool that syncs or restores dotfiles might now and then.
class FreshFileRenamer
{
public:
    explicit FreshFileRenamer (const juce::File& target)
        : thread ([this, target] {
            const auto fresh = target.getSiblingFile ("renamer-fresh");
            while (! stopped)
            {
                const auto fd = ::open (fresh.getFullPathName().toRawUTF8(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0600);
                if (fd >= 0)
                    ::close (fd);
                if (::rename (fresh.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
                    ++renames;
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
        })
    {}

    ~FreshFileRenamer() { stop(); }

    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> renames { 0 };

private:
    std::atomic<bool> stopped { false };
    std::thread thread;
};
#endif
} // namespace

TEST_F (SettingsFile, ConcurrentWritersLoseNoKey)
{
    constexpr int perWriter = 40;

    // Two threads of this process.
    {
        int writtenA = 0, writtenB = 0;
        std::thread a ([&] { writtenA = writeSharedKeys (scope.name, "a", perWriter); });
        std::thread b ([&] { writtenB = writeSharedKeys (scope.name, "b", perWriter); });
        a.join();
        b.join();
        EXPECT_EQ (writtenA, perWriter);
        EXPECT_EQ (writtenB, perWriter);
    }

    // Two more processes beside a thread of this one.
    WriterProcess c (scope.name, "c", perWriter), d (scope.name, "d", perWriter);
    ASSERT_TRUE (c.started && d.started);
    int writtenE = 0;
    std::thread e ([&] { writtenE = writeSharedKeys (scope.name, "e", perWriter); });
    e.join();
    EXPECT_EQ (c.written(), perWriter);
    EXPECT_EQ (d.written(), perWriter);
    EXPECT_EQ (writtenE, perWriter);

    const auto shared = store.getSection ("shared");
    ASSERT_NE (shared.getDynamicObject(), nullptr);
    EXPECT_EQ (shared.getDynamicObject()->getProperties().size(), 5 * perWriter);

    for (const auto* prefix : { "a", "b", "c", "d", "e" })
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ ((int) shared[juce::Identifier (prefix + juce::String (i))], i) << prefix << i;
}

TEST (SettingsProcesses, ThreeWritersKeepEveryChangeInEveryRun)
{
    constexpr int runs = 10, perWriter = 100;

    for (int run = 0; run < runs; ++run)
    {
        ScopedSettingsNamespace scope;
        WriterProcess writers[] { { scope.name, "a", perWriter }, { scope.name, "b", perWriter }, { scope.name, "c", perWriter } };

        int told = 0;
        for (auto& writer : writers)
            told += writer.written();

        const auto kept = sharedKeysOnceWritten (scope.name, 3 * perWriter);
        EXPECT_EQ (kept, 3 * perWriter) << "run " << run;
        std::printf ("run %d: %d of %d keys kept, %d calls told written\n", run, kept, 3 * perWriter, told);
    }
}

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

// A process that ends while another keeps the settings lock (a host quit
// while a file-sync tool or a hung instance holds it) does not wait for it,
// and loses nothing: the next process to use the settings writes its changes.
TEST (SettingsProcesses, WhatAProcessKeptWhenItEndedIsWrittenByTheNext)
{
    ScopedSettingsNamespace scope;
    const auto file = SettingsStore (scope.name).getSettingsFile();
    ASSERT_TRUE (offTheMessageThread ([&] { return SettingsStore (scope.name).setProperty ("telemetry", "telemetry_enabled", true); }));

    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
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

// The store never writes a file it could not read back, and never replaces
// one it could not read: the change that would pass the bound is refused,
// and a file that cannot be read is said and left alone.
TEST (SettingsProcesses, NoWriteGoesPastWhatCanBeReadBack)
{
    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    const auto telemetry = object ({ { "install_id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301" }, { "telemetry_enabled", false },
                                     { "consent_version", "2026-07-10" } });
    const auto setUp = [&] {
        file.deleteFile();
        return offTheMessageThread ([&] { return store.setSection ("telemetry", telemetry) && store.setProperty ("ui", "scale", 1.5); });
    };
    const auto othersKept = [&] {
        return ScriptProcess (scope.name, { "read:telemetry/install_id", "read:telemetry/telemetry_enabled", "read:ui/scale" }).lines();
    };

    const juce::String othersAsSetUp = R"(read "3f2504e0-4f89-41d3-9a0c-0305e82c3301" | read false | read 1.5)";

    // Nine values of 120 KB, one call each: eight fit within 1 MiB.
    ASSERT_TRUE (setUp());
    juce::StringArray steps, told;
    for (int i = 0; i < 9; ++i)
    {
        steps.add ("text:big/v" + juce::String (i) + "=120000");
        told.add (i < 8 ? "set 1" : "set 0");
    }
    EXPECT_EQ (ScriptProcess (scope.name, steps).lines(), told.joinIntoString (" | "));
    EXPECT_LE (file.getSize(), 1 << 20);
    EXPECT_EQ (othersKept(), othersAsSetUp);
    EXPECT_FALSE (ScriptProcess (scope.name, { "read:big/v8" }).lines().contains ("x"));

    // A file of 1.1 MB (written by an earlier version) is said and left
    // alone.
    const auto large = R"({"telemetry": {"install_id": "abc"}, "big": {"v": ")" + juce::String::repeatedString ("x", 1100000) + R"("}, "schema": 1})";
    ASSERT_TRUE (file.replaceWithText (large));
    const auto lines = ScriptProcess (scope.name, { "set:ui/scale=2", "read:telemetry/install_id", "problems" }).lineList();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[0], "set 0");
    EXPECT_TRUE (lines[2].startsWith ("problems 1 Settings are not saved: " + file.getFullPathName())) << lines[2];
    EXPECT_EQ (fileText (file), large);

#if ! JUCE_WINDOWS
    // Six changes of 250 KB, each kept alone by a host that ended while
    // the lock was held: what fits is written, the rest is said, and the
    // file still reads back whole.
    ASSERT_TRUE (setUp());
    {
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
        ASSERT_TRUE (other.isHolding());
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (ScriptProcess (scope.name, { "text:big/k" + juce::String (i) + "=250000" }).lines(), "set 0");
        ASSERT_EQ (keptFiles (file).size(), 6);
    }
    const auto problemsBefore = store.getProblemCount();
    EXPECT_TRUE (keptFilesTakenCareOf (store));
    EXPECT_LE (file.getSize(), 1 << 20);
    EXPECT_EQ (othersKept(), othersAsSetUp);
    EXPECT_GT (store.getProblemCount(), problemsBefore);
#endif
}

#if ! JUCE_WINDOWS
// A settings folder that another user owns (a host once run with sudo made
// it, or it is shared with mode 0777): nothing is written into it, the
// change is kept for this process's reads, and it is said once.
TEST (SettingsProcesses, AFolderOfAnotherUserIsSaidOnceAndNeverWrittenInto)
{
    if (::geteuid() != 0)
    {
        std::printf ("skipped (needs root to give a folder away)\n");
        return;
    }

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
#endif

// With the lock free too, a write on the message thread never writes to the
// disk itself (a synced write on a busy disk took seconds): the call hands
// its change over and returns, reads show it at once, and the store's own
// thread writes it.
TEST_F (SettingsFile, AWriteOnTheMessageThreadIsHandedOverEvenWithTheLockFree)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true } })));

    const auto& onMessageThread = store.store;
    EXPECT_FALSE (onMessageThread.updateSection ("telemetry", [] (const juce::var& current) {
        auto section = current.clone();
        section.getDynamicObject()->setProperty ("telemetry_enabled", false);
        return section;
    }));
    EXPECT_FALSE (onMessageThread.setProperty ("ui", "scale", 1.5));
    EXPECT_FALSE ((bool) onMessageThread.getSection ("telemetry")["telemetry_enabled"]);
    EXPECT_EQ (onMessageThread.getDouble ("ui", "scale", 0.0), 1.5);

    EXPECT_TRUE (pumpMessagesUntil ([&] {
        return sectionsText (file) == R"({"telemetry": {"install_id": "abc", "telemetry_enabled": false}, "schema": 1, "ui": {"scale": 1.5}})";
    })) << sectionsText (file);
}

// A read on the message thread takes no turn at the lock while the store's
// thread writes: what it reads of the file and what it holds as waiting
// must between them show every change, also the one being written then.
TEST_F (SettingsFile, ReadsShowAHandedOverChangeWhileTheStoresThreadWritesIt)
{
    ASSERT_TRUE (juce::MessageManager::existsAndIsCurrentThread());
    const auto& onMessageThread = store.store;
    int missed = 0;

    for (int round = 1; round <= 1000 && missed == 0; ++round)
    {
        EXPECT_FALSE (onMessageThread.setProperty ("ui", "scale", (double) round)); // handed over

        // Reads until the store's thread has written it, and once after.
        bool written = false;
        ASSERT_TRUE (pumpMessagesUntil ([&] {
            const bool wasWritten = written;
            written = ! onMessageThread.hasChangesWaiting();

            if (onMessageThread.getDouble ("ui", "scale", 0.0) != (double) round)
                missed = round;

            return wasWritten || missed != 0;
        }, hangGuardMs));
    }

    EXPECT_EQ (missed, 0) << "the change of that round read as missing";
}

// Reads of the settings and another process's writes never fail each other.
// A read on the message thread goes without the lock while another process
// holds it, that is while that process replaces the file: Windows refuses to
// replace a file that someone holds open without sharing its deletion, and
// a reader that meets a replace that moves the old file aside first finds
// no file.
TEST_F (SettingsFile, ReadsAndTheWritesOfAnotherProcessNeverFailEachOther)
{
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));
    constexpr int writes = 100;
    juce::StringArray steps, told;
    for (int i = 0; i < writes; ++i)
    {
        steps.add ("set:shared/k" + juce::String (i) + "=" + juce::String (i));
        told.add ("set 1");
    }

    ScriptProcess writer (scope.name, steps);
    ASSERT_TRUE (writer.started);
    const auto& onMessageThread = store.store;
    int reads = 0, noSettings = 0;
    while (writer.process.isRunning())
    {
        ++reads;
        if (onMessageThread.getSection ("ui").isVoid())
            ++noSettings;
    }

    EXPECT_EQ (writer.lines(), told.joinIntoString (" | "));
    EXPECT_EQ (noSettings, 0) << "of " << reads << " reads beside " << writes << " writes";
}

#if ! JUCE_WINDOWS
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

    LockHoldingProcess hung (tulvex::ProcessLock::besides (file));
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
    struct stat info;
    ASSERT_EQ (::lstat (kept[0].getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISREG (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);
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

#if ! JUCE_WINDOWS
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

//==============================================================================
namespace
{
// A record's text for a moment: its milliseconds, then a tie-break of 0.
juce::String stampAt (juce::int64 ms)
{
    return juce::String::toHexString (ms).paddedLeft ('0', 16) + juce::String::repeatedString ("0", 16);
}

juce::int64 nowMs()
{
    return juce::Time::currentTimeMillis();
}

constexpr juce::int64 aYearMs = 366LL * 24 * 3600 * 1000;

// The usage-data opt-out as the telemetry client makes it: the whole section,
// from the section as read.
juce::var optedOut (const juce::var& current)
{
    auto section = current.getDynamicObject() != nullptr ? current.clone() : juce::var (new juce::DynamicObject());
    section.getDynamicObject()->setProperty ("telemetry_enabled", false);
    return section;
}

juce::var storedValue (const juce::File& settingsFile, const char* section, const char* key)
{
    return juce::JSON::parse (fileText (settingsFile))[section][key];
}

// A file of kept changes as a process that ended while another held the
// lock leaves it, holding the given entries (JSON objects, comma-separated).
juce::File keepChanges (const juce::File& settingsFile, const juce::String& entries)
{
    const auto kept = settingsFile.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept");
    kept.replaceWithText (R"({"format": "tulvex-settings-changes", "version": 1, "changes": [)" + entries + "]}");
    return kept;
}
} // namespace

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

//==============================================================================
namespace
{
// Counts what happens to one name in a folder (inotify), for as long as it
// lives.
class NameWatch
{
public:
    NameWatch (const juce::File& folder, juce::String n, std::uint32_t events)
        : name (std::move (n))
    {
        fd = ::inotify_init1 (IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0)
            ::inotify_add_watch (fd, folder.getFullPathName().toRawUTF8(), events);
    }

    ~NameWatch()
    {
        if (fd >= 0)
            ::close (fd);
    }

    // The events for the name since the last call.
    int count()
    {
        int found = 0;
        alignas (inotify_event) char buffer[8192];
        for (;;)
        {
            const auto got = ::read (fd, buffer, sizeof (buffer));
            if (got <= 0)
                return found;
            for (auto* p = buffer; p < buffer + got;)
            {
                const auto* event = reinterpret_cast<const inotify_event*> (p);
                if (event->len > 0 && name == juce::String::fromUTF8 (event->name))
                    ++found;
                p += sizeof (inotify_event) + event->len;
            }
        }
    }

private:
    juce::String name;
    int fd = -1;
};

bool isRoot (const char* what)
{
    if (::geteuid() == 0)
        return true;
    std::printf ("skipped (needs root %s)\n", what);
    return false;
}
} // namespace

// A write that fails after the lock was had (the disk is full) keeps its
// change, says so once, and writes it once there is room, without another
// call.
TEST (SettingsDisk, AChangeAFullDiskRefusesIsKeptAndWrittenOnceThereIsRoom)
{
    if (! isRoot ("to mount a small file system"))
        return;

    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().getParentDirectory().createDirectory().wasOk());
    const ScopedTmpfs disk (file.getParentDirectory(), 64);
    ASSERT_TRUE (disk.mounted);
    ASSERT_TRUE (offTheMessageThread ([&] { return store.setProperty ("ui", "scale", 1.0); }));
    const auto filler = file.getSiblingFile ("filler");
    ASSERT_TRUE (disk.fill (filler));

    const auto before = store.getProblemCount();
    EXPECT_FALSE (offTheMessageThread ([&] { return store.setProperty ("ui", "scale", 2.0); }));
    EXPECT_EQ (store.getProblemCount(), before + 1);
    EXPECT_TRUE (store.getProblem().contains (file.getFullPathName())) << store.getProblem();
    EXPECT_EQ (offTheMessageThread ([&] { return store.getDouble ("ui", "scale", 0.0); }), 2.0);

    // Tried again and again meanwhile, said once.
    EXPECT_FALSE (offTheMessageThread ([&] { return store.setProperty ("ui", "window", 3); }));
    pumpMessagesFor (600);
    EXPECT_EQ (store.getProblemCount(), before + 1);

    // One page free: room for what waits, not for settings that need more.
    // The disk takes the first page of them, the write fails all the same,
    // and the file stays whole.
    ASSERT_TRUE (disk.free (filler, 4096));
    EXPECT_TRUE (pumpMessagesUntil ([&] { return storedValue (file, "ui", "window") == juce::var (3); })) << file.getSize() << " bytes";
    const auto whole = fileText (file);
    const auto notes = juce::String::repeatedString ("x", 5000);
    EXPECT_FALSE (offTheMessageThread ([&] { return store.setProperty ("notes", "text", notes); }));
    EXPECT_TRUE (fileText (file) == whole) << file.getSize() << " bytes";
    EXPECT_EQ (offTheMessageThread ([&] { return store.getSection ("notes")["text"]; }), juce::var (notes));

    ASSERT_TRUE (filler.deleteFile());
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        return sectionsText (file) == R"({"ui": {"scale": 2.0, "window": 3}, "schema": 1, "notes": {"text": ")" + notes + R"("}})";
    })) << file.getSize() << " bytes";
}

// A write that the disk takes only in part (here a file-size limit, as a
// nearly full disk or a quota would cut it) leaves the file whole as it was;
// the change is kept, read back, said, and written once there is room.
TEST_F (SettingsFile, AChangeTheDiskTakesOnlyInPartIsKeptAndWrittenOnceThereIsRoom)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "3f2504e0-4f89-41d3-9a0c-0305e82c3301" },
                                                           { "telemetry_enabled", false } })));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.5));
    const auto whole = fileText (file);
    const auto before = store.getProblemCount();
    const auto notes = juce::String::repeatedString ("x", 5000);

    {
        FileSizeLimit limit (1024);
        ASSERT_TRUE (limit.isActive());
        EXPECT_FALSE (store.setProperty ("notes", "text", notes));
        EXPECT_TRUE (fileText (file) == whole) << file.getSize() << " bytes";
        EXPECT_EQ (store.getProblemCount(), before + 1);
        EXPECT_TRUE (store.getProblem().contains (file.getFullPathName())) << store.getProblem();
        EXPECT_EQ (store.getSection ("notes")["text"], juce::var (notes));
        EXPECT_EQ (store.getDouble ("ui", "scale", 0.0), 1.5);
    }

    EXPECT_TRUE (pumpMessagesUntil ([&] { return storedValue (file, "notes", "text") == juce::var (notes); })) << file.getSize() << " bytes";
    EXPECT_EQ (storedValue (file, "telemetry", "telemetry_enabled"), juce::var (false));
    EXPECT_EQ (storedValue (file, "telemetry", "install_id"), juce::var ("3f2504e0-4f89-41d3-9a0c-0305e82c3301"));
    EXPECT_EQ (storedValue (file, "ui", "scale"), juce::var (1.5));
}

// A settings file that is no settings document and cannot be replaced (a
// program that holds it open on Windows, a backup tool; here the file
// mounted over itself) is kept aside once, however often its write is tried
// again, in this process or another; on a full disk, where not even that
// copy can be made, it is said once, whatever the tries' times.
TEST (SettingsDisk, ADamagedFileThatCannotBeReplacedIsKeptAsideOnceAndSaidOnce)
{
    if (! isRoot ("to mount a small file system, and a file over itself"))
        return;

    ScopedSettingsNamespace scope;
    const SettingsStore store (scope.name);
    const auto file = store.getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().getParentDirectory().createDirectory().wasOk());
    const ScopedTmpfs disk (file.getParentDirectory(), 64);
    ASSERT_TRUE (disk.mounted);
    const juce::String damaged = R"({"ui": {"scale": 1.5,}, "schema": 1})";
    ASSERT_TRUE (file.replaceWithText (damaged));
    EXPECT_TRUE (offTheMessageThread ([&] { return store.getSection ("ui"); }).isVoid()); // (the lock file is made)
    const auto copies = [&] { return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.json*unreadable*"); };
    NameWatch reads (file.getParentDirectory(), "settings.json", IN_OPEN);

    // The disk is full: the copy cannot be made, and the change waits.
    const auto filler = file.getSiblingFile ("filler");
    ASSERT_TRUE (disk.fill (filler));
    EXPECT_FALSE (offTheMessageThread ([&] { return store.setProperty ("ui", "window", 3); }));
    const auto said = store.getProblemCount();
    EXPECT_TRUE (store.getProblem().contains ("kept aside")) << store.getProblem();

    // Tried again and again for more than a second (the copy's name holds
    // the time).
    reads.count();
    int tries = 0;
    const auto failedAt = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (pumpMessagesUntil ([&] {
        tries += reads.count();
        return tries >= 5 && juce::Time::getMillisecondCounterHiRes() - failedAt > 1100.0;
    }));
    EXPECT_EQ (store.getProblemCount(), said) << store.getLastSaid();
    EXPECT_TRUE (copies().isEmpty());

    // Room again, but the file cannot be replaced: changes of this process
    // and of another, and the tries of both.
    ASSERT_EQ (::mount (file.getFullPathName().toRawUTF8(), file.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr), 0);
    struct Unmount
    {
        juce::File f;
        ~Unmount() { ::umount2 (f.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { file };
    ASSERT_TRUE (filler.deleteFile());

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (offTheMessageThread ([&] { return store.setProperty ("ui", "window", 4 + i); }));
    }
    EXPECT_EQ (ScriptProcess (scope.name, { "set:ui/other=1" }).lines(), "set 0");
    EXPECT_EQ (store.getProblemCount(), said + 1) << store.getLastSaid(); // the file cannot be replaced

    const auto kept = copies();
    ASSERT_EQ (kept.size(), 1);
    EXPECT_EQ (fileText (kept[0]), damaged);
    EXPECT_TRUE (kept[0].getFileName().startsWith ("settings.json.unreadable-"));

    // Once it can be replaced, the next write says where the copy is.
    ::umount2 (file.getFullPathName().toRawUTF8(), MNT_DETACH);
    EXPECT_TRUE (offTheMessageThread ([&] { return store.setProperty ("ui", "window", 7); }));
    EXPECT_EQ (storedValue (file, "ui", "window"), juce::var (7));
    EXPECT_EQ (copies(), kept);
    EXPECT_TRUE (store.getLastSaid().contains (kept[0].getFullPathName())) << store.getLastSaid();
}
#endif

// What the store writes it reads back: a value nested deeper than a read
// takes, or a number a read refuses, is refused and said; the file keeps
// every other setting.
TEST_F (SettingsFile, AValueThatCouldNotBeReadBackIsRefusedAndSaid)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", false } })));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.5));
    const auto nested = [] (int levels) {
        juce::var value (1);
        for (int i = 0; i < levels; ++i)
            value = juce::Array<juce::var> { value };
        return value;
    };

    const struct
    {
        const char* what;
        const char* section;
        juce::var value;
        bool stored;
    } cases[] = {
        { "nested 61 deep", "deep", nested (61), true },
        { "nested 63 deep", "deep", nested (63), false },
        { "nested 62 deep", "deep", nested (62), false }, // a read takes it, a kept file would not
        { "1e20", "ui", 1e20, false },
        { "a section named schema", "schema", 2, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto before = store.getProblemCount();
        EXPECT_EQ (store.setProperty (c.section, "v", c.value), c.stored);
        EXPECT_EQ (store.getProblemCount(), before + (c.stored ? 0 : 1));
        if (c.stored)
        {
            EXPECT_EQ (tulvex::JsonWriter::oneLine (store.getSection (c.section)["v"]), tulvex::JsonWriter::oneLine (c.value));
        }

        ASSERT_TRUE (store.setProperty ("ui", "window", 3));
        EXPECT_EQ (store.getSection ("telemetry")["install_id"].toString(), "abc");
        EXPECT_EQ (store.getDouble ("ui", "scale", 0.0), 1.5);
        EXPECT_FALSE (fileText (file).contains (R"("schema": 2)"));
    }
}

// A change that would take the file past the bound is refused and said: the
// usage-data opt-out in a file 21 bytes under it.
TEST_F (SettingsFile, AChangeThatWouldPassTheBoundIsRefusedAndSaid)
{
    ASSERT_TRUE (store.setSection ("telemetry", object ({ { "install_id", "abc" }, { "telemetry_enabled", true } })));
    ASSERT_TRUE (store.setProperty ("big", "v", juce::String::repeatedString ("x", 1000)));
    const auto room = (int) ((1 << 20) - file.getSize()) - 21;
    ASSERT_TRUE (store.setProperty ("big", "v", juce::String::repeatedString ("x", 1000 + room)));
    ASSERT_EQ (file.getSize(), (1 << 20) - 21);

    const auto before = store.getProblemCount();
    EXPECT_FALSE (store.updateSection ("telemetry", optedOut));
    EXPECT_EQ (store.getProblemCount(), before + 1);
    EXPECT_TRUE ((bool) storedValue (file, "telemetry", "telemetry_enabled"));
}

// A settings file with one defect, such as a hand edit leaves, is not lost:
// reads see no settings, as before, and the first write keeps it aside
// (byte for byte) and says where. Copies kept aside in the same second are
// numbered after the time, and a damage kept aside already is not copied
// again.
TEST_F (SettingsFile, AFileWithOneDefectIsKeptAsideAndSaid)
{
    const juce::String whole = R"({"telemetry": {"install_id": "abc", "telemetry_enabled": false}, "ui": {"scale": 1.5}, "schema": 1})";
    const struct
    {
        const char* what;
        juce::String text;
    } cases[] = {
        { "a trailing comma", whole.replace ("1.5}", "1.5,}") },
        { "a comment line", "// mine\n" + whole },
        { "NaN", whole.replace ("1.5", "NaN") },
        { "an integer of 30 digits", whole.replace ("1.5", "123456789012345678901234567890") },
        { "a truncated end", whole.dropLastCharacters (3) },
        { "\\u0000", whole.replace ("abc", "ab\\u0000c") },
        { "an array", "[" + whole + "]" },
    };

    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());

    // Copies of other damage kept in every second this test may take.
    const auto now = juce::Time::getCurrentTime();
    for (int second = -1; second <= 60; ++second)
    {
        const auto taken = "settings.json.unreadable-" + (now + juce::RelativeTime::seconds (second)).formatted ("%Y%m%d-%H%M%S");
        ASSERT_TRUE (file.getSiblingFile (taken).replaceWithText ("kept earlier"));
    }
    const auto copies = [&] { return file.getParentDirectory().findChildFiles (juce::File::findFiles, false, "settings.json*unreadable*"); };
    const std::regex numbered (R"(settings\.json\.unreadable-[0-9]{8}-[0-9]{6}-[0-9]+)");
    juce::File firstCopy;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        ASSERT_TRUE (file.replaceWithText (c.text));
        const auto bytes = fileText (file);
        const auto before = store.getProblemCount();
        const auto keptBefore = copies();

        EXPECT_TRUE (store.getSection ("telemetry").isVoid());
        EXPECT_TRUE (store.setProperty ("ui", "window", 3));
        EXPECT_EQ (sectionsText (file), R"({"ui": {"window": 3}, "schema": 1})");

        juce::Array<juce::File> made;
        for (const auto& copy : copies())
            if (! keptBefore.contains (copy))
                made.add (copy);
        ASSERT_EQ (made.size(), 1);
        EXPECT_EQ (fileText (made[0]), bytes);
        EXPECT_TRUE (std::regex_match (made[0].getFileName().toStdString(), numbered)) << made[0].getFileName();
        EXPECT_GT (store.getProblemCount(), before);
        EXPECT_TRUE (store.getLastSaid().contains (made[0].getFullPathName())) << store.getLastSaid();
        if (firstCopy == juce::File())
            firstCopy = made[0];
    }

    // The first damage again: it is kept already.
    ASSERT_TRUE (file.replaceWithText (cases[0].text));
    const auto kept = copies().size();
    EXPECT_TRUE (store.setProperty ("ui", "window", 4));
    EXPECT_EQ (sectionsText (file), R"({"ui": {"window": 4}, "schema": 1})");
    EXPECT_EQ (copies().size(), kept);
    EXPECT_TRUE (store.getLastSaid().contains (firstCopy.getFullPathName())) << store.getLastSaid();
}

namespace
{
// Makes link a symbolic link to the file target, as a tool that keeps
// dotfiles makes it; false when this user may not make one. Wine makes none
// (its CreateSymbolicLinkW does nothing and says it worked): there the host
// system's ln makes a POSIX link, which wine follows without showing it as a
// link, as it does with one a user made.
bool makeFileLink (const juce::File& target, const juce::File& link)
{
#if JUCE_WINDOWS
    constexpr DWORD unprivileged = 0x2; // SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
    if (CreateSymbolicLinkW (link.getFullPathName().toWideCharPointer(), target.getFullPathName().toWideCharPointer(), unprivileged)
        && link.existsAsFile())
        return true;

    const auto kernel = GetModuleHandleW (L"kernel32.dll");
    const auto unixName = reinterpret_cast<char* (CDECL*) (LPCWSTR)> (reinterpret_cast<void (*)()> (GetProcAddress (kernel, "wine_get_unix_file_name")));
    const auto dosName = reinterpret_cast<WCHAR* (CDECL*) (LPCSTR)> (reinterpret_cast<void (*)()> (GetProcAddress (kernel, "wine_get_dos_file_name")));
    if (unixName == nullptr || dosName == nullptr)
        return false;

    const auto unixPath = [&] (const juce::File& f) {
        auto* name = unixName (f.getFullPathName().toWideCharPointer());
        const auto path = juce::String::fromUTF8 (name);
        HeapFree (GetProcessHeap(), 0, name);
        return path;
    };
    auto* ln = dosName ("/bin/ln");
    const juce::String lnPath (ln);
    HeapFree (GetProcessHeap(), 0, ln);

    // Wine cannot wait for a program of the host system: the link is
    // waited for.
    juce::ChildProcess process;
    return process.start (juce::StringArray { lnPath, "-s", unixPath (target), unixPath (link) })
           && pumpMessagesUntil ([&] { return link.existsAsFile(); });
#else
    return target.createSymbolicLink (link, true);
#endif
}

// Gives a file a second name (a hard link).
bool makeSecondName (const juce::File& file, const juce::File& secondName)
{
#if JUCE_WINDOWS
    return CreateHardLinkW (secondName.getFullPathName().toWideCharPointer(), file.getFullPathName().toWideCharPointer(), nullptr);
#else
    return ::link (file.getFullPathName().toRawUTF8(), secondName.getFullPathName().toRawUTF8()) == 0;
#endif
}

// Whether link is still a link that leads to target. On Windows: opened, it
// is found where target is (under wine a POSIX link shows no other sign).
bool leadsTo (const juce::File& link, const juce::File& target)
{
#if JUCE_WINDOWS
    const auto finalPath = [] (const juce::File& f) {
        const auto handle = CreateFileW (f.getFullPathName().toWideCharPointer(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
            return juce::String();
        wchar_t buffer[2048];
        const auto length = GetFinalPathNameByHandleW (handle, buffer, 2048, 0);
        CloseHandle (handle);
        return length > 0 && length < 2048 ? juce::String (buffer, (size_t) length) : juce::String();
    };
    const auto reached = finalPath (link);
    return link != target && reached.isNotEmpty() && reached.equalsIgnoreCase (finalPath (target));
#else
    return link.isSymbolicLink() && link.getLinkedTarget() == target;
#endif
}
} // namespace

// A settings file linked in from a folder of dotfiles stays a link: writes
// go to the file it names. A link to a file that has a second name is left
// as it is, and so is that file; that is said.
TEST_F (SettingsFile, ASettingsFileLinkedInFromElsewhereIsWrittenThrough)
{
    const TempFolder dotfiles;
    const auto target = dotfiles.folder.getChildFile ("settings.json");
    ASSERT_TRUE (target.replaceWithText (R"({"ui": {"scale": 1.5}, "schema": 1})"));
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    if (! makeFileLink (target, file))
        GTEST_SKIP() << "this user may not make symbolic links";

    EXPECT_TRUE (store.setProperty ("ui", "window", 3));
    EXPECT_TRUE (leadsTo (file, target));
    EXPECT_EQ (sectionsText (target), R"({"ui": {"scale": 1.5, "window": 3}, "schema": 1})");
#if ! JUCE_WINDOWS
    struct stat info;
    ASSERT_EQ (::stat (target.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0600u);
#endif

    const auto secondName = dotfiles.folder.getChildFile ("backup.json");
    ASSERT_TRUE (makeSecondName (target, secondName));
    const auto written = fileText (target);
    const auto before = store.getProblemCount();
    EXPECT_FALSE (store.setProperty ("ui", "window", 4));
    EXPECT_TRUE (leadsTo (file, target));
    EXPECT_EQ (fileText (target), written);
    EXPECT_EQ (fileText (secondName), written);
    EXPECT_GT (store.getProblemCount(), before);
    EXPECT_TRUE (store.getProblem().contains (file.getFullPathName() + " is a link to")) << store.getProblem();
}

#if ! JUCE_WINDOWS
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
        LockHoldingProcess other (tulvex::ProcessLock::besides (file));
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

// A kept file that can be read but not removed (here a read-only mount of
// it) is applied once, not again at every look.
TEST_F (SettingsFile, AKeptFileThatCannotBeRemovedIsAppliedOnce)
{
    if (! isRoot ("to mount a file over itself"))
        return;

    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));
    const auto kept = keepChanges (file, R"({"section": "ui", "key": "scale", "value": 2.0, "at": ")" + stampAt (nowMs() + 1) + R"("})");
    ASSERT_EQ (::mount (kept.getFullPathName().toRawUTF8(), kept.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr), 0);
    const struct Unmount
    {
        juce::File f;
        ~Unmount() { ::umount2 (f.getFullPathName().toRawUTF8(), MNT_DETACH); }
    } unmount { kept };

    NameWatch rewrites (file.getParentDirectory(), "settings.json", IN_MOVED_TO);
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
#endif
