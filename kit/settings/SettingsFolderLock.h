// SPDX-License-Identifier: GPL-3.0-or-later
// The settings folder: whether the store may write into it at all (a folder
// of another user gets nothing, not even the lock file), and the lock on the
// folder itself that backs the lock file while it is held. FileLock
// (SettingsFileLock) checks the one and takes the other when an operation
// takes the file's lock.
#pragma once

#include <juce_core/juce_core.h>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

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
        ~FolderLock() { leave(); }

        void leave()
        {
#if ! JUCE_WINDOWS
            if (fd >= 0)
                ::close (fd);
            fd = -1;
#endif
        }

        // False when another process held it for the whole time allowed.
        bool enter (const juce::File& folder, int timeoutMs)
        {
#if JUCE_WINDOWS
            // A named lock cannot be replaced.
            juce::ignoreUnused (folder, timeoutMs);
            return true;
#else
            fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

            if (fd < 0)
                return true;

            const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);

            for (;;)
            {
                if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                    return true;

                const auto error = errno;

                if (error == EINTR)
                    continue;

                const bool busy = error == EWOULDBLOCK;

                if (! busy || juce::Time::getMillisecondCounterHiRes() >= deadline || juce::Thread::currentThreadShouldExit())
                {
                    ::close (fd);
                    fd = -1;
                    return ! busy;
                }

                juce::Thread::sleep (1);
            }
#endif
        }

    private:
#if ! JUCE_WINDOWS
        int fd = -1; // closing it lets go
#endif
    };
} // namespace SettingsStoreParts
} // namespace tulvex
