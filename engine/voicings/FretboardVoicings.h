// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"

namespace marovane
{

// Exhaustive fretboard searches for the "Guitarist" and "Bassist" styles.
// chordNotes: root plus the quality's offsets, ascending. previous: the voiced
// notes of the previous playable chord of the same parse, or nullptr.
// Return the chosen notes ascending without duplicates, or an empty list when
// no shape passes the rules (the caller then applies its fallback).
NoteList guitaristVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous);
NoteList bassistVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous);

} // namespace marovane
