// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsFolder.h"

#include "kit/files/AtomicFile.h"
#include "kit/settings/SettingsProblems.h"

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
    juce::String folderProblem (const juce::File& file)
    {
        // The folder is made with owner-only access; any failure becomes the problem text,
        // prefixed with notSaved.
        const auto made = AtomicFile::createFolder (file.getParentDirectory(), AtomicFile::Access::ownerOnly);
        return made.failed() ? notSaved + made.getErrorMessage() : juce::String();
    }

    FolderLock::~FolderLock()
    {
        leave();
    }

    void FolderLock::leave()
    {
#if ! JUCE_WINDOWS
        if (fd >= 0)
            ::close (fd);
        // Reset so that a second leave, such as the destructor's after an explicit one, closes
        // nothing.
        fd = -1;
#endif
    }

    bool FolderLock::enter (const juce::File& folder, int timeoutMs)
    {
#if JUCE_WINDOWS
        // A named lock cannot be replaced.
        juce::ignoreUnused (folder, timeoutMs);
        return true;
#else
        fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        // A folder that cannot be opened is not locked: true, and the lock file guards alone.
        if (fd < 0)
            return true;

        const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);

        for (;;)
        {
            // A non-blocking try is polled so that the deadline and an exit request are checked
            // between tries.
            if (::flock (fd, LOCK_EX | LOCK_NB) == 0)
                return true;

            const auto error = errno;

            // An interrupted call is tried again at once.
            if (error == EINTR)
                continue;

            const bool busy = error == EWOULDBLOCK;

            if (! busy || juce::Time::getMillisecondCounterHiRes() >= deadline || juce::Thread::currentThreadShouldExit())
            {
                ::close (fd);
                fd = -1;
                // False only when busy until the deadline or the thread was told to exit; any
                // other error means folders cannot be locked here, so true. With timeoutMs 0 there
                // is one try.
                return ! busy;
            }

            juce::Thread::sleep (1);
        }
#endif
    }
} // namespace SettingsStoreParts
} // namespace tulvex
