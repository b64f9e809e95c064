// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledSnapshot.h"
#include "engine/records/PersistentState.h"

namespace marovane
{

// Everything one compile pass produced: the edited state and every section.
// Immutable once published; entries may share snapshots.
struct CompiledSectionBank
{
    SnapshotPtr active;
    std::vector<SnapshotPtr> sections;
    CompileResult activeResult;
    std::vector<CompileResult> sectionResults;
    std::uint64_t version = 0;
};

using BankPtr = std::shared_ptr<const CompiledSectionBank>;

// Compiles the state (edited progression and every section) for version v,
// reusing unchanged snapshots of the previous bank wherever in the list they
// stood (same name, same compile input, same default duration). Returns
// early, with fewer sections than the state, when the version moves or an
// exit is requested.
CompiledSectionBank compileSectionBank (const PersistentState& state, std::uint64_t version,
                                        const BankPtr& previous, const CompileControl& control = {});

// The layer notes of every chord of a previewed progression.
struct ProgressionPreview
{
    ParsedChordList chords;
    std::vector<std::array<NoteList, 3>> layerNotes;
};

// The chords of the snapshots that one bank holds and the other does not:
// those a pass compiled anew and those that its bank let go of. Either bank
// may hold a snapshot more than once; it is counted once.
size_t countChordsNotShared (const CompiledSectionBank* before, const CompiledSectionBank& after);

// Compiles the text as the edited state's section would be compiled.
ProgressionPreview previewProgression (const PersistentState& state, const juce::String& text);

// Index of the chord sounding at the position (ticks), or -1. The hinted
// chord and the one after it are tried first; otherwise a bisection.
int findChordIndexAt (const std::vector<CompiledChord>& chords, double position, int hint, double tolerance);

} // namespace marovane
