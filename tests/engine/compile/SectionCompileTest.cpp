// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/CompiledSnapshot.h"
#include "engine/theory/ChordVocabulary.h"
#include "engine/records/NameLists.h"
#include "engine/parsing/ProgressionCompiler.h"
#include "tests/support/SectionContent.h"

#include <gtest/gtest.h>

#include <limits>

using namespace marovane;
using SectionMode::SectionData;

namespace
{
using Layers = std::array<NoteList, 3>;

SectionData section (const juce::String& progression)
{
    SectionData s;
    s.progression = progression;
    return s;
}

void setShimmerMode (SectionData& s, int mode)
{
    SectionMode::shimmerModeToFlags (mode, s.arrangeShimmerTopNoteEnabled, s.arrangeShimmerColorNotesEnabled);
}

SectionCompileResult compile (const SectionData& s, SnapshotPtr fallback = nullptr,
                              const juce::String& defaultDuration = "1")
{
    return compileSection (s, defaultDuration, 7, std::move (fallback));
}

// The layers of every chord of a compile that must have succeeded.
std::vector<Layers> layersOf (const SectionCompileResult& r)
{
    std::vector<Layers> layers;
    if (r.snapshot == nullptr)
    {
        ADD_FAILURE() << "no snapshot";
        return layers;
    }
    for (const auto& chord : r.snapshot->chords)
        layers.push_back (chord.layers());
    return layers;
}

std::vector<NoteList> layerOf (const SectionCompileResult& r, int layer)
{
    std::vector<NoteList> notes;
    for (const auto& l : layersOf (r))
        notes.push_back (l[(size_t) layer]);
    return notes;
}

NoteList unionOf (const Layers& layers)
{
    NoteList all;
    for (const auto& l : layers)
        all.insert (all.end(), l.begin(), l.end());
    return normaliseNotes (all);
}

const char* const modeNames[] { "Off", "Top", "Color", "Halo" };

// Inside [low, low + width) and 0..127. At the top of the MIDI range a
// note whose place in the window would pass 127 sits an octave lower, so
// that it keeps its pitch class.
bool inRegister (int note, int low, int width)
{
    if (note < 0 || note > 127)
        return false;
    if (note >= low && note < low + width)
        return true;
    return note < low && note >= low - 12 && note + 12 > 127;
}
}

//==============================================================================
// Exact layers of short progressions. Base octave 3 (C = 60), Body and
// Shimmer "Smooth", no root key unless given.

TEST (SectionCompile, TriadsUnderTheDefaultSwitches)
{
    // Smooth parse: C 60 64 67, F 60 65 69, G 59 62 67, Am 60 64 69.
    const auto r = compile (section ("C F G Am"));
    EXPECT_EQ (r.result, CompileResult {});
    EXPECT_FALSE (r.aborted);

    const std::vector<Layers> expected {
        Layers { NoteList { 60 }, NoteList { 60, 64, 67 }, NoteList {} },
        Layers { NoteList { 65 }, NoteList { 60, 65, 69 }, NoteList {} },
        Layers { NoteList { 67 }, NoteList { 62, 67, 71 }, NoteList {} }, // 59 folds up to 71
        Layers { NoteList { 69 }, NoteList { 60, 64, 69 }, NoteList {} },
    };
    EXPECT_EQ (layersOf (r), expected);

    const std::vector<NoteList> allNotes { { 60, 64, 67 }, { 60, 65, 69 }, { 62, 67, 71 }, { 60, 64, 69 } };
    for (size_t i = 0; i < allNotes.size(); ++i)
        EXPECT_EQ (r.snapshot->chords[i].allNotes(), allNotes[i]) << i;
}

TEST (SectionCompile, TriadsInEveryShimmerMode)
{
    // The top notes 67 69 67 69 stay where they are: each octave move would
    // cost far more than the steps of two semitones. Triads have no colour
    // tones, so "Color" adds nothing and "Halo" falls back to the top note.
    const std::vector<NoteList> topNotes { { 79 }, { 81 }, { 79 }, { 81 } };
    const std::vector<std::vector<NoteList>> expected {
        { {}, {}, {}, {} },
        topNotes,
        { {}, {}, {}, {} },
        topNotes,
    };

    for (int mode = 0; mode < 4; ++mode)
    {
        auto s = section ("C F G Am");
        setShimmerMode (s, mode);
        const auto r = compile (s);
        EXPECT_EQ (layerOf (r, shimmerLayer), expected[(size_t) mode]) << modeNames[mode];
        EXPECT_EQ (layerOf (r, bodyLayer), (std::vector<NoteList> { { 60, 64, 67 }, { 60, 65, 69 }, { 62, 67, 71 }, { 60, 64, 69 } }))
            << modeNames[mode];
        for (const auto& chord : r.snapshot->chords)
            EXPECT_EQ (chord.allNotes(), unionOf (chord.layers())) << modeNames[mode];
    }
}

TEST (SectionCompile, SeventhChordsInEveryShimmerMode)
{
    // Smooth parse: Dm7 50 53 57 60 (recentred), G7 50 53 55 59, Cmaj7 48 52 55 59.
    // Colour tones at octave 2: Dm7 60 -> 48 and G7 65 -> 53 (a seventh alone
    // drops an octave inside [48, 72)); Cmaj7 keeps 59 (47 would leave it).
    // Halo anchors (the thirds): F 53 beside 48, B 59 beside 53, E 64 beside 59.
    const std::vector<std::vector<NoteList>> expected {
        { {}, {}, {} },
        { { 72 }, { 71 }, { 71 } },
        { { 60 }, { 65 }, { 71 } },
        { { 60, 65 }, { 65, 71 }, { 71, 76 } },
    };

    for (int mode = 0; mode < 4; ++mode)
    {
        auto s = section ("Dm7 G7 Cmaj7");
        setShimmerMode (s, mode);
        const auto r = compile (s);
        EXPECT_EQ (r.result, CompileResult {}) << modeNames[mode];
        EXPECT_EQ (layerOf (r, shimmerLayer), expected[(size_t) mode]) << modeNames[mode];
        // The sevenths are colour tones, not Body tones.
        EXPECT_EQ (layerOf (r, bodyLayer), (std::vector<NoteList> { { 62, 65, 69 }, { 62, 67, 71 }, { 60, 64, 67 } }))
            << modeNames[mode];
        EXPECT_EQ (layerOf (r, bassLayer), (std::vector<NoteList> { { 62 }, { 67 }, { 60 } })) << modeNames[mode];
    }
}

TEST (SectionCompile, HaloOfADominantSeventh)
{
    // C7 at octave 2 has the colour note 58, which stays (46 is below the
    // window); the anchor is the third E at 64. A lone chord takes its
    // cheapest candidate, the placed notes themselves; then the offset.
    auto s = section ("C7");
    setShimmerMode (s, SectionMode::shimmerHalo);
    const auto r = compile (s);
    EXPECT_EQ (layersOf (r), (std::vector<Layers> { Layers { NoteList { 60 }, NoteList { 60, 64, 67 }, NoteList { 70, 76 } } }));
    EXPECT_EQ (r.snapshot->chords[0].allNotes(), (NoteList { 60, 64, 67, 70, 76 }));
}

TEST (SectionCompile, ShimmerVoicingNoneHasNoWindowAndNoSequencePass)
{
    // C7 voiced 60 64 67 70 by "None". Without a window the seventh 58 drops
    // to 46; the Halo anchor is the third at 52.
    const std::vector<NoteList> expected { {}, { 82 }, { 58 }, { 58, 64 } };
    for (int mode = 0; mode < 4; ++mode)
    {
        auto s = section ("C7");
        s.shimmerVoicing = "None";
        setShimmerMode (s, mode);
        EXPECT_EQ (layerOf (compile (s), shimmerLayer), (std::vector<NoteList> { expected[(size_t) mode] })) << modeNames[mode];
    }
}

TEST (SectionCompile, BodyAndBassSwitches)
{
    struct Case
    {
        const char* what;
        std::function<void (SectionData&)> change;
        int layer;
        std::vector<NoteList> expected;
    };

    const std::vector<Case> cases {
        { "body without root", [] (SectionData& s) { s.arrangeBodyAddRoot = false; }, bodyLayer, { { 64, 67 }, { 60, 69 }, { 62, 71 }, { 60, 64 } } },
        { "body without fifth", [] (SectionData& s) { s.arrangeBodyAddFifth = false; }, bodyLayer, { { 60, 64 }, { 65, 69 }, { 67, 71 }, { 60, 69 } } },
        { "body without root and fifth", [] (SectionData& s) { s.arrangeBodyAddRoot = s.arrangeBodyAddFifth = false; }, bodyLayer, { { 64 }, { 69 }, { 71 }, { 60 } } },
        // The fifth folds below the root for F, G and A.
        { "bass with fifth", [] (SectionData& s) { s.arrangeBassAddFifth = true; }, bassLayer, { { 60, 67 }, { 60, 65 }, { 62, 67 }, { 64, 69 } } },
        { "bass with octave", [] (SectionData& s) { s.arrangeBassAddOctave = true; }, bassLayer, { { 48, 60 }, { 53, 65 }, { 55, 67 }, { 57, 69 } } },
        { "bass with fifth and octave", [] (SectionData& s) { s.arrangeBassAddFifth = s.arrangeBassAddOctave = true; }, bassLayer, { { 48, 60, 67 }, { 48, 60, 65 }, { 50, 62, 67 }, { 52, 64, 69 } } },
        { "bass an octave down", [] (SectionData& s) { s.bassOctave = -1; }, bassLayer, { { 48 }, { 53 }, { 55 }, { 57 } } },
        { "body an octave up", [] (SectionData& s) { s.bodyOctave = 1; }, bodyLayer, { { 72, 76, 79 }, { 72, 77, 81 }, { 74, 79, 83 }, { 72, 76, 81 } } },
        { "top note without offset", [] (SectionData& s) { s.arrangeShimmerTopNoteEnabled = true; s.shimmerOctave = 0; }, shimmerLayer, { { 67 }, { 69 }, { 67 }, { 69 } } },
        { "top note two octaves up", [] (SectionData& s) { s.arrangeShimmerTopNoteEnabled = true; s.shimmerOctave = 2; }, shimmerLayer, { { 91 }, { 93 }, { 91 }, { 93 } } },
    };

    for (const auto& c : cases)
    {
        auto s = section ("C F G Am");
        c.change (s);
        const auto r = compile (s);
        EXPECT_EQ (layerOf (r, c.layer), c.expected) << c.what;
        for (const auto& chord : r.snapshot->chords)
            EXPECT_EQ (chord.allNotes(), unionOf (chord.layers())) << c.what;
    }
}

TEST (SectionCompile, BodyWithShimmerKeepsTheColourTonesInTheBody)
{
    auto s = section ("Dm7 G7 Cmaj7");
    s.arrangeBodyWithShimmer = true;
    EXPECT_EQ (layerOf (compile (s), bodyLayer),
               (std::vector<NoteList> { { 60, 62, 65, 69 }, { 62, 65, 67, 71 }, { 60, 64, 67, 71 } }));
}

TEST (SectionCompile, GuitaristBodyIsTheParsedVoicingFiltered)
{
    const auto [parsed, invalidTokens] = ProgressionCompiler::parseProgression ("C9 Am7", 3, VoicingStyle::guitarist, "1", BassMotion::balanced);
    ASSERT_EQ (parsed.size(), 2u);

    const auto keep = [] (const NoteList& notes, std::initializer_list<int> classes) {
        NoteList kept;
        for (const auto n : notes)
            for (const auto c : classes)
                if (n % 12 == c)
                    kept.push_back (n);
        return normaliseNotes (kept);
    };

    for (const bool withShimmer : { false, true })
    {
        auto s = section ("C9 Am7");
        s.bodyVoicing = "Guitarist";
        s.arrangeBodyWithShimmer = withShimmer;
        const auto body = layerOf (compile (s), bodyLayer);
        ASSERT_EQ (body.size(), 2u);

        // Body tones of C9: C E G; with shimmer also Bb, D (and A). Of Am7:
        // A C E; with shimmer also G, B (and F#). Nothing is folded or merged.
        if (withShimmer)
        {
            EXPECT_EQ (body[0], normaliseNotes (parsed[0].voicedNotes));
            EXPECT_EQ (body[1], normaliseNotes (parsed[1].voicedNotes));
        }
        else
        {
            EXPECT_EQ (body[0], keep (parsed[0].voicedNotes, { 0, 4, 7 }));
            EXPECT_EQ (body[1], keep (parsed[1].voicedNotes, { 9, 0, 4 }));
        }
    }
}

TEST (SectionCompile, ARestStartsTheBodyAfresh)
{
    // "None" Body: Csus2 is 60 62 67, crowded by the whole tone. Alone, the
    // spreading pass moves 60 up (62 67 72, cost 22); after G (55 59 62) it
    // moves 60 down instead (48 62 67, cost 15), which keeps G's 62.
    for (const auto* text : { "Csus2", "G R Csus2", "G Xyz Csus2" })
    {
        auto s = section (text);
        s.bodyVoicing = "None";
        const auto body = layerOf (compile (s), bodyLayer);
        EXPECT_EQ (body.back(), (NoteList { 62, 67, 72 })) << text;
    }

    auto s = section ("G Csus2");
    s.bodyVoicing = "None";
    EXPECT_EQ (layerOf (compile (s), bodyLayer), (std::vector<NoteList> { { 55, 59, 62 }, { 48, 62, 67 } }));
}

TEST (SectionCompile, LayerOffsetsClampAt127)
{
    // G recentred to 55 59 62; the Body folds to 62 67 71.
    auto s = section ("G");
    s.bodyOctave = 5;
    auto r = compile (s);
    EXPECT_EQ (r.snapshot->chords[0].layerNotes (bodyLayer), (NoteList { 122, 127, 127 }));
    EXPECT_EQ (r.snapshot->chords[0].allNotes(), (NoteList { 67, 122, 127 }));

    s = section ("A#");
    s.bassOctave = 5;
    r = compile (s);
    EXPECT_EQ (r.snapshot->chords[0].layerNotes (bassLayer), (NoteList { 127 })); // 70 + 60
}

TEST (SectionCompile, StoredValuesOutsideTheirRangesAreClamped)
{
    struct Case
    {
        const char* what;
        std::function<void (SectionData&)> stored, clamped;
    };

    const std::vector<Case> cases {
        { "base octave 12", [] (SectionData& s) { s.baseOctave = 12; }, [] (SectionData& s) { s.baseOctave = 8; } },
        { "base octave -4", [] (SectionData& s) { s.baseOctave = -4; }, [] (SectionData& s) { s.baseOctave = 0; } },
        { "base octave max", [] (SectionData& s) { s.baseOctave = std::numeric_limits<int>::max(); },
          [] (SectionData& s) { s.baseOctave = 8; } },
        { "base octave min", [] (SectionData& s) { s.baseOctave = std::numeric_limits<int>::min(); },
          [] (SectionData& s) { s.baseOctave = 0; } },
        { "layer octaves 9", [] (SectionData& s) { s.bassOctave = s.bodyOctave = s.shimmerOctave = 9; },
          [] (SectionData& s) { s.bassOctave = s.bodyOctave = s.shimmerOctave = 5; } },
        { "layer octaves -9", [] (SectionData& s) { s.bassOctave = s.bodyOctave = s.shimmerOctave = -9; },
          [] (SectionData& s) { s.bassOctave = s.bodyOctave = s.shimmerOctave = -5; } },
        { "layer octaves extreme",
          [] (SectionData& s) { s.bassOctave = std::numeric_limits<int>::min(); s.bodyOctave = s.shimmerOctave = std::numeric_limits<int>::max(); },
          [] (SectionData& s) { s.bassOctave = -5; s.bodyOctave = s.shimmerOctave = 5; } },
    };

    for (const auto& c : cases)
    {
        auto stored = section ("Cmaj9 Am11/G R F#m7b5 B7alt");
        setShimmerMode (stored, SectionMode::shimmerHalo);
        stored.arrangeBassAddOctave = stored.arrangeBassAddFifth = true;
        auto clamped = stored;
        c.stored (stored);
        c.clamped (clamped);

        SectionCompileResult r;
        ASSERT_NO_THROW (r = compile (stored)) << c.what;
        EXPECT_EQ (layersOf (r), layersOf (compile (clamped))) << c.what;
        // The snapshot keeps the section as it was given.
        EXPECT_PRED_FORMAT2 (sameContent, r.snapshot->section, stored) << c.what;
    }
}

TEST (SectionCompile, RootKeyThatIsNoNoteNameGivesNoRootTarget)
{
    for (const auto* voicing : { "Smooth", "Bassist", "Jazz" })
    {
        auto plain = section ("Am F C G Em");
        plain.bodyVoicing = plain.shimmerVoicing = voicing;
        plain.arrangeShimmerTopNoteEnabled = plain.arrangeShimmerColorNotesEnabled = true;

        auto withH = plain;
        withH.rootKey = "H";
        SectionCompileResult r;
        ASSERT_NO_THROW (r = compile (withH)) << voicing;
        EXPECT_EQ (r.result, CompileResult {}) << voicing;
        EXPECT_EQ (layersOf (r), layersOf (compile (plain))) << voicing;

        // A root key is trimmed before it is read.
        auto withA = plain;
        withA.rootKey = "A";
        auto withPaddedA = plain;
        withPaddedA.rootKey = " A ";
        EXPECT_EQ (layersOf (compile (withPaddedA)), layersOf (compile (withA))) << voicing;
    }
}

TEST (SectionCompile, BassistBodyLiesInTwoOctaves)
{
    auto s = section ("Cmaj9 Am7 Dm9 G13 Em7b5 A7alt");
    s.bodyVoicing = "Bassist";
    s.arrangeBodyWithShimmer = true;
    for (const auto& body : layerOf (compile (s), bodyLayer))
    {
        ASSERT_FALSE (body.empty());
        EXPECT_GE (body.front(), 60);
        EXPECT_LE (body.back(), 83);
    }
}

TEST (SectionCompile, BassIgnoresTheBodyAndBassVoicings)
{
    const std::vector<NoteList> bass { { 52, 64 }, { 57, 69 }, {}, { 55, 67 }, { 48, 60 } };
    for (const auto& voicing : SectionMode::voicingNames())
    {
        auto s = section ("C/E Am7:2 R G7sus4 Cadd9");
        s.arrangeBassAddOctave = true;
        s.bodyVoicing = s.shimmerVoicing = s.bassVoicing = voicing;
        EXPECT_EQ (layerOf (compile (s), bassLayer), bass) << voicing;
    }
}

TEST (SectionCompile, BassistFirstChordIsVoicedAgainAgainstTheSecond)
{
    // The Bassist parse plays root and fifth, so the Body of C folds to
    // 60 67; C7 keeps only its root (the seventh is a colour tone): 60.
    // Alone, C's search takes 60 79 (cost 20.1 against 68 for 60 67). Led
    // from C7's Body 60, 60 67 costs 82.7 and 60 79 costs 108, so the first
    // chord comes back as 60 67.
    auto s = section ("C R C7");
    s.bodyVoicing = "Bassist";
    EXPECT_EQ (layerOf (compile (s), bodyLayer), (std::vector<NoteList> { { 60, 67 }, {}, { 60 } }));

    // Without a second qualifying chord the first keeps its own voicing.
    s.progression = "C R";
    EXPECT_EQ (layerOf (compile (s), bodyLayer), (std::vector<NoteList> { { 60, 79 }, {} }));

    // The second qualifying chord is the next one with a Body, whatever lies
    // between; its Body offset is taken off before it leads (led from 72
    // instead of 60, 60 79 would win).
    s.progression = "R C R C7";
    s.bodyOctave = 1;
    const auto r = compile (s);
    EXPECT_EQ (layerOf (r, bodyLayer), (std::vector<NoteList> { {}, { 72, 79 }, {}, { 72 } }));
    EXPECT_EQ (r.snapshot->chords[1].allNotes(), (NoteList { 60, 72, 79 }));
}

TEST (SectionCompile, TopNoteComesFromTheShimmerParse)
{
    // Body "None" voices C 60 64 67 and Am 57 60 64; the Shimmer's "First
    // Inversion" parse voices them 64 67 72 and 72 76 81. The top notes are
    // the latter's, without a window, plus the Shimmer offset of 1.
    auto s = section ("C Am");
    s.bodyVoicing = "None";
    s.shimmerVoicing = "First Inversion";
    setShimmerMode (s, SectionMode::shimmerTop);
    EXPECT_EQ (layerOf (compile (s), shimmerLayer), (std::vector<NoteList> { { 84 }, { 93 } }));
}

TEST (SectionCompile, ShimmerDependsOnItsOwnVoicingOnly)
{
    // Whatever the Body plays, the Shimmer of every mode is the one it has
    // when the Body plays the Shimmer's voicing too: its top note and Halo
    // anchor come from the chords voiced in the Shimmer's style, its colour
    // tones from the symbols alone.
    for (const auto* shimmerVoicing : { "Guitarist", "First Inversion" })
    {
        for (const auto mode : { SectionMode::shimmerTop, SectionMode::shimmerColor, SectionMode::shimmerHalo })
        {
            auto s = section ("Cmaj9 A7b9 Dm11 G13sus4/F R Ebmaj7#11 C7");
            s.rootKey = "C";
            s.shimmerVoicing = s.bodyVoicing = shimmerVoicing;
            setShimmerMode (s, mode);
            const auto expected = layerOf (compile (s), shimmerLayer);

            for (const auto& bodyVoicing : SectionMode::voicingNames())
            {
                s.bodyVoicing = bodyVoicing;
                EXPECT_EQ (layerOf (compile (s), shimmerLayer), expected)
                    << shimmerVoicing << " " << modeNames[mode] << " under a " << bodyVoicing << " Body";
            }
        }
    }
}

TEST (SectionCompile, SearchShimmerVoicingsStayInTwoOctaves)
{
    // Only "Smooth" leads the Shimmer through three octaves; the other
    // search voicings keep it in [lowerC, lowerC + 24).
    for (const auto* voicing : { "Guitarist", "Pianist", "Bassist", "Jazz" })
    {
        for (int mode = 1; mode < 4; ++mode)
        {
            for (const int octave : { 0, 3, 6, 8 })
            {
                auto s = section ("Cmaj9 Am11/G R F#m7b5 B7alt Eb6/9 G#dim7 B13sus4 C Dm7 G13 Cadd9");
                s.shimmerVoicing = voicing;
                s.shimmerOctave = 0;
                s.baseOctave = octave;
                setShimmerMode (s, mode);
                const auto lowerC = 12 * (octave + 1);

                for (const auto& shimmer : layerOf (compile (s), shimmerLayer))
                    for (const auto n : shimmer)
                        EXPECT_TRUE (inRegister (n, lowerC, 24)) << n << " " << voicing << " " << modeNames[mode]
                                                                 << " octave " << octave;
            }
        }
    }
}

//==============================================================================
TEST (SectionCompile, SnapshotCarriesTheParseAndTheInputs)
{
    auto s = section ("C:2 R Xyz G{TT}:T96");
    s.bodyVoicing = "First Inversion";
    s.name = "Verse";
    const auto r = compileSection (s, "0.5", 42, nullptr);
    ASSERT_NE (r.snapshot, nullptr);
    const auto& snapshot = *r.snapshot;

    EXPECT_PRED_FORMAT2 (sameContent, snapshot.section, s);
    EXPECT_EQ (snapshot.version, 42u);
    EXPECT_EQ (snapshot.defaultDuration, "0.5");
    const auto parse = ProgressionCompiler::parseProgression (s.progression, 3, VoicingStyle::firstInversion, "0.5", BassMotion::balanced).chords;
    EXPECT_EQ (snapshot.parsedChords(), parse);
    EXPECT_DOUBLE_EQ (snapshot.totalBeats, (1024.0 + 256.0 + 256.0 + 96.0) / 128.0);

    // Each compiled chord keeps what the parser read.
    ASSERT_EQ (snapshot.chords.size(), parse.size());
    for (size_t i = 0; i < snapshot.chords.size(); ++i)
        EXPECT_EQ (snapshot.chords[i].parsed(), parse[i]) << i;
    EXPECT_EQ (snapshot.chords[3].marker, markerTritoneSubstitute);

    // First inversion of C: 64 67 72, not folded.
    EXPECT_EQ (snapshot.chords[0].layerNotes (bodyLayer), (NoteList { 64, 67, 72 }));
}

TEST (SectionCompile, EmptyOrBlankProgression)
{
    const auto fallback = compile (section ("C G")).snapshot;
    for (const auto* text : { "", " ", "   \t  ", "\n" })
    {
        for (const auto& given : { SnapshotPtr {}, fallback })
        {
            const auto r = compile (section (text), given);
            EXPECT_EQ (r.result, CompileResult {}) << text;
            ASSERT_NE (r.snapshot, nullptr) << text;
            EXPECT_NE (r.snapshot, fallback) << text;
            EXPECT_TRUE (r.snapshot->chords.empty()) << text;
            EXPECT_TRUE (r.snapshot->parsedChords().empty()) << text;
            EXPECT_EQ (r.snapshot->totalBeats, 0.0) << text;
        }
    }
}

TEST (SectionCompile, NothingPlayableKeepsTheFallback)
{
    const auto fallback = compile (section ("C G")).snapshot;

    struct Case
    {
        const char* text;
        juce::StringArray invalid;
    };
    const std::vector<Case> cases {
        { "R R", {} },
        { "Xyz", { "Xyz" } },
        { "R Cb H7", { "Cb", "H7" } },
    };

    for (const auto& c : cases)
    {
        const auto kept = compile (section (c.text), fallback);
        EXPECT_EQ (kept.snapshot, fallback) << c.text;
        EXPECT_EQ (kept.result.status, compileKeptPrevious) << c.text;
        EXPECT_EQ (kept.result.invalidTokens, c.invalid) << c.text;
        EXPECT_FALSE (kept.aborted) << c.text;

        // Without a fallback the silent snapshot comes back, reported as
        // not read.
        const auto silent = compile (section (c.text));
        ASSERT_NE (silent.snapshot, nullptr) << c.text;
        EXPECT_EQ (silent.result.status, compileUnrecognisedTokens) << c.text;
        EXPECT_EQ (silent.result.invalidTokens, c.invalid) << c.text;
        ASSERT_EQ (silent.snapshot->chords.size(), (size_t) juce::StringArray::fromTokens (c.text, " ", "").size()) << c.text;
        for (size_t i = 0; i < silent.snapshot->chords.size(); ++i)
        {
            const auto& chord = silent.snapshot->chords[i];
            EXPECT_EQ (chord.start, 512.0 * (double) i) << c.text;
            EXPECT_EQ (chord.length, 512.0) << c.text;
            EXPECT_EQ (chord.layers(), Layers {}) << c.text;
            EXPECT_TRUE (chord.allNotes().empty()) << c.text;
        }
    }
}

TEST (SectionCompile, UnreadTokenBetweenTwoChords)
{
    const auto fallback = compile (section ("Am")).snapshot;
    for (const auto& given : { SnapshotPtr {}, fallback })
    {
        const auto r = compile (section ("C Xyz G"), given);
        EXPECT_EQ (r.result.status, compileUnrecognisedTokens);
        EXPECT_EQ (r.result.invalidTokens, juce::StringArray ("Xyz"));
        ASSERT_NE (r.snapshot, nullptr);
        EXPECT_NE (r.snapshot, fallback);

        const auto& chords = r.snapshot->chords;
        ASSERT_EQ (chords.size(), 3u);
        EXPECT_EQ (chords[1].text, "Xyz");
        EXPECT_FALSE (chords[1].playable);
        EXPECT_EQ (chords[1].start, 512.0);
        EXPECT_EQ (chords[1].length, 512.0);
        EXPECT_EQ (chords[1].layers(), Layers {});
        EXPECT_TRUE (chords[1].allNotes().empty());
        EXPECT_EQ (chords[2].start, 1024.0);

        // G after the unread token is voiced as a first chord: 55 59 62.
        EXPECT_EQ (layersOf (r)[0], (Layers { NoteList { 60 }, NoteList { 60, 64, 67 }, NoteList {} }));
        EXPECT_EQ (layersOf (r)[2], (Layers { NoteList { 67 }, NoteList { 62, 67, 71 }, NoteList {} }));
        EXPECT_DOUBLE_EQ (r.snapshot->totalBeats, 12.0);
    }
}

TEST (SectionCompile, DuplicateUnreadTokensAreListedInOrder)
{
    const auto r = compile (section ("Xyz C CMaj7 Xyz"));
    EXPECT_EQ (r.result.status, compileUnrecognisedTokens);
    EXPECT_EQ (r.result.invalidTokens, juce::StringArray ("Xyz", "CMaj7", "Xyz"));
}

//==============================================================================
TEST (SectionCompile, ExitRequestStopsBetweenChords)
{
    auto s = section ({});
    for (int i = 0; i < 40; ++i)
        s.progression << "Cmaj13 A7alt Dm11 G13sus4 ";
    s.bodyVoicing = "Bassist";
    s.shimmerVoicing = "Jazz";
    setShimmerMode (s, SectionMode::shimmerHalo);

    for (const int stopAfter : { 1, 2, 3, 10, 100 })
    {
        int checks = 0;
        CompileControl control;
        control.shouldExit = [&] { return ++checks >= stopAfter; };

        const auto r = compileSection (s, "1", 1, nullptr, control);
        EXPECT_TRUE (r.aborted) << stopAfter;
        EXPECT_EQ (r.snapshot, nullptr) << stopAfter;
        // It stops at the first check that sees the request.
        EXPECT_EQ (checks, stopAfter) << stopAfter;
    }

    // A control that never asks to stop changes nothing.
    CompileControl never;
    never.shouldExit = [] { return false; };
    const auto full = compileSection (s, "1", 1, nullptr, never);
    EXPECT_FALSE (full.aborted);
    EXPECT_EQ (layersOf (full), layersOf (compileSection (s, "1", 1, nullptr)));
}

TEST (SectionCompile, ExitRequestIsSeenWhileChordsAreCompiled)
{
    // The request arrives from elsewhere in the middle of the chord loop.
    auto s = section ({});
    for (int i = 0; i < 200; ++i)
        s.progression << "C G Am F ";

    int checks = 0;
    std::atomic<bool> exit { false };
    CompileControl control;
    control.shouldExit = [&] {
        if (++checks == 50)
            exit = true;
        return exit.load();
    };

    const auto r = compileSection (s, "1", 1, nullptr, control);
    EXPECT_TRUE (r.aborted);
    EXPECT_EQ (checks, 50);
}

//==============================================================================
// Every quality on every root and base octave in the basic voicings: nothing
// throws, every note is a MIDI note, and every layer keeps its register.
TEST (SectionCompile, EveryQualityRootAndOctaveStaysInItsRegister)
{
    juce::StringArray qualities;
    for (const auto& [quality, offsets] : chordQualityIntervals())
        qualities.add (quality);
    qualities.add ({}); // the bare root

    const std::vector<std::pair<const char*, const char*>> voicings {
        { "Smooth", "Smooth" },
        { "None", "None" },
        { "First Inversion", "First Inversion" },
        { "None", "Smooth" },
        { "Smooth", "First Inversion" },
        { "First Inversion", "None" },
    };

    int combination = 0;
    for (const auto& quality : qualities)
    {
        juce::String text;
        for (const auto& root : noteNames())
            text << root << quality << " ";
        text << "R Eb" << quality << "/G#:0.5";

        for (int octave = 0; octave <= 8; ++octave)
        {
            for (const auto& [bodyVoicing, shimmerVoicing] : voicings)
            {
                ++combination;
                auto s = section (text);
                s.baseOctave = octave;
                s.bodyVoicing = bodyVoicing;
                s.shimmerVoicing = shimmerVoicing;
                setShimmerMode (s, combination % 4);
                s.arrangeBodyWithShimmer = combination % 3 == 0;
                s.arrangeBassAddFifth = combination % 5 < 2;
                s.arrangeBassAddOctave = combination % 7 < 3;
                s.arrangeBodyAddRoot = combination % 11 != 0;
                s.arrangeBodyAddFifth = combination % 13 != 0;
                s.bassOctave = s.bodyOctave = s.shimmerOctave = 0;

                const auto what = text + " octave " + juce::String (octave) + " " + bodyVoicing + "/" + shimmerVoicing
                                  + " mode " + juce::String (combination % 4);

                SectionCompileResult r;
                ASSERT_NO_THROW (r = compile (s)) << what;
                ASSERT_NE (r.snapshot, nullptr) << what;
                EXPECT_EQ (r.result, CompileResult {}) << what;
                ASSERT_EQ (r.snapshot->chords.size(), 14u) << what;

                const auto octaveC = 12 * (octave + 2);
                const auto lowerC = octaveC - 12;
                const auto bodyIsSmooth = juce::String (bodyVoicing) == "Smooth";
                const auto shimmerIsSmooth = juce::String (shimmerVoicing) == "Smooth";

                for (const auto& chord : r.snapshot->chords)
                {
                    const auto bass = chord.layerNotes (bassLayer).toList();
                    const auto body = chord.layerNotes (bodyLayer).toList();
                    const auto shimmer = chord.layerNotes (shimmerLayer).toList();

                    EXPECT_EQ (chord.allNotes(), unionOf (chord.layers())) << what;
                    for (const auto& l : chord.layers())
                    {
                        EXPECT_EQ (l, normaliseNotes (l)) << what; // ascending, in 0..127, no duplicates
                    }

                    if (! chord.playable)
                    {
                        EXPECT_EQ (chord.layers(), Layers {}) << what;
                        continue;
                    }

                    // At base octave 8 the roots G# to B lie above 127 and
                    // have no Bass note.
                    if (octave < 8)
                    {
                        ASSERT_FALSE (bass.empty()) << what;
                    }
                    for (const auto n : bass)
                    {
                        const bool extraOctave = s.arrangeBassAddOctave && n == bass.front() && bass.size() > 1
                                                 && inRegister (n + 12, octaveC, 12);
                        EXPECT_TRUE (extraOctave || inRegister (n, octaveC, 12)) << n << " " << what;
                    }

                    if (bodyIsSmooth)
                    {
                        for (const auto n : body)
                            EXPECT_TRUE (inRegister (n, octaveC, 12)) << n << " " << what;
                    }

                    if (shimmerIsSmooth)
                    {
                        for (const auto n : shimmer)
                            EXPECT_TRUE (inRegister (n, lowerC, 36)) << n << " " << what;
                    }
                }

                if (::testing::Test::HasFailure())
                    return;
            }
        }
    }
}

TEST (SectionCompile, ExtremeLayerOffsetsKeepEveryNoteInRange)
{
    for (const int octave : { 0, 4, 8 })
    {
        for (const int offset : { -5, 5 })
        {
            auto s = section ("Cmaj13 F#m11b5/C R Bb7alt Eb6/9 G#dim7 B13sus4");
            s.baseOctave = octave;
            s.bassOctave = s.bodyOctave = s.shimmerOctave = offset;
            s.arrangeBassAddOctave = s.arrangeBassAddFifth = s.arrangeBodyWithShimmer = true;
            setShimmerMode (s, SectionMode::shimmerHalo);

            for (const auto& voicing : SectionMode::voicingNames())
            {
                s.bodyVoicing = s.shimmerVoicing = voicing;
                SectionCompileResult r;
                ASSERT_NO_THROW (r = compile (s)) << octave << " " << offset << " " << voicing;
                for (const auto& chord : r.snapshot->chords)
                {
                    for (const auto& l : chord.layers())
                        for (const auto n : l)
                        {
                            EXPECT_GE (n, 0);
                            EXPECT_LE (n, 127);
                        }
                    EXPECT_EQ (chord.allNotes(), unionOf (chord.layers()));
                }
            }
        }
    }
}
