// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Writing files that other processes read while the plug-in runs (settings,
    MCP responses and presence, the leader-sync file): never half-written,
    never briefly missing.

    The bytes go into a hidden temporary file beside the target, are flushed
    to the disk, and the temporary file is then renamed over the target in one
    step (rename() on POSIX, MoveFileEx on Windows). A reader sees either the
    old file or the new one. (Windows refuses that rename while a reader holds
    the target open: it is tried again for up to 100 ms, then ReplaceFile
    replaces the target, which a reader opening it in that moment may find
    missing.) A write is whole or it fails: the rename happens only when
    every byte reached the temporary file and its flush and close succeeded,
    so a disk that takes only part of the bytes (nearly full, a quota, a
    file-size limit) fails the write. When anything fails the temporary file
    is removed, the target is left as it was, and the caller, told so, still
    holds what it wanted written.

    With Access::usual, a file it replaces keeps its permissions and its
    group (a project the user shares with a group, 0640, stays so), and one
    the user made read-only (no write permission, or the read-only attribute
    on Windows) is not replaced: the write fails and says so. On POSIX the writer holds its
    staging file locked (flock) from its making until the rename, so that a
    sweep of what killed writers left (tulvex::Leftovers) never takes the
    staging file of a live writer; and a synced write syncs the folder too
    after the rename, so that after a power cut the rename is not undone.
*/
namespace tulvex::AtomicFile
{
enum class Access
{
    usual,    ///< the permissions the process's umask gives a new file; a replaced file keeps its own, and a read-only one is refused
    ownerOnly ///< on POSIX, files 0600 and folders 0700, whatever the replaced file had; no change on Windows
};

/** Whether the bytes reach the disk before the rename. Either way a reader
    sees the old file or the whole new one; only a power cut tells them apart. */
enum class Durability
{
    synced,     ///< flushed to the disk first (settings, projects: files that must outlive a crash)
    visibleOnly ///< no flush to the disk (short-lived exchange files such as MCP responses, written many times a second)
};

/** Writes the bytes beside the target, then moves them over it. The target's
    folder must exist. With Access::ownerOnly the temporary file is restricted
    before the first byte is written, so the content is never readable by
    others, not even for a moment. */
juce::Result write (const juce::File& target, const void* data, std::size_t numBytes, Access access = Access::usual,
                    Durability durability = Durability::synced);

/** The same for text, stored as UTF-8 without a byte-order mark and without
    any change to its line ends. */
juce::Result writeText (const juce::File& target, const juce::String& text, Access access = Access::usual,
                        Durability durability = Durability::synced);

/** Whether a file name is one of the staging files that write() (and
    everything else that stages with juce::TemporaryFile's hidden-file option)
    puts beside its target: "." + the target's name without its extension +
    "_temp" + up to eight lower-case hexadecimal digits (+ a number when that
    name was taken) + the target's extension, e.g. ".settings_temp1f3ac2b9.json".
    Such a file outlives its write only when the process was killed during it. */
bool isStagingFileName (const juce::String& fileName);

/** Whether a file name is one of the staging files that a write of this
    target puts beside it (".settings_temp1f3ac2b9.json" for
    "settings.json"), and of no other target. */
bool isStagingFileNameOf (const juce::String& fileName, const juce::File& target);

/** Whether the user made the file read-only: a regular file (not a link)
    that has no write permission left, or that this process may not write;
    on Windows, one with the read-only attribute. A write with
    Access::usual refuses such a file. */
bool isReadOnly (const juce::File& file);

/** Makes a folder and every missing parent: the one way the kit and the
    plug-in make folders.

    Each missing level is made by one mkdir of its own, and a level that
    another process (an instance in another host starting at the same moment)
    makes in between counts as made: JUCE's createDirectory checks and then
    makes, and fails when it loses that race.

    With Access::ownerOnly (folders that hold the user's data) every level
    made here is made 0700 on POSIX, whatever the umask, and the folder itself
    is restricted to 0700 when it existed already, as long as it is a real
    folder of this user: a symbolic link in its place is left as it is (what
    it points to is not this call's to change), and a folder of another user
    is a failure. Levels that existed above it are left as they are.

    On failure the message names the level that could not be made and why. */
juce::Result createFolder (const juce::File& folder, Access access = Access::usual);

/** Restricts a file (0600) or a folder (0700) to its owner on POSIX; returns
    false when that fails. Does nothing and returns true on Windows, where the
    user's application-data folder is private already. */
bool makeOwnerOnly (const juce::File& fileOrFolder);
} // namespace tulvex::AtomicFile
