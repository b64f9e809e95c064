// SPDX-License-Identifier: GPL-3.0-or-later
// What a write leaves on the disk: the permissions of the file it replaced,
// a file the user made read-only, the folder's sync after the rename, and
// the staging files of writers killed in the middle of a write.
#include "kit/files/AtomicFile.h"
#include "kit/files/Leftovers.h"

#include "KitTestSupport.h"
#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#if ! JUCE_WINDOWS
#include "tests/support/ScopedUmask.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tulvex;

int runAtomicWriter (const juce::String& path, int bytes, int count)
{
    const juce::File target (path);
    juce::MemoryBlock text ((size_t) bytes, false);
    text.fillWith ((juce::uint8) 'x');
    int failed = 0;
    juce::String firstReason;

    for (int i = 1; count == 0 || i <= count; ++i)
    {
        const auto number = juce::String (i) + "\n";
        text.copyFrom (number.toRawUTF8(), 0, number.getNumBytesAsUTF8());
        if (const auto written = AtomicFile::write (target, text.getData(), text.getSize());
            written.failed() && failed++ == 0)
            firstReason = written.getErrorMessage();
    }

    std::printf ("failed %d %s\n", failed, firstReason.toRawUTF8());
    return failed == 0 ? 0 : 1;
}

#if ! JUCE_WINDOWS
namespace
{
// While a thread watches, each fsync(2) it makes is told here: whether it
// synced a folder, and which (device and inode).
thread_local std::function<void (bool folder, const struct stat& synced)> fsyncWatcher;
} // namespace

// Every fsync(2) of this program passes here on its way to the C library.
extern "C" int fsync (int fd)
{
    using Fsync = int (*) (int);
    static const auto next = reinterpret_cast<Fsync> (::dlsym (RTLD_NEXT, "fsync"));

    struct stat synced;
    if (fsyncWatcher != nullptr && ::fstat (fd, &synced) == 0)
        fsyncWatcher (S_ISDIR (synced.st_mode), synced);
    return next (fd);
}

namespace
{
struct FileInfo
{
    int mode = -1;
    gid_t group = 0;
};

FileInfo infoOf (const juce::File& f)
{
    struct stat info;
    if (::lstat (f.getFullPathName().toRawUTF8(), &info) != 0)
        return {};
    return { (int) (info.st_mode & 0777), info.st_gid };
}

bool setMode (const juce::File& f, int mode)
{
    return ::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode) == 0;
}

// The number a file of the atomic writer (runAtomicWriter) says it is, 0 for
// none.
int writeNumber (const juce::File& target)
{
    return fileText (target).upToFirstOccurrenceOf ("\n", false, false).getIntValue();
}

int stagingFilesOf (const juce::File& target)
{
    int found = 0;
    for (const auto& file : target.getParentDirectory().findChildFiles (juce::File::findFiles, false))
        if (AtomicFile::isStagingFileNameOf (file.getFileName(), target))
            ++found;
    return found;
}

struct AtomicWriterProcess
{
    juce::ChildProcess process;
    bool started = false;

    AtomicWriterProcess (const juce::File& target, int bytes, int count)
    {
        started = process.start (juce::StringArray { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                                     atomicWriterFlag, target.getFullPathName(), juce::String (bytes),
                                                     juce::String (count) },
                                 juce::ChildProcess::wantStdOut);
    }
};
} // namespace

// A file the user gave other permissions keeps them, and its group, when it
// is replaced; one the user made read-only is not replaced. Before, every
// replaced file got the umask's 0644 (a 0640 project became readable by
// everyone) and a 0444 one was replaced like any other.
TEST (AtomicFile, AReplacedFileKeepsItsPermissionsAndAReadOnlyOneIsRefused)
{
    const TempFolder temp;
    const ScopedUmask plainMask (022);
    const auto target = temp.folder.getChildFile ("Song.json");

    const struct
    {
        int mode;
        bool written;
    } cases[] = { { 0640, true }, { 0600, true }, { 0660, true }, { 0755, true }, { 0200, true },
                  { 0444, false }, { 0400, false }, { 0000, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::formatted ("%o", c.mode).toStdString());
        ASSERT_TRUE (setMode (target, 0644) || ! target.exists());
        ASSERT_TRUE (AtomicFile::writeText (target, "old").wasOk());
        ASSERT_TRUE (setMode (target, c.mode));
        EXPECT_EQ (AtomicFile::isReadOnly (target), ! c.written);

        const auto written = AtomicFile::writeText (target, "new");
        EXPECT_EQ (written.wasOk(), c.written) << written.getErrorMessage();
        EXPECT_EQ (infoOf (target).mode, c.mode);
        ASSERT_TRUE (setMode (target, 0600));
        EXPECT_EQ (fileText (target), c.written ? "new" : "old");
        if (! c.written)
        {
            EXPECT_TRUE (written.getErrorMessage().contains ("read-only")) << written.getErrorMessage();
        }
    }

    // The settings and the bridge's files are the owner's alone, whatever
    // the file they replace allowed.
    ASSERT_TRUE (setMode (target, 0644));
    ASSERT_TRUE (AtomicFile::writeText (target, "own", AtomicFile::Access::ownerOnly).wasOk());
    EXPECT_EQ (infoOf (target).mode, 0600);

    // A file shared with another group keeps that group (only root can give
    // a file a group it is not in).
    if (::geteuid() == 0)
    {
        const auto* other = ::getgrnam ("nogroup");
        ASSERT_NE (other, nullptr);
        ASSERT_EQ (::chown (target.getFullPathName().toRawUTF8(), (uid_t) -1, other->gr_gid), 0);
        ASSERT_TRUE (setMode (target, 0640));
        ASSERT_TRUE (AtomicFile::writeText (target, "shared").wasOk());
        EXPECT_EQ (infoOf (target).group, other->gr_gid);
        EXPECT_EQ (infoOf (target).mode, 0640);
    }

    EXPECT_EQ (stagingFilesOf (target), 0);
}

// A synced write syncs the folder once the new file is in it, so that a
// power cut cannot bring back the old file; a write that need not outlive
// a crash syncs nothing. Before, the folder was never synced.
TEST (AtomicFile, ASyncedWriteSyncsItsFolderAfterTheRename)
{
    const TempFolder temp;
    const auto target = temp.folder.getChildFile ("settings.json");
    ASSERT_TRUE (AtomicFile::writeText (target, "old").wasOk());

    struct stat folder;
    ASSERT_EQ (::stat (temp.folder.getFullPathName().toRawUTF8(), &folder), 0);

    for (const auto durability : { AtomicFile::Durability::synced, AtomicFile::Durability::visibleOnly })
    {
        const auto synced = durability == AtomicFile::Durability::synced;
        SCOPED_TRACE (synced ? "synced" : "visible only");
        const auto text = synced ? juce::String ("synced") : juce::String ("visible");
        int files = 0, folders = 0, foldersAfterTheRename = 0;

        fsyncWatcher = [&] (bool isFolder, const struct stat& info) {
            if (! isFolder)
                ++files;
            else if (info.st_dev == folder.st_dev && info.st_ino == folder.st_ino)
            {
                ++folders;
                if (fileText (target) == text)
                    ++foldersAfterTheRename;
            }
        };
        const auto written = AtomicFile::writeText (target, text, AtomicFile::Access::ownerOnly, durability);
        fsyncWatcher = nullptr;

        ASSERT_TRUE (written.wasOk()) << written.getErrorMessage();
        EXPECT_EQ (files, synced ? 1 : 0);
        EXPECT_EQ (folders, synced ? 1 : 0);
        EXPECT_EQ (foldersAfterTheRename, folders);
    }
}

// A writer killed in the middle of a write leaves its staging file (a full
// copy of what it wrote, the install id among it for the settings). A sweep
// takes those, since nobody holds them any more, but never the staging file
// of a writer that is alive, in whatever process, however old the sweep
// deems it. Before, a sweep went by age alone: told that every file was old
// enough, it took the live writer's staging files and its writes failed.
TEST (Leftovers, KilledWritersStagingFilesGoAndALiveWritersStay)
{
    const TempFolder temp;
    const auto target = temp.folder.getChildFile ("settings.json");
    constexpr int bytes = 64 * 1024;

    // Killed once it has written a file or more, while it stages the next.
    auto random = juce::Random::getSystemRandom();
    for (int kill = 0; kill < 8; ++kill)
    {
        const auto before = stagingFilesOf (target);
        AtomicWriterProcess writer (target, bytes, 0);
        ASSERT_TRUE (writer.started);
        const auto goal = writeNumber (target) + 1 + random.nextInt (3);
        ASSERT_TRUE (pumpMessageLoopUntil (
            [&] { return (writeNumber (target) >= goal && stagingFilesOf (target) > before) || ! writer.process.isRunning(); }, hangGuardMs))
            << "the writer wrote nothing";
        ASSERT_TRUE (writer.process.isRunning()) << writer.process.readAllProcessOutput();
        writer.process.kill();
        writer.process.waitForProcessToFinish (-1);
    }
    const auto left = stagingFilesOf (target);
    ASSERT_GT (left, 0) << "no kill came in the middle of a write";

    // Fresh ones may be a writer's that holds nothing (another program, an
    // older version of the plug-in): they stay a while.
    EXPECT_EQ (Leftovers::removeStaleStagingFiles (temp.folder, juce::Time::getCurrentTime()), 0);
    EXPECT_EQ (stagingFilesOf (target), left);

    // Sweeps that deem every file old, again and again while another
    // process writes: they take what the killed writers left, and none of
    // the live writer's writes fails. (A sweep that finds one of its staging
    // files in the instant between its making and its lock may take it: the
    // writer then stages again.)
    const auto farFuture = juce::Time::getCurrentTime() + juce::RelativeTime::days (30);
    AtomicWriterProcess live (target, bytes, 100);
    ASSERT_TRUE (live.started);
    int removed = 0, sweeps = 0;
    const auto limit = juce::Time::getMillisecondCounter() + (juce::uint32) hangGuardMs;
    while (live.process.isRunning())
    {
        ASSERT_LT (juce::Time::getMillisecondCounter(), limit) << "the writer did not end";
        removed += Leftovers::removeStaleStagingFiles (temp.folder, farFuture);
        ++sweeps;
    }
    const auto output = live.process.readAllProcessOutput();
    EXPECT_EQ (output.trim(), "failed 0") << output;
    EXPECT_EQ (live.process.getExitCode(), 0u);
    EXPECT_GT (sweeps, 1);
    EXPECT_GE (removed, left);
    EXPECT_EQ (stagingFilesOf (target), 0);
    EXPECT_EQ (writeNumber (target), 100);
}

// Only the staging files of the one target go where other programs keep
// their files too (a folder of dotfiles): a file of this user's that nobody
// holds, of that target's staging names, unchanged for a while.
TEST (Leftovers, BesideALinkedFileOnlyItsOwnStagingFilesGo)
{
    const TempFolder temp;
    const auto target = temp.folder.getChildFile ("settings.json");
    const auto ago = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (5);

    const struct
    {
        const char* name;
        bool removed;
    } files[] = {
        { ".settings_temp1f3ac2b9.json", true },
        { ".settings_temp2a_3.json", true },
        { ".settings_temp7.json", false },       // held by its writer
        { ".gitconfig_temp1f3ac2b9", false },    // another file's
        { ".other_temp4d.json", false },         // another program's, of the same form
        { ".settings_temp4d.json.orig", false }, // not a staging name
        { "settings.json", false },
    };
    for (const auto& f : files)
    {
        const auto file = temp.folder.getChildFile (f.name);
        ASSERT_TRUE (file.replaceWithText ("x"));
        ASSERT_TRUE (file.setLastModificationTime (ago));
    }

    const auto held = ::open (temp.folder.getChildFile (".settings_temp7.json").getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE (held, 0);
    ASSERT_EQ (::flock (held, LOCK_EX), 0);

    EXPECT_EQ (Leftovers::removeStaleStagingFilesOf (target, juce::Time::getCurrentTime()), 2);
    for (const auto& f : files)
        EXPECT_EQ (temp.folder.getChildFile (f.name).existsAsFile(), ! f.removed) << f.name;

    // Once its writer is gone, it goes too.
    ::close (held);
    EXPECT_EQ (Leftovers::removeStaleStagingFilesOf (target, juce::Time::getCurrentTime()), 1);
}

// A settings writer killed in the middle of its writes leaves its staging
// file, a whole copy of the settings (the install id among them), beside the
// file it writes: with settings.json linked into a folder of dotfiles (often
// a git repository), there. The next store takes them, there and beside the
// link, once they stood unchanged a while. Before, the store swept nothing,
// and no sweep ever looked into the dotfiles folder.
TEST (Leftovers, WhatKilledSettingsWritersLeftGoesWithTheNextStore)
{
    const ScopedSettingsNamespace scope;
    const auto settings = SettingsStore (scope.name).getSettingsFile();
    ASSERT_TRUE (AtomicFile::createFolder (settings.getParentDirectory(), AtomicFile::Access::ownerOnly).wasOk());
    const TempFolder dotfiles;
    const auto linked = dotfiles.folder.getChildFile ("marovane-settings.json");
    ASSERT_TRUE (linked.replaceWithText ("{}"));
    ASSERT_EQ (::chmod (linked.getFullPathName().toRawUTF8(), 0600), 0);
    ASSERT_TRUE (SettingsTest::makeFileLink (linked, settings));
    const auto otherProgramsFile = dotfiles.folder.getChildFile (".gitconfig_temp1f3ac2b9");
    ASSERT_TRUE (otherProgramsFile.replaceWithText ("theirs"));

    // Killed while it stages a write into the dotfiles folder.
    for (int kill = 0; kill < 6; ++kill)
    {
        const auto before = stagingFilesOf (linked);
        SettingsTest::WriterProcess writer (scope.name, "k" + juce::String (kill) + "_", 1000);
        ASSERT_TRUE (writer.started);
        ASSERT_TRUE (pumpMessageLoopUntil ([&] { return stagingFilesOf (linked) > before || ! writer.process.isRunning(); }, hangGuardMs));
        ASSERT_TRUE (writer.process.isRunning()) << "the writer ended before it was killed";
        writer.process.kill();
        writer.process.waitForProcessToFinish (-1);
    }
    const auto left = stagingFilesOf (linked);
    ASSERT_GT (left, 0);
    EXPECT_TRUE (settings.isSymbolicLink());

    // A minute later, the next store of the settings.
    const auto aWhileAgo = juce::Time::getCurrentTime() - juce::RelativeTime::minutes (2);
    for (const auto& file : dotfiles.folder.findChildFiles (juce::File::findFiles, false))
        ASSERT_TRUE (file.setLastModificationTime (aWhileAgo));
    const SettingsStore next (scope.name);
    next.getSection ("shared");
    EXPECT_TRUE (pumpMessageLoopUntil ([&] { return stagingFilesOf (linked) == 0; }, hangGuardMs))
        << stagingFilesOf (linked) << " of " << left << " staging files left";
    EXPECT_EQ (fileText (otherProgramsFile), "theirs");
    EXPECT_TRUE (settings.isSymbolicLink());
}
#endif
