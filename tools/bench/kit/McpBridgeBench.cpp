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
//   loaded); the moments are drawn anew in every run;
// - a tool asking every 20 ms for 60 s with the largest project the plug-in
//   keeps and its window open (goal: every answer within two timer
//   intervals, and the window's 33 ms poll keeping its rhythm);
// - a get_json behind 3,000 queued junk requests, with the same project and
//   window (goal: answered within 10 s, no message holding the loop for
//   more than about 20 ms).
//
// Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON, then
// build/tools/bench/marovane_kit_bench.

#include "kit/json/JsonWriter.h"
#include "kit/mcp/McpPluginBridge.h"
#include "processor/MarovaneProcessor.h"
#include "processor/McpService.h"
#include "editor/MarovaneEditor.h"
#include "tools/bench/BenchProject.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <random>
#include <thread>
#include <tuple>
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
        // A clock that stands still: every tick answers all it is given.
        bridge = std::make_unique<McpPluginBridge> (std::move (callbacks), [this] { return nowMs; }, [] { return juce::int64 (0); });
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

// Runs the message loop, as the host's message thread does, until done()
// or the timeout; returns done().
template <typename Done>
bool pumpUntil (Done&& done, double timeoutMs)
{
    const auto until = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < until)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    return done();
}

//==============================================================================
// The plug-in's processor with 32 sections of 16 chords, in a home of its own.
struct ProcessorRig
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-bench-home-" + juce::Uuid().toString());
    juce::ScopedJuceInitialiser_GUI juce;
    std::unique_ptr<MarovaneProcessor> processor;

    // 32 sections of 16 chords, or (long) of progressions as long as a
    // section keeps, 16384 characters each.
    explicit ProcessorRig (bool longProgressions = false)
    {
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        processor = std::make_unique<MarovaneProcessor>();

        SectionMode::SectionList sections;
        for (int i = 0; i < 32; ++i)
        {
            const juce::String progression (bench::progressions[i % 4]);
            sections.push_back (bench::section ("Section " + juce::String (i + 1),
                                                longProgressions ? bench::filled (progression) : progression, i));
        }
        processor->setSections (sections, true);
        while (processor->isGenerationPending())
            juce::Thread::sleep (1);

        // In use, as a host prepares it: its bridge starts at the next tick.
        processor->prepareToPlay (44100.0, 512);
        pumpUntil ([this] { return processor->getMcpInstanceId().isNotEmpty(); }, 5000.0);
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

// The processor's bridge folder once the bridge has started and published
// its presence; a non-existent file when it did not.
juce::File startedBridgeFolder (MarovaneProcessor& processor)
{
    const auto folder = tulvex::McpPluginBridge::getRootFolder().getChildFile (processor.getMcpInstanceId());
    if (! pumpUntil ([&] { return folder.getChildFile ("presence.json").existsAsFile(); }, 5000.0))
        return {};
    return folder;
}

// One get_json from the moment its request file is in the folder until its
// response file is there, through the processor's own bridge and timer.
void getJsonLatencyThroughTheTimer (benchmark::State& state)
{
    ProcessorRig rig;
    const auto instanceId = rig.processor->getMcpInstanceId();
    const auto folder = startedBridgeFolder (*rig.processor);
    const auto requests = folder.getChildFile ("requests");
    const auto responses = folder.getChildFile ("responses");

    if (folder == juce::File())
    {
        state.SkipWithError ("the processor's MCP bridge did not start");
        return;
    }

    // A tool's request comes at any moment of the timer's interval: the
    // moments are drawn anew for every run (the seed is reported, so that a
    // run can be told from another).
    const auto seed = (juce::int64) std::random_device()();
    juce::Random random (seed);
    state.counters["seed"] = (double) seed;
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
// A tool that asks for the project every 20 ms for 60 s, against an instance
// holding the largest project the plug-in keeps (32 sections of 16384
// characters) with its window open, as a musician meets it: the processor's
// own bridge on its own 100 ms timer, the window's 33 ms poll beside it on
// the same message loop. The tool is another thread, as another process
// would be: it writes each request beside the folder, renames it in, and
// watches for the answer.
//
// Reported:
// - answer_*: from the rename until the response file is there (median,
//   99th percentile, maximum; the maximum also in timer intervals), how many
//   took more than two intervals, and how many were still unanswered 2 s
//   after the tool stopped asking;
// - poll_gap_*: the gaps between two calls of a timer with the window's poll
//   interval on the same loop, during the flood; quiet_poll_gap_* the same
//   for 10 s before it, with the window open and no request, which shows
//   what the machine's load alone does to the rhythm.
// Goal: every answer within two intervals (200 ms), and the poll's gaps
// during the flood as in the quiet, near 33 ms.
// MAROVANE_BENCH_FLOOD_SECONDS shortens the 60 s for a quick look.
struct PollProbe : juce::Timer
{
    std::vector<double> gapsMs;
    double lastMs = 0.0;

    PollProbe() { startTimer (MarovaneEditor::pollIntervalMs); }
    ~PollProbe() override { stopTimer(); }

    void timerCallback() override
    {
        const auto nowMs = juce::Time::getMillisecondCounterHiRes();
        if (lastMs > 0.0)
            gapsMs.push_back (nowMs - lastMs);
        lastMs = nowMs;
    }
};

void reportPercentiles (benchmark::State& state, const std::string& name, std::vector<double> milliseconds, double over)
{
    if (milliseconds.empty())
        return;
    std::sort (milliseconds.begin(), milliseconds.end());
    state.counters[name + "median_ms"] = milliseconds[milliseconds.size() / 2];
    state.counters[name + "p99_ms"] = milliseconds[milliseconds.size() * 99 / 100];
    state.counters[name + "max_ms"] = milliseconds.back();
    state.counters[name + "over_" + std::to_string ((int) over) + "ms"] =
        (double) std::count_if (milliseconds.begin(), milliseconds.end(), [over] (double ms) { return ms > over; });
}

// Whole seconds from an environment variable (at least 1), else the default.
int secondsFromEnvironment (const char* name, int fallback)
{
    const auto* text = std::getenv (name);
    return text != nullptr ? std::max (1, juce::String (text).getIntValue()) : fallback;
}

// The processor holding the largest project, its bridge started, its window
// open.
struct LargestProjectServed
{
    ProcessorRig rig { true };
    juce::String instanceId = rig.processor->getMcpInstanceId();
    juce::File folder = startedBridgeFolder (*rig.processor);
    juce::File requests = folder.getChildFile ("requests");
    juce::File responses = folder.getChildFile ("responses");
    std::unique_ptr<juce::AudioProcessorEditor> editor { rig.processor->createEditor() };

    // False, with the benchmark skipped, when the bridge did not start.
    bool isServing (benchmark::State& state) const
    {
        if (folder == juce::File())
            state.SkipWithError ("the processor's MCP bridge did not start");
        return folder != juce::File();
    }
};

void getJsonFloodWithTheLargestProject (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int askEveryMs = 20;
    constexpr int quietSeconds = 10;
    constexpr double tickMs = tulvex::McpPluginBridge::timerIntervalMs;
    const auto floodSeconds = secondsFromEnvironment ("MAROVANE_BENCH_FLOOD_SECONDS", 60);

    LargestProjectServed served;
    if (! served.isServing (state))
        return;
    const auto& instanceId = served.instanceId;
    const auto& folder = served.folder;
    const auto& requests = served.requests;
    const auto& responses = served.responses;
    const auto nameOf = [] (int number) { return "flood-" + juce::String (number).paddedLeft ('0', 6); };

    for (auto _ : state)
    {
        std::vector<double> quietGaps;
        {
            PollProbe quiet;
            pumpUntil ([] { return false; }, quietSeconds * 1000.0);
            quietGaps = quiet.gapsMs;
        }

        PollProbe poll;
        std::atomic<bool> clientDone { false };
        std::vector<double> latencies;
        int sent = 0, unanswered = 0;

        std::thread client ([&] {
            const auto start = Clock::now();
            const auto stopAsking = start + std::chrono::seconds (floodSeconds);
            const auto stopWaiting = stopAsking + std::chrono::seconds (2);
            auto next = start;
            std::map<int, Clock::time_point> waiting; // by number, which is name order, the order of the answers

            while (Clock::now() < stopWaiting && (Clock::now() < stopAsking || ! waiting.empty()))
            {
                if (Clock::now() < stopAsking && Clock::now() >= next)
                {
                    const auto name = nameOf (sent);
                    const auto staged = folder.getChildFile (name + ".writing");
                    staged.replaceWithText (getJsonRequest (name, instanceId));
                    staged.moveFileTo (requests.getChildFile (name + ".json"));
                    waiting[sent++] = Clock::now();
                    next += std::chrono::milliseconds (askEveryMs);
                }

                // The oldest first: a few dozen a round keep up with the answers.
                int looked = 0;
                for (auto it = waiting.begin(); it != waiting.end() && looked < 64; ++looked)
                {
                    const auto response = responses.getChildFile (nameOf (it->first) + ".json");
                    if (! response.existsAsFile())
                    {
                        ++it;
                        continue;
                    }
                    latencies.push_back (std::chrono::duration<double, std::milli> (Clock::now() - it->second).count());
                    response.deleteFile();
                    it = waiting.erase (it);
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
            }
            unanswered = (int) waiting.size();
            clientDone = true;
        });

        const auto started = Clock::now();
        pumpUntil ([&] { return clientDone.load(); }, (floodSeconds + 30) * 1000.0);
        client.join();
        state.SetIterationTime (std::chrono::duration<double> (Clock::now() - started).count());

        state.counters["requests"] = sent;
        state.counters["unanswered"] = unanswered;
        reportPercentiles (state, "answer_", latencies, 2.0 * tickMs);
        if (! latencies.empty())
            state.counters["answer_max_ticks"] = *std::max_element (latencies.begin(), latencies.end()) / tickMs;
        reportPercentiles (state, "poll_gap_", poll.gapsMs, 2.0 * MarovaneEditor::pollIntervalMs);
        reportPercentiles (state, "quiet_poll_gap_", quietGaps, 2.0 * MarovaneEditor::pollIntervalMs);

        // What was left unanswered goes before the next run.
        for (const auto& f : requests.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    }
}

// A tool's get_json behind a backlog: 3,000 junk request files (text that is
// not JSON, each answered with an error) queued at once, then one get_json
// whose name sorts after them, against the largest project with the window
// open, through the processor's own bridge on its own timer. Reported: the
// seconds until the get_json is answered (goal: within 10 s, at 32
// requests a tick), how many junk requests were left then, the longest any
// one message held the message loop meanwhile (goal: about 20 ms at most;
// a timer message runs the bridge's tick and the window's poll), and the
// gaps of a timer with the window's poll interval. Gives up after
// MAROVANE_BENCH_BACKLOG_SECONDS (60).
void getJsonBehindABacklogWithTheLargestProject (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    constexpr int junkRequests = 3000;
    const auto timeoutSeconds = secondsFromEnvironment ("MAROVANE_BENCH_BACKLOG_SECONDS", 60);

    LargestProjectServed served;
    if (! served.isServing (state))
        return;
    const auto& [folder, requests, responses] = std::tie (served.folder, served.requests, served.responses);

    for (auto _ : state)
    {
        // Queued while the message loop does not run, as a flood that came
        // in one go.
        for (int i = 0; i < junkRequests; ++i)
        {
            const auto name = "junk-" + juce::String (i).paddedLeft ('0', 5);
            const auto staged = folder.getChildFile (name + ".writing");
            staged.replaceWithText ("junk");
            staged.moveFileTo (requests.getChildFile (name + ".json"));
        }
        const auto staged = folder.getChildFile ("zz-get.writing");
        staged.replaceWithText (getJsonRequest ("zz-get", served.instanceId));
        staged.moveFileTo (requests.getChildFile ("zz-get.json"));
        const auto answer = responses.getChildFile ("zz-get.json");

        PollProbe poll;
        std::vector<double> messages;
        const auto start = Clock::now();
        const auto until = start + std::chrono::seconds (timeoutSeconds);
        while (! answer.existsAsFile() && Clock::now() < until)
        {
            const auto before = Clock::now();
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
            else
                messages.push_back (std::chrono::duration<double, std::milli> (Clock::now() - before).count());
        }
        const auto seconds = std::chrono::duration<double> (Clock::now() - start).count();
        state.SetIterationTime (seconds);

        state.counters["answered"] = answer.existsAsFile() ? 1 : 0;
        state.counters["answer_s"] = seconds;
        state.counters["junk_left"] = (double) requests.getNumberOfChildFiles (juce::File::findFiles, "junk-*.json");
        reportPercentiles (state, "message_", messages, 20.0);
        reportPercentiles (state, "poll_gap_", poll.gapsMs, 2.0 * MarovaneEditor::pollIntervalMs);

        for (const auto& f : requests.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
        for (const auto& f : responses.findChildFiles (juce::File::findFiles, false))
            f.deleteFile();
    }
}
} // namespace

BENCHMARK (tickAnsweringOneGetJson)->Unit (benchmark::kMillisecond);
BENCHMARK (tickAnswering32GetJson)->Unit (benchmark::kMillisecond);
BENCHMARK (idleTickWithTheProcessor)->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (1000);
BENCHMARK (getJsonLatencyThroughTheTimer)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (30);
BENCHMARK (getJsonFloodWithTheLargestProject)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK (getJsonBehindABacklogWithTheLargestProject)->UseManualTime()->Unit (benchmark::kMillisecond)->Iterations (1);
BENCHMARK_MAIN();
