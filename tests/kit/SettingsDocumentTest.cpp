// SPDX-License-Identifier: GPL-3.0-or-later
// Reading the settings file: files that are no settings document, files that
// cannot be read, and the bound of what a read takes back.
#include "SettingsTestSupport.h"

#include "kit/files/ProcessLock.h"
#include "tests/support/VarObject.h"

#if ! JUCE_WINDOWS
#include "tests/support/LockHoldingProcess.h"

#include <sys/stat.h>
#endif

using namespace SettingsTest;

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
