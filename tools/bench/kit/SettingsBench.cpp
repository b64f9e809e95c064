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
// - The store's own thread at work on files of kept changes that fill a
//   settings file near its bound (1,000,000 bytes; 2,021 small changes in
//   each file of 256 KiB): how long a write of a worker thread and the
//   unload (the last store going) wait meanwhile (goal: a short, bounded
//   time whatever the files hold), and reads on the message thread beside 32
//   such files while another process holds the lock (goal: well under a
//   millisecond).
//
// Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON, then
// build/tools/bench/marovane_kit_bench --benchmark_filter=settings

#include "kit/common/UuidText.h"
#include "kit/files/ProcessLock.h"
#include "kit/settings/SettingsStore.h"
#include "tests/support/LockHoldingProgram.h"

#include <benchmark/benchmark.h>
#include <juce_events/juce_events.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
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

// The other process's lock is what the benchmarks with it measure against:
// one that did not hold it, or did not end as released, spoils the run.
bool holdsTheLock (benchmark::State& state, const LockHoldingProgram& other)
{
    if (other.isHolding())
        return true;
    state.SkipWithError ("the other process did not take the lock");
    return false;
}

bool endedAsReleased (benchmark::State& state, LockHoldingProgram& other)
{
    const auto problem = other.release();
    if (problem.isEmpty())
        return true;
    state.SkipWithError (problem.toRawUTF8());
    return false;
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
        LockHoldingProgram other (tulvex::ProcessLock::besides (rig.file));
        if (! holdsTheLock (state, other))
            break;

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
        if (! endedAsReleased (state, other))
            break;
    }

    state.counters["longest_ms"] = longest;
}
// Files of kept changes as processes leave them when they end while another
// holds the lock: 2,021 small changes of their own keys in each (256 KiB),
// made an hour ago.
void keepSmallChanges (const juce::File& settingsFile, int files)
{
    const auto anHourAgo = juce::Time::currentTimeMillis() - 3600000;

    for (int f = 0; f < files; ++f)
    {
        juce::StringArray entries;
        for (int i = 0; i < 2021; ++i)
            entries.add (R"({"section": "shared", "key": "f)" + juce::String (f) + "k" + juce::String (i) + R"(", "value": ")"
                         + juce::String::repeatedString ("v", 28) + R"(", "at": ")"
                         + juce::String::toHexString ((juce::int64) anHourAgo + f * 10000 + i).paddedLeft ('0', 16)
                         + juce::String::repeatedString ("0", 16) + R"("})");
        const auto text = R"({"format": "tulvex-settings-changes", "version": 1, "changes": [)" + entries.joinIntoString (", ") + "]}";
        if (text.getNumBytesAsUTF8() > 256 * 1024)
            std::abort(); // a file of kept changes is at most 256 KiB
        settingsFile.getSiblingFile (".settings.json." + tulvex::UuidText::create() + ".kept").replaceWithText (text);
    }
}

// A settings file of about the given size, most of it one value.
void writeSettingsOfSize (const juce::File& settingsFile, int bytes)
{
    settingsFile.replaceWithText (R"({"telemetry": {"install_id": "abc", "telemetry_enabled": true}, "big": {"v": ")"
                                  + juce::String::repeatedString ("x", juce::jmax (0, bytes - 100)) + R"("}, "schema": 1})");
}

// Arguments: the settings file's size, the number of kept files.
void settingsUnloadWhileKeptChangesAreTakenUp (benchmark::State& state)
{
    SettingsRig rig;
    double longestWrite = 0.0, longestUnload = 0.0, totalWrite = 0.0;

    for (auto _ : state)
    {
        rig.useNewNamespace();
        rig.store.reset();
        writeSettingsOfSize (rig.file, (int) state.range (0));
        keepSmallChanges (rig.file, (int) state.range (1));

        // The plug-in loads, reads its settings (its own thread takes the
        // kept changes up), and a worker writes meanwhile.
        rig.store = std::make_unique<tulvex::SettingsStore> (rig.name);
        rig.store->getSection ("ui");
        std::this_thread::sleep_for (std::chrono::milliseconds (200));

        auto start = Clock::now();
        std::thread worker ([&] { rig.store->setProperty ("telemetry", "last_ping_date", "2026-07-10"); });
        worker.join();
        const auto write = msSince (start);

        // Then it is unloaded.
        start = Clock::now();
        rig.store.reset();
        const auto unload = msSince (start);

        state.SetIterationTime (unload / 1000.0);
        longestWrite = std::max (longestWrite, write);
        longestUnload = std::max (longestUnload, unload);
        totalWrite += write;
    }

    state.counters["write_ms"] = totalWrite / (double) state.iterations();
    state.counters["longest_write_ms"] = longestWrite;
    state.counters["longest_unload_ms"] = longestUnload;
}

void settingsReadsBesideKeptChangesWhileTheLockIsHeld (benchmark::State& state)
{
    SettingsRig rig;
    rig.store.reset();
    writeSettingsOfSize (rig.file, 1000);
    keepSmallChanges (rig.file, (int) state.range (0));
    LockHoldingProgram other (tulvex::ProcessLock::besides (rig.file));
    if (! holdsTheLock (state, other))
        return;
    rig.store = std::make_unique<tulvex::SettingsStore> (rig.name);

    // Until the store's thread has read what it reads of them.
    rig.store->getSection ("shared");
    std::this_thread::sleep_for (std::chrono::milliseconds (2000));

    double longest = 0.0;
    for (auto _ : state)
    {
        const auto start = Clock::now();
        benchmark::DoNotOptimize (rig.store->getDouble ("ui", "scale", 1.0));
        const auto took = msSince (start);
        longest = std::max (longest, took);
        state.SetIterationTime (took / 1000.0);
    }

    state.counters["longest_ms"] = longest;
    endedAsReleased (state, other);
}
} // namespace

BENCHMARK (settingsUnloadWhileKeptChangesAreTakenUp)->Args ({ 1000000, 1 })->Args ({ 0, 14 })->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (settingsReadsBesideKeptChangesWhileTheLockIsHeld)->Arg (32)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (20);
BENCHMARK (settingsReadBesideKeptFiles)->Arg (0)->Arg (20000)->Unit (benchmark::kMillisecond);
BENCHMARK (settingsWritesBesideKeptFiles)->Arg (0)->Arg (20000)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (3);
BENCHMARK (settingsUsageSwitchOnTheMessageThread)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (100);
BENCHMARK (settingsExitOfAThreadWaitingForTheTurn)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (5);
