// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"
#include "engine/theory/Styles.h"

namespace marovane
{

// Chooses an octave for every Body note inside the window
// [anchor, anchor + span) (anchor < 0: no window), against the Body of the
// chord before (empty for none). The notes are first folded into the octave
// at the anchor; with a one-octave window that fold is the only arrangement.
// bodyVoicing is the body style (Smooth or Bassist); rootTarget is a
// MIDI note or -1 for none. Returns the cheapest arrangement, ascending;
// the folded notes when no arrangement is admissible.
NoteList searchBodyVoicing (const NoteList& notes, const NoteList& previousBody, VoicingStyle bodyVoicing,
                            int rootTarget, int anchor, int span);

// Opens up clusters (notes less than 3 semitones apart) by moving single
// notes an octave, at most 8 moves, inside the window [anchor, anchor + span)
// (anchor < 0: no window). Returns the notes placed in the window, ascending.
NoteList spreadCrowdedNotes (const NoteList& notes, const NoteList& previousBody, int anchor, int span,
                             int rootTarget);

} // namespace marovane
