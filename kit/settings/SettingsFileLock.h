// SPDX-License-Identifier: GPL-3.0-or-later
// The hold one operation of the settings store takes on the file (FileLock):
// the process's turn first, so that only one thread waits for other
// processes, then the lock file and the folder's lock (SettingsFolder). Every
// operation of the store and every pass of its thread goes through it.
#pragma once

#include "kit/files/ProcessLock.h"
#include "kit/settings/SettingsBounds.h"
#include "kit/settings/SettingsFileState.h"
#include "kit/settings/SettingsFolder.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tulvex
{
namespace SettingsStoreParts
{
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

        FileLock (const juce::File& file, FileState& state, LockWait wait, Folder folder);
        ~FileLock();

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
