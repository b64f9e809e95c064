// SPDX-License-Identifier: GPL-3.0-or-later
// What the pieces of the settings store share. The store's operations
// (SettingsStore.cpp) take the file's lock (SettingsFileLock, which also locks
// the folder: SettingsFolderLock), read the file and settle the changes that
// wait on it (SettingsDocument), and write the result (SettingsCommit).
// Changes that could not be written wait; the store's own thread
// (SettingsStoreShared) writes them and takes up kept files in bounded passes
// (SettingsWaiting). Here: the lock over what the process keeps in memory, how
// long each kind of call waits for the lock and how much one pass takes on,
// and what is said about changes that are not saved. Only the store's own
// sources include these headers; their names are in SettingsStoreParts.
#pragma once

#include "kit/settings/SettingsChanges.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <mutex>

namespace tulvex
{
namespace SettingsStoreParts
{
    using SettingsChanges::Change;
    using SettingsChanges::Changes;
    using SettingsChanges::Stamp;
    namespace Kept = SettingsChanges::Kept;

    // Guards what the process keeps in memory about its settings files (the
    // changes that wait, what is known of the kept ones, the files in use).
    // Held only while those are read or changed: never across a file
    // operation or a wait.
    std::mutex& memoryLock();

    bool onMessageThread();

    // (Not a juce::String: a static store's last write runs while the
    // process's statics go.)
    constexpr const char* notSaved = "Settings are not saved: ";

    // How long an operation waits for the inter-process lock.
    struct LockWait
    {
        int timeoutMs;       // for a lock nobody passes on (a hung process keeps it)
        int whilePassedOnMs; // in all, while other processes keep passing it on
    };

    // The calling thread. A read that misses the lock reads without it, so it
    // waits briefly. A write waits longer: the process that holds the lock
    // may be in the middle of a write that a busy disk holds up for a few
    // hundred milliseconds, and a write given up on comes too late for its
    // caller. While other processes take turns it waits longer still: on a
    // busy disk each of their turns can take most of a second, and a write
    // that waits behind two of them must not give up while it is next.
    // The message thread never waits for another process: a read tries
    // once, and a write hands its change to the store's own thread.
    constexpr LockWait readWait { 200, 1000 };
    constexpr LockWait writeWait { 1000, 4000 };
    constexpr LockWait oneTry { 0, 0 };

    // Once the lock has been out of reach for this long without a break, a
    // process keeps it (or it is no lock at all): callers only try once.
    // Their changes wait with the others; the first attempt that gets the
    // lock ends this.
    constexpr double outOfReachMs = 1000.0;

    // Changes that wait for the lock are tried again by the store's own
    // thread, after pauses that grow from the first to the longest. Each try
    // waits only briefly, so that the last store of the process never waits
    // long for the thread to end.
    constexpr int firstRetryPauseMs = 20;
    constexpr int longestRetryPauseMs = 250;
    constexpr LockWait retryWait { 50, 50 };

    // A write that failed (a full disk) is tried again after pauses that
    // grow to a few seconds; one that can never work (a folder of another
    // user, a file that cannot be read) waits for the next call, or a long
    // while.
    constexpr int longestFailedWritePauseMs = 4000;
    constexpr int stuckPauseMs = 60000;

    // Files of kept changes are looked for by the store's own thread, never
    // by a caller: when the settings are first used in the process, and again
    // when they are used a while later. One pass of that thread lists at
    // most maxListed names, reads at most maxKnown files (and maxKnownBytes),
    // and writes them in one step; the next pass goes on with the rest. A
    // folder full of them
    // costs callers nothing.
    constexpr double listAgainAfterMs = 1000.0;
    constexpr int maxListed = 4096;
    constexpr std::size_t maxKnown = 32;

    // One pass reads kept changes up to about this many bytes (one file at
    // least): what it writes, and what every read of the process applies
    // meanwhile, stays that small whatever the files hold.
    constexpr std::size_t maxKnownBytes = SettingsChanges::Kept::maxKeptBytes;

    // What keeps changes from being saved, said once for as long as it
    // lasts, and what happened to a change that is not saved as it was made
    // (refused, kept aside, left out), said once when it happens.
    struct Problems
    {
        // What ends a problem: the lock had and the file read, or only a
        // write that worked (a full disk lets reads through).
        enum class Until
        {
            usable,
            written
        };

        std::atomic<juce::uint64> count { 0 };
        std::mutex textLock;
        juce::String text;    // textLock: the problem that lasts
        Until until = Until::usable;
        juce::String lastSaid; // textLock: for the owner that shows what was said

        void note (const juce::String& problem, Until endedBy = Until::usable)
        {
            const std::lock_guard<std::mutex> guard (textLock);
            replace (problem, endedBy);
        }

        // The file is no settings document: said unless a write that failed
        // is, which waits for the same file and says why it is not replaced
        // (taking turns with it, each would be said again at every try).
        void noteDefect (const juce::String& problem)
        {
            const std::lock_guard<std::mutex> guard (textLock);

            if (until != Until::written || text.isEmpty())
                replace (problem, Until::usable);
        }

        void say (const juce::String& notice)
        {
            const std::lock_guard<std::mutex> guard (textLock);
            lastSaid = notice;
            count.fetch_add (1);
        }

        // The settings were found usable: the lock was had and the file read.
        void clearAfterRead()
        {
            const std::lock_guard<std::mutex> guard (textLock);

            if (until == Until::usable)
                text.clear();
        }

        // The file was written.
        void clearAfterWrite()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            text.clear();
        }

        juce::String current()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            return text;
        }

        juce::String said()
        {
            const std::lock_guard<std::mutex> guard (textLock);
            return lastSaid;
        }

    private:
        // textLock held.
        void replace (const juce::String& problem, Until endedBy)
        {
            if (text == problem)
                return;

            text = problem;
            until = endedBy;
            lastSaid = problem;
            count.fetch_add (1);
        }
    };
} // namespace SettingsStoreParts
} // namespace tulvex
