// SPDX-License-Identifier: GPL-3.0-or-later
// SettingsStore::Shared, which every store of one namespace in the process
// holds: the store's own thread, which runs the passes of SettingsWaiting while
// something waits, and what is said about changes that are not saved. A class
// of the store itself, whole here; only SettingsStore.cpp includes it.
#pragma once

#include "kit/settings/SettingsFileLock.h"
#include "kit/settings/SettingsStore.h"
#include "kit/settings/SettingsStoreParts.h"
#include "kit/settings/SettingsWaiting.h"

#include <juce_core/juce_core.h>

#include <memory>
#include <mutex>

namespace tulvex
{
// The store's pieces by the names they have in their own files.
using namespace SettingsStoreParts;

// Shared by every store of one namespace in the process: the store's own
// thread, which writes the changes that wait and takes up the files of kept
// changes, and what keeps changes from being saved.
class SettingsStore::Shared
{
public:
    Shared() = default;

    // The last store of the namespace in the process goes (the plug-in is
    // being unloaded): the thread stops, and what still waits gets one more
    // try. What that does not write is kept in a file of its own beside the
    // settings, so that the unload never waits for another process and the
    // next store of any process writes it.
    ~Shared()
    {
        // Its passes are bounded and it stops between two steps of one.
        worker.reset();

        juce::Array<juce::File> used;
        {
            const std::lock_guard<std::mutex> inMemory (memoryLock());
            used.swapWith (files);

            // Kept files of other processes stay for the next store, which
            // reads them anew: the last try writes only this process's own
            // changes, however many kept ones were read.
            for (const auto& file : used)
                stateOf (file).kept = {};
        }

        for (const auto& file : used)
            if (writeWaiting (file, problems, oneTry) != Waited::nothing)
                keepInFile (file);
    }

    // A call uses the file: its kept changes are looked for when it is first
    // used in the process, and again a while after the last look, by the
    // store's own thread. Costs the caller a look at the clock.
    void noteUse (const juce::File& file)
    {
        auto& state = stateOf (file);
        const std::lock_guard<std::mutex> inMemory (memoryLock());
        auto& kept = state.kept;

        if (! files.contains (file))
            files.add (file);

        if (kept.listAgain && kept.listedAtMs > 0.0)
            return; // asked already

        const auto now = juce::Time::getMillisecondCounterHiRes();

        if (! kept.listAgain && now - kept.listedAtMs < listAgainAfterMs)
            return;

        kept.listAgain = true;
        kept.listedAtMs = now;
        wakeWorker();
    }

    // Changes for the file wait; they are tried again soon.
    void retrySoon (const juce::File& file)
    {
        const std::lock_guard<std::mutex> inMemory (memoryLock());

        if (! files.contains (file))
            files.add (file);

        wakeWorker();
    }

    Problems problems;

private:
    class Worker : public juce::Thread
    {
    public:
        explicit Worker (Shared& s)
            : juce::Thread ("SettingsRetry")
            , shared (s)
        {}

        ~Worker() override
        {
            signalThreadShouldExit();
            notify();
            waitForThreadToExit (-1); // each step below is bounded
        }

        void run() override
        {
            auto pauseMs = firstRetryPauseMs;

            while (! threadShouldExit())
            {
                juce::Array<juce::File> used;
                {
                    const std::lock_guard<std::mutex> inMemory (memoryLock());
                    used = shared.files;
                }

                Pass all;
                bool busy = false, failed = false;

                for (const auto& file : used)
                {
                    if (threadShouldExit())
                        return;

                    const auto pass = takeCareOf (file, shared.problems);
                    all.progress = all.progress || pass.progress;
                    all.more = all.more || pass.more;
                    busy = busy || (pass.more && (pass.waited == Waited::busy || pass.waited == Waited::nothing));
                    failed = failed || pass.waited == Waited::failed;
                }

                if (! all.more)
                {
                    pauseMs = firstRetryPauseMs;
                    wait (-1); // until a call asks for something, or the end
                    continue;
                }

                // Going on with many files: a short breath, so that callers
                // get their turn at the file between two passes.
                if (all.progress)
                {
                    pauseMs = firstRetryPauseMs;
                    wait (1);
                    continue;
                }

                // What can never be written waits for the next call (which
                // wakes the thread), or a long while.
                if (! busy && ! failed)
                {
                    wait (stuckPauseMs);
                    continue;
                }

                wait (pauseMs);
                pauseMs = juce::jmin (pauseMs * 2, failed ? longestFailedWritePauseMs : longestRetryPauseMs);
            }
        }

    private:
        Shared& shared;
    };

    // memoryLock held.
    void wakeWorker()
    {
        if (worker == nullptr)
            worker = std::make_unique<Worker> (*this);

        worker->startThread();
        worker->notify();
    }

    juce::Array<juce::File> files;   // memoryLock: the settings files the namespace used
    std::unique_ptr<Worker> worker;  // made and started under memoryLock

    JUCE_DECLARE_NON_COPYABLE (Shared)
};
} // namespace tulvex
