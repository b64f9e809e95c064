// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"
#include "engine/parsing/ParsedChord.h"

#include <vector>

namespace marovane
{

// Puts a chord's colour tones in the Shimmer register: when the colour is a
// seventh alone (no extension above the octave), the seventh drops an octave
// if that stays >= 0 and inside the window [anchor, anchor + span)
// (anchor < 0: no window). colourIntervals are the colour tones' intervals
// above the root; rootPitchClass is the chord's root, 0..11.
NoteList placeColourNotes (const NoteList& colourNotes, const std::vector<int>& colourIntervals,
                           int rootPitchClass, int anchor, int span);

// Adds to the Body every colour tone whose pitch class it lacks, each at the
// octave that clashes least with the Body and stays closest to it.
NoteList mergeColourIntoBody (const NoteList& bodyNotes, const NoteList& colourNotes);

// The chord tone that the Halo shimmer plays beside the colour tones: a
// third, fifth or root of the chord's voiced notes at the best octave.
// Returns a MIDI note, or -1 when the chord offers none (not playable, no
// voiced notes, no colour, no seventh or extension, or a root that is no
// note name).
int chooseHaloAnchor (const ParsedChord& chord, const NoteList& shimmerNotes, const NoteList& colourNotes,
                      const std::vector<int>& colourIntervals);

// Moves, for every placed colour note, the first note of the same pitch class
// to the placed note's register. Either list empty: the notes unchanged.
NoteList applyColourPlacement (const NoteList& notes, const NoteList& placedColourNotes);

} // namespace marovane
