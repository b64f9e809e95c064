// SPDX-License-Identifier: GPL-3.0-or-later
// Writing the settings: a disk that refuses the write, a damaged file kept
// aside once, and a settings file linked in from elsewhere.
#include "SettingsTestSupport.h"

#include "tests/support/VarObject.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

#if ! JUCE_WINDOWS
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ScopedTmpfs.h"

#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace SettingsTest;

#if ! JUCE_WINDOWS
// A write that fails after the lock was had (the disk is full) keeps its
// change, says so once, and writes it once there is room, without another
// call.
TEST (SettingsDisk, AChangeAFullDiskRefusesIsKeptAndWrittenOnceThereIsRoom)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system";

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

// A write larger than the process's file-size limit (ulimit -f), which is
// refused before its first byte (the disk would take it only up to the
// limit), leaves the file whole as it was; the change is kept, read back,
// said, and written once the limit is lifted. (A write that a full disk
// really takes only in part: SettingsDisk, above.)
TEST_F (SettingsFile, AChangePastTheFileSizeLimitIsKeptAndWrittenOnceItIsLifted)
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
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system, and a file over itself";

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
namespace
{
constexpr int linkSwitchEveryMs = 20;

// Switches a symbolic link between two files again and again, each time in
// one move (a new link renamed over it), as a tool that keeps dotfiles
// switches between two sets of them.
class LinkSwitcher
{
public:
    LinkSwitcher (const juce::File& link, const juce::File& first, const juce::File& second, int everyMs)
        : thread ([this, link, first, second, everyMs] {
            const auto fresh = link.getSiblingFile ("switching-link");
            for (bool toSecond = true; ! stopped; toSecond = ! toSecond)
            {
                fresh.deleteFile();
                const auto& target = toSecond ? second : first;
                if (::symlink (target.getFullPathName().toRawUTF8(), fresh.getFullPathName().toRawUTF8()) == 0
                    && ::rename (fresh.getFullPathName().toRawUTF8(), link.getFullPathName().toRawUTF8()) == 0)
                    ++switches;
                std::this_thread::sleep_for (std::chrono::milliseconds (everyMs));
            }
        })
    {}

    ~LinkSwitcher() { stop(); }

    void stop()
    {
        stopped = true;
        if (thread.joinable())
            thread.join();
    }

    std::atomic<int> switches { 0 };

private:
    std::atomic<bool> stopped { false };
    std::thread thread;
};
} // namespace

// settings.json linked into a folder of dotfiles, the link switched between
// two files there every 20 ms while another process writes (the second file
// not made yet: the first write through the link makes it there). Each write
// reads and writes one and the same file, so neither file ever gets the
// other's settings, and no key that a call was told is written is lost.
TEST (SettingsProcesses, ALinkSwitchedWhileAProcessWritesNeverMixesTwoFiles)
{
    ScopedSettingsNamespace scope;
    const TempFolder dotfiles;
    const auto file = SettingsStore (scope.name).getSettingsFile();
    ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
    const auto home = dotfiles.folder.getChildFile ("settings-home.json");
    const auto studio = dotfiles.folder.getChildFile ("settings-studio.json");
    ASSERT_TRUE (home.replaceWithText (R"({"telemetry": {"install_id": "home"}, "ui": {"scale": 1.25}, "schema": 1})"));
    ASSERT_TRUE (home.createSymbolicLink (file, true));

    constexpr int rounds = 3, perRound = 200;
    int told = 0;
    {
        LinkSwitcher switcher (file, home, studio, linkSwitchEveryMs);
        for (int round = 0; round < rounds; ++round)
            told += WriterProcess (scope.name, "r" + juce::String (round) + "k", perRound).written();
        switcher.stop();
        std::printf ("%d writes beside %d switches of the link\n", rounds * perRound, switcher.switches.load());
    }
    EXPECT_EQ (told, rounds * perRound);
    EXPECT_TRUE (file.isSymbolicLink());
    EXPECT_TRUE (studio.existsAsFile() && ! studio.isSymbolicLink());

    const auto homeSettings = juce::JSON::parse (fileText (home));
    const auto studioSettings = juce::JSON::parse (fileText (studio));
    EXPECT_EQ (homeSettings["telemetry"]["install_id"], juce::var ("home"));
    EXPECT_EQ (homeSettings["ui"]["scale"], juce::var (1.25));
    EXPECT_FALSE (studioSettings.hasProperty ("telemetry"));
    EXPECT_FALSE (studioSettings.hasProperty ("ui"));

    int lost = 0;
    for (int round = 0; round < rounds; ++round)
        for (int i = 0; i < perRound; ++i)
        {
            const juce::Identifier key ("r" + juce::String (round) + "k" + juce::String (i));
            if (! homeSettings["shared"].hasProperty (key) && ! studioSettings["shared"].hasProperty (key))
                ++lost;
        }
    EXPECT_EQ (lost, 0) << "of " << rounds * perRound << " keys";
}
#endif
