// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Removing what a process that was killed left behind in the folders the
    kit writes: staging files of the atomic writer, and whole folders (an MCP
    instance whose host died).

    Nothing here ever follows a symbolic link (but removeStaleStagingFilesOf,
    which looks for one file's staging files beside the file a link in its
    place leads to): a link is never looked into and its target is never
    touched; a link itself is removed only inside a folder that is removed. On POSIX only this user's own files and folders
    count. Each call can be told to stop between two entries, so that a folder
    of a hundred thousand entries never holds up whoever waits for it.
*/
namespace tulvex::Leftovers
{
/** Asked between two entries; true ends the work early. */
using ShouldStop = std::function<bool()>;

/** What a path names itself, without following a link. */
struct Entry
{
    enum class Kind
    {
        missing,
        file,   ///< a regular file
        folder, ///< a real folder
        link,   ///< a symbolic link (or, on Windows, any reparse point)
        other   ///< a FIFO, a device, a socket
    };

    Kind kind = Kind::missing;
    bool ownedByUser = false; ///< on POSIX: owned by this process's user; always true on Windows
    juce::Time modified;
};

Entry inspect (const juce::File& path);

/** Calls back with the name of every entry directly inside the folder, in no
    particular order (not "." and ".."); nothing when the folder is a link or
    no folder. Returns false when it stopped early. */
bool forEachName (const juce::File& folder, const std::function<void (const juce::String&)>& visit,
                  const ShouldStop& shouldStop = {});

/** How long a staging file that no writer holds has stood unchanged before
    a sweep takes it: a write takes milliseconds, and a writer that holds
    nothing (another program staging in the same way, an older version of
    the plug-in) is never caught in the middle of one. */
constexpr juce::int64 unheldStagingAgeMs = 60 * 1000;

/** The same where it cannot be told whether a writer holds the file (a file
    system without locks, a file this user cannot open). */
constexpr juce::int64 untoldStagingAgeMs = 24 * 60 * 60 * 1000;

/** Removes the atomic writer's staging files (AtomicFile::isStagingFileName)
    directly inside the folder that were left behind: regular files of this
    user that no writer holds (see AtomicFile: a live writer, in any process,
    holds its staging file locked on POSIX; on Windows it holds it open, and
    an open file cannot be removed), unchanged for unheldStagingAgeMs before
    now (untoldStagingAgeMs where a hold cannot be told). Returns how many it
    removed. */
int removeStaleStagingFiles (const juce::File& folder, juce::Time now, const ShouldStop& shouldStop = {});

/** The same for the staging files of one file only
    (AtomicFile::isStagingFileNameOf): beside it and, when it is a link to a
    file kept elsewhere (the settings file linked into a folder of dotfiles,
    a library project), beside the file the link leads to, where its writes
    stage (see LinkedFile). Other programs' files there are never looked at
    twice. */
int removeStaleStagingFilesOf (const juce::File& file, juce::Time now, const ShouldStop& shouldStop = {});

/** Removes a real folder of this user with everything in it. Links inside it
    are removed as links; a link given as the folder is left alone. The entry
    named lastEntry, if any, goes after all others: a removal that was stopped
    leaves the file that marked the folder for removal, so the next one
    finds it again. Returns true when the folder is gone. */
bool removeFolder (const juce::File& folder, const ShouldStop& shouldStop = {}, const juce::String& lastEntry = {});
} // namespace tulvex::Leftovers
