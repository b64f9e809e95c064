// SPDX-License-Identifier: GPL-3.0-or-later
//
// Compile cost of one section and of a whole 32-section project, cold, after
// one section changed, and after the edits that move sections around
// (insert, delete, move), in every voicing.
//
// Goals, in thread CPU time:
//   - compileEditedSection: an edited 16-chord section compiled as the
//     generation thread compiles it after an edit, in "Smooth" at most
//     100 us, with the default switches and with every switch on; in every
//     other voicing at most 500 us, both ways;
//   - any recompile after one edit costs about one section, not 32.
//
// And in wall time, stopDuringALongCompile: a teardown that comes in the
// middle of a long pass waits for about one chord's compile (the compile
// looks at the exit request between chords), well under one section's
// ("one section" gives that for comparison), never for the rest of the pass.

#include "engine/compile/ChordGenerationThread.h"
#include "engine/compile/CompiledSectionBank.h"
#include "engine/records/NameLists.h"
#include "tools/bench/BenchProject.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
const juce::String sixteenChords = "Cmaj7 Am7 Dm9 G7 Em7 A7b9 Dm7 G13 Fmaj7 Bm7b5 E7 Am9 D9 Gsus4 G7 C6/9";

// Every arrangement switch on and every layer in the voicing, so each pass of
// the compile has work to do.
SectionMode::SectionData sectionIn (int voicing, int index)
{
    SectionMode::SectionData s;
    s.name = juce::String (index);
    s.progression = sixteenChords;
    s.voicing = s.bassVoicing = s.bodyVoicing = s.shimmerVoicing = SectionMode::voicingName (voicing);
    s.arrangeBassAddOctave = s.arrangeBassAddFifth = true;
    s.arrangeBodyAddRoot = s.arrangeBodyAddFifth = s.arrangeBodyWithShimmer = true;
    s.arrangeShimmerTopNoteEnabled = s.arrangeShimmerColorNotesEnabled = true;
    s.rootKey = "C";
    s.baseOctave = 2 + index % 3;
    return s;
}

marovane::PersistentState projectIn (int voicing)
{
    marovane::PersistentState state;
    for (int i = 0; i < 32; ++i)
        state.sections.push_back (sectionIn (voicing, i));
    return state;
}

void label (benchmark::State& state)
{
    state.SetLabel (SectionMode::voicingName ((int) state.range (0)).toStdString());
}

// The edited progression in the voicing, with the switches a new state has
// or with every switch on (as sectionIn).
marovane::PersistentState editedState (const juce::String& progression, int voicing, bool everySwitch)
{
    marovane::PersistentState state;
    state.progression = progression;
    state.inversionType = state.bassVoicing = state.bodyVoicing = state.shimmerVoicing = voicing;
    if (everySwitch)
    {
        state.arrangeBassAddOctave = state.arrangeBassAddFifth = true;
        state.arrangeBodyAddRoot = state.arrangeBodyAddFifth = state.arrangeBodyWithShimmer = true;
        state.arrangeShimmerTopNoteEnabled = state.arrangeShimmerColorNotesEnabled = true;
        state.currentRootKey = "C";
        state.baseOctave = 2;
    }
    return state;
}

// What the generation thread does after an edit of the progression: a fresh
// copy of the state, compiled against the bank of the state before the edit
// with the thread's stop checks. The edited section is new to that bank, so
// every call compiles it from scratch; the bank made is dropped again. Kept
// out of line so that a profiler can count one call
// (valgrind --tool=callgrind --toggle-collect='*compileAsTheThreadDoes*').
[[gnu::noinline]] void compileAsTheThreadDoes (const marovane::PersistentState& edited, const marovane::BankPtr& previous,
                                               const marovane::CompileControl& control, std::uint64_t version)
{
    const auto copy = edited;
    auto bank = marovane::compileSectionBank (copy, version, previous, control);
    benchmark::DoNotOptimize (bank);
}

// Each call compiles the next of five 16-chord progressions, so that no
// compile meets the very section the one before it compiled.
void compileEditedSection (benchmark::State& state)
{
    const auto voicing = (int) state.range (0);
    const bool everySwitch = state.range (1) != 0;

    std::vector<marovane::PersistentState> edits { editedState (sixteenChords, voicing, everySwitch) };
    for (const auto* progression : bench::progressions)
        edits.push_back (editedState (progression, voicing, everySwitch));

    auto before = edits.front();
    before.progression = "Am7 D7 Gmaj7 Cmaj7";
    const auto previous = std::make_shared<const marovane::CompiledSectionBank> (marovane::compileSectionBank (before, 1, nullptr));

    std::atomic<std::uint64_t> version { 2 };
    marovane::CompileControl control;
    control.shouldExit = [] { return false; };
    control.versionCounter = &version;

    size_t next = 0;
    for (auto _ : state)
        compileAsTheThreadDoes (edits[next++ % edits.size()], previous, control, version.load());
    state.SetLabel ((SectionMode::voicingName (voicing) + (everySwitch ? ", every switch" : ", default switches")).toStdString());
}

// Stands in for the processor: a state of sixteen long sections, none of
// which shares another's snapshot, and the generation thread compiling it.
class LongPassOwner : public marovane::GenerationOwner
{
public:
    explicit LongPassOwner (const marovane::PersistentState& s) : state (s)
    {
        slot.store (std::make_shared<const marovane::CompiledSectionBank> (marovane::compileSectionBank ({}, slot.currentVersion(), nullptr)));
        thread.startThread();
    }

    ~LongPassOwner() override { thread.stopAndWait(); }

    marovane::PersistentState getStateCopy() const override
    {
        copied = true;
        return state;
    }

    const marovane::PersistentState state;
    mutable std::atomic<bool> copied { false };
    marovane::CompiledBankSlot slot;
    marovane::ChordGenerationThread thread { *this, slot, nullptr };
};

SectionMode::SectionData longSection (int index)
{
    SectionMode::SectionData s;
    s.name = juce::String (index + 1);
    for (int i = 0; i < 1000; ++i)
        s.progression << "Cmaj13 A7alt Dm11 G13sus4 ";
    s.arrangeShimmerTopNoteEnabled = s.arrangeShimmerColorNotesEnabled = true;
    s.bassOctave = index % 11 - 5;
    s.bodyOctave = index / 11;
    return s;
}

void stopDuringALongCompile (benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    marovane::PersistentState longState;
    for (int i = 0; i < 16; ++i)
        longState.sections.push_back (longSection (i));

    const auto sectionStart = Clock::now();
    benchmark::DoNotOptimize (marovane::compileSection (longSection (0), "1", 1, nullptr));
    const auto oneSection = Clock::now() - sectionStart;

    for (auto _ : state)
    {
        state.PauseTiming();
        auto owner = std::make_unique<LongPassOwner> (longState);
        owner->slot.markChanged();
        owner->thread.wakeUp();
        while (! owner->copied)
            std::this_thread::yield();
        std::this_thread::sleep_for (oneSection * 3); // a few sections into the pass
        state.ResumeTiming();

        owner->thread.stopAndWait();

        state.PauseTiming();
        owner.reset();
        state.ResumeTiming();
    }
    state.counters["one section (ms)"] = std::chrono::duration<double, std::milli> (oneSection).count();
}

void compileProjectCold (benchmark::State& state)
{
    const auto project = projectIn ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (marovane::compileSectionBank (project, 1, nullptr));
    label (state);
}

// Recompiles the project after an edit, against the bank of the project before it.
template <typename Edit>
void recompileAfter (benchmark::State& state, Edit&& edit)
{
    auto project = projectIn ((int) state.range (0));
    const auto previous = std::make_shared<const marovane::CompiledSectionBank> (marovane::compileSectionBank (project, 1, nullptr));
    edit (project.sections, (int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (marovane::compileSectionBank (project, 2, previous));
    label (state);
}

void recompileAfterOneChange (benchmark::State& state)
{
    recompileAfter (state, [] (SectionMode::SectionList& sections, int) {
        // The first four chords replaced: still sixteen chords, so the
        // recompile compares with one section's compile.
        auto tokens = juce::StringArray::fromTokens (sixteenChords, " ", "");
        tokens.removeRange (0, 4);
        sections[7].progression = "Dm7 G7 Cmaj7 A7 " + tokens.joinIntoString (" ");
    });
}

void recompileAfterInsertingASection (benchmark::State& state)
{
    recompileAfter (state, [] (SectionMode::SectionList& sections, int voicing) {
        auto added = sectionIn (voicing, 99);
        added.progression = "Dm7 G7 Cmaj7 A7";
        sections.insert (sections.begin() + 3, added);
        sections.pop_back();
    });
}

void recompileAfterDeletingASection (benchmark::State& state)
{
    recompileAfter (state, [] (SectionMode::SectionList& sections, int) { sections.erase (sections.begin() + 3); });
}

void recompileAfterMovingASection (benchmark::State& state)
{
    recompileAfter (state, [] (SectionMode::SectionList& sections, int) {
        std::rotate (sections.begin(), sections.begin() + 1, sections.end()); // the first section goes last
    });
}
}

BENCHMARK (compileEditedSection)->ArgsProduct ({ benchmark::CreateDenseRange (0, 6, 1), { 0, 1 } })->Unit (benchmark::kMicrosecond);
BENCHMARK (compileProjectCold)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (recompileAfterOneChange)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (recompileAfterInsertingASection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (recompileAfterDeletingASection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (recompileAfterMovingASection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (stopDuringALongCompile)->Unit (benchmark::kMillisecond)->UseRealTime()->Iterations (10);
