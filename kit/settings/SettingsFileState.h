// SPDX-License-Identifier: GPL-3.0-or-later
// What the process knows about one settings file for as long as it runs
// (FileState: its turn at the file, the changes that wait, the kept files it
// has read), the registry of the files the process has used, and the lock
// over what it keeps in memory about them. Only the store's own sources
// include it; their names are in SettingsStoreParts.
#pragma once

#include "kit/settings/FileTurn.h"
#include "kit/settings/SettingsBounds.h"
#include "kit/settings/SettingsChanges.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <set>
#include <vector>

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

    // A change that waits for the lock, numbered in the order kept.
    struct Waiting
    {
        Change change;
        juce::uint64 number = 0;
    };

    // What this process knows of the files of kept changes beside one
    // settings file. memoryLock.
    struct KeptBeside
    {
        juce::Array<juce::File> listed;            // not read yet
        std::vector<Kept::Found> known;            // read: written once the lock is had, shown by reads meanwhile
        std::size_t knownBytes = 0;                // the size of their files
        std::set<juce::String> leftAlone;          // never read again: of a later version (left to it), or not removable
        bool listAgain = true;                     // the store's thread lists at its next pass
        double listedAtMs = -listAgainAfterMs;     // millisecond counter
    };

    // What this process knows about one settings file, for as long as it
    // runs.
    struct FileState
    {
        // The process's turn at the file: held for a whole operation under the
        // lock, and while waiting for it, so that the threads of the process
        // take turns among themselves and only one of them waits for other
        // processes. Re-entrant: a change function may itself read settings.
        FileTurn turn;
        int lockDepth = 0; // the turn's holder: > 0 while it holds the file's lock

        // When the first attempt that missed the lock since one got it began
        // (millisecond counter); 0: the last attempt got it.
        std::atomic<double> outOfReachSince { 0.0 };

        // memoryLock: the changes of this process that wait, and what it
        // knows of the ones kept beside the file.
        std::vector<Waiting> pending;
        juce::uint64 lastNumber = 0;
        KeptBeside kept;

        // memoryLock held. A change replaces the earlier ones it makes
        // pointless (an earlier value of its key, every earlier change of a
        // section it replaces whole).
        void keep (Change change);

        // memoryLock held: what was written, up to the change numbered last,
        // waits no more (changes kept meanwhile still do).
        void forget (juce::uint64 last);

        // memoryLock held.
        bool somethingWaits() const;

        // What a caller waits for the lock now.
        LockWait callerLockWait (LockWait usual) const;
    };

    std::mutex& registryLock();

    // Every settings file the process has used (a few), never removed: what
    // waits for a file outlives the stores that made it.
    std::map<juce::String, FileState>& fileStates();

    FileState& stateOf (const juce::File& file);
} // namespace SettingsStoreParts
} // namespace tulvex
