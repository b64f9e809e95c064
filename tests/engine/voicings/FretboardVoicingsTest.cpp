// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/FretboardVoicings.h"
#include "tests/engine/voicings/VoicingTestSupport.h"

#include <gtest/gtest.h>

using namespace marovane;
using marovane::testing::expectVoicings;

namespace
{
const auto none = std::nullopt;
}

// Chord notes as the parser builds them at base octave 3 (root note plus the
// quality's offsets). Costs worked from the scoring rules; frets are listed
// from the low E string up, x for a muted string. Chained rows take the
// previous row's result as the previous voicing.
TEST (GuitaristVoicing, ChosenShapes)
{
    expectVoicings (guitaristVoicing, {
                                          // x 3 2 0 x x: root on the A string, open G; cost -7 (span 12, position 4,
                                          // root in the bass -14, root on a low string -8, open string -4, register 3).
                                          { "C", { 60, 64, 67 }, 0, none, { 48, 52, 55 } },
                                          // x 0 2 2 1 x; cost 13 with motion 2 x 10 + 3 against 48 52 55.
                                          { "Am after C", { 69, 72, 76 }, 9, NoteList { 48, 52, 55 }, { 45, 52, 57, 60 } },
                                          { "F after Am", { 65, 69, 72 }, 5, NoteList { 45, 52, 57, 60 }, { 53, 57, 60 } },       // cost 14
                                          { "G7 after F", { 67, 71, 74, 77 }, 7, NoteList { 53, 57, 60 }, { 55, 59, 65 } },       // cost 10
                                          { "Dm7", { 62, 65, 69, 72 }, 2, none, { 50, 57, 60, 65 } },                             // cost -9
                                          { "G7 after Dm7", { 67, 71, 74, 77 }, 7, NoteList { 50, 57, 60, 65 }, { 55, 59, 65 } }, // cost 3
                                          // cost 17; x 3 2 0 0 x (48 52 55 59) costs the same but comes later.
                                          { "Cmaj7 after G7", { 60, 64, 67, 71 }, 0, NoteList { 55, 59, 65 }, { 48, 55, 59, 64 } },
                                          { "A7b9 after Cmaj7", { 69, 73, 76, 79, 82 }, 9, NoteList { 48, 55, 59, 64 }, { 45, 52, 55, 61 } }, // cost 7
                                          { "E", { 64, 68, 71 }, 4, none, { 52, 56, 59 } },                                                   // cost -12
                                          // 3 x 0 0 0 3, cost -2; 3 2 0 x x x (43 47 50) and 3 2 0 0 x x cost
                                          // the same, but a muted A string comes before its fret 2.
                                          { "G", { 67, 71, 74 }, 7, none, { 43, 50, 55, 59, 67 } },
                                          { "G, empty previous list", { 67, 71, 74 }, 7, NoteList {}, { 43, 50, 55, 59, 67 } },
                                          // Two pitch classes: two-note shapes are allowed; cost -3.
                                          { "C5", { 60, 67 }, 0, none, { 48, 55 } },
                                          { "Bdim", { 71, 74, 77 }, 11, none, { 47, 50, 59, 65 } },  // cost 4
                                          { "F#m7b5", { 66, 69, 72, 76 }, 6, none, { 42, 45, 52 } }, // cost -6
                                          { "Csus4", { 60, 65, 67 }, 0, none, { 48, 53, 55 } },      // cost -17
                                          // 0 6 6 6 0 x: the open strings do not widen the fretted span (0); cost -9.
                                          { "Emaj7add13", { 64, 68, 71, 75, 85 }, 4, none, { 40, 51, 56, 59, 61 } },
                                          // x x 4 2 2 x, cost 8; 2 0 x 2 2 2 (42 45 57 61 66) costs the same, but
                                          // muting the low E string comes first.
                                          { "F#m", { 66, 69, 73 }, 6, none, { 54, 57, 61 } },
                                          // x 3 2 3 x x, cost 4; 8 7 8 0 7 x (48 52 55 58 66) costs the same.
                                          { "C7#11", { 60, 64, 66, 67, 70 }, 0, none, { 48, 52, 58 } },
                                          // Seven pitch classes: x x 0 0 1 1, cost 6 (fifth, ninth and
                                          // thirteenth missing: 8 + 10 + 10).
                                          { "Dm13add11", { 62, 65, 69, 72, 76, 79, 83 }, 2, none, { 50, 55, 60, 65 } },
                                          // Only the pitch classes count: the same shape at any octave.
                                          { "C at base octave 7", { 108, 112, 115 }, 0, none, { 48, 52, 55 } },
                                          // A far previous voicing (a one-note chord at base octave 0); cost 180.
                                          { "C after a low one-note chord", { 60, 64, 67 }, 0, NoteList { 24 }, { 48, 52, 55 } },
                                      });
}

// Open strings: E 28, A 33, D 38, G 43.
TEST (BassistVoicing, ChosenShapes)
{
    expectVoicings (bassistVoicing, {
                                        // x 3 x 0: cost -63 (inner mute 10, root in the bass -46, root on a
                                        // low string -18, perfect fifth -12, register 3; no third charge
                                        // without a seventh when the fifth sounds).
                                        { "C", { 60, 64, 67 }, 0, none, { 36, 43 } },
                                        { "Am after C", { 69, 72, 76 }, 9, NoteList { 36, 43 }, { 33, 40 } },     // cost -58
                                        { "F after Am", { 65, 69, 72 }, 5, NoteList { 33, 40 }, { 29, 36 } },     // cost -34
                                        { "G7 after F", { 67, 71, 74, 77 }, 7, NoteList { 29, 36 }, { 31, 41 } }, // cost -26
                                        // cost -44; 10 x 10 x sounds the same notes later in the order.
                                        { "Dm7", { 62, 65, 69, 72 }, 2, none, { 38, 48 } },
                                        { "G7 after Dm7", { 67, 71, 74, 77 }, 7, NoteList { 38, 48 }, { 43, 53 } },         // cost -14
                                        { "Cmaj7 after G7", { 60, 64, 67, 71 }, 0, NoteList { 43, 53 }, { 36, 43 } },       // cost 0
                                        { "A7b9 after Cmaj7", { 69, 73, 76, 79, 82 }, 9, NoteList { 36, 43 }, { 33, 43 } }, // cost -42
                                        // 0 11 x x: the root on the lowest string collects -46 and -18; cost -69.
                                        { "E", { 64, 68, 71 }, 4, none, { 28, 44 } },
                                        { "A", { 69, 73, 76 }, 9, none, { 33, 49 } }, // cost -74
                                        { "A, empty previous list", { 69, 73, 76 }, 9, NoteList {}, { 33, 49 } },
                                        { "C5", { 60, 67 }, 0, none, { 36, 43 } },    // cost -63
                                        { "C1 (one note)", { 60 }, 0, none, { 36 } }, // cost -47
                                        // x 11 x 11, cost -38; 4 x 4 x (32 42) costs the same, but muting the
                                        // low E string comes first.
                                        { "Ab7", { 68, 72, 75, 78 }, 8, none, { 44, 54 } },
                                        // x 2 x 2, cost -17; x 14 15 x (47 53) costs the same.
                                        { "Bm7b5", { 71, 74, 77, 81 }, 11, none, { 35, 45 } },
                                        { "C6/9", { 60, 64, 67, 69, 74 }, 0, none, { 36, 43 } },  // cost -63
                                        { "C7alt", { 60, 64, 68, 70, 73 }, 0, none, { 36, 46 } }, // cost -18
                                        // Seven pitch classes; three notes from 48 up cost only 14; cost -23.
                                        { "Cmaj13(#11)", { 60, 64, 66, 67, 71, 74, 81 }, 0, none, { 48, 54, 59 } },
                                        { "Caug", { 60, 64, 68 }, 0, none, { 36, 44 } }, // cost -29
                                        // A far previous voicing: one note near it beats the usual shapes; cost 163.
                                        { "C after a high chord", { 60, 64, 67 }, 0, NoteList { 84, 88 }, { 60 } },
                                        // 0 10 x x, cost -51; 0 11 x x (28 44) costs the same.
                                        { "E7#9", { 64, 68, 71, 74, 79 }, 4, none, { 28, 43 } },
                                    });
}

TEST (FretboardVoicings, EmptyChordGivesNothing)
{
    const NoteList previous { 60, 64, 67 };
    for (const auto search : { &guitaristVoicing, &bassistVoicing })
    {
        EXPECT_TRUE (search ({}, 0, nullptr).empty());
        EXPECT_TRUE (search ({}, 0, &previous).empty());
    }
}

// A root pitch class outside 0..11 is read as its pitch class.
TEST (FretboardVoicings, RootPitchClassIsReduced)
{
    const NoteList c { 60, 64, 67 };
    EXPECT_EQ (guitaristVoicing (c, 12, nullptr), guitaristVoicing (c, 0, nullptr));
    EXPECT_EQ (bassistVoicing (c, -12, nullptr), bassistVoicing (c, 0, nullptr));
}
