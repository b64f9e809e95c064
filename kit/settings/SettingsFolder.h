// SPDX-License-Identifier: GPL-3.0-or-later
// The settings folder: whether the store may write into it at all (a folder
// of another user gets nothing, not even the lock file), and the lock on the
// folder itself that backs the lock file while it is held. FileLock
// (SettingsFileLock) checks the one and takes the other when an operation
// takes the file's lock.
#pragma once

#include <juce_core/juce_core.h>

namespace tulvex
{
namespace SettingsStoreParts
{
    // Why the settings' folder cannot take them: it cannot be made, or it is
    // another user's (a host once run with sudo, a shared folder) or cannot
    // be made the owner's alone. Nothing is written into such a folder, not
    // even the lock file. Empty when it is fine.
    juce::String folderProblem (const juce::File& file);

    // A lock on the settings folder itself, taken once the lock file is held.
    // The lock file can be renamed over while it is held (a tool that syncs
    // or restores dotfiles), and whoever opens it then locks the new file;
    // a folder cannot be replaced by renaming a file, so between processes of
    // this version it keeps the second one out until the first is done.
    // Older versions know only the lock file. Where folders cannot be locked
    // (some network file systems) the lock file alone guards, as before.
    class FolderLock
    {
    public:
        FolderLock() = default;
        ~FolderLock();

        void leave();

        // False when another process held it for the whole time allowed.
        bool enter (const juce::File& folder, int timeoutMs);

    private:
#if ! JUCE_WINDOWS
        int fd = -1; // closing it lets go
#endif

        JUCE_DECLARE_NON_COPYABLE (FolderLock)
    };
} // namespace SettingsStoreParts
} // namespace tulvex
