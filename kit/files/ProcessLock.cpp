// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/files/ProcessLock.h"

#include <cmath>

#if ! JUCE_WINDOWS
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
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

    // The lock is the file's first byte. Its second byte is the place at the
    // head of the queue: a waiter takes it first, waits for the lock while it
    // holds it, and lets it go once it has the lock. A process that has just
    // left the lock must take that place again before it can come back, so
    // one that writes again and again cannot keep the lock from a waiter (an
    // fcntl lock that is only tried, never waited for, has no queue of its
    // own). Older versions lock the whole file, which covers both bytes: they
    // and these still exclude each other.
    constexpr off_t lockByte = 0;
    constexpr off_t queueByte = 1;

    // Tries once to lock (F_WRLCK) or unlock (F_UNLCK) one byte.
    Attempt lockOnce (int fd, off_t byte, short type = F_WRLCK)
    {
        for (;;)
        {
            struct flock request
            {};
            request.l_type = type;
            request.l_whence = SEEK_SET;
            request.l_start = byte;
            request.l_len = 1;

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

    // Every holder counts its turn in the lock file's first eight bytes
    // (the lock itself is on byte ranges; the bytes are plain data). A waiter
    // that sees the count change knows the lock is being passed on, not kept
    // by a process that hangs.
    std::uint64_t turnsTaken (int fd)
    {
        std::uint64_t turns = 0;
        return ::pread (fd, &turns, sizeof (turns), 0) == (ssize_t) sizeof (turns) ? turns : 0;
    }

    void countTurn (int fd)
    {
        const auto turns = turnsTaken (fd) + 1;
        (void) ! ::pwrite (fd, &turns, sizeof (turns), 0);
    }

    constexpr const char* moreThanOneLink = "more than one hard link";

    // The lock file, opened for locking, or -1 with why it cannot be.
    int openLockFile (const juce::File& file, juce::String& failure)
    {
        // O_NONBLOCK: a FIFO put in its place must not block the open.
        const auto fd = ::open (file.getFullPathName().toRawUTF8(),
                                O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        if (fd < 0)
        {
            const auto error = errno;
            failure = file.getFullPathName() + ": "
                      + (error == ELOOP ? juce::String ("a symbolic link") : juce::String (std::strerror (error)));
            return -1;
        }

        struct stat info;
        if (::fstat (fd, &info) != 0 || ! S_ISREG (info.st_mode))
        {
            ::close (fd);
            failure = file.getFullPathName() + ": not a regular file";
            return -1;
        }

        // The turn counter writes into the file: a lock file that is also
        // another name of some file would have that file's first bytes
        // rewritten.
        if (info.st_nlink > 1)
        {
            ::close (fd);
            failure = file.getFullPathName() + ": " + moreThanOneLink;
            return -1;
        }

        return fd;
    }

    enum class Identity
    {
        same,     // the path names the opened file
        replaced, // the path names another file, or none
        linked,   // the file has gained another name since it was opened
        failed
    };

    // Whether the path still names the file that was opened. A lock on a
    // file that was renamed over or removed guards nothing: whoever opens the
    // path now finds another file, and locks that one.
    Identity pathNames (int fd, const juce::File& file)
    {
        struct stat opened, named;

        if (::fstat (fd, &opened) != 0)
            return Identity::failed;

        if (opened.st_nlink > 1)
            return Identity::linked;

        if (::lstat (file.getFullPathName().toRawUTF8(), &named) != 0)
            return errno == ENOENT ? Identity::replaced : Identity::failed;

        return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino ? Identity::same : Identity::replaced;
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

ProcessLock::Entry ProcessLock::tryEnter (int timeoutMs, int whilePassedOnMs, bool (*stopWaiting)())
{
    failure.clear();

    if (depth > 0)
    {
        ++depth;
        return Entry::held;
    }

#if JUCE_WINDOWS
    // A named mutex queues its waiters itself.
    juce::ignoreUnused (whilePassedOnMs, stopWaiting);
    if (! named.enter (juce::jmax (0, timeoutMs)))
        return Entry::busy;

    depth = 1;
    return Entry::held;
#else
    handle = openLockFile (lockFile, failure);
    if (handle < 0)
        return Entry::failed;

    const auto started = juce::Time::getMillisecondCounterHiRes();
    const auto latest = started + juce::jmax (0, timeoutMs, whilePassedOnMs);
    auto deadline = started + juce::jmax (0, timeoutMs);
    auto turns = turnsTaken (handle);
    int pauseMs = 1;
    auto result = Entry::busy;
    bool atHead = false;
    bool reopenedLast = false;

    for (;;)
    {
        auto attempt = atHead ? Attempt::held : lockOnce (handle, queueByte);

        if (attempt == Attempt::held)
        {
            atHead = true;
            attempt = lockOnce (handle, lockByte);
        }

        if (attempt == Attempt::failed)
        {
            failure = lockFile.getFullPathName() + ": " + juce::String (std::strerror (errno)) + " when locking it";
            result = Entry::failed;
            break;
        }

        // Held or not, a file that the path no longer names is let go of:
        // the lock that counts is on the file there now.
        const auto identity = pathNames (handle, lockFile);
        const auto error = errno;

        if (identity == Identity::failed || identity == Identity::linked)
        {
            failure = lockFile.getFullPathName() + ": "
                      + (identity == Identity::linked ? juce::String (moreThanOneLink)
                                                      : juce::String (std::strerror (error)) + " when checking it");
            result = Entry::failed;
            break;
        }

        if (identity == Identity::replaced)
        {
            ::close (handle);
            atHead = false;
            handle = openLockFile (lockFile, failure);

            if (handle < 0)
                return Entry::failed;

            turns = turnsTaken (handle);

            // The file there now is tried at once, also by a single try; a
            // path replaced again and again is tried at the usual pace.
            if (! reopenedLast)
            {
                reopenedLast = true;
                continue;
            }
        }
        else if (attempt == Attempt::held)
        {
            lockOnce (handle, queueByte, F_UNLCK);
            countTurn (handle);
            depth = 1;
            return Entry::held;
        }

        reopenedLast = identity == Identity::replaced;

        if (stopWaiting != nullptr && stopWaiting())
            break;

        const auto now = juce::Time::getMillisecondCounterHiRes();

        // Passed on since the last look: the time-out starts again, up to the
        // longest wait.
        if (const auto seen = turnsTaken (handle); seen != turns)
        {
            turns = seen;
            deadline = juce::jmin (latest, now + juce::jmax (0, timeoutMs));
        }

        const auto left = deadline - now;

        if (left <= 0.0)
            break;

        juce::Thread::sleep (juce::jmax (1, juce::jmin (pauseMs, (int) std::ceil (left))));
        pauseMs = juce::jmin (pauseMs * 2, 2);
    }

    // Closing the file also leaves the head of the queue.
    ::close (handle);
    handle = -1;
    return result;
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
