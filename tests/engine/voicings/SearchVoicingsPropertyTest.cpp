// SPDX-License-Identifier: GPL-3.0-or-later
// Every chord quality on every root and base octave, through the four search
// voicings, with and without a previous voicing: each result must keep its
// style's limits.
#include "engine/theory/ChordVocabulary.h"
#include "engine/voicings/FretboardVoicings.h"
#include "engine/voicings/KeyboardVoicings.h"
#include "engine/theory/PitchClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

using namespace marovane;

namespace
{
using Search = NoteList (*) (const NoteList&, int, const NoteList*);

// One chord of the sweep; the quality name only labels failure traces, while the notes, root and
// octave drive the search.
struct SweepChord
{
    juce::String quality;
    int root;
    int octave;
    NoteList notes; // as the parser builds them: root note plus each offset, ascending, duplicates kept
};

// Every distinct quality (aliases share their offsets) on the 12 roots at
// base octaves 0..8.
std::vector<SweepChord> sweepChords()
{
    std::vector<SweepChord> chords;
    // Offset lists already met, so a quality that shares its offsets with an earlier name is swept
    // only once, under the first name met.
    std::set<Intervals> seen;
    for (const auto& [name, offsets] : chordQualityIntervals())
    {
        if (! seen.insert (offsets).second)
            continue;
        for (int octave = 0; octave <= 8; ++octave)
            for (int root = 0; root < 12; ++root)
            {
                NoteList notes;
                for (const auto offset : offsets)
                    notes.push_back (12 * (octave + 2) + root + offset);
                std::sort (notes.begin(), notes.end());
                chords.push_back ({ name, root, octave, notes });
            }
    }
    return chords;
}

// One bit per pitch class, so octave copies and duplicates collapse into the same bit.
unsigned pitchClassSet (const NoteList& notes)
{
    unsigned set = 0;
    for (const auto n : notes)
        set |= 1u << pitchClass (n);
    return set;
}

// The number of distinct pitch classes in a set; __builtin_popcount is a GCC and Clang builtin.
int countOf (unsigned set) { return __builtin_popcount (set); }

bool strictlyAscending (const NoteList& notes)
{
    // adjacent_find with greater_equal stops at the first pair that does not rise, so repeated
    // notes fail as well.
    return std::adjacent_find (notes.begin(), notes.end(), std::greater_equal<>()) == notes.end();
}

// Whether the notes can sound at once on the strings, one note per string,
// each at fret 0..highestFret, with the fretted strings (fret 1 or more)
// spanning at most 5 frets.
bool playable (const NoteList& notes, const std::vector<int>& openStrings, int highestFret)
{
    // -1 marks a string that no note uses yet.
    std::vector<int> frets (openStrings.size(), -1);

    const auto spanOk = [&] {
        // With no fretted string, high stays -1 and the span passes, so an all-open shape is
        // always within reach.
        int low = 99, high = -1;
        for (const auto f : frets)
            if (f >= 1)
            {
                low = std::min (low, f);
                high = std::max (high, f);
            }
        return high < 0 || high - low <= 5;
    };

    // Backtracking over strings: each note tries every free string where its fret lies in
    // 0..highestFret, and the string is freed again when the rest cannot be placed. For example,
    // 48 with 40 and 45 free gets fret 8 on the first string or fret 3 on the second.
    const auto place = [&] (auto&& self, size_t i) -> bool {
        if (i == notes.size())
            return spanOk();
        for (size_t s = 0; s < openStrings.size(); ++s)
        {
            const auto fret = notes[i] - openStrings[s];
            if (frets[s] >= 0 || fret < 0 || fret > highestFret)
                continue;
            frets[s] = fret;
            if (self (self, i + 1))
                return true;
            frets[s] = -1;
        }
        return false;
    };
    return place (place, 0);
}

void checkGuitarist (const SweepChord& chord, const NoteList& v)
{
    const auto chordClasses = pitchClassSet (chord.notes);
    const auto n = (int) v.size();
    ASSERT_FALSE (v.empty());
    EXPECT_TRUE (strictlyAscending (v));
    // A chord with fewer than three pitch classes, such as C5, may give fewer notes; richer chords
    // need at least three.
    EXPECT_GE (n, std::min (countOf (chordClasses), 3));
    EXPECT_LE (n, 6);
    // No sounding pitch class may lie outside the chord.
    EXPECT_EQ (pitchClassSet (v) & ~chordClasses, 0u);
    EXPECT_GE (v.front(), 40);
    // 76 is the top open string 64 plus fret 12; 40 is the lowest open string.
    EXPECT_LE (v.back(), 76);
    EXPECT_TRUE (playable (v, { 40, 45, 50, 55, 59, 64 }, 12));
}

void checkBassist (const SweepChord& chord, const NoteList& v)
{
    const auto chordClasses = pitchClassSet (chord.notes);
    ASSERT_FALSE (v.empty());
    EXPECT_TRUE (strictlyAscending (v));
    // No lower count here: a one-note bass result passes.
    EXPECT_LE (v.size(), 3u);
    EXPECT_EQ (pitchClassSet (v) & ~chordClasses, 0u);
    EXPECT_GE (v.front(), 28);
    // 60 is the G string 43 plus fret 17.
    EXPECT_LE (v.back(), 60);
    EXPECT_TRUE (playable (v, { 28, 33, 38, 43 }, 17));
}

int anchorOf (const NoteList& chordNotes)
{
    const auto first = chordNotes.front();
    // Rounds the lowest chord note down to its octave start, also below zero: 131 gives 120, 2
    // gives 0 and -1 gives -12.
    return 12 * (first >= 0 ? first / 12 : -((11 - first) / 12));
}

void checkPianist (const SweepChord& chord, const NoteList& v)
{
    const auto chordClasses = pitchClassSet (chord.notes);
    const auto anchor = anchorOf (chord.notes);
    const auto n = (int) v.size();
    ASSERT_FALSE (v.empty());
    EXPECT_TRUE (strictlyAscending (v));
    EXPECT_GE (n, std::min (countOf (chordClasses), 3));
    EXPECT_LE (n, 5);
    // The window runs from an octave below the anchor to two above it, clamped to 0..127.
    EXPECT_GE (v.front(), std::clamp (anchor - 12, 0, 127));
    EXPECT_LE (v.back(), std::clamp (anchor + 24, 0, 127));
    EXPECT_LE (v.back() - v.front(), 32);
    EXPECT_EQ (pitchClassSet (v) & ~chordClasses, 0u);

    // Only the root's pitch class may sound twice.
    std::array<int, 12> uses {};
    for (const auto note : v)
        ++uses[(size_t) pitchClass (note)];
    for (int pc = 0; pc < 12; ++pc)
        EXPECT_LE (uses[(size_t) pc], pc == chord.root ? 2 : 1) << "pitch class " << pc;
}

void checkJazz (const SweepChord& chord, const NoteList& v)
{
    // Besides the chord's own classes, the ninth (root + 2) and thirteenth (root + 9) may sound;
    // for root 10 these wrap to 0 and 7.
    const auto allowed = pitchClassSet (chord.notes) | (1u << ((chord.root + 2) % 12)) | (1u << ((chord.root + 9) % 12));
    const auto anchor = anchorOf (chord.notes);
    const auto n = (int) v.size();
    ASSERT_FALSE (v.empty());
    EXPECT_TRUE (strictlyAscending (v));
    EXPECT_GE (n, std::min (countOf (pitchClassSet (chord.notes)), 3));
    EXPECT_LE (n, 5);
    EXPECT_GE (v.front(), std::clamp (anchor - 10, 0, 127));
    EXPECT_LE (v.back(), std::clamp (anchor + 9, 0, 127));
    // The count of distinct classes equals the note count only when no class sounds twice.
    EXPECT_EQ (countOf (pitchClassSet (v)), n) << "a pitch class repeats";
    EXPECT_EQ (pitchClassSet (v) & ~allowed, 0u);
}

struct Style
{
    const char* name;
    Search search;
    void (*check) (const SweepChord&, const NoteList&);
};

// Pairs each search with the limits it must keep; the name labels the trace.
const Style styles[] {
    { "Guitarist", &guitaristVoicing, &checkGuitarist },
    { "Bassist", &bassistVoicing, &checkBassist },
    { "Pianist", &pianistVoicing, &checkPianist },
    { "Jazz", &jazzVoicing, &checkJazz },
};

juce::String describe (const SweepChord& chord, const char* previous)
{
    // Indexes noteNames by root, which the sweep keeps in 0..11.
    return noteNames()[chord.root] + chord.quality + " at base octave " + juce::String (chord.octave) + ", previous: " + previous;
}
}

TEST (SearchVoicingsProperty, EveryChordKeepsItsStyleLimits)
{
    const auto chords = sweepChords();
    const NoteList empty;

    for (const auto& style : styles)
    {
        SCOPED_TRACE (style.name);
        // The first chord seeds the chain with its standalone result; each later chord is then
        // searched against the previous led result, which becomes the next previous voicing.
        NoteList chained; // the style's previous result, as a parse passes it on

        for (const auto& chord : chords)
        {
            const auto alone = style.search (chord.notes, chord.root, nullptr);
            {
                SCOPED_TRACE (describe (chord, "none").toStdString());
                style.check (chord, alone);
                // An empty previous list counts as no previous voicing.
                EXPECT_EQ (style.search (chord.notes, chord.root, &empty), alone);
            }

            if (! chained.empty())
            {
                SCOPED_TRACE (describe (chord, "the last result").toStdString());
                const auto led = style.search (chord.notes, chord.root, &chained);
                style.check (chord, led);
                chained = led;
            }
            else
            {
                chained = alone;
            }

            // Returns from the whole test, so the styles after a failing one are not run either.
            if (::testing::Test::HasFailure())
                return; // one broken chord tells enough
        }
    }
}

// Only the pitch classes of the chord reach the fretboard searches.
TEST (SearchVoicingsProperty, FretboardShapesDoNotDependOnTheOctave)
{
    for (const auto& [name, offsets] : chordQualityIntervals())
        for (int root = 0; root < 12; ++root)
        {
            // The offsets are captured by name: clang before 16 cannot
            // capture a structured binding.
            const auto notesAt = [&, &offsets = offsets] (int octave) {
                NoteList notes;
                for (const auto offset : offsets)
                    notes.push_back (12 * (octave + 2) + root + offset);
                std::sort (notes.begin(), notes.end());
                return notes;
            };
            SCOPED_TRACE ((noteNames()[root] + name).toStdString());
            const NoteList previous { 45, 52, 57, 60 };
            // Octaves 0 and 8 give chord notes far apart, so any octave dependence in the
            // guitarist search shows.
            EXPECT_EQ (guitaristVoicing (notesAt (0), root, nullptr), guitaristVoicing (notesAt (8), root, nullptr));
            // A fixed previous voicing keeps voice leading in play while only the octave of the
            // chord changes.
            EXPECT_EQ (bassistVoicing (notesAt (1), root, &previous), bassistVoicing (notesAt (6), root, &previous));
        }
}
