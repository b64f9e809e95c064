// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of one MCP bridge tick with a 32-section project: answering one
// get_json (goal: well under 5 ms, so that a request is answered within the
// tick it arrives in), and a full tick of 32 requests (which must stay well
// inside the 100 ms timer interval). Run by hand: build with
// -DMAROVANE_BUILD_BENCHMARKS=ON, then build/tools/bench/marovane_kit_bench.

#include "kit/json/JsonWriter.h"
#include "kit/mcp/McpPluginBridge.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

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
} // namespace

BENCHMARK (tickAnsweringOneGetJson)->Unit (benchmark::kMillisecond);
BENCHMARK (tickAnswering32GetJson)->Unit (benchmark::kMillisecond);
BENCHMARK_MAIN();
