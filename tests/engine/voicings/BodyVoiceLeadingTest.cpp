// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/BodyVoiceLeading.h"
#include "engine/theory/PitchClasses.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marovane;

namespace
{
constexpr auto smooth = VoicingStyle::smooth, bassist = VoicingStyle::bassist;
constexpr int noRoot = -1, noWindow = -1;

std::vector<int> sortedPitchClasses (const NoteList& notes)
{
    auto classes = chordPitchClasses (notes);
    std::sort (classes.begin(), classes.end());
    return classes;
}

int crowdingOf (const NoteList& ascending)
{
    int total = 0;
    for (size_t i = 0; i < ascending.size(); ++i)
        for (size_t j = i + 1; j < ascending.size(); ++j)
            total += std::max (0, 3 - (ascending[j] - ascending[i]));
    return total;
}
}

TEST (BodyVoiceLeading, BassistSearchTable)
{
    struct Case
    {
        NoteList notes, previous;
        int rootTarget;
        NoteList expected;
    };

    const Case cases[] = {
        { {}, {}, noRoot, {} },
        // C major from 60, no previous Body: raising E gives span 16, which
        // pays nothing for its span (cost 9.7); the close triad pays 10 per
        // semitone below 12 (68).
        { { 60, 64, 67 }, {}, noRoot, { 60, 67, 76 } },
        // Notes are folded into the octave at the anchor first.
        { { 43, 76, 60 }, {}, noRoot, { 60, 67, 76 } },
        // Against a Body at 72 76 79 the raised 64 72 79 costs 33.6, the
        // spread 60 67 76 60 (its low voice leaps 12).
        { { 60, 64, 67 }, { 72, 76, 79 }, noRoot, { 64, 72, 79 } },
        { { 60, 64, 67 }, { 64, 67, 72 }, noRoot, { 60, 67, 76 } },
        // A root target pulls the mean: at 72, 64 72 79 (20.6) beats 60 67 76 (22.7).
        { { 60, 64, 67 }, {}, 60, { 60, 67, 76 } },
        { { 60, 64, 67 }, {}, 72, { 64, 72, 79 } },
        { { 62, 65, 69, 72 }, { 60, 67, 76 }, noRoot, { 60, 65, 69, 74 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (searchBodyVoicing (c.notes, c.previous, bassist, c.rootTarget, 60, 24), c.expected)
            << ::testing::PrintToString (c.notes) << " after " << ::testing::PrintToString (c.previous);
}

TEST (BodyVoiceLeading, BassistSearchInAWiderWindowAgainstAFarBody)
{
    // Window [48, 84): 60 67 fold to 48 55, each note may also rise 12 or
    // 24. The previous Body 40 90 (mean 65) is far from every arrangement,
    // so the low and top move penalties apply. Without a root target
    // 48 67 (138.4) beats 55 72 (141.9), 60 79 (146.8) and 48 79 (180.8,
    // which pays 25 for its span of 31).
    EXPECT_EQ (searchBodyVoicing ({ 60, 67 }, { 40, 90 }, bassist, noRoot, 48, 36), (NoteList { 48, 67 }));

    // A root target at 72 adds 3 per semitone of mean distance: 60 79
    // (154.3) now beats 55 72 (167.4) and 48 67 (181.9).
    EXPECT_EQ (searchBodyVoicing ({ 60, 67 }, { 40, 90 }, bassist, 72, 48, 36), (NoteList { 60, 79 }));
}

TEST (BodyVoiceLeading, SmoothWindowKeepsTheFold)
{
    for (const auto& previous : { NoteList {}, NoteList { 55, 59, 74 }, NoteList { 72, 76, 79 } })
    {
        EXPECT_EQ (searchBodyVoicing ({ 60, 64, 67 }, previous, smooth, noRoot, 60, 12), (NoteList { 60, 64, 67 }));
        EXPECT_EQ (searchBodyVoicing ({ 48, 76, 79 }, previous, smooth, 72, 60, 12), (NoteList { 60, 64, 67 }));
        EXPECT_EQ (spreadCrowdedNotes ({ 60, 62, 67 }, previous, 60, 12, noRoot), (NoteList { 60, 62, 67 }));
        EXPECT_EQ (spreadCrowdedNotes ({ 60, 61, 62 }, previous, 60, 12, 72), (NoteList { 60, 61, 62 }));
    }
}

TEST (BodyVoiceLeading, SearchWithoutAdmissibleArrangementReturnsTheFold)
{
    // The octave at 120 cannot hold pitch class 11 below 128: the fold puts
    // it at 119, outside the window, where it has no option.
    EXPECT_EQ (searchBodyVoicing ({ 59, 64 }, {}, bassist, noRoot, 120, 24), (NoteList { 119, 124 }));

    // Without a window the search would have five octaves for every note;
    // it is not run, and the notes come back normalised.
    NoteList many;
    for (int n = 40; n < 53; ++n)
        many.push_back (n);
    EXPECT_EQ (searchBodyVoicing (many, {}, bassist, noRoot, noWindow, 24), many);
}

TEST (BodyVoiceLeading, SpreadTable)
{
    struct Case
    {
        NoteList notes, previous;
        int anchor, span, rootTarget;
        NoteList expected;
    };

    const Case cases[] = {
        // Crowding 1; the tries 48 62 67, 62 67 72, 50 60 67 and 60 67 74
        // all reach 0 and cost 40, 22, 36 and 30.
        { { 60, 62, 67 }, {}, noWindow, 0, noRoot, { 62, 67, 72 } },
        // A root target adds a quarter of the distance: still 62 67 72.
        { { 60, 62, 67 }, {}, noWindow, 0, 72, { 62, 67, 72 } },
        // A previous Body at 48 62 67 makes that try the nearest.
        { { 60, 62, 67 }, { 48, 62, 67 }, noWindow, 0, noRoot, { 48, 62, 67 } },
        // No crowding: unchanged.
        { { 60, 64, 67 }, {}, noWindow, 0, noRoot, { 60, 64, 67 } },
        { { 60, 64, 67 }, { 40, 90 }, 48, 24, 50, { 60, 64, 67 } },
        // Fewer than two notes.
        { { 61 }, {}, noWindow, 0, noRoot, { 61 } },
        { {}, {}, noWindow, 0, noRoot, {} },
        // 60 up would land on 72: never taken, although the doubled 62 72
        // would cost least. 50 60 72 (36) beats 48 62 72 (40); 60 72 74
        // only moves the crowding.
        { { 60, 62, 72 }, {}, noWindow, 0, noRoot, { 50, 60, 72 } },
        // A cluster takes several moves.
        { { 60, 61, 62, 63 }, {}, noWindow, 0, noRoot, { 50, 60, 63, 73 } },
        { { 60, 61, 62, 63 }, {}, 48, 24, noRoot, { 49, 50, 60, 63 } },
        // Less crowding beats a cheaper try: 49 60 62 (crowding 1, cost 38)
        // replaces 61 62 72 (crowding 2, cost 34); the next move opens it to
        // 49 62 72 (42) rather than 49 60 74 (46).
        { { 60, 61, 62 }, {}, noWindow, 0, noRoot, { 49, 62, 72 } },
        // In [48, 72) no upward move fits: after 49 60 62 every try either
        // leaves the window or does not reduce the crowding, so it stops.
        { { 60, 61, 62 }, {}, 48, 24, noRoot, { 49, 60, 62 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (spreadCrowdedNotes (c.notes, c.previous, c.anchor, c.span, c.rootTarget), c.expected)
            << ::testing::PrintToString (c.notes) << " after " << ::testing::PrintToString (c.previous);
}

TEST (BodyVoiceLeading, ResultsStayInRangeAndWindowForSweeps)
{
    const std::vector<NoteList> shapes = {
        { 0, 4, 7 },
        { 0, 3, 6, 9 },
        { 0, 1, 2 },
        { 0, 2, 4, 5, 7, 9, 11 },
        { 0, 4, 7, 10, 14 },
        { 0, 5, 7 },
        { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 },
    };
    const std::vector<NoteList> previousBodies = { {}, { 48, 55, 64 }, { 67, 71, 74, 79 } };

    for (int octave = 0; octave <= 8; ++octave)
    {
        const auto octaveC = 12 * (octave + 2);
        for (const auto& shape : shapes)
        {
            for (int transpose = -40; transpose <= 40; transpose += 13)
            {
                NoteList notes;
                for (const auto n : shape)
                    notes.push_back (60 + n + transpose);
                const auto classes = sortedPitchClasses (normaliseNotes (notes));

                for (const auto& previous : previousBodies)
                {
                    for (const auto root : { noRoot, octaveC + 4 })
                    {
                        const auto searched = searchBodyVoicing (notes, previous, bassist, root, octaveC, 24);
                        EXPECT_EQ (searched, normaliseNotes (searched));
                        EXPECT_EQ (sortedPitchClasses (searched), classes);
                        EXPECT_EQ (searched.size(), classes.size());

                        const auto spread = spreadCrowdedNotes (searched, previous, octaveC, 24, root);
                        EXPECT_EQ (spread, normaliseNotes (spread));
                        EXPECT_EQ (sortedPitchClasses (spread), classes);
                        EXPECT_LE (crowdingOf (spread), crowdingOf (searched));

                        // Up to octave 7 every pitch class fits in the window.
                        if (octave <= 7)
                        {
                            for (const auto& result : { searched, spread })
                                for (const auto n : result)
                                {
                                    EXPECT_GE (n, octaveC);
                                    EXPECT_LT (n, octaveC + 24);
                                }
                        }

                        const auto free = spreadCrowdedNotes (notes, previous, noWindow, 0, root);
                        EXPECT_EQ (free, normaliseNotes (free));
                        EXPECT_EQ (sortedPitchClasses (free), classes);
                    }
                }
            }
        }
    }
}
