// SPDX-License-Identifier: GPL-3.0-or-later
//
// Cost of the process call per block in a project of four 16-chord sections
// played in order: a block where nothing changes, the blocks that carry a
// chord change within continuous play (optionally with cold caches, as after
// other plug-ins' work), queued and immediate section switches, and the first
// block after the playing section was recompiled; and the cost of a
// section-list edit on the message thread. Blocks are timed one at a time
// (manual time), so the set-up of each case is not counted; the counters give
// what the timed blocks did besides their work: locks taken and the longest
// wait for one, waits, posts to the message queue, allocations, frees (the
// goal for all of them is 0).
//
// Goal: a block that carries a chord change, within continuous play (512
// samples at 48 kHz and 120 bpm: a change every 187.5 blocks), takes at most
// 1 us in the median. Its min and median are the counters min_us and
// median_us; blocks the scheduler interrupted are left out of them. The
// counter changes is the number of timed blocks that did strike the next
// chord; a run in which any timed block struck none reports an error, as its
// figure would not be that of a chord change.
//
// Run by hand: build with -DMAROVANE_BUILD_BENCHMARKS=ON, then
// build/tools/bench/marovane_processor_bench. On a loaded machine, compare
// builds by instructions: every chord-change block goes through
// chordChangeProcessCall, so
//   valgrind --tool=callgrind --toggle-collect='*chordChangeProcessCall*'
//       build/tools/bench/marovane_processor_bench --benchmark_filter='chordChangeInPlay/512/0'
// (one command) counts the instructions of those blocks alone (divide by the calls
// callgrind_annotate --inclusive=yes shows for it).

#include "tools/bench/BenchProject.h"
#include "RealtimeProbe.h"
#include "tests/support/PlayingTransport.h"
#include "processor/MarovaneProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include <sys/resource.h>

using namespace marovane;

namespace
{
constexpr int chordsPerSection = 16;
constexpr double quarterNotesPerChord = 4.0;

juce::String repeated (const juce::String& progression, int times)
{
    juce::StringArray parts;
    for (int i = 0; i < times; ++i)
        parts.add (progression);
    return parts.joinIntoString (" ");
}

struct Rig
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarovaneProcessor processor;
    PlayingTransport playHead;
    juce::AudioBuffer<float> audio;
    juce::MidiBuffer midi;
    std::vector<char> scribble;
    rtprobe::Counts counts; // of the timed blocks

    explicit Rig (int blockSize, int repeats = 1)
        : audio (2, blockSize)
    {
        rtprobe::watchMessagePosts ([] { juce::MessageManager::callAsync ([] {}); });
        SectionMode::SectionList sections;
        for (int i = 0; i < 4; ++i)
            sections.push_back (bench::section (juce::String::charToString ((juce::juce_wchar) ('A' + i)), repeated (bench::progressions[i], repeats), i + 2));
        processor.setSectionsAndSelect (sections, 0);
        waitForCompile();
        processor.setPlayHead (&playHead);
        processor.prepareToPlay (48000.0, blockSize);
        midi.ensureSize (16384);
        run();
    }

    void waitForCompile()
    {
        while (processor.isGenerationPending())
            juce::Thread::sleep (1);
    }

    void run()
    {
        midi.clear();
        processor.processBlock (audio, midi);
    }

    // One block at the position, timed on its own.
    double timedBlockAt (double ppq)
    {
        playHead.ppq = ppq;
        midi.clear();
        rtprobe::Scope scope;
        const auto start = std::chrono::steady_clock::now();
        processor.processBlock (audio, midi);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        counts += scope.counts();
        return seconds;
    }

    void report (benchmark::State& state) const
    {
        state.counters["locks"] = (double) counts.locks;
        state.counters["wait_ms"] = counts.longestLockWaitMs;
        state.counters["waits"] = (double) counts.waits;
        state.counters["posts"] = (double) counts.posts;
        state.counters["allocs"] = (double) counts.allocations;
        state.counters["frees"] = (double) counts.frees;
    }

    // Evicts the caches the way other plug-ins' work between two chord
    // changes would.
    void coolCaches()
    {
        scribble.resize (32 << 20);
        for (size_t i = 0; i < scribble.size(); i += 64)
            scribble[i] = (char) (scribble[i] + 1);
        benchmark::ClobberMemory();
    }
};

void steadyBlock (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    rig.playHead.ppq = 0.5;
    rig.run();
    for (auto _ : state)
        state.SetIterationTime (rig.timedBlockAt (0.5));
    rig.report (state);
}

// The process call of a block that carries a chord change. Not inlined, so
// that callgrind can count these calls alone (see the header).
[[gnu::noinline]] void chordChangeProcessCall (MarovaneProcessor& processor, juce::AudioBuffer<float>& audio, juce::MidiBuffer& midi)
{
    processor.processBlock (audio, midi);
}

long involuntarySwitches()
{
    rusage usage {};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_nivcsw;
}

// Continuous play of the four sections in order, block after block, as a
// host plays: the blocks between two chord changes run untimed, and each
// iteration times the block that carries the next change. While the last
// chord of a section plays the next section is selected, so it takes over at
// the chord change. With cold caches, the caches are evicted before each
// timed block, as other plug-ins' work between two blocks would.
void chordChangeInPlay (benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    const auto blockSize = (int) state.range (0);
    const bool cold = state.range (1) != 0;
    Rig rig (blockSize);
    const auto quarterNotesPerBlock = blockSize / sampleRate * 2.0; // 120 bpm

    double ppq = 0.0;
    int chord = 0;
    int eventsPerChange = 0;
    juce::int64 timedBlocks = 0, changes = 0;
    std::vector<double> microseconds;
    for (auto _ : state)
    {
        ++chord;
        const auto changeAt = chord * quarterNotesPerChord;
        if (chord % chordsPerSection == 0)
            rig.processor.selectSection (rig.processor.getSections()[(size_t) ((chord / chordsPerSection) % 4)].id);
        for (; ppq < changeAt; ppq += quarterNotesPerBlock)
        {
            rig.playHead.ppq = ppq;
            rig.run();
        }

        if (cold)
            rig.coolCaches();
        rig.playHead.ppq = ppq;
        ppq += quarterNotesPerBlock;
        rig.midi.clear();

        const auto switchesBefore = involuntarySwitches();
        rtprobe::Scope scope;
        const auto start = std::chrono::steady_clock::now();
        chordChangeProcessCall (rig.processor, rig.audio, rig.midi);
        const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        rig.counts += scope.counts();
        state.SetIterationTime (seconds);
        if (involuntarySwitches() == switchesBefore)
            microseconds.push_back (seconds * 1.0e6);
        eventsPerChange = rig.midi.getNumEvents();

        // The Bass is not legato in these sections: a block that carried a
        // chord change strikes its notes anew.
        ++timedBlocks;
        for (const auto event : rig.midi)
        {
            if (event.getMessage().isNoteOn())
            {
                ++changes;
                break;
            }
        }
    }

    if (! microseconds.empty())
    {
        std::sort (microseconds.begin(), microseconds.end());
        state.counters["min_us"] = microseconds.front();
        state.counters["median_us"] = microseconds[microseconds.size() / 2];
    }
    state.counters["events"] = eventsPerChange;
    state.counters["changes"] = (double) changes;
    state.SetLabel (cold ? "cold caches" : "warm caches");
    rig.report (state);
    if (changes != timedBlocks)
        state.SkipWithError ((std::to_string (timedBlocks - changes) + " of " + std::to_string (timedBlocks)
                              + " timed blocks carried no chord change")
                                 .c_str());
}

// The selection moves to another section; the block at the next four-beat
// boundary switches.
void queuedSectionSwitchBlock (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    double position = 0.5;
    int section = 0;
    for (auto _ : state)
    {
        section = (section + 1) % 4;
        rig.processor.selectSection (rig.processor.getSections()[(size_t) section].id);
        rig.playHead.ppq = position;
        rig.run(); // queues the switch
        position = std::floor (position / 4.0 + 1.0) * 4.0;
        state.SetIterationTime (rig.timedBlockAt (position + 0.01));
        position += 0.5;
    }
    rig.report (state);
}

// The host's "Section" parameter names another section than the selection:
// the block switches at once.
void immediateSectionSwitchBlock (benchmark::State& state)
{
    Rig rig ((int) state.range (0));
    auto* parameter = rig.processor.getSectionParameter();
    int section = 0;
    double position = 0.5;
    for (auto _ : state)
    {
        section = section % 3 + 1; // never the selected first section
        parameter->setValue ((float) section / 3.0f);
        state.SetIterationTime (rig.timedBlockAt (position));
        position += 0.05;
    }
    rig.report (state);
}

// The playing section is edited and recompiled; the first block that plays
// the new bank is timed. Range 1: how many times the 16 chords are repeated
// in each section (1 or 64, i.e. 16 or 1,024 chords).
void firstBlockAfterRecompile (benchmark::State& state)
{
    const auto repeats = (int) state.range (1);
    Rig rig ((int) state.range (0), repeats);
    const auto original = rig.processor.getSections();
    auto edited = original;
    edited[0].bodyVoicing = edited[0].voicing = "Pianist";
    bool flip = false;
    for (auto _ : state)
    {
        rig.processor.setSections (flip ? original : edited, true);
        rig.waitForCompile();
        flip = ! flip;
        state.SetIterationTime (rig.timedBlockAt (0.5));
    }
    state.SetLabel (std::to_string (repeats * chordsPerSection) + " chords");
    rig.report (state);
}

// A section-list edit on the message thread (one section's text changes),
// without the background compile it asks for.
void setSectionsEdit (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI juce;
    MarovaneProcessor processor;
    SectionMode::SectionList sections;
    for (int i = 0; i < (int) state.range (0); ++i)
        sections.push_back (bench::section ("S" + juce::String (i), bench::progressions[i % 4], i));
    auto edited = sections;
    edited[1].progression = "C F G";
    bool flip = false;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        processor.setSections (flip ? sections : edited, false);
        state.SetIterationTime (std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count());
        flip = ! flip;
    }
    state.SetLabel (std::to_string (processor.getNumSections()) + " sections stored");
}
}

BENCHMARK (steadyBlock)->Arg (64)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (chordChangeInPlay)->Args ({ 512, 0 })->Args ({ 512, 1 })->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (1000);
BENCHMARK (queuedSectionSwitchBlock)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (immediateSectionSwitchBlock)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK (firstBlockAfterRecompile)->Args ({ 512, 1 })->Args ({ 512, 64 })->UseManualTime()->Unit (benchmark::kMicrosecond)->Iterations (40);
BENCHMARK (setSectionsEdit)->Arg (32)->Arg (512)->UseManualTime()->Unit (benchmark::kMicrosecond);
BENCHMARK_MAIN();
