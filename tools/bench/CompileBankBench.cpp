// SPDX-License-Identifier: GPL-3.0-or-later
//
// Compile cost of one section and of a whole 32-section project, cold, after
// one section changed, and after the edits that move sections around
// (insert, delete, move), in every voicing. Goals: a 16-chord section in
// "Smooth" well under 1 ms (any voicing under 5 ms), and any of these
// recompiles costing about one section, not 32.

#include "engine/compile/CompiledSectionBank.h"
#include "engine/records/NameLists.h"

#include <benchmark/benchmark.h>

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

void compileOneSection (benchmark::State& state)
{
    const auto section = sectionIn ((int) state.range (0), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (marovane::compileSection (section, "1", 1, nullptr));
    label (state);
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
        sections[7].progression = "Dm7 G7 Cmaj7 A7 " + sixteenChords.fromFirstOccurrenceOf (" ", false, false);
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

BENCHMARK (compileOneSection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (compileProjectCold)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (recompileAfterOneChange)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (recompileAfterInsertingASection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (recompileAfterDeletingASection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (recompileAfterMovingASection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
