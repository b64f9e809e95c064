// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsStoreShared.h"

#include "kit/settings/SettingsBounds.h"
#include "kit/settings/SettingsFileState.h"
#include "kit/settings/SettingsWaiting.h"

#include <mutex>

namespace tulvex
{
using namespace SettingsStoreParts;

class SettingsStore::Shared::Worker : public juce::Thread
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

SettingsStore::Shared::Shared() = default;

SettingsStore::Shared::~Shared()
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
        keepAtUnload (file, problems);
}

void SettingsStore::Shared::noteUse (const juce::File& file)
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

void SettingsStore::Shared::retrySoon (const juce::File& file)
{
    const std::lock_guard<std::mutex> inMemory (memoryLock());

    if (! files.contains (file))
        files.add (file);

    wakeWorker();
}

void SettingsStore::Shared::wakeWorker()
{
    if (worker == nullptr)
        worker = std::make_unique<Worker> (*this);

    worker->startThread();
    worker->notify();
}
} // namespace tulvex
