// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/KeyboardVoicings.h"
#include "tests/engine/voicings/VoicingTestSupport.h"

#include <gtest/gtest.h>

using namespace marovane;
using marovane::testing::expectVoicings;

namespace
{
const auto none = std::nullopt;
}

// Chord notes as the parser builds them (base octave 3 unless stated).
// Costs worked from the scoring rules; chained rows take the previous row's
// result as the previous voicing.
TEST (PianistVoicing, ChosenVoicings)
{
    expectVoicings (pianistVoicing, {
                                        // Window 48..84, low 48: cost -25 (root in the bass -8, third -22,
                                        // fifth -4, span 16 for three notes 0, register |67.67 - 63| x 2 = 9).
                                        { "C", { 60, 64, 67 }, 0, none, { 60, 67, 76 } },
                                        { "Am after C", { 69, 72, 76 }, 9, NoteList { 60, 67, 76 }, { 60, 69, 76 } },                           // cost -22
                                        { "F after Am", { 65, 69, 72 }, 5, NoteList { 60, 69, 76 }, { 60, 69, 77 } },                           // cost -19
                                        { "G7 after F", { 67, 71, 74, 77 }, 7, NoteList { 60, 69, 77 }, { 59, 67, 74, 77 } },                   // cost -36
                                        { "Dm7", { 62, 65, 69, 72 }, 2, none, { 50, 57, 65, 72 } },                                             // cost -58
                                        { "G7 after Dm7", { 67, 71, 74, 77 }, 7, NoteList { 50, 57, 65, 72 }, { 50, 55, 65, 71 } },             // cost -35
                                        { "Cmaj7 after G7", { 60, 64, 67, 71 }, 0, NoteList { 50, 55, 65, 71 }, { 48, 55, 64, 71 } },           // cost -50
                                        { "A7b9 after Cmaj7", { 69, 73, 76, 79, 82 }, 9, NoteList { 48, 55, 64, 71 }, { 49, 57, 64, 67, 70 } }, // cost -12
                                        // Cost -24; 60 67 75 costs the same but comes later (55 < 60).
                                        { "Cm", { 60, 63, 67 }, 0, none, { 55, 63, 72 } },
                                        { "C5", { 60, 67 }, 0, none, { 60, 67 } },                         // cost -5
                                        { "C9", { 60, 64, 67, 70, 74 }, 0, none, { 48, 62, 64, 67, 70 } }, // cost -61
                                        // Cost -60; 50 64 66 69 72 costs the same but comes later.
                                        { "D9", { 62, 66, 69, 72, 76 }, 2, none, { 50, 57, 64, 66, 72 } },
                                        { "Cdim7", { 60, 63, 66, 69 }, 0, none, { 48, 57, 63, 66 } },                                           // cost -41
                                        { "C7alt", { 60, 64, 68, 70, 73 }, 0, none, { 48, 61, 64, 68, 70 } },                                   // cost -71
                                        { "Cm13add11 (seven pitch classes)", { 60, 63, 67, 70, 74, 77, 81 }, 0, none, { 48, 58, 63, 65, 69 } }, // cost -28
                                        // Cost -34; 60 68 76 costs the same.
                                        { "Caug", { 60, 64, 68 }, 0, none, { 56, 64, 72 } },
                                        { "Caug, empty previous list", { 60, 64, 68 }, 0, NoteList {}, { 56, 64, 72 } },
                                        // First note 2: anchor 0, window 0..24 (its low end clamped to 0).
                                        { "D at the bottom", { 2, 6, 9 }, 2, none, { 2, 18, 21 } }, // cost -26
                                        // Anchor 120: window 108..127 (its high end clamped to 127).
                                        { "C at base octave 8", { 120, 124, 127 }, 0, none, { 108, 124, 127 } }, // cost -22
                                        // Chord notes above 127: anchor 120, window 108..127; the result stays in range.
                                        { "B at base octave 8", { 131, 135, 138 }, 11, none, { 114, 119, 123 } }, // cost -4
                                        { "E at base octave 0", { 28, 32, 35 }, 4, none, { 16, 23, 32 } },        // cost -28
                                    });
}

TEST (JazzVoicing, ChosenVoicings)
{
    expectVoicings (jazzVoicing, {
                                     // Anchor 60, window 50..69, the ninth D joins; four notes; cost -62
                                     // (root -20, third -34, ninth -16, span 15 -> 8, register 0).
                                     { "C", { 60, 64, 67 }, 0, none, { 52, 60, 62, 67 } },
                                     // Shell-able chords leave the root out.
                                     { "Dm7", { 62, 65, 69, 72 }, 2, none, { 53, 60, 64, 69 } }, // cost -85
                                     // Cost -136: rootless -22, third -34, seventh -32, ninth -18,
                                     // thirteenth -22, span 16 -> 6, register 2, motion 2 - 18 (F, E, A shared).
                                     { "G7 after Dm7", { 67, 71, 74, 77 }, 7, NoteList { 53, 60, 64, 69 }, { 53, 59, 64, 69 } },
                                     { "Cmaj7 after G7", { 60, 64, 67, 71 }, 0, NoteList { 53, 59, 64, 69 }, { 52, 59, 62, 67 } },       // cost -80
                                     { "A7b9 after Cmaj7", { 69, 73, 76, 79, 82 }, 9, NoteList { 52, 59, 62, 67 }, { 54, 58, 61, 67 } }, // cost -128
                                     // Dominant: the ninth D and the thirteenth A are candidates.
                                     { "C7", { 60, 64, 67, 70 }, 0, none, { 52, 58, 62, 69 } }, // cost -124
                                     // An altered fifth: no thirteenth.
                                     { "C7#5", { 60, 64, 68, 70 }, 0, none, { 52, 58, 62, 68 } }, // cost -142
                                     { "C7b5", { 60, 64, 66, 70 }, 0, none, { 52, 58, 62, 66 } }, // cost -137
                                     // One extension (the ninth): at most four notes.
                                     { "C9", { 60, 64, 67, 70, 74 }, 0, none, { 52, 58, 62, 69 } }, // cost -142
                                     // Two extensions: five notes.
                                     { "C13", { 60, 64, 67, 70, 74, 81 }, 0, none, { 52, 55, 58, 62, 69 } }, // cost -149
                                     { "C7alt", { 60, 64, 68, 70, 73 }, 0, none, { 52, 58, 61, 62, 68 } },   // cost -148
                                     { "Cmaj7", { 60, 64, 67, 71 }, 0, none, { 52, 59, 62, 67 } },           // cost -86
                                     { "Cm6", { 60, 63, 67, 69 }, 0, none, { 51, 55, 62, 69 } },             // cost -81
                                     { "Cdim", { 60, 63, 66 }, 0, none, { 51, 60, 62, 66 } },                // cost -86
                                     { "Csus4", { 60, 65, 67 }, 0, none, { 55, 60, 62, 65 } },               // cost -17
                                     // Cost -54; 54 58 63 65 costs the same but comes later.
                                     { "D#m", { 63, 66, 70 }, 3, none, { 51, 54, 58, 65 } },
                                     { "Cm7b5", { 60, 63, 66, 70 }, 0, none, { 51, 58, 62, 66 } }, // cost -119
                                     { "Cm7b5, empty previous list", { 60, 63, 66, 70 }, 0, NoteList {}, { 51, 58, 62, 66 } },
                                     // The ninth (C) and the thirteenth (G) of A# wrap around the octave.
                                     { "A#7", { 70, 74, 77, 80 }, 10, none, { 50, 55, 60, 68 } }, // cost -123
                                     // Anchor 0, window 0..9 (its low end clamped to 0).
                                     { "D at the bottom", { 2, 6, 9 }, 2, none, { 2, 6, 9 } },                     // cost -3
                                     { "C at base octave 8", { 120, 124, 127 }, 0, none, { 112, 120, 122, 127 } }, // cost -62
                                     // Chord notes above 127: anchor 120, window 110..127; the result stays in range.
                                     { "B at base octave 8", { 131, 135, 138 }, 11, none, { 111, 119, 121, 126 } }, // cost -61
                                 });
}

TEST (KeyboardVoicings, EmptyChordGivesNothing)
{
    const NoteList previous { 60, 64, 67 };
    for (const auto search : { &pianistVoicing, &jazzVoicing })
    {
        EXPECT_TRUE (search ({}, 0, nullptr).empty());
        EXPECT_TRUE (search ({}, 0, &previous).empty());
    }
}

// A root pitch class outside 0..11 is read as its pitch class.
TEST (KeyboardVoicings, RootPitchClassIsReduced)
{
    const NoteList c7 { 60, 64, 67, 70 };
    EXPECT_EQ (pianistVoicing (c7, 12, nullptr), pianistVoicing (c7, 0, nullptr));
    EXPECT_EQ (jazzVoicing (c7, -12, nullptr), jazzVoicing (c7, 0, nullptr));
    EXPECT_EQ (jazzVoicing (c7, 24, &c7), jazzVoicing (c7, 0, &c7));
}
