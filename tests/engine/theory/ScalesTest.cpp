// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/Scales.h"

#include <gtest/gtest.h>

using namespace marovane;

namespace
{
// Pulls out just the labels so that chord lists compare as strings and a failure prints readable
// text.
std::vector<juce::String> labelsOf (const std::vector<DiatonicChord>& chords)
{
    std::vector<juce::String> labels;
    for (const auto& chord : chords)
        labels.push_back (chord.label);
    return labels;
}
}

// scaleNames and scaleDefinitions list the same 20 scales in the same menu order, so an index into
// one names the matching entry in the other.
TEST (Scales, NamesInMenuOrder)
{
    const juce::StringArray expected { "Major", "Minor", "Dorian", "Mixolydian", "Lydian", "Phrygian", "Hirajoshi",
                                       "Pent. Minor", "Pent. Major", "Blues", "Egyptian", "Lydian Ext.", "Dorian Ext.",
                                       "Ionian Sus", "Harm. Minor", "Melodic Min.", "Lydian Dom.", "Locrian",
                                       "Whole Tone", "Hungarian Min." };
    EXPECT_EQ (scaleNames(), expected);

    ASSERT_EQ (scaleDefinitions().size(), 20u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ (scaleDefinitions()[i].name, expected[(int) i]);
}

// canonicalScaleName trims the text, then matches menu names and a few long spellings exactly and
// case-sensitively. Anything else becomes "Major", including "dorian", "Ionian" and blank text.
TEST (Scales, CanonicalNameTrimsButKeepsCase)
{
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { " Dorian ", "Dorian" },
        { "dorian", "Major" },
        { "Natural Minor", "Minor" },
        { "", "Major" },
        { "   ", "Major" },
        { "Pentatonic Minor", "Pent. Minor" },
        { "Pentatonic Major", "Pent. Major" },
        { " Harmonic Minor ", "Harm. Minor" },
        { "Melodic Minor", "Melodic Min." },
        { "Lydian Dominant", "Lydian Dom." },
        { "Hungarian Minor", "Hungarian Min." },
        { "natural minor", "Major" },
        { "Pent. minor", "Major" },
        { "Lydian Ext.", "Lydian Ext." },
        { "Ionian Sus", "Ionian Sus" },
        { "Whole Tone", "Whole Tone" },
        { "Ionian", "Major" },
        { "Minor", "Minor" },
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ (canonicalScaleName (text), name) << "[" << text << "]";

    // Every menu name must map to itself.
    for (const auto& name : scaleNames())
        EXPECT_EQ (canonicalScaleName (name), name);
}

// findScale resolves through the canonical name, so unknown text yields the Major entry (0 2 4 5 7
// 9 11) rather than failing.
TEST (Scales, FindScaleFallsBackToMajor)
{
    EXPECT_EQ (findScale ("no such scale").name, "Major");
    EXPECT_EQ (findScale ("no such scale").intervals, (Intervals { 0, 2, 4, 5, 7, 9, 11 }));
    EXPECT_EQ (findScale ("Harmonic Minor").name, "Harm. Minor");
    EXPECT_EQ (findScale ("Harmonic Minor").intervals, (Intervals { 0, 2, 3, 5, 7, 8, 11 }));
    EXPECT_EQ (findScale (" Whole Tone ").intervals, (Intervals { 0, 2, 4, 6, 8, 10 }));

    // Look-alike scales keep their own names.
    EXPECT_EQ (findScale ("Lydian Ext.").name, "Lydian Ext.");
    // Lydian Ext., Ionian Sus and Dorian Ext. share their interval lists with Lydian, Major and
    // Dorian, so only their names tell them apart.
    EXPECT_EQ (findScale ("Lydian Ext.").intervals, findScale ("Lydian").intervals);
    EXPECT_EQ (findScale ("Ionian Sus").intervals, findScale ("Major").intervals);
    EXPECT_EQ (findScale ("Dorian Ext.").intervals, findScale ("Dorian").intervals);
}

// Gives the triad quality of each degree, built from the scale's own intervals, with one row per
// menu scale; "__skip__" marks a degree that gets no chord.
TEST (Scales, DegreeQualitiesOfEveryScale)
{
    // The empty quality stands for the major triad throughout these tables.
    const juce::String M; // major triad
    const std::vector<std::pair<juce::String, std::vector<juce::String>>> cases {
        { "Major", { M, "m", "m", M, M, "m", "dim" } },
        { "Ionian Sus", { M, "m", "m", M, M, "m", "dim" } },
        { "Minor", { "m", "dim", M, "m", "m", M, M } },
        { "Dorian", { "m", "m", M, M, "m", "dim", M } },
        { "Dorian Ext.", { "m", "m", M, M, "m", "dim", M } },
        { "Mixolydian", { M, "m", "dim", M, "m", "m", M } },
        { "Lydian", { M, M, "m", "dim", M, "m", "m" } },
        { "Lydian Ext.", { M, M, "m", "dim", M, "m", "m" } },
        { "Phrygian", { "m", M, M, "m", "dim", M, "m" } },
        { "Hirajoshi", { "m", "__skip__", "__skip__", "sus4", M } },
        { "Pent. Minor", { "m", M, "sus4", "__skip__", "sus4" } },
        { "Pent. Major", { M, "sus4", "__skip__", "sus4", "m" } },
        { "Blues", { "m", M, "sus4", "__skip__", "__skip__", "sus4" } },
        { "Egyptian", { "sus4", "__skip__", "sus4", "m", M } },
        { "Harm. Minor", { "m", "dim", "aug", "m", M, M, "dim" } },
        { "Melodic Min.", { "m", "m", "aug", M, M, "dim", "dim" } },
        { "Lydian Dom.", { M, M, "dim", "dim", "m", "m", "aug" } },
        { "Locrian", { "dim", M, "m", "m", M, M, "m" } },
        { "Whole Tone", { "aug", "aug", "aug", "aug", "aug", "aug" } },
        { "Hungarian Min.", { "m", "__skip__", "aug", "__skip__", M, M, "m" } },
    };
    // Adding a scale to the menu makes this test fail until the scale gets a row here.
    ASSERT_EQ (cases.size(), scaleNames().size());

    for (const auto& [name, qualities] : cases)
    {
        const auto& intervals = findScale (name).intervals;
        // Degrees run over the interval list, so pentatonic and six-note scales have fewer
        // entries.
        ASSERT_EQ (intervals.size(), qualities.size()) << name;
        for (size_t i = 0; i < qualities.size(); ++i)
            EXPECT_EQ (scaleDegreeQuality (intervals, (int) i), qualities[i]) << name << " degree " << i;
    }
}

// These tone sets show the choices. A fifth with a major third gives the empty quality, with a
// fourth "sus4", with only a second "sus2", and alone "5". A major third with an augmented fifth
// gives "aug". A negative degree, a degree past the end or an empty list is skipped.
TEST (Scales, DegreeQualityOfOtherToneSets)
{
    const std::vector<std::tuple<Intervals, int, juce::String>> cases {
        { { 0, 2, 7 }, 0, "sus2" }, // fifth, no fourth, a second
        { { 0, 7 }, 0, "5" },       // fifth alone
        { { 0, 4, 8 }, 0, "aug" },
        { { 0, 4, 7 }, 0, "" },
        { { 0, 5, 7 }, 0, "sus4" },
        { { 0, 3, 7 }, 1, "__skip__" }, // above 3 lie only 0, 4 and 9
        { { 0, 4, 7 }, 3, "__skip__" }, // degree outside the list
        { { 0, 4, 7 }, -1, "__skip__" },
        { {}, 0, "__skip__" },
    };
    for (const auto& [intervals, degree, quality] : cases)
        EXPECT_EQ (scaleDegreeQuality (intervals, degree), quality) << "degree " << degree;
}

// romanNumeral clamps the degree to 0..6, so 9 and 7 give the seventh numeral and negative degrees
// give the first. Minor spellings ("m", "min", "m7b5", "mMaj7") and diminished ones lower-case the
// numeral, while "maj", "M7", "aug", "sus4" and "5" keep it upper case. Only the exact quality
// "dim" is appended, so "dim7" gives plain "vii".
TEST (Scales, RomanNumerals)
{
    const std::vector<std::tuple<int, juce::String, juce::String>> cases {
        { 0, "", "I" },
        { 1, "m", "ii" },
        { 6, "dim", "viidim" },
        { 2, "dim", "iiidim" },
        { 9, "m", "vii" },
        { -1, "", "I" },
        { -5, "dim", "idim" },
        { 4, "maj7", "V" },
        { 6, "m7b5", "vii" },
        { 6, "dim7", "vii" },
        { 2, "aug", "III" },
        { 3, "sus4", "IV" },
        { 4, "5", "V" },
        { 3, "mMaj7", "iv" },
        { 1, "M7", "II" },
        { 0, "min", "i" },
        { 5, "maj", "VI" },
        { 7, "", "VII" },
    };
    for (const auto& [degree, quality, numeral] : cases)
        EXPECT_EQ (romanNumeral (degree, quality), numeral) << degree << " " << quality;
}

// Each label is the numeral, a space, the sharp-spelt root name and the quality. Numerals follow
// the degree's position, so skipped degrees leave gaps: in Pent. Minor, degree 4 gives "V Gsus4"
// right after "III". A count above the number of degrees returns every chord. Zero or negative
// counts and an unreadable root give none, and unknown scale text falls back to Major.
TEST (Scales, DiatonicChordsOfMajorMinorAndOtherScales)
{
    using Labels = std::vector<juce::String>;
    const std::vector<std::tuple<juce::String, juce::String, int, Labels>> cases {
        { "C", "Major", 7, { "I C", "ii Dm", "iii Em", "IV F", "V G", "vi Am", "viidim Bdim" } },
        { "C", "Major", 3, { "I C", "ii Dm", "iii Em" } },
        { "C", "Major", 100, { "I C", "ii Dm", "iii Em", "IV F", "V G", "vi Am", "viidim Bdim" } },
        { " G ", "Major", 7, { "I G", "ii Am", "iii Bm", "IV C", "V D", "vi Em", "viidim F#dim" } },
        { "B", "Major", 7, { "I B", "ii C#m", "iii D#m", "IV E", "V F#", "vi G#m", "viidim A#dim" } },
        { "A", "Minor", 7, { "i Am", "iidim Bdim", "III C", "iv Dm", "v Em", "VI F", "VII G" } },
        { "A", "Natural Minor", 2, { "i Am", "iidim Bdim" } },
        { "A", "Pent. Minor", 7, { "i Am", "II C", "III Dsus4", "V Gsus4" } },
        { "C", "Whole Tone", 7, { "I Caug", "II Daug", "III Eaug", "IV F#aug", "V G#aug", "VI A#aug" } },
        { "C", "Hungarian Min.", 7, { "i Cm", "III D#aug", "V G", "VI G#", "vii Bm" } },
        { "D", "dorian", 2, { "I D", "ii Em" } }, // unknown scale text: Major
        { "C", "Major", 0, {} },
        { "C", "Major", -3, {} },
        { "Db", "Major", 7, {} },
        { "", "Major", 7, {} },
    };
    for (const auto& [root, scale, count, labels] : cases)
        EXPECT_EQ (labelsOf (diatonicChords (root, scale, count)), labels) << root << " " << scale << " " << count;
}

// Each DiatonicChord carries its label, root name and quality as separate fields; in A Pent. Minor
// the second chord's root C lies three semitones above A.
TEST (Scales, DiatonicChordFields)
{
    const auto chords = diatonicChords ("A", "Pent. Minor", 7);
    const std::vector<DiatonicChord> expected {
        { "i Am", "A", "m" },
        { "II C", "C", "" },
        { "III Dsus4", "D", "sus4" },
        { "V Gsus4", "G", "sus4" },
    };
    EXPECT_EQ (chords, expected);

    // In E harmonic minor the third degree is augmented (G B D#) and the seventh is diminished on
    // D#.
    const auto harmonic = diatonicChords ("E", "Harm. Minor", 7);
    ASSERT_EQ (harmonic.size(), 7u);
    EXPECT_EQ (harmonic[2], (DiatonicChord { "III Gaug", "G", "aug" }));
    EXPECT_EQ (harmonic[6], (DiatonicChord { "viidim D#dim", "D#", "dim" }));
}

// isNoteInScale reduces the note to a pitch class and measures it from the root. For B major and
// note 3, (3 - 11) mod 12 = 4, which is a scale tone. The whole range 0..127 counts, an unreadable
// root or note -1 gives false, and unknown scale text reads as Major.
TEST (Scales, NotesInScale)
{
    const std::vector<std::tuple<juce::String, juce::String, int, bool>> cases {
        { "C", "Major", 61, false }, { "C", "Major", 59, true }, { "Db", "Major", 61, false }, { "C", "Major", 60, true }, { "C", "Major", 0, true }, { "C", "Major", 127, true }, { "A", "Minor", 68, false }, { "A", "Minor", 67, true }, { "B", "Major", 3, true }, { "C#", "Major", 1, true }, { "C", "no such scale", 64, true }, { "C", "Whole Tone", 64, true }, { "C", "Whole Tone", 65, false }, { " G ", "Major", 66, true }, { "c", "Major", 60, false }, { "C", "Major", -1, false }, // -1 is the unknown-note index, not a B
    };
    for (const auto& [root, scale, note, inScale] : cases)
        EXPECT_EQ (isNoteInScale (root, scale, note), inScale) << root << " " << scale << " " << note;
}

// chordFitsScale needs every scale-fit offset of the quality, added to the chord root, to be a
// scale tone. D "m9" folds to D F A C E, all in C major, while G "maj7" needs F#. A quality
// without scale-fit offsets does not fit, and neither does an unreadable root on either side.
TEST (Scales, ChordsInAndOutOfScale)
{
    const std::vector<std::tuple<juce::String, juce::String, juce::String, juce::String, bool>> cases {
        { "A", "Minor", "G", "", true },
        { "A", "Minor", "G", "7", true },
        { "A", "Minor", "E", "", false }, // G# is not in A minor
        { "A", "Minor", "E", "m", true },
        { "C", "Major", "D", "sus2add9", false }, // no scale-fit offsets
        { "C", "no such scale", "D", "m", true }, // read as C major
        { "C", "Major", "G", "7", true },
        { "C", "Major", "G", "maj7", false },
        { "C", "Major", "B", "m7b5", true },
        { "C", "Major", "B", "dim", true },
        { "C", "Major", "C", "M7", true },
        { "C", "Major", "F", "maj7#11", true },
        { "C", "Major", "D", "9", false },
        { "C", "Major", "D", "min7", true },
        { "C", "Major", "C", "major", true },
        { "C", "Major", "C", "xyz", false },
        { "C", "Major", "Db", "", false },
        { "Db", "Major", "C", "", false },
        { " C ", "Major", " G ", "", true },
        { "C", "Whole Tone", "C", "aug", true },
        { "C", "Whole Tone", "C", "", false },
        { "E", "Harmonic Minor", "B", "7", true },
        { "C", "Major", "D", "m9", true }, // the ninth folds to E
        { "E", "Phrygian", "F", "maj7", true },
        { "A", "Harm. Minor", "E", "7b9", true },
        { "A", "Minor", "E", "7b9", false }, // G# again
        { "C", "Pent. Major", "C", "6/9", true },
        { "C", "Pent. Major", "C", "maj7", false },
    };
    for (const auto& [scaleRoot, scale, chordRoot, quality, fits] : cases)
        EXPECT_EQ (chordFitsScale (scaleRoot, scale, chordRoot, quality), fits)
            << scaleRoot << " " << scale << ": " << chordRoot << quality;
}
