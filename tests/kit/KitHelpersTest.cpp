// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/IsoTime.h"
#include "kit/common/Platform.h"
#include "kit/common/UuidText.h"
#include "kit/files/AtomicFile.h"
#include "kit/files/BoundedRead.h"
#include "kit/files/Leftovers.h"

#include "KitTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <thread>
#include <vector>

// Windows runs the cases that need no POSIX-only tool: time-zone rules,
// permissions and the umask, FIFOs, symbolic links, the C library's read().
#if ! JUCE_WINDOWS
#include "tests/support/FileSizeLimit.h"
#include "tests/support/PathSwapper.h"
#include "tests/support/ScopedTmpfs.h"
#include "tests/support/ScopedUmask.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

using namespace tulvex;

#if ! JUCE_WINDOWS
namespace
{
// Sets the process's time zone for one test and puts the old one back.
struct ScopedTimeZone
{
    juce::String previous;
    bool hadPrevious;

    explicit ScopedTimeZone (const char* zone)
    {
        const auto* old = std::getenv ("TZ");
        hadPrevious = old != nullptr;
        previous = hadPrevious ? old : "";
        setenv ("TZ", zone, 1);
        tzset();
    }

    ~ScopedTimeZone()
    {
        if (hadPrevious)
            setenv ("TZ", previous.toRawUTF8(), 1);
        else
            unsetenv ("TZ");
        tzset();
    }
};

int permissionsOf (const juce::File& f)
{
    struct stat info;
    return ::stat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
} // namespace

//==============================================================================
TEST (IsoTime, FormatsLocalTimeWithMillisecondsAndTheOffset)
{
    // 2026-07-10 12:03:05.007 UTC
    const juce::Time moment (1783684985007);

    struct Case
    {
        const char* zone;
        const char* text;
    };
    const Case cases[] = {
        { "UTC0", "2026-07-10T12:03:05.007Z" },
        { "CET-1CEST,M3.5.0,M10.5.0/3", "2026-07-10T14:03:05.007+02:00" }, // summer time
        { "EST5EDT,M3.2.0,M11.1.0", "2026-07-10T08:03:05.007-04:00" },
        { "<-0030>0:30", "2026-07-10T11:33:05.007-00:30" }, // the sign JUCE gets wrong
        { "<+0545>-5:45", "2026-07-10T17:48:05.007+05:45" },
        { "<+14>-14", "2026-07-11T02:03:05.007+14:00" }, // the next day there
    };

    for (const auto& c : cases)
    {
        const ScopedTimeZone zone (c.zone);
        EXPECT_EQ (IsoTime::format (moment), c.text) << c.zone;
        EXPECT_EQ (IsoTime::localDate (moment), juce::String (c.text).substring (0, 10)) << c.zone;

        const auto back = IsoTime::parse (c.text);
        ASSERT_TRUE (back.has_value()) << c.text;
        EXPECT_EQ (back->toMilliseconds(), moment.toMilliseconds()) << c.text;
    }

    // Winter in the same zone has another offset.
    const ScopedTimeZone zone ("CET-1CEST,M3.5.0,M10.5.0/3");
    EXPECT_EQ (IsoTime::format (juce::Time (1767225600000)), "2026-01-01T01:00:00.000+01:00");
}
#endif

TEST (IsoTime, ParsesOnlyWholeTimesWithAnOffset)
{
    struct Case
    {
        const char* text;
        juce::int64 millis;
    };
    const Case read[] = {
        { "2026-07-10T12:03:05Z", 1783684985000 },
        { "2026-07-10T12:03:05.5Z", 1783684985500 },
        { "2026-07-10T12:03:05.123456Z", 1783684985123 }, // truncated to the millisecond
        { "2026-07-10T14:03:05.000+02:00", 1783684985000 },
        { " 2026-07-10T07:03:05.000-05:00 ", 1783684985000 },
        { "2024-02-29T00:00:00Z", 1709164800000 }, // a leap day
        { "1970-01-01T00:00:00Z", 0 },
    };

    for (const auto& c : read)
    {
        const auto time = IsoTime::parse (c.text);
        ASSERT_TRUE (time.has_value()) << c.text;
        EXPECT_EQ (time->toMilliseconds(), c.millis) << c.text;
    }

    for (const auto* text : { "", "2026-07-10", "2026-07-10T12:03:05", "2026-07-10T12:03:05.Z", "2026-07-10 12:03:05Z",
                              "2026-13-10T12:03:05Z", "2026-02-29T12:03:05Z", "2026-07-10T24:00:00Z", "2026-07-10T12:60:05Z",
                              "2026-07-10T12:03:05+0200", "2026-07-10T12:03:05+02", "2026-07-10T12:03:05Zjunk",
                              "26-07-10T12:03:05Z", "not a time" })
        EXPECT_FALSE (IsoTime::parse (text).has_value()) << text;
}

//==============================================================================
TEST (UuidText, NewIdsAreRandomVersion4InTheDashedLowerCaseForm)
{
    std::set<juce::String> seen;

    for (int i = 0; i < 2000; ++i)
    {
        const auto id = UuidText::create();
        ASSERT_TRUE (UuidText::isDashedLowerCase (id)) << id;
        EXPECT_EQ (id[14], '4') << id;
        EXPECT_TRUE (juce::String ("89ab").containsChar (id[19])) << id;
        seen.insert (id);
    }

    EXPECT_EQ (seen.size(), 2000u);

    for (const auto* text : { "1B4E28BA-2FA1-4D2E-A3B1-5C0E0F1D2A3B", "1b4e28ba2fa14d2ea3b15c0e0f1d2a3b",
                              "1b4e28ba-2fa1-4d2e-a3b1-5c0e0f1d2a3", "1b4e28ba-2fa1-4d2e-a3b1_5c0e0f1d2a3b",
                              "1b4e28ba-2fa1-4d2e-a3b1-5c0e0f1d2a3g", "" })
        EXPECT_FALSE (UuidText::isDashedLowerCase (text)) << text;

    EXPECT_TRUE (UuidText::isDashedLowerCase ("1b4e28ba-2fa1-4d2e-a3b1-5c0e0f1d2a3b"));
}

//==============================================================================
TEST (Platform, TestsSeeWhatWouldBeReportedAndOpened)
{
#if JUCE_WINDOWS
    EXPECT_EQ (Platform::name(), "windows");
#else
    EXPECT_EQ (Platform::name(), "linux");
#endif
    EXPECT_EQ (Platform::architecture(), "x64");

    const Platform::ScopedOverride outer;
    EXPECT_EQ (Platform::name(), "windows");

    {
        const Platform::ScopedOverride inner ("macos", "arm64");
        EXPECT_EQ (Platform::name(), "macos");
        EXPECT_EQ (Platform::architecture(), "arm64");
        EXPECT_TRUE (Platform::openUrl ("https://tulvex.example/inner"));
        EXPECT_EQ (inner.getOpenedUrls(), juce::StringArray { "https://tulvex.example/inner" });
    }

    EXPECT_EQ (Platform::architecture(), "x64");

    // Only web addresses are opened; a file or a command never is.
    for (const auto* address : { "file:///etc/passwd", "javascript:alert(1)", "tulvex.example/page", "https:/x", "" })
        EXPECT_FALSE (Platform::openUrl (address)) << address;

    EXPECT_TRUE (Platform::openUrl ("HTTPS://tulvex.example/a?b=c"));
    EXPECT_TRUE (Platform::openUrl ("http://127.0.0.1:8080/"));
    EXPECT_EQ (outer.getOpenedUrls(), (juce::StringArray { "HTTPS://tulvex.example/a?b=c", "http://127.0.0.1:8080/" }));

    const TempFolder temp;
    EXPECT_TRUE (Platform::openFolder (temp.folder));
    EXPECT_FALSE (Platform::openFolder (temp.folder.getChildFile ("missing")));
    EXPECT_EQ (outer.getOpenedFolders(), juce::StringArray { temp.folder.getFullPathName() });
}

TEST (Platform, WebAddressesAreWellFormedOfUriCharactersOnly)
{
    const struct
    {
        const char* address;
        bool https, http;
    } cases[] = {
        { "https://tulvex.example/download/marovane-1.2.0.zip", true, true },
        { "HTTPS://tulvex.example", true, true },
        { "https://tulvex.example:8443/a/b?c=d&e=f#g", true, true },
        { "https://[::1]:8443/x", true, true },
        { "https://127.0.0.1/", true, true },
        { "https://tulvex.example/a%20b/%C3%A9", true, true },
        { "https://tulvex.example/$(touch$IFS/tmp/x);a='b'*+,!", true, true }, // harmless without a shell
        { "http://127.0.0.1:8080/", false, true },
        { "https://tulvex.example/a b", false, false },
        { "https://tulvex.example/\nx", false, false },
        { "https://tulvex.example/\"x\"", false, false },
        { "https://tulvex.example/`id`", false, false },
        { "https://tulvex.example/${IFS}", false, false },
        { "https://tulvex.example/a\\b", false, false },
        { "https://tulvex.example/a|b<c>d^e", false, false },
        { "https://tulvex.example/\xc3\xa9", false, false },
        { "https://tulvex.example/%zz", false, false },
        { "https://tulvex.example/%4", false, false },
        { "https://tulvex.example/#a#b", false, false },
        { "https://tulvex.example/[x]", false, false },
        { "https://user@tulvex.example/", false, false },
        { "https://tulvex.example@evil.example/", false, false },
        { "https://tulvex.example:port/", false, false },
        { "https://tulvex.example:123456/", false, false },
        { "https://tulvex.example:65535/", true, true },
        { "https://tulvex.example:0/", true, true },
        { "https://tulvex.example:65536/", false, false },
        { "https://tulvex.example:99999/", false, false },
        { "https://[::1]:70000/", false, false },
        // Beyond ASCII, where the low byte alone is an allowed character:
        // U+0421 (a Cyrillic look-alike of C) ends in "!", U+202E (right-to-left
        // override) in ".", U+0100 in NUL, U+0140 in "@".
        { "https://tulvex.example/\xd0\xa1", false, false },
        { "https://tulvex.ex\xd0\xa1mple/", false, false },
        { "https://tulvex.example/\xe2\x80\xaegpj.exe", false, false },
        { "https://tulvex.example/\xc4\x80", false, false },
        { "https://tulvex.example/\xc5\x80", false, false },
        { "https://[tulvex.example]/", false, false },
        { "https://[::1/", false, false },
        { "https://", false, false },
        { "https:///path", false, false },
        { "https://:443/", false, false },
        { "https:/tulvex.example", false, false },
        { "//tulvex.example/x", false, false },
        { "file:///etc/passwd", false, false },
        { "", false, false },
    };
    for (const auto& c : cases)
    {
        const auto address = juce::String::fromUTF8 (c.address);
        EXPECT_EQ (Platform::isWebAddress (address, false), c.https) << c.address;
        EXPECT_EQ (Platform::isWebAddress (address, true), c.http) << c.address;
    }

    // Up to the length bound, and nothing near the system's limit on one
    // program argument (128 KiB on Linux).
    const juce::String start ("https://tulvex.example/");
    const auto ofLength = [&start] (int length) { return start + juce::String::repeatedString ("a", length - start.length()); };
    EXPECT_TRUE (Platform::isWebAddress (ofLength (Platform::maxWebAddressLength), false));
    EXPECT_FALSE (Platform::isWebAddress (ofLength (Platform::maxWebAddressLength + 1), false));
    EXPECT_FALSE (Platform::isWebAddress (ofLength (200 * 1024), false));
}

#if JUCE_LINUX
TEST (Platform, OpensAddressesAndFoldersWithoutAShell)
{
    // What a shell would run, in an address made only of characters an
    // address may hold, and in a folder name.
    FakeOpener opener;
    const auto marker = opener.folder.getChildFile ("a-shell-ran");
    const auto address = "https://dl.example/$(touch$IFS" + marker.getFullPathName() + ");touch$IFS" + marker.getFullPathName();
    ASSERT_TRUE (Platform::isWebAddress (address, false));

    EXPECT_TRUE (Platform::openUrl (address));
    EXPECT_FALSE (opener.hasEnded()); // started, not waited for
    ASSERT_TRUE (opener.waitForStart());
    EXPECT_EQ (opener.arguments(), juce::StringArray { address });
    opener.letEnd();

    const auto folder = opener.folder.getChildFile ("My \"Songs\" $(id) `id`");
    ASSERT_TRUE (folder.createDirectory());
    EXPECT_TRUE (Platform::openFolder (folder));
    ASSERT_TRUE (opener.waitForStart());
    EXPECT_EQ (opener.arguments(), juce::StringArray { folder.getFullPathName() });
    opener.letEnd();

    // Refused addresses start nothing.
    EXPECT_FALSE (Platform::openUrl ("https://dl.example/\"; touch " + marker.getFullPathName() + "; \""));
    EXPECT_FALSE (opener.wasStarted());
    EXPECT_FALSE (marker.exists());

    // The opener belongs to init once started: nothing is left for this
    // process to reap, no zombie stays behind.
    errno = 0;
    EXPECT_EQ (waitpid (-1, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
}

// An opener that cannot be started is a failure to open, not a success; and
// an address too long to be handed to a program starts nothing.
TEST (Platform, ALaunchThatFailsIsReportedAsFailed)
{
    FakeOpener opener;

    const auto huge = "https://dl.example/" + juce::String::repeatedString ("a", 200 * 1024);
    EXPECT_FALSE (Platform::openUrl (huge));
    EXPECT_FALSE (opener.wasStarted());

    // An executable file that is no program: the system refuses to run it.
    const auto script = opener.folder.getChildFile ("xdg-open");
    ASSERT_TRUE (script.replaceWithText ("this is no program\n"));
    ASSERT_TRUE (script.setExecutePermission (true));

    EXPECT_FALSE (Platform::openUrl ("https://tulvex.example/help"));
    EXPECT_FALSE (Platform::openFolder (opener.folder));

    errno = 0;
    EXPECT_EQ (waitpid (-1, nullptr, WNOHANG), -1);
    EXPECT_EQ (errno, ECHILD);
}
#endif

//==============================================================================
TEST (AtomicFile, ReplacesTheTargetWholeAndLeavesNothingBeside)
{
    const TempFolder temp;
    const auto target = temp.folder.getChildFile ("settings.json");

    ASSERT_TRUE (AtomicFile::writeText (target, "first").wasOk());
    const auto text = juce::String::fromUTF8 ("{\"name\": \"Intro \xf0\x9f\x8e\xb5\"}\r\n");
    ASSERT_TRUE (AtomicFile::writeText (target, text).wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE (target.loadFileAsData (bytes));
    EXPECT_EQ (bytes.toString(), text);
    EXPECT_EQ (bytes.getSize(), text.getNumBytesAsUTF8()); // no byte-order mark, line ends as given

    const auto children = temp.folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false);
    const auto all = temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false);
    EXPECT_EQ (children.size(), 1);
    EXPECT_EQ (all.size(), 1);
}

TEST (AtomicFile, AFailedWriteLeavesTheTargetAsItWas)
{
    const TempFolder temp;

    const auto inMissingFolder = AtomicFile::writeText (temp.folder.getChildFile ("none/settings.json"), "x");
    EXPECT_TRUE (inMissingFolder.getErrorMessage().contains ("its folder does not exist"));

    const auto folderInTheWay = temp.folder.getChildFile ("taken");
    ASSERT_TRUE (folderInTheWay.createDirectory().wasOk());
    EXPECT_TRUE (AtomicFile::writeText (folderInTheWay, "x").failed());
    EXPECT_TRUE (folderInTheWay.isDirectory());

    EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFiles, false).size(), 0);
}

#if ! JUCE_WINDOWS
// A disk that takes only part of the bytes (nearly full, a quota, a size
// limit) fails the write: the target stays whole as it was, nothing is left
// beside it, and the same write works once there is room.
TEST (AtomicFile, AWriteTheDiskTakesOnlyInPartFailsAndReplacesNothing)
{
    const TempFolder temp;
    const auto target = temp.folder.getChildFile ("settings.json");
    const juce::String old ("{\"telemetry\": {\"telemetry_enabled\": false}}");
    const auto text = "{\"notes\": \"" + juce::String::repeatedString ("x", 5000) + "\"}";

    struct Case
    {
        const char* name;
        AtomicFile::Access access;
        AtomicFile::Durability durability;
    };

    for (const auto& c : { Case { "synced", AtomicFile::Access::usual, AtomicFile::Durability::synced },
                           Case { "owner-only", AtomicFile::Access::ownerOnly, AtomicFile::Durability::synced },
                           Case { "visible only", AtomicFile::Access::ownerOnly, AtomicFile::Durability::visibleOnly } })
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (AtomicFile::writeText (target, old).wasOk());

        juce::Result written = juce::Result::ok(), fits = juce::Result::fail ("not tried");
        {
            FileSizeLimit limit (1024);
            ASSERT_TRUE (limit.isActive());
            written = AtomicFile::writeText (target, text, c.access, c.durability);
            fits = AtomicFile::writeText (temp.folder.getChildFile ("fits.json"), juce::String::repeatedString ("y", 1024),
                                          c.access, c.durability);
        }

        EXPECT_TRUE (written.failed());
        EXPECT_TRUE (written.getErrorMessage().contains (target.getFullPathName())) << written.getErrorMessage();
        EXPECT_EQ (fileText (target).substring (0, 100), old) << target.getSize() << " bytes";
        EXPECT_TRUE (fits.wasOk()) << fits.getErrorMessage(); // exactly at the limit
        EXPECT_EQ (temp.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2);

        EXPECT_TRUE (AtomicFile::writeText (target, text, c.access, c.durability).wasOk());
        EXPECT_TRUE (fileText (target) == text) << target.getSize() << " bytes";
    }

    // A file system with one page left (only root can mount one): the disk
    // takes the first page of the bytes, and the next write finds no room.
    // (The limit above refuses a write before its first byte.)
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to mount a small file system, where the disk takes a write only in part";

    const ScopedTmpfs disk (temp.folder.getChildFile ("small"), 64);
    ASSERT_TRUE (disk.mounted);
    const auto onDisk = disk.folder.getChildFile ("settings.json");
    const auto filler = disk.folder.getChildFile ("filler");
    ASSERT_TRUE (AtomicFile::writeText (onDisk, old).wasOk());
    ASSERT_TRUE (disk.fill (filler));
    ASSERT_TRUE (disk.free (filler, 4096));

    for (const auto durability : { AtomicFile::Durability::synced, AtomicFile::Durability::visibleOnly })
    {
        const auto written = AtomicFile::writeText (onDisk, text, AtomicFile::Access::ownerOnly, durability);
        EXPECT_TRUE (written.getErrorMessage().contains (std::strerror (ENOSPC))) << written.getErrorMessage();
        EXPECT_EQ (fileText (onDisk), old);
        EXPECT_EQ (disk.folder.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 2);
    }

    ASSERT_TRUE (filler.deleteFile());
    EXPECT_TRUE (AtomicFile::writeText (onDisk, text).wasOk());
}

TEST (AtomicFile, OwnerOnlyFilesAndFolders)
{
    const TempFolder temp;

    // A host started with umask 000 would give every level 0777: a level
    // that holds the user's data is made 0700 all the same, parents included.
    const ScopedUmask openMask (0);
    const auto folder = temp.folder.getChildFile ("TULVEX/MCP");
    ASSERT_TRUE (AtomicFile::createFolder (folder, AtomicFile::Access::ownerOnly).wasOk());
    for (auto level = folder; level != temp.folder; level = level.getParentDirectory())
        EXPECT_EQ (permissionsOf (level), 0700) << level.getFullPathName();

    // A usual folder follows the umask; made owner-only later, the folder
    // itself is restricted, the levels above it are left as they are.
    const auto usual = temp.folder.getChildFile ("shared/usual");
    ASSERT_TRUE (AtomicFile::createFolder (usual).wasOk());
    EXPECT_EQ (permissionsOf (usual), 0777);
    ASSERT_TRUE (AtomicFile::createFolder (usual, AtomicFile::Access::ownerOnly).wasOk());
    EXPECT_EQ (permissionsOf (usual), 0700);
    EXPECT_EQ (permissionsOf (usual.getParentDirectory()), 0777);

    // A link in the folder's place is not followed: what it points to is
    // not this call's to change.
    const auto link = temp.folder.getChildFile ("link");
    ASSERT_TRUE (usual.getParentDirectory().createSymbolicLink (link, false));
    EXPECT_TRUE (AtomicFile::createFolder (link, AtomicFile::Access::ownerOnly).wasOk());
    EXPECT_EQ (permissionsOf (usual.getParentDirectory()), 0777);

    // Another user's folder is no folder of the user's own data (only root
    // can make one here).
    if (::geteuid() == 0 && ::chown (usual.getFullPathName().toRawUTF8(), 65534, 65534) == 0)
    {
        ASSERT_EQ (::chmod (usual.getFullPathName().toRawUTF8(), 0777), 0);
        EXPECT_TRUE (AtomicFile::createFolder (usual, AtomicFile::Access::ownerOnly).failed());
        EXPECT_EQ (permissionsOf (usual), 0777);
    }

    const auto file = folder.getChildFile ("presence.json");
    ASSERT_TRUE (AtomicFile::writeText (file, "{}", AtomicFile::Access::ownerOnly).wasOk());
    EXPECT_EQ (permissionsOf (file), 0600);

    // A usual write follows the umask, here made plain.
    ::umask (022);
    const auto usualFile = folder.getChildFile ("usual.json");
    ASSERT_TRUE (AtomicFile::writeText (usualFile, "{}").wasOk());
    EXPECT_EQ (permissionsOf (usualFile), 0644);
}
#endif

// Instances in several hosts start at once and make the same folders: each
// must find them made, also the one that checked just before another made
// one (at any level).
TEST (AtomicFile, FoldersMadeAtOnceByManyWritersAreMadeForEach)
{
    const TempFolder temp;
    constexpr int rounds = 50, writers = 6;

    for (int round = 0; round < rounds; ++round)
    {
        const auto folder = temp.folder.getChildFile ("round" + juce::String (round) + "/TULVEX/Marovane");
        const auto access = round % 2 == 0 ? AtomicFile::Access::usual : AtomicFile::Access::ownerOnly;
        std::atomic<int> ready { 0 }, failed { 0 };
        std::vector<std::thread> threads;

        // Each with a File of its own, as each instance has: on Windows JUCE
        // converts a File's path text in place, so two threads may not use
        // one File object at once.
        for (int i = 0; i < writers; ++i)
            threads.emplace_back ([&, own = folder] {
                ++ready;
                while (ready.load() < writers)
                    std::this_thread::yield();
                if (AtomicFile::createFolder (own, access).failed())
                    ++failed;
            });

        for (auto& thread : threads)
            thread.join();

        ASSERT_EQ (failed.load(), 0) << "round " << round;
        ASSERT_TRUE (folder.isDirectory());
    }
}

//==============================================================================
#if ! JUCE_WINDOWS
namespace
{
// While a thread watches, its reads are counted, and those made on a
// descriptor that does not block.
thread_local bool watchingReads = false;
thread_local int watchedReads = 0, nonBlockingReads = 0;
} // namespace

// Every read(2) of this program passes here on its way to the C library.
extern "C" ssize_t read (int fd, void* buffer, size_t size)
{
    using Read = ssize_t (*) (int, void*, size_t);
    static const auto next = reinterpret_cast<Read> (::dlsym (RTLD_NEXT, "read"));

    if (watchingReads)
    {
        ++watchedReads;
        if (const auto flags = ::fcntl (fd, F_GETFL); flags >= 0 && (flags & O_NONBLOCK) != 0)
            ++nonBlockingReads;
    }
    return next (fd, buffer, size);
}
#endif

//==============================================================================
TEST (BoundedRead, FilesAreReadWholeOrNotAtAll)
{
    const TempFolder temp;
    const auto file = temp.folder.getChildFile ("data.json");
    ASSERT_TRUE (file.replaceWithText ("0123456789"));

    juce::MemoryBlock data;
    EXPECT_EQ (BoundedRead::readFile (file, 10, data), BoundedRead::FileRead::ok);
    EXPECT_EQ (data.toString(), "0123456789");
    EXPECT_EQ (BoundedRead::readFile (file, 9, data), BoundedRead::FileRead::tooLarge);
    EXPECT_EQ (BoundedRead::readFile (temp.folder.getChildFile ("none"), 9, data), BoundedRead::FileRead::missing);
    EXPECT_EQ (BoundedRead::readFile (temp.folder, 9, data), BoundedRead::FileRead::missing);

    // Streams are read to one byte over the bound.
    juce::MemoryInputStream stream ("0123456789", 10, false);
    EXPECT_FALSE (BoundedRead::readAtMost (stream, 4, data));
    EXPECT_EQ (data.getSize(), 5u);
}

// Whatever stands in place of the file, the read comes back at once, and it
// reads only a regular file; a link only when links are followed.
TEST (BoundedRead, OnlyRegularFilesAreReadAndNothingElseBlocks)
{
    const TempFolder temp;
    const auto file = temp.folder.getChildFile ("data.json");
    const auto target = temp.folder.getChildFile ("target.json");
    ASSERT_TRUE (target.replaceWithText ("{}"));
#if ! JUCE_WINDOWS
    const auto fifo = temp.folder.getChildFile ("fifo");
    ASSERT_EQ (::mkfifo (fifo.getFullPathName().toRawUTF8(), 0600), 0);

    const auto link = [&] (const juce::String& to) { return ::symlink (to.toRawUTF8(), file.getFullPathName().toRawUTF8()) == 0; };
#endif

    using R = BoundedRead::FileRead;
    const struct
    {
        const char* name;
        std::function<bool()> make;
        R refusingLinks, followingLinks;
    } cases[] = {
        { "a regular file", [&] { return file.replaceWithText ("{}"); }, R::ok, R::ok },
        { "nothing", [] { return true; }, R::missing, R::missing },
        { "a folder", [&] { return file.createDirectory().wasOk(); }, R::missing, R::missing },
#if ! JUCE_WINDOWS
        { "a FIFO without a writer", [&] { return ::mkfifo (file.getFullPathName().toRawUTF8(), 0600) == 0; }, R::unreadable, R::unreadable },
        { "a link to a regular file", [&] { return link (target.getFullPathName()); }, R::unreadable, R::ok },
        { "a link to a FIFO", [&] { return link (fifo.getFullPathName()); }, R::unreadable, R::unreadable },
        { "a link to /dev/zero", [&] { return link ("/dev/zero"); }, R::unreadable, R::unreadable },
        { "a link to a folder", [&] { return link (temp.folder.getFullPathName()); }, R::unreadable, R::missing },
        { "a link to nothing", [&] { return link ("/nonexistent/target.json"); }, R::unreadable, R::missing },
#endif
        { "a path through a file", [&] { return true; }, R::missing, R::missing },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
#if ! JUCE_WINDOWS
        ::unlink (file.getFullPathName().toRawUTF8());
#endif
        file.deleteRecursively();
        ASSERT_TRUE (c.make());

        const auto path = juce::String (c.name) == "a path through a file" ? target.getChildFile ("inner.json") : file;
        for (const auto links : { BoundedRead::Links::refuse, BoundedRead::Links::follow })
        {
            juce::MemoryBlock data { 3, true };
            const auto read = BoundedRead::readFile (path, 100, data, links);
            EXPECT_EQ (read, links == BoundedRead::Links::refuse ? c.refusingLinks : c.followingLinks)
                << (links == BoundedRead::Links::refuse ? "refusing links" : "following links");
            EXPECT_EQ (data.toString(), read == R::ok ? "{}" : "");
        }
    }

#if ! JUCE_WINDOWS
    // A file that cannot be opened (no limit for the super-user).
    if (::geteuid() != 0)
    {
        ASSERT_TRUE (file.replaceWithText ("{}"));
        ASSERT_EQ (::chmod (file.getFullPathName().toRawUTF8(), 0), 0);
        juce::MemoryBlock data;
        EXPECT_EQ (BoundedRead::readFile (file, 100, data), R::unreadable);
    }
#endif
}

#if ! JUCE_WINDOWS
// Opened without blocking, for whatever may stand at the path, the regular
// file found is read blocking, as any file is: a non-blocking read may be
// answered "try again" (by a network or user-space file system), and a file
// that is there taken as unreadable.
TEST (BoundedRead, TheRegularFileFoundIsReadBlocking)
{
    const TempFolder temp;
    const auto file = temp.folder.getChildFile ("data.json");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("0123456789", 3000)));

    for (const auto links : { BoundedRead::Links::refuse, BoundedRead::Links::follow })
    {
        juce::MemoryBlock data;
        watchedReads = nonBlockingReads = 0;
        watchingReads = true;
        const auto read = BoundedRead::readFile (file, 100000, data, links);
        watchingReads = false;

        EXPECT_EQ (read, BoundedRead::FileRead::ok);
        EXPECT_EQ (data.getSize(), 30000u);
        EXPECT_GT (watchedReads, 0);
        EXPECT_EQ (nonBlockingReads, 0) << "of " << watchedReads << " reads";
    }
}

// Another process swaps the file for a FIFO at any moment: a FIFO met
// between a check of the path and its open blocked the read for good.
TEST (BoundedRead, AFifoSwappedInNeverBlocksTheRead)
{
    const TempFolder temp;
    const auto file = temp.folder.getChildFile ("settings.json");
    const juce::MemoryBlock text ("{\"a\":1}", 7);
    int ok = 0, refused = 0;

    PathSwapper swapper (file, text);
    const auto returned = swapper.readsNeverStall ([&] {
        juce::MemoryBlock data;
        const auto read = BoundedRead::readFile (file, 100, data, BoundedRead::Links::follow);
        if (read == BoundedRead::FileRead::ok && data == text)
            ++ok;
        else if (read == BoundedRead::FileRead::unreadable || read == BoundedRead::FileRead::missing)
            ++refused;
    });

    EXPECT_TRUE (returned) << "a read blocked in a FIFO after " << swapper.reads() << " reads, " << swapper.swaps() << " swaps";
    EXPECT_GT (ok, 0);
    EXPECT_GT (refused, 0);
    EXPECT_EQ (ok + refused, swapper.reads()); // nothing else was ever read
}
#endif

//==============================================================================
// What a killed process leaves behind: the sweep must know the writer's
// staging names exactly, and nothing else.
TEST (AtomicFile, StagingNamesAreExactlyThoseTheWriterMakes)
{
    const TempFolder temp;
    for (const auto* target : { "settings.json", "leader-sync.json", "Mix 1.json", "a.b.json", "presence.json", "noextension", ".json" })
    {
        // The writer's own naming, as it stages beside each kind of target.
        const juce::TemporaryFile staging (temp.folder.getChildFile (target), juce::TemporaryFile::useHiddenFile);
        EXPECT_TRUE (AtomicFile::isStagingFileName (staging.getFile().getFileName())) << staging.getFile().getFileName();
    }

    struct Case
    {
        const char* name;
        bool staging;
    };
    const Case cases[] = {
        { ".settings_temp1f3ac2b9.json", true },
        { ".settings_temp0.json", true },
        { ".settings_tempffffffff2.json", true },   // the name was taken: a count after a letter
        { ".settings_temp1234abc1_2.json", true },  // ... and after a digit
        { ".My_temp project_tempa1.json", true },   // "_temp" in the name itself
        { ".noextension_temp9c", true },
        { "settings_temp1f3ac2b9.json", false },    // not hidden
        { ".settings.json", false },
        { ".settings_temp.json", false },           // no number
        { ".settings_tempXYZ.json", false },        // not hexadecimal
        { ".settings_temp1F3AC2B9.json", false },   // upper case
        { ".settings_temp123456789a.json", false }, // too long
        { ".settings_temp1f_x.json", false },
        { ".settings_temp1f.json.old", false },     // more than one extension
        { "..", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (AtomicFile::isStagingFileName (c.name), c.staging) << c.name;
}

namespace
{
void changedAgo (const juce::File& file, juce::RelativeTime age)
{
    ASSERT_TRUE (file.setLastModificationTime (juce::Time::getCurrentTime() - age)) << file.getFullPathName();
}
} // namespace

TEST (Leftovers, OnlyStaleStagingFilesOfThisUserGoAndNoLinkIsFollowed)
{
    const TempFolder temp;
    const auto folder = temp.folder.getChildFile ("Marovane");
    const auto outside = temp.folder.getChildFile ("outside");
    ASSERT_TRUE (folder.createDirectory().wasOk() && outside.createDirectory().wasOk());
    const auto outsideFile = outside.getChildFile ("keep.json");
    ASSERT_TRUE (outsideFile.replaceWithText ("kept"));
    changedAgo (outsideFile, juce::RelativeTime::days (3));

    struct Case
    {
        const char* name;
        double ageHours;
        bool removed;
    };
    const Case files[] = {
        { ".settings_temp1f3ac2b9.json", 0, false },        // a write going on now
        { ".settings_temp2a.json", 23, false },             // not a day old yet
        { ".settings_temp3b.json", 25, true },
        { ".leader-sync_temp7c0ffee1.json", 24 * 30, true },
        { "settings.json", 24 * 30, false },                // the files themselves
        { ".settings.json", 24 * 30, false },               // other hidden files
        { "notes_temp12.json", 24 * 30, false },            // not the writer's name
    };
    for (const auto& f : files)
    {
        const auto file = folder.getChildFile (f.name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        changedAgo (file, juce::RelativeTime::hours (f.ageHours));
    }
#if ! JUCE_WINDOWS
    // A link named like a staging file, to a file and to a folder outside,
    // and a folder of that name: none is a staging file. (JUCE makes no
    // links on Windows, and cannot set a folder's time there.)
    const auto fileLink = folder.getChildFile (".settings_temp4d.json");
    const auto folderLink = folder.getChildFile (".settings_temp5e.json");
    ASSERT_TRUE (outsideFile.createSymbolicLink (fileLink, false));
    ASSERT_TRUE (outside.createSymbolicLink (folderLink, false));
    const auto stagingFolder = folder.getChildFile (".settings_temp6f.json");
    ASSERT_TRUE (stagingFolder.createDirectory().wasOk());
    changedAgo (stagingFolder, juce::RelativeTime::days (3));
#endif

    // Told to stop at once, it removes nothing.
    EXPECT_EQ (Leftovers::removeStaleStagingFiles (folder, juce::Time::getCurrentTime() - juce::RelativeTime::days (1), [] { return true; }), 0);
    EXPECT_TRUE (folder.getChildFile (".settings_temp3b.json").existsAsFile());

    EXPECT_EQ (Leftovers::removeStaleStagingFiles (folder, juce::Time::getCurrentTime() - juce::RelativeTime::days (1)), 2);
    for (const auto& f : files)
        EXPECT_EQ (folder.getChildFile (f.name).existsAsFile(), ! f.removed) << f.name;
#if ! JUCE_WINDOWS
    EXPECT_TRUE (fileLink.isSymbolicLink() && folderLink.isSymbolicLink() && stagingFolder.isDirectory());
    EXPECT_EQ (outsideFile.loadFileAsString(), "kept");

    // A link given as the folder is not looked into.
    const auto linkedFolder = temp.folder.getChildFile ("linked");
    ASSERT_TRUE (outside.createSymbolicLink (linkedFolder, false));
    const auto outsideStaging = outside.getChildFile (".keep_temp9.json");
    ASSERT_TRUE (outsideStaging.replaceWithText ("x"));
    changedAgo (outsideStaging, juce::RelativeTime::days (3));
    EXPECT_EQ (Leftovers::removeStaleStagingFiles (linkedFolder, juce::Time::getCurrentTime()), 0);
    EXPECT_TRUE (outsideStaging.existsAsFile());
#endif
    EXPECT_EQ (Leftovers::removeStaleStagingFiles (temp.folder.getChildFile ("missing"), juce::Time::getCurrentTime()), 0);
}
