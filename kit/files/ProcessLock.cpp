// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/ProcessLock.h"

#include <cmath>

#if ! JUCE_WINDOWS
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tulvex
{
#if ! JUCE_WINDOWS
namespace
{
    enum class Attempt
    {
        held,
        busy,
        failed
    };

    // Kernels before 3.15 refuse OFD locks with EINVAL; then the classic
    // process-owned lock serves (between processes it excludes the same).
    std::atomic<bool> openFileLocksWork { true };

    Attempt lockOnce (int fd)
    {
        for (;;)
        {
            struct flock request
            {};
            request.l_type = F_WRLCK;
            request.l_whence = SEEK_SET; // start 0, length 0: the whole file

#ifdef F_OFD_SETLK
            const bool ownedByFile = openFileLocksWork.load();
            const auto result = ::fcntl (fd, ownedByFile ? F_OFD_SETLK : F_SETLK, &request);
#else
            const bool ownedByFile = false;
            const auto result = ::fcntl (fd, F_SETLK, &request);
#endif
            if (result == 0)
                return Attempt::held;

            const auto error = errno;

            if (error == EINTR)
                continue;

            if (error == EINVAL && ownedByFile)
            {
                openFileLocksWork = false;
                continue;
            }

            if (error == EAGAIN || error == EACCES)
                return Attempt::busy;

            // A file system that cannot lock at all (a network home without
            // a lock service): writers still replace whole files in one
            // move, and settings that could never be saved would be worse
            // than two processes racing now and then.
            if (error == ENOLCK || error == EOPNOTSUPP)
                return Attempt::held;

            return Attempt::failed;
        }
    }

    int openLockFile (const juce::File& file)
    {
        // O_NONBLOCK: a FIFO put in its place must not block the open.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0)
            return -1;

        struct stat info;
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            return -1;
        }

        return fd;
    }
} // namespace
#endif

ProcessLock::ProcessLock (juce::File file, juce::String name)
    : lockFile (std::move (file))
    , windowsName (std::move (name))
#if JUCE_WINDOWS
    , named (windowsName)
#endif
{
}

ProcessLock::~ProcessLock()
{
    if (depth > 0)
        release();
}

juce::File ProcessLock::besides (const juce::File& guardedFile)
{
    return guardedFile.getSiblingFile ("." + guardedFile.getFileName() + ".lock");
}

bool ProcessLock::enter (int timeoutMs)
{
    if (depth > 0)
    {
        ++depth;
        return true;
    }

#if JUCE_WINDOWS
    if (! named.enter (juce::jmax (0, timeoutMs)))
        return false;

    depth = 1;
    return true;
#else
    handle = openLockFile (lockFile);
    if (handle < 0)
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + juce::jmax (0, timeoutMs);
    int pauseMs = 1;

    for (;;)
    {
        const auto attempt = lockOnce (handle);

        if (attempt == Attempt::held)
        {
            depth = 1;
            return true;
        }

        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();

        if (attempt == Attempt::failed || left <= 0.0)
            break;

        juce::Thread::sleep (juce::jmax (1, juce::jmin (pauseMs, (int) std::ceil (left))));
        pauseMs = juce::jmin (pauseMs * 2, 2);
    }

    ::close (handle);
    handle = -1;
    return false;
#endif
}

void ProcessLock::exit()
{
    jassert (depth > 0);

    if (depth > 0 && --depth == 0)
        release();
}

void ProcessLock::release()
{
    depth = 0;

#if JUCE_WINDOWS
    named.exit();
#else
    // Closing the file releases its lock.
    if (handle >= 0)
        ::close (handle);
    handle = -1;
#endif
}
} // namespace tulvex
