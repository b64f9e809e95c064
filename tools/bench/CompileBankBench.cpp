// SPDX-License-Identifier: GPL-3.0-or-later
//
// Compile cost of one section and of a whole 32-section project, cold and
// after one section changed, in every voicing. Goals: a 16-chord section in
// "Smooth" well under 1 ms (any voicing under 5 ms), and a recompile after one
// change costing about one section, not 32.

#include "CompiledSectionBank.h"
#include "NameLists.h"

#include <benchmark/benchmark.h>

namespace
{
const juce::String sixteenChords = "Cmaj7 Am7 Dm9 G7 Em7 A7b9 Dm7 G13 Fmaj7 Bm7b5 E7 Am9 D9 Gsus4 G7 C6/9";

SectionMode::SectionData sectionIn (int voicing, int index)
{
    SectionMode::SectionData s;
    s.name = juce::String (index);
    s.progression = sixteenChords;
    s.bodyVoicing = s.voicing = SectionMode::voicingName (voicing);
    s.shimmerVoicing = SectionMode::voicingName (voicing);
    s.arrangeShimmerTopNoteEnabled = true;
    s.arrangeShimmerColorNotesEnabled = true;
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

void compileOneSection (benchmark::State& state)
{
    const auto section = sectionIn ((int) state.range (0), 0);
    for (auto _ : state)
        benchmark::DoNotOptimize (marovane::compileSection (section, "1", 1, nullptr));
    state.SetLabel (SectionMode::voicingName ((int) state.range (0)).toStdString());
}

void compileProjectCold (benchmark::State& state)
{
    const auto project = projectIn ((int) state.range (0));
    for (auto _ : state)
        benchmark::DoNotOptimize (marovane::compileSectionBank (project, 1, nullptr));
    state.SetLabel (SectionMode::voicingName ((int) state.range (0)).toStdString());
}

void recompileAfterOneChange (benchmark::State& state)
{
    auto project = projectIn ((int) state.range (0));
    const auto previous = std::make_shared<const marovane::CompiledSectionBank> (marovane::compileSectionBank (project, 1, nullptr));
    project.sections[7].progression = "Dm7 G7 Cmaj7 A7 " + sixteenChords.fromFirstOccurrenceOf (" ", false, false);
    for (auto _ : state)
        benchmark::DoNotOptimize (marovane::compileSectionBank (project, 2, previous));
    state.SetLabel (SectionMode::voicingName ((int) state.range (0)).toStdString());
}
}

BENCHMARK (compileOneSection)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
BENCHMARK (compileProjectCold)->DenseRange (0, 6)->Unit (benchmark::kMillisecond);
BENCHMARK (recompileAfterOneChange)->DenseRange (0, 6)->Unit (benchmark::kMicrosecond);
