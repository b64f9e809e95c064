// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <vector>

namespace marovane
{

// A list of MIDI note numbers. Its normal form is ascending, without
// duplicates, every note within 0..127.
using NoteList = std::vector<int>;

// Drops notes outside 0..127, sorts, removes duplicates.
NoteList normaliseNotes (NoteList notes);

// Moves every note into the octave that starts at the anchor, keeping its
// pitch class; a negative anchor only normalises.
NoteList foldIntoOctave (NoteList notes, int anchor);

// Brings every note into [low, low + span) by whole octaves; spans of 12 or
// less fold into the octave at low; a negative low only normalises.
NoteList placeInWindow (NoteList notes, int low, int span);

// Adds the lowest note an octave lower when on and when that stays >= 0.
NoteList addBassOctave (NoteList notes, bool on);

// Shifts every note by k octaves, clamped to 0..127; order and duplicates stay.
void applyOctaveOffset (NoteList& notes, int k);

// The notes shifted back by k octaves, clamped to 0..127.
NoteList removeOctaveOffset (const NoteList& notes, int k);

// Arithmetic mean; 0.0 for an empty list.
double meanOfNotes (const NoteList& notes);

} // namespace marovane
