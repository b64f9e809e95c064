// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/ChordVocabulary.h"
#include "engine/compile/ColourTones.h"
#include "engine/theory/PitchClasses.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marovane;

namespace
{
constexpr int noWindow = -1;

ParsedChord chordWith (const juce::String& root, const NoteList& voiced, bool playable = true)
{
    ParsedChord chord;
    chord.text = root;
    chord.rootName = root;
    chord.notes = voiced;
    chord.voicedNotes = voiced;
    chord.playable = playable;
    return chord;
}
}

TEST (ColourTones, PlaceColourNotesTable)
{
    struct Case
    {
        NoteList colour;
        std::vector<int> intervals;
        int rootPitchClass, anchor, span;
        NoteList expected;
    };

    const Case cases[] = {
        // A seventh alone drops an octave.
        { { 58 }, { 10 }, 0, noWindow, 0, { 46 } },
        { { 59 }, { 11 }, 0, noWindow, 0, { 47 } },
        // With an extension above the octave nothing moves.
        { { 58, 62 }, { 10, 14 }, 0, noWindow, 0, { 58, 62 } },
        // The lowered note must stay in the window [48, 72) ...
        { { 58 }, { 10 }, 0, 48, 24, { 58 } },
        // ... and is taken when it does: [46, 70).
        { { 58 }, { 10 }, 0, 46, 24, { 46 } },
        // Never below 0.
        { { 10 }, { 10 }, 0, noWindow, 0, { 10 } },
        // Only the sevenths that the intervals list move; the class is read
        // above the given root (G# is the seventh of A#, not of C).
        { { 58, 59 }, { 11 }, 0, noWindow, 0, { 47, 58 } },
        { { 68 }, { 10 }, 10, noWindow, 0, { 56 } },
        { { 68 }, { 10 }, 0, noWindow, 0, { 68 } },
        // No seventh (a diminished seventh's 21 is a sixth class): only normalised.
        { { 62, 58, 58, 140 }, { 14 }, 0, noWindow, 0, { 58, 62 } },
        { { 69 }, { 21 }, 0, noWindow, 0, { 69 } },
        { {}, { 10 }, 0, noWindow, 0, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (placeColourNotes (c.colour, c.intervals, c.rootPitchClass, c.anchor, c.span), c.expected)
            << ::testing::PrintToString (c.colour) << " intervals " << ::testing::PrintToString (c.intervals);
}

TEST (ColourTones, MergeColourIntoBodyTable)
{
    NoteList everyCsharpAndDsharp;
    for (int n = 0; n <= 127; ++n)
        if (pitchClass (n) == 1 || pitchClass (n) == 3)
            everyCsharpAndDsharp.push_back (n);
    auto withD = everyCsharpAndDsharp;
    withD.push_back (62);
    std::sort (withD.begin(), withD.end());

    struct Case
    {
        NoteList body, colour, expected;
    };

    const Case cases[] = {
        // Tries 62, 74, 86, 98, 110 score 21, 0, 37, 94, 151.
        { { 60, 64, 67 }, { 74 }, { 60, 64, 67, 74 } },
        // The Body already has the pitch class.
        { { 60, 64, 67 }, { 72 }, { 60, 64, 67 } },
        { { 60, 64, 67 }, {}, { 60, 64, 67 } },
        { { 67, 60, 64, 64 }, {}, { 60, 64, 67 } },
        // 61 clashes (1000); 73 costs 9 against 49's 29.
        { { 60, 64, 67 }, { 61 }, { 60, 64, 67, 73 } },
        // The Body grows: D goes to 74, after which 75 would clash and D#
        // goes below (51: 19) rather than above (87: 22).
        { { 60, 64, 67 }, { 63, 62 }, { 51, 60, 64, 67, 74 } },
        // B: 35 (99), 47 (30, 6 below the free range), 59 (1009), 71 (18),
        // 83 (43): two octaves up wins.
        { { 60, 64, 67 }, { 47 }, { 60, 64, 67, 71 } },
        // Empty Body: nearest octave wins (|k| costs 9).
        { {}, { 62 }, { 62 } },
        // Near the top: 110 (9) beats 122 (12); 134 is out of range.
        { { 100, 104, 107 }, { 122 }, { 100, 104, 107, 110 } },
        // Every try clashes: the best of all tries (the unmoved note).
        { everyCsharpAndDsharp, { 62 }, withD },
        // No try within 0..127: the note clamped.
        { { 60 }, { 200 }, { 60, 127 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (mergeColourIntoBody (c.body, c.colour), c.expected)
            << ::testing::PrintToString (c.body) << " + " << ::testing::PrintToString (c.colour);
}

TEST (ColourTones, HaloForDominantSeventhAtSmoothShimmer)
{
    // C7 at base octave 3: the colour note (octave 2) is 58; lowering it
    // would leave the window [48, 72), so it stays. With the seventh alone
    // the anchor is the third: 64 costs 7.5, 76 costs 40.75, 52 costs 76.25.
    const auto intervals = std::vector<int> { 10 };
    const auto colour = placeColourNotes ({ 58 }, intervals, 0, 48, 24);
    ASSERT_EQ (colour, (NoteList { 58 }));

    const auto c7 = chordWith ("C", { 60, 64, 67, 70 });
    const auto anchor = chooseHaloAnchor (c7, colour, colour, intervals);
    EXPECT_EQ (anchor, 64);

    auto shimmer = colour;
    shimmer.push_back (anchor);
    EXPECT_EQ (placeInWindow (shimmer, 48, 24), (NoteList { 58, 64 }));
}

TEST (ColourTones, HaloAnchorTable)
{
    struct Case
    {
        const char* name;
        ParsedChord chord;
        NoteList shimmer, colour;
        std::vector<int> intervals;
        int expected;
    };

    const Case cases[] = {
        { "lower-case root", chordWith ("c", { 60, 64, 67, 70 }), { 58 }, { 58 }, { 10 }, 64 },
        // Bb7: the root is read through its flat spelling; the third D
        // above the colour G# at 68 (74: 7.75).
        { "flat root", chordWith ("Bb", { 58, 62, 65, 68 }), { 68 }, { 68 }, { 10 }, 74 },
        { "flat root, lower case", chordWith ("bb", { 58, 62, 65, 68 }), { 68 }, { 68 }, { 10 }, 74 },
        // No Shimmer notes: the centre is the mean of the voiced notes (65.25).
        { "centre from voiced notes", chordWith ("C", { 60, 64, 67, 70 }), {}, { 58 }, { 10 }, 64 },
        // No third: the fifth (67: 11.25).
        { "fifth when no third", chordWith ("C", { 60, 65, 67, 70 }), { 58 }, { 58 }, { 10 }, 67 },
        // A Shimmer note is never chosen: 64 is taken, 76 (28.75) wins.
        { "shimmer note excluded", chordWith ("C", { 60, 64, 67, 70 }), { 58, 64 }, { 58 }, { 10 }, 76 },
        // Only the root offers a tier: 60 (6.5, a whole tone from 58).
        { "root last", chordWith ("C", { 60, 70 }), { 58 }, { 58 }, { 10 }, 60 },
        // Extensions without a seventh: the fifth comes first, below the
        // colour (67: 6.5), although the third would cost less (64: 6.25).
        { "extension: fifth first", chordWith ("C", { 60, 64, 67 }), { 69 }, { 69 }, { 21 }, 67 },
        { "extension below the colour", chordWith ("C", { 60, 64, 67 }), { 74 }, { 74 }, { 14 }, 67 },
        // A seventh with an extension: the third comes first.
        { "seventh and extension: third first", chordWith ("C", { 60, 64, 67 }), { 69 }, { 69 }, { 10, 21 }, 64 },
        // C9 against Shimmer 70 74 (centre 72), colour 58 62: the third E at
        // 52 costs 33.5 (20 + 1.5 below the colour + 12 for lying below
        // 70 - 12); 40 costs 72.75, 64 78.25, 76 201.5.
        { "ninth: third below the colour", chordWith ("C", { 48, 52, 55, 58, 62 }), { 70, 74 }, { 58, 62 }, { 10, 14 }, 52 },
        // Nothing to anchor.
        { "no seventh, no extension", chordWith ("C", { 60, 64, 67 }), { 69 }, { 69 }, { 9 }, -1 },
        { "no intervals", chordWith ("C", { 60, 64, 67 }), { 69 }, { 69 }, {}, -1 },
        { "not playable", chordWith ("C", { 60, 64, 67, 70 }, false), { 58 }, { 58 }, { 10 }, -1 },
        { "no voiced notes", chordWith ("C", {}), { 58 }, { 58 }, { 10 }, -1 },
        { "no colour", chordWith ("C", { 60, 64, 67, 70 }), { 58 }, {}, { 10 }, -1 },
        { "root is no note name", chordWith ("H", { 60, 64, 67, 70 }), { 58 }, { 58 }, { 10 }, -1 },
        { "C flat is no note name", chordWith ("Cb", { 60, 64, 67, 70 }), { 58 }, { 58 }, { 10 }, -1 },
        { "empty root", chordWith ("", { 60, 64, 67, 70 }), { 58 }, { 58 }, { 10 }, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (chooseHaloAnchor (c.chord, c.shimmer, c.colour, c.intervals), c.expected) << c.name;
}

TEST (ColourTones, ApplyColourPlacementTable)
{
    struct Case
    {
        NoteList notes, placed, expected;
    };

    const Case cases[] = {
        { { 62, 67, 74 }, { 50 }, { 50, 67, 74 } },
        { { 55, 62, 67 }, { 74 }, { 55, 67, 74 } },
        // Either list empty: the notes come back as they are.
        { {}, { 50 }, {} },
        { { 67, 62 }, {}, { 67, 62 } },
        // No note of that pitch class.
        { { 60, 64 }, { 62 }, { 60, 64 } },
        // Each placed note takes the first note of its class, in list order.
        { { 62, 74 }, { 50, 86 }, { 74, 86 } },
        // A placed note landing on another note merges with it.
        { { 50, 62 }, { 62 }, { 62 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (applyColourPlacement (c.notes, c.placed), c.expected)
            << ::testing::PrintToString (c.notes) << " <- " << ::testing::PrintToString (c.placed);
}

TEST (ColourTones, ResultsStayInRangeForSweeps)
{
    const std::vector<std::vector<int>> intervalSets = { { 10 }, { 11 }, { 10, 14 }, { 14 }, { 10, 14, 21 }, { 21 }, { 18 } };
    const std::vector<NoteList> bodies = { {}, { 60, 64, 67 }, { 0, 4, 7 }, { 120, 124, 127 }, { 48, 55, 64, 71 } };

    for (int octave = 0; octave <= 8; ++octave)
    {
        const auto anchor = 12 * (octave + 1);
        for (int root = 0; root < 12; ++root)
        {
            for (const auto& intervals : intervalSets)
            {
                // Colour notes as the chord analysis gives them: within 0..127.
                NoteList colour;
                for (const auto i : intervals)
                    colour.push_back (12 * (octave + 1) + root + i);
                colour = normaliseNotes (colour);
                const auto rootNote = 60 + root;

                const auto placed = placeColourNotes (placeInWindow (colour, anchor, 24), intervals, root, anchor, 24);
                EXPECT_EQ (placed, normaliseNotes (placed));
                for (const auto n : placed)
                {
                    EXPECT_GE (n, anchor);
                    EXPECT_LT (n, anchor + 24);
                }

                const auto free = placeColourNotes (colour, intervals, root, noWindow, 0);
                EXPECT_EQ (free, normaliseNotes (free));
                EXPECT_EQ (free.size(), colour.size());

                for (const auto& body : bodies)
                {
                    const auto merged = mergeColourIntoBody (body, colour);
                    EXPECT_EQ (merged, normaliseNotes (merged));
                    for (const auto n : normaliseNotes (body))
                        EXPECT_TRUE (std::binary_search (merged.begin(), merged.end(), n));
                    for (const auto c : colour)
                        EXPECT_TRUE (std::any_of (merged.begin(), merged.end(),
                                                  [c] (int n) { return pitchClass (n) == pitchClass (c); }));
                }

                const auto name = noteNames()[root];
                const auto chord = chordWith (name, normaliseNotes ({ rootNote, rootNote + 4, rootNote + 7, rootNote + 10 }));
                const auto halo = chooseHaloAnchor (chord, placed, placed, intervals);
                if (placed.empty())
                {
                    EXPECT_EQ (halo, -1);
                }
                else
                {
                    ASSERT_GE (halo, 0) << name << " " << ::testing::PrintToString (intervals);
                    EXPECT_LE (halo, 127);
                    EXPECT_FALSE (std::binary_search (placed.begin(), placed.end(), halo));
                }

                const auto applied = applyColourPlacement (chord.voicedNotes, placed);
                EXPECT_EQ (applied, normaliseNotes (applied));
            }
        }
    }
}
