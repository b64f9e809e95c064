// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsFileState.h"

#include <juce_events/juce_events.h>

#include <algorithm>

namespace tulvex
{
namespace SettingsStoreParts
{
    // Function-local static: built on the first call and kept until the process's statics go; the
    // store's constructor calls it early so that it outlives every store.
    std::mutex& memoryLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }

    void FileState::keep (Change change)
    {
        // Drops each earlier waiting change that this one supersedes, but only if its stamp is not
        // later; an older entry stamped after this change stays.
        pending.erase (std::remove_if (pending.begin(), pending.end(),
                                       [&] (const Waiting& p) {
                                           return SettingsChanges::supersedes (change, p.change) && p.change.stamp <= change.stamp;
                                       }),
                       pending.end());
        // The clone is kept apart from the caller's var, so later edits through the caller's
        // reference do not reach what waits.
        change.value = change.value.clone();
        // Numbers start at 1 and only rise; forget (last) relies on this order.
        pending.push_back ({ std::move (change), ++lastNumber });
    }

    void FileState::forget (juce::uint64 last)
    {
        // Drops every entry numbered up to last. With 3, 4 and 5 waiting, forget (4) leaves 5, a
        // change kept after the written snapshot was taken.
        pending.erase (std::remove_if (pending.begin(), pending.end(), [last] (const Waiting& p) { return p.number <= last; }),
                       pending.end());
    }

    bool FileState::somethingWaits() const
    {
        return ! pending.empty() || ! kept.known.empty();
    }

    LockWait FileState::callerLockWait (LockWait usual) const
    {
        // The message thread always tries once, whatever it was asked to wait.
        if (onMessageThread())
            return oneTry;

        const auto since = outOfReachSince.load();
        // Once the lock has been out of reach for outOfReachMs or longer, every caller tries once;
        // a since of 0 means the last attempt got it.
        return since > 0.0 && juce::Time::getMillisecondCounterHiRes() - since >= outOfReachMs ? oneTry : usual;
    }

    std::mutex& registryLock()
    {
        static std::mutex lock;
        return lock;
    }

    std::map<juce::String, FileState>& fileStates()
    {
        static std::map<juce::String, FileState> files;
        return files;
    }

    FileState& stateOf (const juce::File& file)
    {
        const std::lock_guard<std::mutex> registered (registryLock());
        // operator[] makes a default FileState on first use; std::map never moves its elements, so
        // the reference stays valid after the registry lock is let go.
        return fileStates()[file.getFullPathName()];
    }
} // namespace SettingsStoreParts
} // namespace tulvex
