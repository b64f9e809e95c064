// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ProgressionCompiler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace marovane;

namespace
{
using Analysis = ProgressionCompiler::ChordAnalysis;
using Offsets = std::vector<int>;

// Layer numbers are taken from the compiler, so the cases follow any change to its constants.
constexpr int bass = ProgressionCompiler::bassLayerNumber;
constexpr int body = ProgressionCompiler::bodyLayerNumber;
constexpr int shimmer = ProgressionCompiler::shimmerLayerNumber;

// A playable chord as the parser would hand it over, with the voiced
// notes given directly.
ParsedChord chord (const juce::String& text, const juce::String& rootName, NoteList voiced = {},
                   const juce::String& bassName = {})
{
    // The text is kept apart from rootName, so the quality is read from the text while the root
    // comes from rootName. The voicing defaults to empty.
    ParsedChord c;
    c.text = text;
    c.rootName = rootName;
    c.bassName = bassName;
    c.notes = voiced;
    c.voicedNotes = voiced;
    c.playable = true;
    c.length = 512.0;
    return c;
}

// Only the text and the length are set, and every other field keeps its default.
ParsedChord rest()
{
    ParsedChord c;
    c.text = "R";
    c.length = 512.0;
    return c;
}

// The defaults add no fifth to the bass and keep the root and fifth in the body, without shimmer.
// Brace initialisers in the cases follow this field order.
struct LayerSwitches
{
    bool bassAddFifth = false;
    bool bodyAddRoot = true;
    bool bodyAddFifth = true;
    bool bodyWithShimmer = false;
};

NoteList layer (const ParsedChord& c, int layerNumber, int baseOctave = 3, LayerSwitches s = {})
{
    // Forwards the switches in the order buildLayerNotes takes them.
    return ProgressionCompiler::buildLayerNotes (c, layerNumber, baseOctave, s.bassAddFifth, s.bodyAddRoot,
                                                 s.bodyAddFifth, s.bodyWithShimmer);
}
}

//==============================================================================
TEST (ChordAnalysis, BodyAndColourTonesOfTheQualities)
{
    struct Case
    {
        const char* text;
        Offsets offsets, body, colour;
        int fifth;
    };

    // Each row holds the text, the offsets in table order, the body sorted, the colour tones, and
    // the fifth. A colour tone below 12 other than a seventh is lifted an octave, as 9 becomes 21
    // in Cdim7 and 6 becomes 18 in C7#11. Cadd2 shows the body is sorted: 0 4 7 2 becomes 0 2 4 7.
    // The fifth is 7 unless the quality flattens it to 6 or raises it to 8; C1 has no fifth among
    // its offsets yet still reports 7.
    const std::vector<Case> cases {
        { "C7", { 0, 4, 7, 10 }, { 0, 4, 7 }, { 10 }, 7 },
        { "C6", { 0, 4, 7, 9 }, { 0, 4, 7, 9 }, {}, 7 },
        { "C13", { 0, 4, 7, 10, 14, 21 }, { 0, 4, 7 }, { 10, 14, 21 }, 7 },
        { "Cadd2", { 0, 4, 7, 2 }, { 0, 2, 4, 7 }, {}, 7 },
        { "Csus4", { 0, 5, 7 }, { 0, 5, 7 }, {}, 7 },
        { "Cdim", { 0, 3, 6 }, { 0, 3, 6 }, {}, 6 },
        { "Cdim7", { 0, 3, 6, 9 }, { 0, 3, 6 }, { 21 }, 6 }, // "dim7" holds no "6"
        { "C7alt", { 0, 4, 10, 13, 8 }, { 0, 4 }, { 10, 13, 20 }, 8 },
        { "Caug", { 0, 4, 8 }, { 0, 4, 8 }, {}, 8 },
        { "C+", { 0, 4, 8 }, { 0, 4, 8 }, {}, 8 },
        { "C7#11", { 0, 4, 7, 10, 6 }, { 0, 4, 7 }, { 10, 18 }, 7 },
        { "C7b5", { 0, 4, 6, 10 }, { 0, 4, 6 }, { 10 }, 6 },
        { "C", { 0, 4, 7 }, { 0, 4, 7 }, {}, 7 }, // empty quality reads "maj"
        { "C1", { 0 }, { 0 }, {}, 7 },
        { "C5", { 0, 7 }, { 0, 7 }, {}, 7 },
        { "C11", { 0, 4, 7, 10, 14, 17 }, { 0, 4, 7 }, { 10, 14, 17 }, 7 },
        { "C9sus4", { 0, 5, 7, 10, 14 }, { 0, 5, 7 }, { 10, 14 }, 7 },
        { "C13sus4", { 0, 5, 7, 10, 14, 21 }, { 0, 5, 7 }, { 10, 14, 21 }, 7 },
        { "Cm7add11", { 0, 3, 7, 10, 17 }, { 0, 3, 7 }, { 10, 17 }, 7 },
        { "Cmaj7add13", { 0, 4, 7, 11, 21 }, { 0, 4, 7 }, { 11, 21 }, 7 },
        { "C7#9", { 0, 4, 7, 10, 15 }, { 0, 4, 7 }, { 10, 15 }, 7 },
        { "C7b13", { 0, 4, 7, 10, 20 }, { 0, 4, 7 }, { 10, 20 }, 7 },
        { "Cm6/9", { 0, 3, 7, 9, 14 }, { 0, 3, 7, 9 }, { 14 }, 7 },
        { "C7sus2sus4", { 0, 2, 5, 7, 10 }, { 0, 2, 5, 7 }, { 10 }, 7 },
        { "Cm11b5", { 0, 3, 6, 10, 14, 17 }, { 0, 3, 6 }, { 10, 14, 17 }, 6 },
        { "Cmaj13(#11)", { 0, 4, 7, 11, 14, 6, 21 }, { 0, 4, 7 }, { 11, 14, 18, 21 }, 7 },
        { "C9#5", { 0, 4, 8, 10, 14 }, { 0, 4, 8 }, { 10, 14 }, 8 },
        { "CM7#5", { 0, 4, 8, 11 }, { 0, 4, 8 }, { 11 }, 8 }, // flags read in lower case
        { "C7#5", { 0, 4, 8, 10 }, { 0, 4, 8 }, { 10 }, 8 },
        { "C7b9#5", { 0, 4, 8, 10, 13 }, { 0, 4, 8 }, { 10, 13 }, 8 },
    };

    for (const auto& c : cases)
    {
        // Root "C" at octave 3 analyses to note 60, with shimmer off.
        const auto a = ProgressionCompiler::analyseChord (chord (c.text, "C"), 3, false);
        ASSERT_TRUE (a.valid) << c.text;
        EXPECT_EQ (a.rootNote, 60) << c.text;
        EXPECT_EQ (a.rootPitchClass, 0) << c.text;
        EXPECT_EQ (a.offsets, c.offsets) << c.text;
        EXPECT_EQ (a.bodyOffsets, c.body) << c.text;
        EXPECT_EQ (a.colourOffsets, c.colour) << c.text;
        EXPECT_EQ (a.fifth, c.fifth) << c.text;
    }
}

TEST (ChordAnalysis, BodyWithShimmerAddsTheColourAndTheNinthAndThirteenth)
{
    // With shimmer on, the body also takes the colour tones plus 14 and 21 where the chord allows
    // them; the inline notes give the exceptions.
    const std::vector<std::pair<const char*, Offsets>> cases {
        { "C", { 0, 4, 7, 14, 21 } },
        { "C6", { 0, 4, 7, 9, 14 } },    // a sixth chord takes no thirteenth
        { "Cadd4", { 0, 4, 5, 7, 21 } }, // "add" suppresses the ninth
        { "C7", { 0, 4, 7, 10, 14, 21 } },
        { "Csus2", { 0, 2, 7, 21 } },
        { "Cm6/9", { 0, 3, 7, 9, 14 } }, // its ninth is a colour tone already
        { "C7#11", { 0, 4, 7, 10, 14, 18, 21 } },
        { "Cm7add11", { 0, 3, 7, 10, 17, 21 } },
    };

    for (const auto& [text, bodyOffsets] : cases)
    {
        const auto a = ProgressionCompiler::analyseChord (chord (text, "C"), 3, true);
        ASSERT_TRUE (a.valid) << text;
        EXPECT_EQ (a.bodyOffsets, bodyOffsets) << text;
        // The colour tones themselves do not change with the switch.
        EXPECT_EQ (a.colourOffsets, ProgressionCompiler::analyseChord (chord (text, "C"), 3, false).colourOffsets) << text;
    }
}

TEST (ChordAnalysis, RootAtTheOctaveAndItsPitchClass)
{
    // The root note is 12 × (octave + 2) plus the pitch class, so Bb at octave 2 is 48 + 10 = 58,
    // and f# at octave 0 is 24 + 6 = 30.
    const auto bFlat = ProgressionCompiler::analyseChord (chord ("Bb7", "Bb"), 2, false);
    ASSERT_TRUE (bFlat.valid);
    EXPECT_EQ (bFlat.rootNote, 58);
    EXPECT_EQ (bFlat.rootPitchClass, 10);

    // The octave number is not adjusted for B#: it is C of the same octave.
    const auto bSharp = ProgressionCompiler::analyseChord (chord ("B#", "B#"), 3, false);
    ASSERT_TRUE (bSharp.valid);
    EXPECT_EQ (bSharp.rootNote, 60);
    EXPECT_EQ (bSharp.rootPitchClass, 0);

    // Lower-case roots and qualities are accepted.
    const auto lowerCase = ProgressionCompiler::analyseChord (chord ("f#m7", "f#"), 0, false);
    ASSERT_TRUE (lowerCase.valid);
    EXPECT_EQ (lowerCase.rootNote, 30);
    EXPECT_EQ (lowerCase.rootPitchClass, 6);
    EXPECT_EQ (lowerCase.bodyOffsets, (Offsets { 0, 3, 7 }));
}

TEST (ChordAnalysis, SlashBassAlwaysHasThePerfectFifth)
{
    EXPECT_EQ (ProgressionCompiler::analyseChord (chord ("C7b5", "C"), 3, false).fifth, 6);
    // With a slash bass the fifth is 7, even for a flat-five or augmented quality.
    EXPECT_EQ (ProgressionCompiler::analyseChord (chord ("C7b5/E", "C", {}, "E"), 3, false).fifth, 7);
    // The bass read from the text counts even when the record has no bass name.
    EXPECT_EQ (ProgressionCompiler::analyseChord (chord ("Caug/E", "C"), 3, false).fifth, 7);
    EXPECT_EQ (ProgressionCompiler::analyseChord (chord ("Caug", "C"), 3, false).fifth, 8);
}

TEST (ChordAnalysis, WhatCannotBeAnalysedIsInvalidAndEmpty)
{
    // Spelling is exact: "CMaj7" misses the table, while "CM7#5" is read.
    const std::vector<std::pair<const char*, ParsedChord>> cases {
        { "rest", rest() },
        { "not playable", [] { auto c = chord ("C7", "C"); c.playable = false; return c; }() },
        { "no root name", chord ("C7", "") },
        { "quality not in the table", chord ("CMaj7", "C") },
        { "root that is no note name", chord ("H7", "H") },
        { "C-flat root", chord ("Cb7", "Cb") },
    };

    for (const auto& [what, c] : cases)
    {
        Analysis a;
        // Each case must produce an invalid, empty analysis without throwing.
        EXPECT_NO_THROW (a = ProgressionCompiler::analyseChord (c, 3, true)) << what;
        EXPECT_FALSE (a.valid) << what;
        EXPECT_TRUE (a.offsets.empty()) << what;
        EXPECT_TRUE (a.bodyOffsets.empty()) << what;
        EXPECT_TRUE (a.colourOffsets.empty()) << what;
        // The colour helpers fall back to empty for the same inputs.
        EXPECT_TRUE (ProgressionCompiler::colourIntervals (c, 3).empty()) << what;
        EXPECT_TRUE (ProgressionCompiler::colourNotes (c, 3).empty()) << what;
    }
}

//==============================================================================
TEST (LayerNotes, BodyKeepsTheBodyTonesOfTheVoicedNotes)
{
    struct Case
    {
        const char* what;
        ParsedChord c;
        LayerSwitches switches;
        NoteList expected;
    };

    const auto c7 = chord ("C7", "C", { 60, 64, 67, 70 });
    const auto c = chord ("C", "C", { 60, 64, 67 });
    const auto c7b5 = chord ("C7b5", "C", { 60, 64, 66, 70 });

    // The body layer keeps the voiced notes whose pitch class is a body tone, in any octave. It
    // sorts them, drops duplicates and notes outside 0..127, and then removes the root or the
    // fifth pitch class when those switches are off. The shimmer switch widens the body with the
    // tones shown in the previous block.
    const std::vector<Case> cases {
        { "C7: the seventh is colour", c7, {}, { 60, 64, 67 } },
        { "C7 with shimmer keeps the seventh", c7, { false, true, true, true }, { 60, 64, 67, 70 } },
        { "C without root", c, { false, false, true, false }, { 64, 67 } },
        { "C without fifth", c, { false, true, false, false }, { 60, 64 } },
        { "C without root and fifth", c, { false, false, false, false }, { 64 } },
        { "C7b5 without fifth drops its flat fifth", c7b5, { false, true, false, false }, { 60, 64 } },
        { "C7b5 keeps its flat fifth", c7b5, {}, { 60, 64, 66 } },
        { "a Jazz-like C drops D and A", chord ("C", "C", { 60, 62, 64, 67, 69 }), {}, { 60, 64, 67 } },
        { "with shimmer C keeps D and A", chord ("C", "C", { 60, 62, 64, 67, 69 }), { false, true, true, true }, { 60, 62, 64, 67, 69 } },
        { "with shimmer C6 keeps D, not a seventh", chord ("C6", "C", { 60, 62, 64, 67, 69, 70 }), { false, true, true, true }, { 60, 62, 64, 67, 69 } },
        { "with shimmer Cadd4 keeps A, not D", chord ("Cadd4", "C", { 60, 62, 64, 65, 67, 69 }), { false, true, true, true }, { 60, 64, 65, 67, 69 } },
        { "every octave of a body tone stays", chord ("C", "C", { 36, 48, 64, 79 }), {}, { 36, 48, 64, 79 } },
        { "unsorted voicing comes back sorted", chord ("C", "C", { 67, 60, 64, 60 }), {}, { 60, 64, 67 } },
        { "notes outside 0..127 are dropped", chord ("C", "C", { -12, 60, 127, 136 }), {}, { 60, 127 } },
        { "minor root that is a body tone", chord ("Am7", "A", { 57, 60, 64, 67 }), {}, { 57, 60, 64 } },
        { "A minor without its root", chord ("Am7", "A", { 57, 60, 64, 67 }), { false, false, true, false }, { 60, 64 } },
    };

    for (const auto& test : cases)
        EXPECT_EQ (layer (test.c, body, 3, test.switches), test.expected) << test.what;
}

TEST (LayerNotes, ShimmerIsTheHighestVoicedNote)
{
    // Shimmer takes the single highest voiced note whatever the order, regardless of the body
    // switches, and only if the chord can be analysed.
    EXPECT_EQ (layer (chord ("C7", "C", { 64, 70, 72 }), shimmer), (NoteList { 72 }));
    EXPECT_EQ (layer (chord ("C", "C", { 67, 60, 64 }), shimmer), (NoteList { 67 }));
    // Whatever the body switches say.
    EXPECT_EQ (layer (chord ("C", "C", { 60, 64, 72 }), shimmer, 3, { false, false, false, false }), (NoteList { 72 }));
    // No voiced notes, or a chord that cannot be analysed: nothing.
    EXPECT_TRUE (layer (chord ("C", "C"), shimmer).empty());
    EXPECT_TRUE (layer (chord ("CMaj7", "C", { 60, 64, 67, 71 }), shimmer).empty());
}

TEST (LayerNotes, BassIsTheRootOrTheSlashBassAtTheBaseOctave)
{
    struct Case
    {
        const char* what;
        ParsedChord c;
        int baseOctave;
        bool addFifth;
        NoteList expected;
    };

    // The bass is the root, or the slash-bass pitch class, at 12 × (octave + 2). The fifth switch
    // adds that note plus the chord's fifth, or plus 7 under a slash bass. A at octave 3 gives 69
    // and 76. At octave 8, G sits at 127 and its fifth at 134 is dropped, while B at 131 gives
    // nothing.
    const std::vector<Case> cases {
        { "C", chord ("C", "C", { 60, 64, 67 }), 3, false, { 60 } },
        { "C with fifth", chord ("C", "C", { 60, 64, 67 }), 3, true, { 60, 67 } },
        { "C/E", chord ("C/E", "C", { 60, 64, 67 }, "E"), 3, false, { 64 } },
        { "C/E with fifth", chord ("C/E", "C", { 60, 64, 67 }, "E"), 3, true, { 64, 71 } },
        { "C7b5/E with fifth", chord ("C7b5/E", "C", { 60, 64, 66, 70 }, "E"), 3, true, { 64, 71 } },
        { "Cdim with fifth", chord ("Cdim", "C", { 60, 63, 66 }), 3, true, { 60, 66 } },
        { "Caug with fifth", chord ("Caug", "C", { 60, 64, 68 }), 3, true, { 60, 68 } },
        { "A at octave 3", chord ("A", "A", { 57, 61, 64 }), 3, true, { 69, 76 } },
        { "Bb at octave 0", chord ("Bb", "Bb", { 34, 38, 41 }), 0, false, { 34 } },
        { "Cm7/Bb", chord ("Cm7/Bb", "C", { 58, 60, 63, 67 }, "Bb"), 3, true, { 70, 77 } },
        { "C at octave 8", chord ("C", "C", { 120, 124, 127 }), 8, true, { 120, 127 } },
        { "G at octave 8", chord ("G", "G", { 115, 119, 122 }), 8, true, { 127 } },
        { "B at octave 8", chord ("B", "B", { 107, 111, 114 }), 8, true, {} },
        // Not analysable: the root still plays, with the fifth of its voicing.
        { "unknown quality", chord ("Cxyz", "C", { 60, 64, 68 }), 3, true, { 60, 68 } },
        { "unknown, no voicing", chord ("Cxyz", "C"), 3, true, { 60, 67 } },
        // A slash bass that is no note name plays the root.
        { "C/E7", chord ("C/E7", "C", { 60, 64, 67 }, "E7"), 3, true, { 60, 67 } },
        { "C/Cb", chord ("C/Cb", "C", { 60, 64, 67 }, "Cb"), 3, false, { 60 } },
    };

    for (const auto& test : cases)
    {
        NoteList notes;
        // The result is assigned inside the NO_THROW check so that it can be compared afterwards.
        EXPECT_NO_THROW (notes = layer (test.c, bass, test.baseOctave, { test.addFifth, true, true, false })) << test.what;
        EXPECT_EQ (notes, test.expected) << test.what;
    }
}

TEST (LayerNotes, NothingForRestsBadRootsAndOtherLayerNumbers)
{
    for (const int l : { bass, body, shimmer })
    {
        EXPECT_TRUE (layer (rest(), l).empty()) << l;
        // An empty root name gives no notes for any layer.
        EXPECT_TRUE (layer (chord ("C", "", { 60, 64, 67 }), l).empty()) << l;

        // The list is seeded with a note, so an empty result shows the call overwrote it. An H
        // root, and a Cb root even with a valid slash E, give nothing for every layer, whatever
        // the switches.
        NoteList notes { 1 };
        EXPECT_NO_THROW (notes = layer (chord ("H7", "H", { 59, 63, 66 }), l, 3, { true, true, true, true })) << l;
        EXPECT_TRUE (notes.empty()) << l;
        EXPECT_NO_THROW (notes = layer (chord ("Cb", "Cb", { 59, 63, 66 }, "E"), l, 3, { true, true, true, true })) << l;
        EXPECT_TRUE (notes.empty()) << l;
    }

    // Any other layer number yields nothing.
    for (const int l : { -1, 0, 4, 99 })
        EXPECT_TRUE (layer (chord ("C", "C", { 60, 64, 67 }), l).empty()) << l;
}

TEST (LayerNotes, FromTheParser)
{
    // "Xyz" is unread and "R" is a rest, but both still take a slot, so four chords come back.
    const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression ("C/E Am7 R Xyz", 3, VoicingStyle::none, "1", BassMotion::balanced);
    ASSERT_EQ (chords.size(), 4u);

    // C/E puts E at 64 with its fifth 71, while the body and shimmer come from the C voicing.
    EXPECT_EQ (layer (chords[0], bass, 3, { true, true, true, false }), (NoteList { 64, 71 }));
    EXPECT_EQ (layer (chords[0], body), (NoteList { 60, 64, 67 }));
    EXPECT_EQ (layer (chords[0], shimmer), (NoteList { 67 }));

    // Am7 at octave 3 under "None" is 57 60 64 67 (mean 62 is near C).
    EXPECT_EQ (chords[1].voicedNotes, (NoteList { 57, 60, 64, 67 }));
    // Am7 has no slash bass, so the bass layer plays A at 69, above the voicing's 57.
    EXPECT_EQ (layer (chords[1], bass), (NoteList { 69 }));
    EXPECT_EQ (layer (chords[1], body), (NoteList { 57, 60, 64 }));
    EXPECT_EQ (layer (chords[1], shimmer), (NoteList { 67 }));

    // The rest and the unread token give nothing on every layer.
    for (size_t i = 2; i < 4; ++i)
        for (const int l : { bass, body, shimmer })
            EXPECT_TRUE (layer (chords[i], l).empty()) << i << " " << l;
}

//==============================================================================
TEST (ChordColourNotes, IntervalsAndNotesAboveTheRoot)
{
    // Colour notes are the root note plus each colour interval. C9 at octave 3 gives 60 + 10 and
    // 60 + 14, that is 70 and 74. C7#11 at octave 2 gives 48 + 10 = 58 and 48 + 18 = 66.
    EXPECT_EQ (ProgressionCompiler::colourIntervals (chord ("C9", "C"), 3), (Offsets { 10, 14 }));
    EXPECT_EQ (ProgressionCompiler::colourNotes (chord ("C9", "C"), 3), (NoteList { 70, 74 }));

    EXPECT_EQ (ProgressionCompiler::colourIntervals (chord ("C7#11", "C"), 2), (Offsets { 10, 18 }));
    EXPECT_EQ (ProgressionCompiler::colourNotes (chord ("C7#11", "C"), 2), (NoteList { 58, 66 }));

    // Dm7 at octave 2 has its root at 50, so its seventh is 60. G13 at octave 2 has its root at
    // 55, giving 65, 69 and 76.
    EXPECT_EQ (ProgressionCompiler::colourNotes (chord ("Dm7", "D"), 2), (NoteList { 60 }));
    EXPECT_EQ (ProgressionCompiler::colourNotes (chord ("G13", "G"), 2), (NoteList { 65, 69, 76 }));

    // Triads have no colour; a rest neither.
    EXPECT_TRUE (ProgressionCompiler::colourIntervals (chord ("C", "C"), 3).empty());
    EXPECT_TRUE (ProgressionCompiler::colourNotes (chord ("C", "C"), 3).empty());
    // C6 has no colour, because its sixth counts as a body tone.
    EXPECT_TRUE (ProgressionCompiler::colourNotes (chord ("C6", "C"), 3).empty());
    EXPECT_TRUE (ProgressionCompiler::colourNotes (rest(), 3).empty());
}

TEST (ChordColourNotes, NotesAbove127AreDropped)
{
    // C13 at octave 7 has its root at 108, so 129 is dropped and 118 and 122 remain. At octave 8
    // the root is 120, and every colour note is above 127.
    EXPECT_EQ (ProgressionCompiler::colourNotes (chord ("C13", "C"), 7), (NoteList { 118, 122 }));
    EXPECT_TRUE (ProgressionCompiler::colourNotes (chord ("C13", "C"), 8).empty());
    // The intervals do not depend on the register.
    EXPECT_EQ (ProgressionCompiler::colourIntervals (chord ("C13", "C"), 8), (Offsets { 10, 14, 21 }));
}

TEST (ChordAnalysis, ExtremeOctavesDoNotOverflow)
{
    // Neither analysis nor layer building may throw at these octaves. The colour and bass layers
    // come out empty, while shimmer still plays 80, because it is taken from the voiced notes and
    // not from the octave.
    for (const int octave : { std::numeric_limits<int>::min(), -1000000, 1000000, std::numeric_limits<int>::max() })
    {
        const auto c = chord ("B13", "B", { 59, 63, 66, 69, 73, 80 });
        EXPECT_NO_THROW (ProgressionCompiler::analyseChord (c, octave, true)) << octave;
        EXPECT_TRUE (ProgressionCompiler::colourNotes (c, octave).empty()) << octave;
        EXPECT_TRUE (layer (c, bass, octave, { true, true, true, true }).empty()) << octave;
        EXPECT_EQ (layer (c, shimmer, octave), (NoteList { 80 })) << octave;
    }
}
