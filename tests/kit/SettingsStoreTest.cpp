// SPDX-License-Identifier: GPL-3.0-or-later
// The settings store's operations: the file they write, reads, namespaces and
// the lock's name, writers in threads and processes, and calls on the
// message thread, which hand their changes to the store's own thread.
#include "SettingsTestSupport.h"

#include "tests/support/VarObject.h"

#include <cstdio>
#include <thread>

#if ! JUCE_WINDOWS
#include <sys/stat.h>
#endif

using namespace SettingsTest;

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
