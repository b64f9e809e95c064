// SPDX-License-Identifier: GPL-3.0-or-later
// Changes that wait for the lock: written under it once it is free, taken up
// from the files of kept changes beside the settings by one bounded pass of the
// store's own thread (SettingsStoreShared) at a time, and kept in a file of
// their own when the last store of the process goes.
#pragma once

#include "kit/settings/SettingsBounds.h"
#include "kit/settings/SettingsProblems.h"

#include <juce_core/juce_core.h>

namespace tulvex
{
namespace SettingsStoreParts
{
    enum class Waited
    {
        nothing, // everything is written
        busy,    // the lock was not had: another try may do
        failed,  // the write failed (a full disk), or the lock file cannot be a lock: another try, a while later, may do
        stuck    // the folder or the lock file cannot be used, or the file cannot be read: waiting does not help
    };

    // Writes the changes that wait (this process's, and the kept ones it has
    // read), applied to the file as read under its lock.
    Waited writeWaiting (const juce::File& file, Problems& problems, LockWait wait);

    // One pass of the store's own thread over one settings file: lists the
    // files of kept changes beside it when asked, reads a few, and writes
    // what waits. Its work is bounded whatever the number and size of the
    // files, and it stops between files when its thread is told to exit.
    struct Pass
    {
        bool progress = false; // something was read, removed or written
        bool more = false;     // something is left to do
        Waited waited = Waited::nothing;
    };

    Pass takeCareOf (const juce::File& file, Problems& problems);

    // Keeps what waits in files of their own beside the settings, for the
    // next store of any process. What could not be kept still waits; the
    // result says why.
    juce::Result keepInFile (const juce::File& file);

    // The last store of the process lets the file go (the plug-in is
    // unloaded): what waits gets one more try under the lock, without
    // waiting for another process, and what that does not write is kept in
    // files of its own. Both are tried again while the disk refuses them,
    // within the unload's bound; what is still not kept then is lost with
    // the process, and logged (juce::Logger): nobody is left to show it.
    void keepAtUnload (const juce::File& file, Problems& problems);
} // namespace SettingsStoreParts
} // namespace tulvex
