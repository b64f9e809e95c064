// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsFileLock.h"

#include "kit/settings/SettingsProblems.h"
#include "kit/settings/SettingsStore.h"

namespace tulvex
{
namespace SettingsStoreParts
{
    FileLock::FileLock (const juce::File& file, FileState& s, LockWait wait, Folder folder)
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

    FileLock::~FileLock()
    {
        if (counted)
            --state.lockDepth;

        folderLock.leave();

        if (lock != nullptr && lock->isHeld())
            lock->exit();

        if (turnHeld)
            state.turn.give();
    }
} // namespace SettingsStoreParts
} // namespace tulvex
