// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"

namespace marovane
{

// Exhaustive keyboard searches for the "Pianist" and "Jazz" styles, with the
// same arguments and result as the fretboard searches.
NoteList pianistVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous);
NoteList jazzVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous);

} // namespace marovane
