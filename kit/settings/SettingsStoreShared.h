// SPDX-License-Identifier: GPL-3.0-or-later
// SettingsStore::Shared, which every store of one namespace in the process
// holds: the store's own thread, which runs the passes of SettingsWaiting
// while something waits, and what is said about changes that are not saved.
// Only the store's own sources include it.
#pragma once

#include "kit/settings/SettingsProblems.h"
#include "kit/settings/SettingsStore.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace tulvex
{
// Shared by every store of one namespace in the process: the store's own
// thread, which writes the changes that wait and takes up the files of kept
// changes, and what keeps changes from being saved.
class SettingsStore::Shared
{
public:
    Shared();

    // The last store of the namespace in the process goes (the plug-in is
    // being unloaded): the thread stops, and what still waits gets one more
    // try. What that does not write is kept in a file of its own beside the
    // settings, so that the unload never waits for another process and the
    // next store of any process writes it (SettingsWaiting's keepAtUnload).
    ~Shared();

    // A call uses the file: its kept changes are looked for when it is first
    // used in the process, and again a while after the last look, by the
    // store's own thread. Costs the caller a look at the clock.
    void noteUse (const juce::File& file);

    // Changes for the file wait; they are tried again soon.
    void retrySoon (const juce::File& file);

    SettingsStoreParts::Problems problems;

private:
    class Worker;

    // memoryLock held.
    void wakeWorker();

    juce::Array<juce::File> files;   // memoryLock: the settings files the namespace used
    std::unique_ptr<Worker> worker;  // made and started under memoryLock

    JUCE_DECLARE_NON_COPYABLE (Shared)
};
} // namespace tulvex
