// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/NoteLists.h"
#include "engine/theory/PitchClasses.h"

#include <algorithm>
#include <numeric>

namespace marovane
{

namespace
{
    constexpr bool isMidiNote (int note) { return note >= 0 && note <= 127; }

    // The pitch class of the note placed in the octave at the anchor. At the
    // top of the MIDI range the octave below is used rather than clamping to
    // 127, so the pitch class survives.
    int placeAtAnchor (int anchor, int note)
    {
        // For example, anchor 60 and note 67 give 60 + 7 = 67. Anchor 125 and note 66 (pitch class
        // 6) give 131, which steps down to 119.
        auto placed = anchor + pitchClass (note);
        if (placed > 127)
            placed -= 12;
        return std::clamp (placed, 0, 127);
    }
}

NoteList normaliseNotes (NoteList notes)
{
    // Filtering, sorting and then std::unique must come in this order, because unique only drops
    // adjacent repeats.
    notes.erase (std::remove_if (notes.begin(), notes.end(), [] (int n) { return ! isMidiNote (n); }), notes.end());
    std::sort (notes.begin(), notes.end());
    notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
    return notes;
}

NoteList foldIntoOctave (NoteList notes, int anchor)
{
    // Notes outside 0..127 are left untouched here, and normaliseNotes drops them.
    if (anchor >= 0)
        for (auto& note : notes)
            if (isMidiNote (note))
                note = placeAtAnchor (anchor, note);

    return normaliseNotes (std::move (notes));
}

NoteList placeInWindow (NoteList notes, int low, int span)
{
    if (low < 0)
        return normaliseNotes (std::move (notes));
    if (span <= 12)
        return foldIntoOctave (std::move (notes), low);

    const auto high = low + span;
    for (auto& note : notes)
    {
        if (! isMidiNote (note) || (note >= low && note < high))
            continue;

        // Steps by octaves and stops before passing 127. For example, with low 48 and span 24,
        // note 30 goes to 42 and then 54.
        while (note < low && note + 12 <= 127)
            note += 12;
        while (note >= high && note - 12 >= 0)
            note -= 12;

        // When octave steps could not land inside the window, the note falls back to the octave at
        // low, which keeps its pitch class.
        if (note < low || note >= high)
            note = placeAtAnchor (low, note);
    }
    return normaliseNotes (std::move (notes));
}

NoteList addBassOctave (NoteList notes, bool on)
{
    notes = normaliseNotes (std::move (notes));
    // The lowest note must be at least 12 so that the copy stays at or above 0. Normalising again
    // moves the new note to the front.
    if (on && ! notes.empty() && notes.front() >= 12)
        notes.push_back (notes.front() - 12);
    return normaliseNotes (std::move (notes));
}

void applyOctaveOffset (NoteList& notes, int k)
{
    if (k == 0)
        return;
    for (auto& note : notes)
        note = std::clamp (note + 12 * k, 0, 127);
}

NoteList removeOctaveOffset (const NoteList& notes, int k)
{
    // Clamped notes do not come back: 120 shifted up once gives 127, and shifting that back gives
    // 115.
    auto copy = notes;
    if (k != 0)
        for (auto& note : copy)
            note = std::clamp (note - 12 * k, 0, 127);
    return copy;
}

double meanOfNotes (const NoteList& notes)
{
    if (notes.empty())
        return 0.0;
    // Summing from 0.0 accumulates in double, so a large list cannot overflow int and the mean
    // keeps its fraction.
    return std::accumulate (notes.begin(), notes.end(), 0.0) / (double) notes.size();
}

} // namespace marovane
