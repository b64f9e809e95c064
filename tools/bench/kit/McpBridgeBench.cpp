// SPDX-License-Identifier: GPL-3.0-or-later
//
// The MCP bridge with a 32-section project.
//
// With a stand-in owner, one tick: answering one get_json (goal: well under
// 5 ms, so that a request is answered within the tick it arrives in), and a
// full tick of 32 requests (which must stay well inside the 100 ms timer
// interval).
//
// With the plug-in's own processor as the owner, what every instance costs
// and what a tool waits for:
// - an idle tick, no request waiting, ten a second on the message thread of
//   every instance: the bridge's clock moves on by one timer interval per
//   tick, so every 50th tick rewrites the presence as every 5 s (goal: a
//   median well under 0.1 ms; the presence tick, an export of the project
//   with its canonical text and hash, well under 5 ms);
// - the latency of one get_json: its request file put into the folder at a
//   random moment of the timer's interval, as a tool does (written beside,
//   renamed in), until its response file appears, through the processor's
//   own bridge on its own 100 ms timer and the message loop (goal: about
//   half an interval plus the answer in the median, some 55 ms, and one
//   interval plus the answer at most, some 105 ms, on a machine that is not
//   loaded).
//
// Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON, then
// build/tools/bench/marovane_kit_bench.

#include "kit/json/JsonWriter.h"
#include "kit/mcp/McpPluginBridge.h"
#include "processor/MarovaneProcessor.h"
#include "processor/McpService.h"
#include "tools/bench/BenchProject.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <vector>

// JUCE's Linux message loop step (this build has no modal loops).
namespace juce
{
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace
{
using tulvex::McpPluginBridge;

// A project shaped like the plug-in's portable project: 32 sections with a
// 16-chord progression and their arrangement switches each.
juce::var makeProject()
{
    juce::Array<juce::var> sections;

    for (int i = 0; i < 32; ++i)
    {
        auto* arrangement = new juce::DynamicObject();
        for (const auto* key : { "bass_legato", "body_legato", "shimmer_legato", "bass_add_octave", "bass_add_fifth",
                                 "body_add_root", "body_add_fifth", "body_with_shimmer" })
            arrangement->setProperty (key, (i % 3) == 0);
        arrangement->setProperty ("bass_octave", -1);
        arrangement->setProperty ("body_octave", 0);
        arrangement->setProperty ("shimmer_octave", 1);
        arrangement->setProperty ("shimmer_mode", "Halo");

        auto* section = new juce::DynamicObject();
        section->setProperty ("name", "Section " + juce::String (i + 1));
        section->setProperty ("progression", "Am7 F:0.5 G/B R Cmaj9:T256 Dm7 G7 Cmaj7 Fmaj7 Bm7b5 E7 Am7 Dm9 G13 Cmaj7 E7#9");
        section->setProperty ("scale", "A Natural Minor");
        section->setProperty ("bpm", 96);
        section->setProperty ("bass_voicing", "Bassist");
        section->setProperty ("body_voicing", "Pianist");
        section->setProperty ("shimmer_voicing", "Smooth");
        section->setProperty ("arrangement", juce::var (arrangement));
        sections.add (juce::var (section));
    }

    auto* project = new juce::DynamicObject();
    project->setProperty ("activeSectionIndex", 0);
    project->setProperty ("sections", sections);
    return juce::var (project);
}

struct Rig
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-bench-home-" + juce::Uuid().toString());
    juce::ScopedJuceInitialiser_GUI juce;
    juce::var project = makeProject();
    std::unique_ptr<McpPluginBridge> bridge;
    juce::int64 nowMs = juce::Time::currentTimeMillis();
    int counter = 0;

    Rig()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

        McpPluginBridge::Callbacks callbacks;
        callbacks.exportJson = [this] { return project; };
        callbacks.validateJson = [] (const juce::var&) { return juce::Result::ok(); };
        callbacks.applyJson = [this] (const juce::var& p) { project = p; return juce::Result::ok(); };
        callbacks.describe = [] { return McpPluginBridge::Description { "Marovane", "1.1.0", "", "Section 1", 32, true, "" }; };
        bridge = std::make_unique<McpPluginBridge> (std::move (callbacks), [this] { return nowMs; });
    }

    ~Rig()
    {
        bridge.reset();
        home.deleteRecursively();
    }

    juce::File requests() const { return bridge->getInstanceFolder().getChildFile ("requests"); }

    void dropGetJson()
    {
        const auto id = "bench-" + juce::String (++counter);
        auto* request = new juce::DynamicObject();
        const juce::var value (request);
        request->setProperty ("format", "tulvex-mcp-request");
        request->setProperty ("version", 1);
        request->setProperty ("requestId", id);
        request->setProperty ("instanceId", bridge->getInstanceId());
        request->setProperty ("operation", "get_json");
        request->setProperty ("createdAtMs", nowMs);
        request->setProperty ("expiresAtMs", nowMs + 60000);
        requests().getChildFile (id + ".json").replaceWithText (tulvex::JsonWriter::multiLine (value));
    }

    void clearResponses()
    {
        bridge->getInstanceFolder().getChildFile ("responses").deleteRecursively();
    }
};

void tickAnsweringOneGetJson (benchmark::State& state)
{
    Rig rig;

    for (auto _ : state)
    {
        state.PauseTiming();
        rig.clearResponses();
        rig.dropGetJson();
        state.ResumeTiming();

        rig.bridge->tick();
    }

    state.counters["project_bytes"] = (double) tulvex::JsonWriter::multiLine (rig.project).getNumBytesAsUTF8();
}

void tickAnswering32GetJson (benchmark::State& state)
{
    Rig rig;

    for (auto _ : state)
    {
        state.PauseTiming();
        rig.clearResponses();
        for (int i = 0; i < McpPluginBridge::maxRequestFilesPerTick; ++i)
            rig.dropGetJson();
        state.ResumeTiming();

        rig.bridge->tick();
    }
}
//==============================================================================
// The plug-in's processor with 32 sections of 16 chords, in a home of its own.
struct ProcessorRig
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-bench-home-" + juce::Uuid().toString());
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MarovaneProcessor> processor;

    ProcessorRig()
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<MarovaneProcessor>();

        SectionMode::SectionList sections;
        for (int i = 0; i < 32; ++i)
            sections.push_back (bench::section ("Section " + juce::String (i + 1), bench::progressions[i % 4], i));
        processor->setSections (sections, true);
        while (processor->isGenerationPending())
            juce::Thread::sleep (1);
    }

    ~ProcessorRig()
    {
        processor.reset();
        home.deleteRecursively();
    }
};

juce::String getJsonRequest (const juce::String& id, const juce::String& instanceId)
{
    auto* request = new juce::DynamicObject();
    const juce::var value (request);
    const auto now = juce::Time::currentTimeMillis();
    request->setProperty ("format", "tulvex-mcp-request");
    request->setProperty ("version", 1);
    request->setProperty ("requestId", id);
    request->setProperty ("instanceId", instanceId);
    request->setProperty ("operation", "get_json");
    request->setProperty ("createdAtMs", now);
    request->setProperty ("expiresAtMs", now + 60000);
    return tulvex::JsonWriter::multiLine (value);
}

void reportSpread (benchmark::State& state, const std::string& name, std::vector<double> milliseconds)
{
    if (milliseconds.empty())
        return;
    std::sort (milliseconds.begin(), milliseconds.end());
    state.counters[name + "min_ms"] = milliseconds.front();
    state.counters[name + "median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters[name + "max_ms"] = milliseconds.back();
}

// An idle tick of a bridge serving the real processor (a bridge of the
// benchmark's own beside the processor's, so that its clock can move on by
// one timer interval per tick and the presence falls due every 50 ticks).
void idleTickWithTheProcessor (benchmark::State& state)
{
    using Bridge = tulvex::McpPluginBridge;
    ProcessorRig rig;
    juce::int64 nowMs = juce::Time::currentTimeMillis();
    Bridge bridge (marovane::McpService::callbacksFor (*rig.processor), [&nowMs] { return nowMs; });
    auto presenceDueMs = nowMs + Bridge::presenceIntervalMs; // the bridge published its presence when it started

    std::vector<double> idle, presence;
    for (auto _ : state)
    {
        nowMs += Bridge::timerIntervalMs;
        const auto presenceTick = nowMs >= presenceDueMs;
        if (presenceTick)
            presenceDueMs = nowMs + Bridge::presenceIntervalMs;

        const auto start = std::chrono::steady_clock::now();
        bridge.tick();
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime (ms * 0.001);
        (presenceTick ? presence : idle).push_back (ms);
    }
    reportSpread (state, "idle_", std::move (idle));
    reportSpread (state, "presence_", std::move (presence));
}

// One get_json from the moment its request file is in the folder until its
// response file is there, through the processor's own bridge and timer.
void getJsonLatencyThroughTheTimer (benchmark::State& state)
{
    ProcessorRig rig;
    const auto instanceId = rig.processor->getMcpInstanceId();
    const auto folder = tulvex::McpPluginBridge::getRootFolder().getChildFile (instanceId);
    const auto requests = folder.getChildFile ("requests");
    const auto responses = folder.getChildFile ("responses");

    const auto pumpUntil = [] (auto&& done, double timeoutMs) {
        const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        while (! done() && juce::Time::getMillisecondCounterHiRes() < until)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
        return done();
    };

    // The bridge has started and published its presence.
    if (! pumpUntil ([&] { return folder.getChildFile ("presence.json").existsAsFile(); }, 5000.0))
    {
        state.SkipWithError ("the processor's MCP bridge did not start");
        return;
    }

    // A tool's request comes at any moment of the timer's interval.
    juce::Random random (1);
    std::vector<double> milliseconds;
    int counter = 0;
    for (auto _ : state)
    {
        const auto pause = random.nextInt (tulvex::McpPluginBridge::timerIntervalMs);
        pumpUntil ([] { return false; }, pause);

        const auto id = "latency-" + juce::String (++counter);
        const auto written = folder.getChildFile (id + ".writing");
        written.replaceWithText (getJsonRequest (id, instanceId));
        const auto response = responses.getChildFile (id + ".json");

        const auto start = std::chrono::steady_clock::now();
        written.moveFileTo (requests.getChildFile (id + ".json"));
        const auto answered = pumpUntil ([&] { return response.existsAsFile(); }, 2000.0);
        const auto ms = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();

        if (! answered)
        {
            state.SkipWithError ("no response within 2 s");
            return;
        }
        state.SetIterationTime (ms * 0.001);
        milliseconds.push_back (ms);
        response.deleteFile();
    }
    reportSpread (state, "", std::move (milliseconds));
}
} // namespace

BENCHMARK (tickAnsweringOneGetJson)->Unit (benchmark::kMillisecond);
BENCHMARK (tickAnswering32GetJson)->Unit (benchmark::kMillisecond);
BENCHMARK (idleTickWithTheProcessor)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (1000);
BENCHMARK (getJsonLatencyThroughTheTimer)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK_MAIN();
