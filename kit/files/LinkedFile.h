// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

/** Files the user may have linked in from elsewhere (settings.json linked
    into a folder of dotfiles, a library project kept in another folder): a
    write goes to the file the link names, and the link stays a link.
    Replacing the name itself would replace the link by a plain file, and the
    file elsewhere would keep the old content.
*/
namespace tulvex::LinkedFile
{
/** Where a write of the file goes: the file itself or, when it is a link,
    the file the link names. That file must be a regular file of this
    user's with no other name, or be missing in a folder that is there (a
    link to a file not made yet is followed into its folder). Empty, with
    why, when it cannot be: a link to a folder, a device, another user's
    file or a file with a second name, a loop, a link that cannot be
    followed. Those are left as they are.

    On Windows a link is a reparse point (a symbolic link), or, under wine,
    a POSIX link that the system follows without saying so: either way the
    file is found elsewhere than where its name is (wine's replace would
    also delete the file the link names). The file's owner is not checked
    there (the folders written this way are the user's own), and a link
    whose file cannot be reached is left alone. */
juce::File writeTarget (const juce::File& file, juce::String& why);

/** Writes the bytes over the file the user pointed at, whole or not at all
    (AtomicFile, Access::usual: permissions kept, a read-only file refused,
    synced), through a link in its place (writeTarget). */
juce::Result write (const juce::File& file, const void* data, std::size_t numBytes);
} // namespace tulvex::LinkedFile
