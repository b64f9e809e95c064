// SPDX-License-Identifier: GPL-3.0-or-later
// What the process knows about one settings file for as long as it runs
// (FileState: its turn at the file, the changes that wait, the kept files it
// has read), and the hold one operation takes on the file (FileLock): the
// process's turn first, so that only one thread waits for other processes,
// then the lock file and the folder's lock (SettingsFolderLock). Every
// operation of the store and every pass of its thread goes through FileLock.
#pragma once

#include "kit/files/ProcessLock.h"
#include "kit/settings/FileTurn.h"
#include "kit/settings/SettingsChanges.h"
#include "kit/settings/SettingsFolderLock.h"
#include "kit/settings/SettingsStore.h"
#include "kit/settings/SettingsStoreParts.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

namespace tulvex
{
namespace SettingsStoreParts
{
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
        void keep (Change change)
        {
            pending.erase (std::remove_if (pending.begin(), pending.end(),
                                           [&] (const Waiting& p) {
                                               return SettingsChanges::supersedes (change, p.change) && p.change.stamp <= change.stamp;
                                           }),
                           pending.end());
            change.value = change.value.clone();
            pending.push_back ({ std::move (change), ++lastNumber });
        }

        // memoryLock held: what was written, up to the change numbered last,
        // waits no more (changes kept meanwhile still do).
        void forget (juce::uint64 last)
        {
            pending.erase (std::remove_if (pending.begin(), pending.end(), [last] (const Waiting& p) { return p.number <= last; }),
                           pending.end());
        }

        // memoryLock held.
        bool somethingWaits() const { return ! pending.empty() || ! kept.known.empty(); }

        // What a caller waits for the lock now.
        LockWait callerLockWait (LockWait usual) const
        {
            if (onMessageThread())
                return oneTry;

            const auto since = outOfReachSince.load();
            return since > 0.0 && juce::Time::getMillisecondCounterHiRes() - since >= outOfReachMs ? oneTry : usual;
        }
    };

    std::mutex& registryLock();

    // Every settings file the process has used (a few), never removed: what
    // waits for a file outlives the stores that made it.
    std::map<juce::String, FileState>& fileStates();

    FileState& stateOf (const juce::File& file);

    // The file for one operation: the process's turn at it and the
    // inter-process lock. A nested operation of the same thread (a change
    // function that reads settings) finds both held already.
    class FileLock
    {
    public:
        // A write makes the folder; a read only locks a folder that is there.
        enum class Folder
        {
            make,
            whenThere
        };

        FileLock (const juce::File& file, FileState& s, LockWait wait, Folder folder)
            : state (s)
        {
            const auto started = juce::Time::getMillisecondCounterHiRes();
            const auto longest = juce::jmax (0, wait.timeoutMs, wait.whilePassedOnMs);

            // Another thread of the process may be waiting for the lock: a
            // thread that must not wait does not wait for it either, and one
            // told to exit stops waiting.
            turnHeld = state.turn.take (longest);

            if (! turnHeld)
                return;

            if (state.lockDepth > 0)
            {
                ++state.lockDepth;
                counted = true;
                return;
            }

            // No folder, no file: there is nothing to guard.
            if (folder == Folder::whenThere && ! file.getParentDirectory().isDirectory())
                return;

            // The lock file lives in the folder: a folder this user does not
            // control gets none.
            problemText = folderProblem (file);

            if (problemText.isNotEmpty())
                return;

            // What is left of the wait after the turn; the process's own
            // attempt may have found the lock out of reach meanwhile.
            const auto turnTaken = juce::Time::getMillisecondCounterHiRes();
            const auto usual = state.callerLockWait (wait);
            const auto left = juce::jmax (0, juce::jmax (usual.timeoutMs, usual.whilePassedOnMs) - (int) (turnTaken - started));

            lock = std::make_unique<ProcessLock> (ProcessLock::besides (file),
                                                  SettingsStore::lockNameForPath (file.getFullPathName()));

            // A thread told to stop (a client's worker while the plug-in is
            // unloaded) does not wait for another process: its change is kept.
            const auto entry = lock->tryEnter (juce::jmin (usual.timeoutMs, left), left, &juce::Thread::currentThreadShouldExit);

            if (entry == ProcessLock::Entry::held
                && ! folderLock.enter (file.getParentDirectory(),
                                       (int) (turnTaken + left - juce::Time::getMillisecondCounterHiRes())))
            {
                // Someone else is in through a lock file renamed over: as if
                // the lock were busy.
                lock->exit();
                return;
            }

            if (entry == ProcessLock::Entry::held)
            {
                state.lockDepth = 1;
                state.outOfReachSince = 0.0;
                counted = true;
                return;
            }

            if (state.outOfReachSince.load() <= 0.0)
                state.outOfReachSince = juce::jmax (1.0, started);

            if (entry == ProcessLock::Entry::failed)
            {
                problemText = juce::String (notSaved) + "their lock file cannot be used (" + lock->getFailure()
                              + "). Remove it, and they are saved again.";
                lockFileRefused = true;
            }
        }

        ~FileLock()
        {
            if (counted)
                --state.lockDepth;

            folderLock.leave();

            if (lock != nullptr && lock->isHeld())
                lock->exit();

            if (turnHeld)
                state.turn.give();
        }

        bool isLocked() const { return counted; }

        // Why the lock cannot be had at all (the folder or the lock file
        // cannot be used); empty when it is only busy, or was had.
        juce::String problem() const { return problemText; }

        // The problem is the lock file's (someone may remove it), not the
        // folder's.
        bool isLockFileProblem() const { return lockFileRefused; }

    private:
        FileState& state;
        bool turnHeld = false;
        bool counted = false;
        bool lockFileRefused = false;
        juce::String problemText;
        std::unique_ptr<ProcessLock> lock; // only the outermost operation of the thread enters it
        FolderLock folderLock;             // with it

        JUCE_DECLARE_NON_COPYABLE (FileLock)
    };
} // namespace SettingsStoreParts
} // namespace tulvex
