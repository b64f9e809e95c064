// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace tulvex
{
/** A lock between processes of one user, entered with a time limit only.

    On Linux (and other POSIX systems) it is a write lock (fcntl) on a lock
    file that lives beside the file it guards, in a folder of the user's own:
    nobody else can create, replace or lock that file first. JUCE's
    InterProcessLock keeps its files in the world-writable /var/tmp under
    names anyone can compute, so another user could hold them forever, and it
    can be told to wait forever. The lock file is opened without following a
    symbolic link, never inherited by child processes, and must be a regular
    file with no other name (the turn count below writes into it: a hard
    link would have another file's first bytes rewritten). Where the system
    offers them, the lock is owned by the open file (OFD lock), so two
    ProcessLock objects exclude each other even inside one process. The
    folder must exist: entering does not create it.

    A lock file is a lock only while the path names the file that was
    locked. A file opened, waited for or locked that has been renamed over
    (by a tool that syncs or restores dotfiles) or removed meanwhile is let
    go of, and the file the path names then is waited for instead. One
    renamed over while the lock is held lets a second holder in through the
    new file: a user that must exclude that too also locks something a
    rename of a file cannot replace (the settings store locks its folder).

    Waiters are served roughly in turn: a process that takes the lock again
    and again cannot keep it from one that waits. Every holder counts its
    turn in the lock file, so a waiter can tell a lock passed on among
    processes from one a hung process keeps.

    On Windows it is JUCE's named lock with the given name, entered with the
    same time limit.

    Entering is re-entrant per object (every successful enter needs its exit).
*/
class ProcessLock
{
public:
    ProcessLock (juce::File lockFile, juce::String windowsName);
    ~ProcessLock();

    /** How an attempt to enter ended. */
    enum class Entry
    {
        held,  ///< this object holds the lock
        busy,  ///< someone else held it for the whole time allowed
        failed ///< the lock file cannot be a lock (see getFailure); waiting would not help
    };

    /** Tries for at most timeoutMs milliseconds (0 or less: one try). With
        whilePassedOnMs above timeoutMs, a lock that others keep passing on
        among themselves (processes taking turns, none hung) is waited for
        longer: every turn taken by someone else starts the time-out again,
        up to whilePassedOnMs in all. A stopWaiting that returns true ends
        the wait early (busy); it is asked between tries. */
    Entry tryEnter (int timeoutMs, int whilePassedOnMs = 0, bool (*stopWaiting)() = nullptr);

    /** tryEnter, true when the lock is held by this object. */
    bool enter (int timeoutMs) { return tryEnter (timeoutMs) == Entry::held; }

    /** Why the last attempt failed (Entry::failed): the lock file and what is
        wrong with it. Empty after an attempt that did not fail. */
    juce::String getFailure() const { return failure; }

    /** Leaves one enter; the last one releases the lock. */
    void exit();

    bool isHeld() const noexcept { return depth > 0; }

    /** The lock file that guards a file: a hidden sibling, ".<name>.lock". */
    static juce::File besides (const juce::File& guardedFile);

    /** Enters in its constructor with a time limit, leaves in its destructor
        when it entered. */
    class Scoped
    {
    public:
        Scoped (ProcessLock& l, int timeoutMs)
            : lock (l)
            , entered (l.enter (timeoutMs))
        {}
        ~Scoped()
        {
            if (entered)
                lock.exit();
        }

        bool isLocked() const noexcept { return entered; }

    private:
        ProcessLock& lock;
        const bool entered;

        JUCE_DECLARE_NON_COPYABLE (Scoped)
    };

private:
    const juce::File lockFile;
    const juce::String windowsName;
    int depth = 0;
    juce::String failure;

#if JUCE_WINDOWS
    juce::InterProcessLock named;
#else
    int handle = -1;
#endif

    void release();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProcessLock)
};
} // namespace tulvex
