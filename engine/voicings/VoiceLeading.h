// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"
#include "engine/theory/Styles.h"

#include <vector>

namespace marovane
{

// One way of voicing a chord's notes, with its own cost (lower is better).
struct VoicingCandidate
{
    NoteList notes; // ascending, no duplicates, within 0..127
    double cost = 0.0;

    bool operator== (const VoicingCandidate&) const = default;
};

// Candidate order: lower cost first; at equal cost the lexicographically
// lower notes first.
bool candidateLess (const VoicingCandidate& a, const VoicingCandidate& b);

// The candidate voicings of one chord's notes inside the window
// [anchor, anchor + span) (anchor < 0: no window). shimmerVoicing is a
// style from Smooth to Jazz; lowerRootTarget is a MIDI note or -1 for none.
// Returns 1 to 64 candidates, sorted by candidateLess; an empty input gives
// the single candidate {empty, 0}.
std::vector<VoicingCandidate> generateVoicingCandidates (const NoteList& notes, VoicingStyle shimmerVoicing,
                                                         int lowerRootTarget, int anchor, int span);

// The own cost of a candidate voicing of the placed notes.
double candidateCost (const NoteList& candidate, const NoteList& placed, VoicingStyle shimmerVoicing, int lowerRootTarget);

// How far apart two voicings are (negative when they share notes); 0 when
// either is empty. With topCheck, moving away from the previous top note
// while adding new pitch classes below it costs extra.
double voiceDistance (const NoteList& current, const NoteList& previous, bool topCheck);

// The cost of moving from the previous voicing to the current one; 0 when
// either is empty.
double transitionCost (const NoteList& current, const NoteList& previous);

// Picks one candidate voicing per entry so that own costs plus transition
// costs over the whole sequence are smallest. Returns one note list per entry,
// in order; an empty entry stays empty and separates the sequence.
std::vector<NoteList> voiceLeadSequence (const std::vector<NoteList>& chords, VoicingStyle shimmerVoicing,
                                         int lowerRootTarget, int anchor, int span);

} // namespace marovane
