// SPDX-License-Identifier: GPL-3.0-or-later
// How long each kind of call of the settings store waits for the
// inter-process lock, how its own thread paces its retries, and how much one
// pass of that thread takes on. Only the store's own sources include it.
#pragma once

#include "kit/settings/SettingsChanges.h"

#include <cstddef>

namespace tulvex
{
namespace SettingsStoreParts
{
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

    // The last store of the process goes (the plug-in is unloaded): what
    // waits gets one more try, and what that does not write is kept in files
    // of its own. When the disk refuses both (full, an I/O error, a refused
    // rename), they are tried again after pauses that grow from the first,
    // for at most unloadRetryMs in all. The unload never waits for another
    // process.
    constexpr int firstUnloadRetryPauseMs = 10;
    constexpr int unloadRetryMs = 500;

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
} // namespace SettingsStoreParts
} // namespace tulvex
