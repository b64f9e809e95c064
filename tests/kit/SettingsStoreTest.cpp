// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStore.h"

#include "KitTestSupport.h"
#include "kit/files/ProcessLock.h"
#include "tests/support/LockHoldingProcess.h"
#include "tests/support/VarObject.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using tulvex::SettingsStore;

int runSettingsWriter (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count)
{
    const SettingsStore store (settingsNamespace);

    // A write that does not get the lock in time (the others hold it, on a
    // busy disk) keeps its value for the next write of the process: the last
    // one is repeated until it goes through.
    for (int i = 0; i < count - 1; ++i)
        store.setProperty ("shared", keyPrefix + juce::String (i), i);

    for (int attempt = 0; attempt < 400; ++attempt)
    {
        if (store.setProperty ("shared", keyPrefix + juce::String (count - 1), count - 1))
            return 0;
        juce::Thread::sleep (25);
    }

    return 1;
}

namespace
{
struct SettingsFile : ::testing::Test
{
    ScopedSettingsNamespace scope;
    SettingsStore store { scope.name };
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

    // "schema" came after the only section of the first save and keeps that place.
    EXPECT_EQ (fileText (file), juce::String::fromUTF8 (
                                    R"({"ui": {"scale": 2.0, "window": 3000000000}, "schema": 1, "telemetry": {"telemetry_enabled": false}, )"
                                    "\"updates\": {\"latest_version\": \"1.2 \xe2\x9c\x93\"}}"));

    // A "schema" that is there keeps its place.
    ASSERT_TRUE (file.replaceWithText (R"({"schema": 7, "ui": {}})"));
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1));
    EXPECT_EQ (fileText (file), R"({"schema": 1, "ui": {"scale": 1}})");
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
        EXPECT_EQ (fileText (file), R"({"telemetry": {"telemetry_enabled": false}, "schema": 1})") << broken;

        for (const auto& f : legacy)
            EXPECT_FALSE (f.exists()) << f.getFileName();
    }

    // Broken bytes in a string cost that character, not the file.
    const char raw[] = "{\"ui\": {\"name\": \"a\xff\", \"scale\": 2}}";
    ASSERT_TRUE (file.replaceWithData (raw, sizeof (raw) - 1));
    EXPECT_EQ (store.getDouble ("ui", "scale", 0), 2.0);
    EXPECT_EQ (store.getSection ("ui")["name"].toString(), juce::String::fromUTF8 ("a\xef\xbf\xbd"));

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
    EXPECT_EQ (fileText (file), R"({"telemetry": {"install_id": "abc", "last_ping_date": "2026-07-10"}, "schema": 1, "ui": {"scale": 1.5}})");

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
        std::thread a ([&] { runSettingsWriter (scope.name, "a", perWriter); });
        std::thread b ([&] { runSettingsWriter (scope.name, "b", perWriter); });
        a.join();
        b.join();
    }

    // Two more processes beside a thread of this one.
    const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess c, d;
    ASSERT_TRUE (c.start (juce::StringArray { self, settingsWriterFlag, scope.name, "c", juce::String (perWriter) }));
    ASSERT_TRUE (d.start (juce::StringArray { self, settingsWriterFlag, scope.name, "d", juce::String (perWriter) }));
    std::thread e ([&] { runSettingsWriter (scope.name, "e", perWriter); });
    e.join();
    ASSERT_TRUE (c.waitForProcessToFinish (60000));
    ASSERT_TRUE (d.waitForProcessToFinish (60000));
    EXPECT_EQ (c.getExitCode(), 0u);
    EXPECT_EQ (d.getExitCode(), 0u);

    const auto shared = store.getSection ("shared");
    ASSERT_NE (shared.getDynamicObject(), nullptr);
    EXPECT_EQ (shared.getDynamicObject()->getProperties().size(), 5 * perWriter);

    for (const auto* prefix : { "a", "b", "c", "d", "e" })
        for (int i = 0; i < perWriter; ++i)
            EXPECT_EQ ((int) shared[juce::Identifier (prefix + juce::String (i))], i) << prefix << i;
}

TEST_F (SettingsFile, ALockHeldElsewhereCostsOneShortWaitAndLosesNothing)
{
    ASSERT_TRUE (store.setProperty ("ui", "scale", 1.0));
    const auto before = fileText (file);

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
    const auto written = fileText (file);

    // The lock itself lives beside the file, and a process of the user that
    // hangs while holding it delays a write by the lock's time-out, once.
    LockHoldingProcess hung (tulvex::ProcessLock::besides (file));
    ASSERT_TRUE (hung.isHolding());
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_FALSE (store.setProperty ("ui", "scale", 1.5));
    EXPECT_FALSE (store.updateSection ("telemetry", [] (const juce::var&) { return object ({ { "telemetry_enabled", true } }); }));
    EXPECT_FALSE (store.setProperty ("ui", "scale", 1.75));
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0);
    EXPECT_EQ (fileText (file), written);

    // Reads of this process show what waits to be written.
    EXPECT_EQ (store.getDouble ("ui", "scale", 0.0), 1.75);
    EXPECT_EQ (store.getDouble ("ui", "window", 0.0), 3.0);
    EXPECT_TRUE ((bool) store.getSection ("telemetry")["telemetry_enabled"]);

    // The next write after the lock is free writes everything.
    hung.release();
    ASSERT_TRUE (store.setProperty ("updates", "latest_version", "1.2.0"));
    EXPECT_EQ (fileText (file), R"({"ui": {"scale": 1.75, "window": 3}, "schema": 1, "telemetry": {"telemetry_enabled": true}, )"
                                R"("updates": {"latest_version": "1.2.0"}})");
    EXPECT_NE (written, before); // the write beside the stranger's lock went through
}
