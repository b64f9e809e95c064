// SPDX-License-Identifier: GPL-3.0-or-later
//
// The settings store as its callers meet it.
//
// - A read of the window's scale on the message thread, and 20 writes from a
//   worker thread, beside 0 and 20,000 files of kept changes that stay (of a
//   later version: this version leaves them to it). Files of kept changes
//   pile up whenever the lock cannot be used while plug-ins unload (goal: the
//   same cost beside 20,000 as beside none).
// - A write on the message thread with the lock free: the usage-data switch
//   (goal: well under a millisecond; the write to the disk is not the
//   message thread's).
// - A worker thread that waits for the process's turn at the settings file
//   (another process holds the lock, the update check's save has the turn)
//   and is told to exit, as the processor's teardown tells the heartbeat:
//   how long until it has ended (goal: a few milliseconds; the host deletes
//   the plug-in on its message thread and waits for it).
//
// Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON, then
// build/tools/bench/marovane_kit_bench --benchmark_filter=settings

#include "kit/common/UuidText.h"
#include "kit/files/ProcessLock.h"
#include "kit/settings/SettingsStore.h"
#include "tests/support/LockHoldingProcess.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

double msSince (Clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (Clock::now() - start).count();
}

// A home of the benchmark's own, JUCE running on the calling thread (the
// message thread), and a namespace no other run uses.
struct SettingsRig
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-settings-bench-" + juce::Uuid().toString());
    juce::ScopedJuceInitialiser_GUI juce;
    juce::String name;
    std::unique_ptr<tulvex::SettingsStore> store;
    juce::File file;

    SettingsRig()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        useNewNamespace();
    }

    // A settings file that no call of this process has used yet.
    void useNewNamespace()
    {
        store.reset();
        name = "TULVEX-bench-" + tulvex::UuidText::create() + "/Marovane";
        store = std::make_unique<tulvex::SettingsStore> (name);
        file = store->getSettingsFile();
        file.getParentDirectory().createDirectory();
        store->setProperty ("ui", "scale", 1.0);
    }

    ~SettingsRig()
    {
        store.reset();
        home.deleteRecursively();
    }

    void addKeptFilesOfALaterVersion (int count) const
    {
        for (int i = 0; i < count; ++i)
            file.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept")
                .replaceWithText (R"({"format": "tulvex-settings-changes", "version": 9, "changes": []})");
    }
};

void settingsReadBesideKeptFiles (benchmark::State& state)
{
    SettingsRig rig;
    rig.addKeptFilesOfALaterVersion ((int) state.range (0));
    rig.store->getDouble ("ui", "scale", 1.0);

    for (auto _ : state)
        benchmark::DoNotOptimize (rig.store->getDouble ("ui", "scale", 1.0));
}

void settingsWritesBesideKeptFiles (benchmark::State& state)
{
    SettingsRig rig;
    rig.addKeptFilesOfALaterVersion ((int) state.range (0));
    int written = 0;

    for (auto _ : state)
    {
        const auto start = Clock::now();
        std::thread worker ([&] {
            for (int i = 0; i < 20; ++i)
                written += rig.store->setProperty ("shared", "k" + juce::String (i), i) ? 1 : 0;
        });
        worker.join();
        state.SetIterationTime (msSince (start) / 1000.0);
    }

    state.counters["written"] = written / (double) state.iterations();
}

void settingsUsageSwitchOnTheMessageThread (benchmark::State& state)
{
    SettingsRig rig;
    bool enabled = false;
    double longest = 0.0;

    for (auto _ : state)
    {
        enabled = ! enabled;
        const auto start = Clock::now();
        rig.store->updateSection ("telemetry", [enabled] (const juce::var& current) {
            auto section = current.getDynamicObject() != nullptr ? current.clone() : juce::var (new juce::DynamicObject());
            section.getDynamicObject()->setProperty ("telemetry_enabled", enabled);
            return section;
        });
        const auto took = msSince (start);
        longest = std::max (longest, took);
        state.SetIterationTime (took / 1000.0);

        // What the call handed over is written before the next one.
        state.PauseTiming();
        const auto deadline = Clock::now() + std::chrono::seconds (5);
        while (rig.file.loadFileAsString().contains (enabled ? "\"telemetry_enabled\": false" : "\"telemetry_enabled\": true")
               && Clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        state.ResumeTiming();
    }

    state.counters["longest_ms"] = longest;
}

// A juce::Thread that makes one settings write.
class Writer : public juce::Thread
{
public:
    Writer (const tulvex::SettingsStore& s)
        : juce::Thread ("bench writer")
        , store (s)
    {}

    void run() override { store.setProperty ("telemetry", "last_ping_date", "2026-07-10"); }

private:
    const tulvex::SettingsStore& store;
};

void settingsExitOfAThreadWaitingForTheTurn (benchmark::State& state)
{
    SettingsRig rig;
    double longest = 0.0;

    for (auto _ : state)
    {
        // A file whose lock this process has not found out of reach yet.
        rig.useNewNamespace();
        LockHoldingProcess other (tulvex::ProcessLock::besides (rig.file));

        // The update check's save has the turn and waits for the lock.
        std::thread checker ([&] { rig.store->setSection ("updates", juce::var (new juce::DynamicObject())); });
        std::this_thread::sleep_for (std::chrono::milliseconds (20));
        Writer heartbeat (*rig.store);
        heartbeat.startThread();
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

        const auto start = Clock::now();
        heartbeat.signalThreadShouldExit();
        heartbeat.waitForThreadToExit (-1);
        const auto took = msSince (start);
        longest = std::max (longest, took);
        state.SetIterationTime (took / 1000.0);
        checker.join();
    }

    state.counters["longest_ms"] = longest;
}
} // namespace

BENCHMARK (settingsReadBesideKeptFiles)->Arg (0)->Arg (20000)->Unit (benchmark::kMillisecond);
BENCHMARK (settingsWritesBesideKeptFiles)->Arg (0)->Arg (20000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (settingsUsageSwitchOnTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);
BENCHMARK (settingsExitOfAThreadWaitingForTheTurn)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
