// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/VoiceLeading.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace marovane;

namespace
{
constexpr auto smooth = VoicingStyle::smooth, guitarist = VoicingStyle::guitarist, pianist = VoicingStyle::pianist,
               bassist = VoicingStyle::bassist, jazz = VoicingStyle::jazz;
constexpr int noRoot = -1;

bool strictlyAscendingInRange (const NoteList& notes)
{
    for (size_t i = 0; i < notes.size(); ++i)
        if (notes[i] < 0 || notes[i] > 127 || (i > 0 && notes[i] <= notes[i - 1]))
            return false;
    return true;
}

NoteList notesOf (const std::vector<VoicingCandidate>& candidates, size_t index)
{
    return candidates.at (index).notes;
}
}

TEST (VoiceLeading, CandidateOrderIsCostThenNotes)
{
    EXPECT_TRUE (candidateLess ({ { 72 }, 1.0 }, { { 48 }, 2.0 }));
    EXPECT_FALSE (candidateLess ({ { 48 }, 2.0 }, { { 72 }, 1.0 }));
    EXPECT_TRUE (candidateLess ({ { 48, 64 }, 3.0 }, { { 48, 65 }, 3.0 }));
    EXPECT_TRUE (candidateLess ({ { 47, 90 }, 3.0 }, { { 48, 50 }, 3.0 }));
    EXPECT_FALSE (candidateLess ({ { 48, 64 }, 3.0 }, { { 48, 64 }, 3.0 }));
}

TEST (VoiceLeading, CandidateCostTable)
{
    struct Case
    {
        NoteList candidate, placed;
        VoicingStyle voicing;
        int root;
        double expected;
    };

    const Case cases[] = {
        { {}, { 60 }, smooth, 48, 0.0 },
        // One note: only the mean shift and the pull to the root.
        { { 72 }, { 60 }, smooth, noRoot, 18.0 },
        { { 72 }, { 60 }, smooth, 48, 18.0 + 0.35 * 24 },
        // Span 10 over the two-note limit of 7: the shape term counts for
        // Smooth and Jazz only; Pianist and Bassist pay 2 per semitone, others 4.
        { { 60, 70 }, { 60, 70 }, smooth, noRoot, 24.0 },
        { { 60, 70 }, { 60, 70 }, jazz, noRoot, 24.0 },
        { { 60, 70 }, { 60, 70 }, guitarist, noRoot, 12.0 },
        { { 60, 70 }, { 60, 70 }, pianist, noRoot, 6.0 },
        { { 60, 70 }, { 60, 70 }, bassist, noRoot, 6.0 },
        // Span 19 against a placed span of 7, mean 4 below the placed mean.
        // Smooth: shape 4*9 + 8*7 + 2*12 = 116, base 6, then 4*9 + 10*7.
        { { 48, 62, 67 }, { 60, 62, 67 }, smooth, noRoot, 228.0 },
        { { 48, 62, 67 }, { 60, 62, 67 }, bassist, noRoot, 6.0 + 18.0 + 70.0 },
        { { 48, 62, 67 }, { 60, 62, 67 }, guitarist, noRoot, 6.0 + 36.0 + 70.0 },
        // Narrower than placed (same mean): Smooth rewards it with 1.25 per semitone.
        { { 60, 64, 67 }, { 55, 64, 72 }, smooth, noRoot, -12.5 },
        { { 60, 64, 67 }, { 55, 64, 72 }, pianist, noRoot, 0.0 },
        // Neighbours exactly a whole tone apart cost 18 each.
        { { 60, 62, 64 }, { 60, 62, 64 }, guitarist, noRoot, 36.0 },
        { { 60, 62, 65 }, { 60, 62, 65 }, guitarist, noRoot, 18.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (candidateCost (c.candidate, c.placed, c.voicing, c.root), c.expected, 1e-9)
            << "candidate " << ::testing::PrintToString (c.candidate) << " voicing " << (int) c.voicing;
}

TEST (VoiceLeading, VoiceDistanceTable)
{
    struct Case
    {
        NoteList current, previous;
        bool topCheck;
        double expected;
    };

    const Case cases[] = {
        { {}, { 60 }, true, 0.0 },
        { { 60 }, {}, true, 0.0 },
        // Identical triads: no movement, three common notes.
        { { 60, 64, 67 }, { 60, 64, 67 }, true, -144.0 },
        // Moves 0, 1, 2 and one common note; the old top 67 is not kept.
        { { 60, 65, 69 }, { 60, 64, 67 }, true, 3.0 - 48.0 },
        // The step penalty: linear to 5, then 5d - 20, from 10 on 13d - 92.
        { { 65 }, { 60 }, false, 5.0 },
        { { 66 }, { 60 }, false, 10.0 },
        { { 69 }, { 60 }, false, 25.0 },
        { { 70 }, { 60 }, false, 38.0 },
        { { 72 }, { 60 }, false, 64.0 },
        // Different sizes: the two notes slide along the four (best at the
        // start: 2 + 1), plus 18 for each unmatched voice. Order of the
        // arguments does not matter for the alignment.
        { { 60, 64, 67, 70 }, { 62, 65 }, true, 39.0 },
        { { 62, 65 }, { 60, 64, 67, 70 }, true, 39.0 },
        // Top check: the old top 67 stays, the new pitch class E (64) lies 3
        // below it; the previous has fewer notes, so every value counts.
        { { 55, 60, 64, 67 }, { 60, 67 }, true, 39.0 + 42.0 - 96.0 },
        { { 55, 60, 64, 67 }, { 60, 67 }, false, 39.0 - 96.0 },
        // Same size: the smallest collected value (65 -> 2) is forgiven.
        { { 62, 65, 67 }, { 60, 64, 67 }, true, 3.0 + 70.0 - 48.0 },
        // Unsorted input with duplicates and out-of-range notes is normalised first.
        { { 67, 60, 64, 64, 200 }, { 64, 60, 67 }, true, -144.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (voiceDistance (c.current, c.previous, c.topCheck), c.expected)
            << ::testing::PrintToString (c.current) << " from " << ::testing::PrintToString (c.previous);
}

TEST (VoiceLeading, TransitionCostTable)
{
    struct Case
    {
        NoteList current, previous;
        double expected;
    };

    const Case cases[] = {
        { {}, { 60 }, 0.0 },
        { { 60 }, {}, 0.0 },
        // Distance 5, outer voices move 2 and 2, nothing shared.
        { { 62, 65, 69 }, { 60, 64, 67 }, 7.0 },
        // Distance -15, bottom moves 5, two exact notes, G shared an octave down.
        { { 55, 60, 64, 67 }, { 60, 67 }, -15.0 + 2.5 - 48.0 - 8.0 },
        // An octave leap: 64 + 12 + 8 * 7 twice, minus 8 for the shared class.
        { { 72 }, { 60 }, 180.0 },
    };

    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ (transitionCost (c.current, c.previous), c.expected)
            << ::testing::PrintToString (c.current) << " from " << ::testing::PrintToString (c.previous);
}

TEST (VoiceLeading, EmptyNotesGiveOneEmptyCandidate)
{
    const auto candidates = generateVoicingCandidates ({}, smooth, 48, 48, 36);
    ASSERT_EQ (candidates.size(), 1u);
    EXPECT_TRUE (candidates[0].notes.empty());
    EXPECT_EQ (candidates[0].cost, 0.0);

    // Notes that normalise away count as empty.
    EXPECT_EQ (generateVoicingCandidates ({ -4, 140 }, smooth, 48, 48, 36).size(), 1u);
}

TEST (VoiceLeading, OneNoteCandidatesAreItsOctavesInTheWindow)
{
    // Window [48, 84): 60 may sit at 48, 60 or 72; 1.5 per semitone of shift.
    auto candidates = generateVoicingCandidates ({ 60 }, smooth, noRoot, 48, 36);
    ASSERT_EQ (candidates.size(), 3u);
    EXPECT_EQ (candidates[0], (VoicingCandidate { { 60 }, 0.0 }));
    EXPECT_EQ (candidates[1], (VoicingCandidate { { 48 }, 18.0 })); // tie with 72: lower notes first
    EXPECT_EQ (candidates[2], (VoicingCandidate { { 72 }, 18.0 }));

    // A root target at 48 adds 0.35 per semitone of distance.
    candidates = generateVoicingCandidates ({ 60 }, smooth, 48, 48, 36);
    ASSERT_EQ (candidates.size(), 3u);
    EXPECT_EQ (notesOf (candidates, 0), (NoteList { 60 }));
    EXPECT_NEAR (candidates[0].cost, 4.2, 1e-9);
    EXPECT_EQ (notesOf (candidates, 1), (NoteList { 48 }));
    EXPECT_NEAR (candidates[1].cost, 18.0, 1e-9);
    EXPECT_EQ (notesOf (candidates, 2), (NoteList { 72 }));
    EXPECT_NEAR (candidates[2].cost, 26.4, 1e-9);

    // The note is placed in the window first: 95 counts as 83, and the
    // shift is measured from there.
    candidates = generateVoicingCandidates ({ 95 }, smooth, noRoot, 48, 36);
    ASSERT_EQ (candidates.size(), 3u);
    EXPECT_EQ (candidates[0], (VoicingCandidate { { 83 }, 0.0 }));
    EXPECT_EQ (candidates[1], (VoicingCandidate { { 71 }, 18.0 }));
    EXPECT_EQ (candidates[2], (VoicingCandidate { { 59 }, 36.0 }));
}

TEST (VoiceLeading, SemitoneIsOpenedIntoAMinorNinth)
{
    // Voices keep their order, so the semitone 60-61 can only open into a
    // minor ninth (48-61 or 60-73); no candidate keeps a semitone.
    const auto candidates = generateVoicingCandidates ({ 60, 61, 64, 67 }, smooth, noRoot, 48, 36);
    ASSERT_EQ (candidates.size(), 5u);
    EXPECT_EQ (candidates[0].notes, (NoteList { 48, 61, 64, 67 }));
    EXPECT_NEAR (candidates[0].cost, 226.5, 1e-9);
    EXPECT_EQ (candidates[1].notes, (NoteList { 60, 73, 76, 79 }));
    EXPECT_NEAR (candidates[1].cost, 235.5, 1e-9);

    for (const auto& c : candidates)
    {
        ASSERT_EQ (c.notes.size(), 4u);
        for (size_t i = 1; i < c.notes.size(); ++i)
            EXPECT_GE (c.notes[i] - c.notes[i - 1], 2) << ::testing::PrintToString (c.notes);
    }
}

TEST (VoiceLeading, LargeChordsMoveOnlyAsAWhole)
{
    // Five notes with a semitone: every shift keeps it, so the placed notes
    // are the single candidate (mean 64.4, root target 48).
    auto candidates = generateVoicingCandidates ({ 60, 61, 64, 67, 70 }, smooth, 48, 48, 36);
    ASSERT_EQ (candidates.size(), 1u);
    EXPECT_EQ (candidates[0].notes, (NoteList { 60, 61, 64, 67, 70 }));
    EXPECT_NEAR (candidates[0].cost, 0.35 * 16.4, 1e-9);

    // Without a semitone: the placed notes (span 12: 8 shape + 8 width + 18
    // for the whole tone 60-62) and the whole chord an octave down (+18 for
    // the mean shift). An octave up would leave the window.
    candidates = generateVoicingCandidates ({ 60, 62, 65, 69, 72 }, smooth, noRoot, 48, 36);
    ASSERT_EQ (candidates.size(), 2u);
    EXPECT_EQ (candidates[0].notes, (NoteList { 60, 62, 65, 69, 72 }));
    EXPECT_NEAR (candidates[0].cost, 34.0, 1e-9);
    EXPECT_EQ (candidates[1].notes, (NoteList { 48, 50, 53, 57, 60 }));
    EXPECT_NEAR (candidates[1].cost, 52.0, 1e-9);
}

TEST (VoiceLeading, NoteThatCannotReachTheWindowKeepsThePlacedNotes)
{
    // Window [120, 144): pitch class 10 can only sit at 118, below it.
    const auto candidates = generateVoicingCandidates ({ 10 }, smooth, noRoot, 120, 24);
    ASSERT_EQ (candidates.size(), 1u);
    EXPECT_EQ (candidates[0], (VoicingCandidate { { 118 }, 0.0 }));
}

TEST (VoiceLeading, AtMostSixtyFourCandidatesInOrder)
{
    // No window: every octave within 0..127 is an option.
    const auto candidates = generateVoicingCandidates ({ 60, 64, 67, 71 }, smooth, noRoot, -1, 24);
    ASSERT_EQ (candidates.size(), 64u);
    EXPECT_EQ (candidates[0].notes, (NoteList { 60, 64, 67, 71 }));
    EXPECT_NEAR (candidates[0].cost, 8.0, 1e-9);
    EXPECT_TRUE (std::is_sorted (candidates.begin(), candidates.end(), candidateLess));
}

TEST (VoiceLeading, SequenceEdgeCases)
{
    EXPECT_TRUE (voiceLeadSequence ({}, smooth, noRoot, 48, 36).empty());

    // One chord: its cheapest candidate.
    EXPECT_EQ (voiceLeadSequence ({ { 95 } }, smooth, noRoot, 48, 36), (std::vector<NoteList> { { 83 } }));

    // 60 then 71: staying near costs 20 both ways (72 -> 71 and 60 -> 59);
    // the tie goes to the earlier candidate of the last chord, 71 (own cost
    // 0), whose best predecessor is 72.
    EXPECT_EQ (voiceLeadSequence ({ { 60 }, { 71 } }, smooth, noRoot, 48, 36),
               (std::vector<NoteList> { { 72 }, { 71 } }));

    // A rest separates the stretches: each side is chosen on its own.
    EXPECT_EQ (voiceLeadSequence ({ { 60 }, {}, { 71 } }, smooth, noRoot, 48, 36),
               (std::vector<NoteList> { { 60 }, {}, { 71 } }));
}

TEST (VoiceLeading, SequenceTieGoesToFirstCandidate)
{
    // E-Bb then E, window [48, 84). The last chord's three candidates 76, 64
    // and 52 all reach a total of -7 (76 after 76-82, 64 after 64-70, 52
    // after 52-58); 76 is first in the sorted list and wins.
    EXPECT_EQ (voiceLeadSequence ({ { 52, 58 }, { 76 } }, smooth, noRoot, 48, 36),
               (std::vector<NoteList> { { 76, 82 }, { 76 } }));
}

TEST (VoiceLeading, SequenceTieBetweenPredecessorsGoesToTheEarlierOne)
{
    // Window [48, 84). Candidates: 60 (0), 48 (18), 72 (18); then 71 (0),
    // 59 (18), 83 (18); then 65 (0), 53 (18), 77 (18). The second chord's
    // 71 (from 72) and 59 (from 60) both total 20; 65 lies 6 from each
    // (transition 32), so both paths into 65 total 52 and the earlier
    // candidate of the middle chord, 71, keeps it.
    EXPECT_EQ (voiceLeadSequence ({ { 60 }, { 71 }, { 65 } }, smooth, noRoot, 48, 36),
               (std::vector<NoteList> { { 72 }, { 71 }, { 65 } }));
}

TEST (VoiceLeading, SequencePrefersSmoothPathsOverCheapestChords)
{
    // Alone, each first chord would keep its placed notes; across the
    // sequence it moves by an octave towards the chord after it.
    EXPECT_EQ (voiceLeadSequence ({ { 48, 59 }, { 64, 83 }, { 65, 77 } }, guitarist, 55, 48, 24),
               (std::vector<NoteList> { { 60, 71 }, { 64, 71 }, { 65 } }));
    EXPECT_EQ (voiceLeadSequence ({ { 71 }, { 53, 66 } }, pianist, 55, 48, 24),
               (std::vector<NoteList> { { 59 }, { 53, 66 } }));
}

TEST (VoiceLeading, ResultsStayInTheWindowForSweeps)
{
    // Windows the section compile uses: [lowerC, lowerC + 24) or + 36 for
    // base octaves 0..8.
    const std::vector<NoteList> shapes = {
        { 0 },
        { 11 },
        { 0, 1 },
        { 0, 4, 7 },
        { 0, 1, 2 },
        { 0, 4, 7, 10 },
        { 0, 2, 4, 5, 7 },
        { 0, 1, 2, 3, 4, 5 },
        { 1, 3, 6, 8, 10, 11 },
    };

    for (int octave = 0; octave <= 8; ++octave)
    {
        const auto anchor = 12 * (octave + 1);
        for (const auto voicing : { smooth, guitarist, pianist, bassist, jazz })
        {
            const auto span = voicing == smooth ? 36 : 24;
            for (const auto root : { noRoot, anchor + 7 })
            {
                for (int shift = -60; shift <= 72; shift += 11)
                {
                    std::vector<NoteList> chords;
                    for (const auto& shape : shapes)
                    {
                        NoteList chord;
                        for (const auto n : shape)
                            chord.push_back (n + 48 + shift);
                        chords.push_back (chord);
                    }
                    chords.insert (chords.begin() + 3, NoteList {});

                    const auto result = voiceLeadSequence (chords, voicing, root, anchor, span);
                    ASSERT_EQ (result.size(), chords.size());
                    for (size_t i = 0; i < result.size(); ++i)
                    {
                        const auto& notes = result[i];
                        EXPECT_TRUE (strictlyAscendingInRange (notes)) << ::testing::PrintToString (notes);
                        EXPECT_EQ (notes.size(), normaliseNotes (placeInWindow (chords[i], anchor, span)).size());
                        for (const auto n : notes)
                        {
                            EXPECT_GE (n, anchor);
                            EXPECT_LT (n, anchor + span);
                        }
                    }

                    for (const auto& chord : chords)
                    {
                        const auto candidates = generateVoicingCandidates (chord, voicing, root, anchor, span);
                        ASSERT_GE (candidates.size(), 1u);
                        ASSERT_LE (candidates.size(), 64u);
                        EXPECT_TRUE (std::is_sorted (candidates.begin(), candidates.end(), candidateLess));
                    }
                }
            }
        }
    }
}
