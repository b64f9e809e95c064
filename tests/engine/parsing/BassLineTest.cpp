// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ProgressionCompiler.h"

#include <gtest/gtest.h>

#include <limits>

using namespace marovane;

namespace
{
constexpr auto strict = BassMotion::strict, balanced = BassMotion::balanced, moving = BassMotion::moving;
constexpr auto smooth = VoicingStyle::smooth;

// Collects the bassNote of every chord that parseProgression returns, in order, with smooth
// voicing and the given motion. A chord without a bass, such as a rest or an unread token, leaves
// an empty entry, so positions still line up with the tokens.
std::vector<std::optional<int>> bassLine (const juce::String& text, BassMotion motion, int baseOctave = 3)
{
    std::vector<std::optional<int>> basses;
    for (const auto& chord : ProgressionCompiler::parseProgression (text, baseOctave, smooth, "1", motion).chords)
        basses.push_back (chord.bassNote);
    return basses;
}

// Builds a playable chord by hand, without the parser. The text is the root alone, or root/bass
// when a bass name is given, and both notes and voicedNotes hold the voicing.
ParsedChord playableChord (const juce::String& root, NoteList voiced, const juce::String& bass = {})
{
    ParsedChord chord;
    chord.text = root + (bass.isEmpty() ? juce::String() : "/" + bass);
    chord.rootName = root;
    chord.bassName = bass;
    chord.notes = voiced;
    // The copy into notes must come before this move, because voiced is empty afterwards.
    chord.voicedNotes = std::move (voiced);
    chord.playable = true;
    chord.length = 512;
    return chord;
}

using Line = std::vector<std::optional<int>>;
}

TEST (BassLine, Register)
{
    // Each row holds an octave, the expected lowest note and the expected highest note. Octave 3
    // gives 36..56, a span of 20. Octaves below 1 read as 1 and octaves above 9 read as 9, so the
    // int extremes cannot overflow. Octave 9 gives 108 with its top cut to 127.
    const std::vector<std::tuple<int, int, int>> cases {
        { 0, 12, 32 },
        { 1, 12, 32 },
        { 3, 36, 56 },
        { 8, 96, 116 },
        { 9, 108, 127 },
        { 100, 108, 127 },
        { -5, 12, 32 },
        { std::numeric_limits<int>::min(), 12, 32 },
        { std::numeric_limits<int>::max(), 108, 127 },
    };
    for (const auto& [octave, low, high] : cases)
    {
        EXPECT_EQ (ProgressionCompiler::bassRangeLow (octave), low) << octave;
        EXPECT_EQ (ProgressionCompiler::bassRangeHigh (octave), high) << octave;
    }
}

TEST (BassLine, Candidates)
{
    // Candidates are every note of the pitch class inside the octave's register, in ascending
    // order. For C at octave 3 the register is 36..56, which holds 36 and 48 but not 60, and A has
    // only 45 there. Octave 9 yields none even though its register is 108..127.
    const std::vector<std::tuple<juce::String, int, NoteList>> cases {
        { "C", 3, { 36, 48 } },
        { "E", 3, { 40, 52 } },
        { "G#", 3, { 44, 56 } },
        { "A", 3, { 45 } },
        { "Bb", 3, { 46 } },
        { "c", 3, { 36, 48 } },
        { "C", 0, { 12, 24 } },
        { "B", 8, { 107 } },
        { "C", 9, {} },
        { "B", 9, {} },
        // Names that are no note names have no candidates rather than failing.
        { "H", 3, {} },
        { "Cb", 3, {} },
        { "E7", 3, {} },
        { "", 3, {} },
    };
    for (const auto& [name, octave, candidates] : cases)
        EXPECT_EQ (ProgressionCompiler::bassCandidates (name, octave), candidates) << name << " " << octave;
}

TEST (BassLine, NearestNote)
{
    // An empty list gives no note. Equal distances go to the lower note whatever the order: 40 and
    // 52 are both 6 away from 46. A target far below still picks the nearest note, 40.
    EXPECT_FALSE (ProgressionCompiler::nearestNote ({}, 48).has_value());
    EXPECT_EQ (ProgressionCompiler::nearestNote ({ 40, 52 }, 46), 40); // tie: the lower one
    EXPECT_EQ (ProgressionCompiler::nearestNote ({ 52, 40 }, 46), 40);
    EXPECT_EQ (ProgressionCompiler::nearestNote ({ 40, 52 }, 47), 52);
    EXPECT_EQ (ProgressionCompiler::nearestNote ({ 40, 52 }, 0), 40);
}

TEST (BassLine, ChooseBassNoteScoresEveryMotion)
{
    // Each case is scored against the previous bass 48. The lower score wins, and a tie takes the
    // lower note. Strict picks the nearest note and ignores repeats. Under Balanced a repeat
    // scores 12 per hold (repeats 1 gives 24), and under Moving it scores 18 per hold (repeats 2
    // gives 54). The step scores are given in the inline notes.
    struct Case
    {
        BassMotion motion;
        NoteList candidates;
        int repeats;
        int expected;
    };
    // Always after the bass note 48.
    const Case cases[] {
        { strict, { 36, 48, 60 }, 5, 48 },
        { strict, { 45, 51 }, 0, 45 },
        { strict, { 41, 53 }, 0, 53 },
        { balanced, { 48, 51 }, 0, 51 }, // step of 3 scores 7, the repeat 12
        { balanced, { 48, 53 }, 0, 48 }, // step of 5 scores 13
        { balanced, { 48, 53 }, 1, 53 }, // the repeat now scores 24
        { balanced, { 48, 54 }, 0, 48 }, // 18 against 12
        { balanced, { 48, 60 }, 2, 48 }, // 36 against 36: the lower note
        { balanced, { 48, 60 }, 3, 60 },
        { balanced, { 48, 61 }, 2, 48 }, // 13 away scores 41
        { balanced, { 48, 61 }, 3, 61 },
        { balanced, { 45, 51 }, 0, 45 },
        { balanced, { 36, 57 }, 0, 57 }, // 36 against 27
        { balanced, { 35, 60 }, 0, 60 }, // 41 against 36
        { moving, { 48, 53 }, 0, 53 },   // 9 against 18
        { moving, { 48, 54 }, 0, 54 },   // 15 against 18
        { moving, { 48, 56 }, 0, 48 },   // 21 against 18
        { moving, { 48, 49 }, 0, 49 },   // a semitone scores -3
        { moving, { 42, 53 }, 0, 53 },   // 15 against 9
        { moving, { 48, 61 }, 1, 48 },   // 40 against 36
        { moving, { 48, 61 }, 2, 61 },   // 40 against 54
        { moving, { 35, 61 }, 0, 35 },
        { moving, { 35, 60 }, 0, 60 }, // 40 against 36
        // Unknown motions act as "Balanced".
        { static_cast<BassMotion> (7), { 48, 51 }, 0, 51 },
        { static_cast<BassMotion> (7), { 48, 53 }, 0, 48 },
        { static_cast<BassMotion> (-1), { 48, 53 }, 0, 48 },
    };
    // The streamed text names the failing case, because the array itself has no labels.
    for (const auto& c : cases)
        EXPECT_EQ (ProgressionCompiler::chooseBassNote (c.candidates, 48, c.motion, c.repeats), c.expected)
            << "motion " << (int) c.motion << ", repeats " << c.repeats << ", first candidate " << c.candidates.front();

    // No candidates means no bass, whatever the motion.
    for (const auto motion : { strict, balanced, moving })
        EXPECT_FALSE (ProgressionCompiler::chooseBassNote ({}, 48, motion, 0).has_value());
}

TEST (BassLine, ChooseRootBass)
{
    using Opt = std::optional<int>;
    const auto cMajor = playableChord ("C", { 60, 64, 67 });
    const auto cLow = playableChord ("C", { 48, 52, 55 });

    auto rest = cMajor;
    rest.playable = false;
    // A chord that is not playable gets no root bass.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (rest, 3, balanced, {}), Opt());
    // An empty root name, octave 9 (which has no candidates) and a Cb root each yield no bass.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (playableChord ("", { 60, 64, 67 }), 3, balanced, {}), Opt());
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 9, balanced, {}), Opt());
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (playableChord ("Cb", { 59, 63, 66 }), 3, balanced, {}), Opt());

    // Without a previous bass: the root an octave below the base octave, kept in the register.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 3, balanced, {}), 48);
    // The root name is read regardless of case. With no previous bass, A takes 45, its only
    // candidate at octave 3. At octave 0, C takes 12.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (playableChord ("c", { 60, 64, 67 }), 3, balanced, {}), 48);
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (playableChord ("A", { 57, 61, 64 }), 3, balanced, {}), 45);
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (playableChord ("C", { 24, 28, 31 }), 0, balanced, {}), 12);

    // A bass that the chord already plays gives way to the next lower candidate, if any.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cLow, 3, balanced, {}), 36);
    // The previous bass 48 is voiced in cLow, so 36 is chosen even though 48 would be a repeat.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cLow, 3, balanced, 48), 36);
    // When the lower candidate is voiced too, no lower note is free and 48 stays.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (playableChord ("C", { 36, 48, 52, 55 }), 3, balanced, {}), 48);

    // With a previous bass the motion decides; a repeat always scores as a first repeat.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 3, strict, 40), 36);
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 3, balanced, 48), 48);
    // Under Moving, keeping 48 scores 18 as a first repeat, while 36 at distance 12 scores 36.
    // From 47, the semitone step to 48 beats 36, which is 11 away.
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 3, moving, 48), 48);
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 3, moving, 47), 48);
    EXPECT_EQ (ProgressionCompiler::chooseRootBass (cMajor, 3, balanced, 42), 36); // 36 scores 18, 48 scores 18: lower
}

TEST (BassLine, RootBassesFollowTheChords)
{
    // At octave 3, F has candidates 41 and 53, and G has 43 and 55. Every motion picks the same
    // line here.
    for (const auto motion : { strict, balanced, moving })
        EXPECT_EQ (bassLine ("C F G C", motion), (Line { 48, 53, 55, 48 })) << (int) motion;
}

TEST (BassLine, RepeatedSlashBass)
{
    EXPECT_EQ (bassLine ("C C/E C/E C/E", strict), (Line { 48, 52, 52, 52 }));
    EXPECT_EQ (bassLine ("C C/E C/E C/E", balanced), (Line { 48, 52, 52, 52 }));
    // By the fourth chord, 52 has already been repeated once. Keeping it scores 36 under Moving,
    // which ties 40 at distance 12, and the lower note wins. Balanced scores the same repeat 24
    // and stays.
    EXPECT_EQ (bassLine ("C C/E C/E C/E", moving), (Line { 48, 52, 52, 40 }));

    // A root bass does not count repeats, so C keeps its 48 however long it is held.
    EXPECT_EQ (bassLine ("C C C C", moving), (Line { 48, 48, 48, 48 }));

    // ...but its repeats are still counted for a slash bass that follows:
    // after 48 twice, 48 again scores 18 x 2 = 36 under "Moving", the same as
    // 36 at distance 12, and the lower note wins; "Balanced" scores 24 and keeps 48.
    EXPECT_EQ (bassLine ("C C C/C", moving), (Line { 48, 48, 36 }));
    EXPECT_EQ (bassLine ("C C C/C", balanced), (Line { 48, 48, 48 }));
    // Strict ignores repeats and keeps 48 at distance 0.
    EXPECT_EQ (bassLine ("C C C/C", strict), (Line { 48, 48, 48 }));
}

TEST (BassLine, FirstSlashBassIsAnOctaveBelowTheChord)
{
    for (const auto motion : { strict, balanced, moving })
    {
        // With no previous bass the slash bass is placed nearest 48. E's 52 is 4 away, against 8
        // for 40.
        EXPECT_EQ (bassLine ("C/E", motion), (Line { 52 })) << (int) motion;
        EXPECT_EQ (bassLine ("C/F#", motion), (Line { 42 })) << (int) motion; // 42 and 54 tie around 48
    }
}

TEST (BassLine, RestsAndUnreadTokensDoNotBreakTheLine)
{
    for (const auto motion : { strict, balanced, moving })
    {
        // E takes 40 (its 52 is voiced); C then moves from 40 to 36, where a
        // first chord would have taken 48.
        EXPECT_EQ (bassLine ("E R C", motion), (Line { 40, {}, 36 })) << (int) motion;
        EXPECT_EQ (bassLine ("E Xyz C", motion), (Line { 40, {}, 36 })) << (int) motion;
        EXPECT_EQ (bassLine ("C", motion), (Line { 48 })) << (int) motion;
        // The rest does not reset the line. G measures from C's 48 and takes 43, five below, over
        // 55, seven above.
        EXPECT_EQ (bassLine ("C R G", motion), (Line { 48, {}, 43 })) << (int) motion;
    }
}

TEST (BassLine, BadSlashBassesNeverReachTheBassLine)
{
    // A slash part that is no note name leaves that chord with no bass note instead of falling
    // back to the root. The following chord still gets one.
    EXPECT_EQ (bassLine ("C/E7 G", balanced), (Line { {}, 43 }));
    EXPECT_EQ (bassLine ("C/Cb C/Am C", balanced), (Line { {}, {}, 48 }));
}

TEST (BassLine, NoRegisterAboveBaseOctaveEight)
{
    // At octave 9 chords stay playable, but the empty candidate list leaves every bassNote unset.
    // Octave 8 still works, with its register at 96..116.
    for (const auto& chord : ProgressionCompiler::parseProgression ("C C/E G Am", 9, smooth, "1", balanced).chords)
    {
        EXPECT_TRUE (chord.playable);
        EXPECT_FALSE (chord.bassNote.has_value());
    }
    EXPECT_EQ (bassLine ("C C/E", balanced, 8), (Line { 96, 100 }));
}

TEST (BassLine, PassSkipsChordsWithoutNotes)
{
    ParsedChordList chords {
        playableChord ("C", { 60, 64, 67 }),
        playableChord ("G", {}),
        playableChord ("C", { 60, 64, 67 }, "E"),
        playableChord ("C", { 60, 64, 67 }, "E"),
    };
    // The second entry is turned into a rest: it is unplayable, has no root and has no voicing.
    chords[1].text = "R";
    chords[1].playable = false;
    chords[1].rootName = {};
    ProgressionCompiler::assignBassLine (chords, 3, moving);
    EXPECT_EQ (chords[0].bassNote, 48);
    EXPECT_FALSE (chords[1].bassNote.has_value());
    // The rest is passed over, so E is measured from 48 and takes 52. Keeping 52 then scores 18
    // under Moving, against 36 for 40.
    EXPECT_EQ (chords[2].bassNote, 52);
    EXPECT_EQ (chords[3].bassNote, 52);

    // A playable entry without voiced notes is skipped as well.
    ParsedChordList empty { playableChord ("C", {}), playableChord ("C", { 60, 64, 67 }, "F#") };
    // The first entry has no voiced notes, so it sets no previous bass. F# therefore starts fresh,
    // and 42 and 54 tie around 48, so the lower note wins.
    ProgressionCompiler::assignBassLine (empty, 3, strict);
    EXPECT_FALSE (empty[0].bassNote.has_value());
    EXPECT_EQ (empty[1].bassNote, 42);
}

TEST (BassLine, LongRepeatedSlashBassStaysBounded)
{
    // As many as the longest progression holds.
    const auto text = juce::String::repeatedString ("C/E ", maxProgressionLength / 4);
    for (const auto motion : { strict, balanced, moving })
    {
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (text, 3, smooth, "1", motion);
        ASSERT_EQ (chords.size(), (size_t) maxProgressionLength / 4);
        for (const auto& chord : chords)
        {
            ASSERT_TRUE (chord.bassNote.has_value());
            // E has only 40 and 52 in the octave-3 register, so however the repeat scores grow,
            // the bass can only alternate between them.
            EXPECT_TRUE (*chord.bassNote == 40 || *chord.bassNote == 52);
        }
    }
}
