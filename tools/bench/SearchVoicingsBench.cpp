// SPDX-License-Identifier: GPL-3.0-or-later
// Cost of the four search voicings per call. In these voicings the searches
// are most of a section's compile, and a 16-chord section compiles in at
// most 500 us (CompileBankBench.cpp), so a search stays below 30 us on
// average and far below 0.3 ms even for the richest chords.
#include "engine/theory/ChordVocabulary.h"
#include "engine/voicings/FretboardVoicings.h"
#include "engine/voicings/KeyboardVoicings.h"

#include <benchmark/benchmark.h>

#include <algorithm>

using namespace marovane;

namespace
{
using Search = NoteList (*) (const NoteList&, int, const NoteList*);

NoteList chordNotes (int root, int octave, const Intervals& offsets)
{
    NoteList notes;
    for (const auto offset : offsets)
        notes.push_back (12 * (octave + 2) + root + offset);
    std::sort (notes.begin(), notes.end());
    return notes;
}

NoteList chordNotes (int root, int octave, const char* quality)
{
    return chordNotes (root, octave, *findQualityIntervals (quality));
}

// One chord, searched again and again, with or without a previous voicing.
void searchOneChord (benchmark::State& state, Search search, const char* quality, bool withPrevious)
{
    const auto notes = chordNotes (2, 3, quality);
    const NoteList previous { 55, 60, 64, 67 };
    for (auto _ : state)
        benchmark::DoNotOptimize (search (notes, 2, withPrevious ? &previous : nullptr));
}

// Every quality on every root at base octave 3, each chord led from the last.
void searchEveryChord (benchmark::State& state, Search search)
{
    std::vector<std::pair<NoteList, int>> chords;
    for (const auto& [name, offsets] : chordQualityIntervals())
        for (int root = 0; root < 12; ++root)
            chords.emplace_back (chordNotes (root, 3, offsets), root);

    NoteList previous;
    for (auto _ : state)
        for (const auto& [notes, root] : chords)
        {
            previous = search (notes, root, previous.empty() ? nullptr : &previous);
            benchmark::DoNotOptimize (previous);
        }
    state.SetItemsProcessed (state.iterations() * (int64_t) chords.size());
}

// A 16-chord section, each chord led from the one before.
void searchSection (benchmark::State& state, Search search)
{
    const std::pair<int, const char*> section[] {
        { 0, "maj7" },
        { 9, "m9" },
        { 2, "m7" },
        { 7, "13" },
        { 4, "m7" },
        { 9, "7b9" },
        { 2, "m11" },
        { 7, "7alt" },
        { 5, "maj9" },
        { 10, "9" },
        { 3, "maj7#11" },
        { 8, "13#11" },
        { 1, "m7b5" },
        { 6, "7#9" },
        { 11, "m(maj7)" },
        { 4, "13sus4" },
    };
    std::vector<std::pair<NoteList, int>> chords;
    for (const auto& [root, quality] : section)
        chords.emplace_back (chordNotes (root, 3, quality), root);

    for (auto _ : state)
    {
        NoteList previous;
        for (const auto& [notes, root] : chords)
            previous = search (notes, root, previous.empty() ? nullptr : &previous);
        benchmark::DoNotOptimize (previous);
    }
}
}

#define MAROVANE_SEARCH_BENCHMARKS(name, search)                                            \
    BENCHMARK_CAPTURE (searchOneChord, name##_triad, search, "m", false);                   \
    BENCHMARK_CAPTURE (searchOneChord, name##_seventh_led, search, "7", true);              \
    BENCHMARK_CAPTURE (searchOneChord, name##_seven_tones, search, "m13add11", false);      \
    BENCHMARK_CAPTURE (searchOneChord, name##_seven_tones_led, search, "maj13(#11)", true); \
    BENCHMARK_CAPTURE (searchEveryChord, name, search)->Unit (benchmark::kMicrosecond);     \
    BENCHMARK_CAPTURE (searchSection, name##_16_chords, search)->Unit (benchmark::kMicrosecond);

MAROVANE_SEARCH_BENCHMARKS (guitarist, guitaristVoicing)
MAROVANE_SEARCH_BENCHMARKS (bassist, bassistVoicing)
MAROVANE_SEARCH_BENCHMARKS (pianist, pianistVoicing)
MAROVANE_SEARCH_BENCHMARKS (jazz, jazzVoicing)
