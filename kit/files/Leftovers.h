// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>

/** Removing what a process that was killed left behind in the folders the
    kit writes: staging files of the atomic writer, and whole folders (an MCP
    instance whose host died).

    Nothing here ever follows a symbolic link: a link is never looked into
    and its target is never touched; a link itself is removed only inside a
    folder that is removed. On POSIX only this user's own files and folders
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

/** Removes the atomic writer's staging files (AtomicFile::isStagingFileName)
    directly inside the folder that are regular files of this user last
    changed before the given time. Returns how many it removed. */
int removeStaleStagingFiles (const juce::File& folder, juce::Time changedBefore, const ShouldStop& shouldStop = {});

/** Removes a real folder of this user with everything in it. Links inside it
    are removed as links; a link given as the folder is left alone. The entry
    named lastEntry, if any, goes after all others: a removal that was stopped
    leaves the file that marked the folder for removal, so the next one
    finds it again. Returns true when the folder is gone. */
bool removeFolder (const juce::File& folder, const ShouldStop& shouldStop = {}, const juce::String& lastEntry = {});
} // namespace tulvex::Leftovers
