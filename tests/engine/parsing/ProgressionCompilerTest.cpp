// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ProgressionCompiler.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace marovane;

namespace
{
// Tests ProgressionCompiler as a whole and piece by piece. parseProgression splits text into
// tokens and gives each a start and a length in ticks: 512 per bar, and 128 per beat as totalBeats
// counts them. It then reads root, quality, slash bass and marker, and voices the notes in the
// chosen style. Unreadable tokens keep their place in the timeline as unplayable chords and are
// listed in invalidTokens. The short style names below keep the case tables narrow, and the later
// groups call the static note-name, voicing, cost and fallback functions directly before pushing
// length, size, encoding and octave limits.
constexpr auto none = VoicingStyle::none, firstInversion = VoicingStyle::firstInversion, smooth = VoicingStyle::smooth,
               guitarist = VoicingStyle::guitarist, pianist = VoicingStyle::pianist, bassist = VoicingStyle::bassist,
               jazz = VoicingStyle::jazz;
constexpr auto balanced = BassMotion::balanced;

// Only the chords are returned and invalidTokens is dropped. The defaults are the settings most
// tests use: smooth voicing, one bar, base octave 3 and balanced bass.
ParsedChordList parse (const juce::String& text, VoicingStyle voicing = smooth, const juce::String& defaultDuration = "1",
                       int baseOctave = 3)
{
    return ProgressionCompiler::parseProgression (text, baseOctave, voicing, defaultDuration, balanced).chords;
}

// startsOf, lengthsOf and notesOf each turn a chord list into one vector per field, so a whole
// progression is compared in a single EXPECT_EQ.
std::vector<double> startsOf (const ParsedChordList& chords)
{
    std::vector<double> starts;
    for (const auto& chord : chords)
        starts.push_back (chord.start);
    return starts;
}

std::vector<double> lengthsOf (const ParsedChordList& chords)
{
    std::vector<double> lengths;
    for (const auto& chord : chords)
        lengths.push_back (chord.length);
    return lengths;
}

std::vector<NoteList> notesOf (const ParsedChordList& chords)
{
    std::vector<NoteList> notes;
    for (const auto& chord : chords)
        notes.push_back (chord.voicedNotes);
    return notes;
}

// The chord carries only text, so the splitChordSymbol results below depend on the text alone.
ParsedChord chordWithText (const juce::String& text)
{
    ParsedChord chord;
    chord.text = text;
    return chord;
}
}

//==============================================================================
TEST (ProgressionParser, EmptyOrBlankTextsGiveNothing)
{
    // Texts that are blank as a whole give no chords and no invalid tokens. That includes "\t" and
    // " \n ", even though tabs and line breaks do not separate tokens inside a text.
    for (const auto* text : { "", " ", "     ", "\t", " \n " })
    {
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (text, 3, smooth, "1", balanced);
        EXPECT_TRUE (chords.empty()) << text;
        EXPECT_TRUE (invalidTokens.isEmpty()) << text;
    }
}

TEST (ProgressionParser, DefaultDurationInBarsAndTicks)
{
    // The default duration uses the token syntax: a number of bars times 512, or T and a tick
    // count. An empty or unreadable default falls back to one bar, 512. With "0.5", the four
    // chords start at 0, 256, 512 and 768.
    const std::vector<std::pair<juce::String, double>> cases {
        { "1", 512.0 },
        { "0.5", 256.0 },
        { "T96", 96.0 },
        { " 2 ", 1024.0 },
        { "", 512.0 },
        { "inf", 512.0 },
    };
    for (const auto& [defaultDuration, length] : cases)
    {
        const auto chords = parse ("C G Am F", smooth, defaultDuration);
        ASSERT_EQ (chords.size(), 4u) << defaultDuration;
        EXPECT_EQ (startsOf (chords), (std::vector<double> { 0.0, length, 2 * length, 3 * length })) << defaultDuration;
        EXPECT_EQ (lengthsOf (chords), std::vector<double> (4, length)) << defaultDuration;
        for (const auto& chord : chords)
            EXPECT_TRUE (chord.playable) << defaultDuration;
    }
}

TEST (ProgressionParser, LengthsAfterTheColonKeepLaterStarts)
{
    // C:2 is 1024 ticks, G:0.5 is 256 and Am:T96 is 96. "F:" is an empty length read as one bar,
    // Dm:T0 is a zero length, and Em:abc is unreadable and counts as one bar. Starts are running
    // sums, so Dm and Em both start at 1888, and the 2400 ticks make 18.75 beats at 128 ticks a
    // beat.
    const auto chords = parse ("C:2 G:0.5 Am:T96 F: Dm:T0 Em:abc");
    EXPECT_EQ (lengthsOf (chords), (std::vector<double> { 1024, 256, 96, 512, 0, 512 }));
    EXPECT_EQ (startsOf (chords), (std::vector<double> { 0, 1024, 1280, 1376, 1888, 1888 }));
    EXPECT_DOUBLE_EQ (ProgressionCompiler::totalBeats (chords), 2400.0 / 128.0);
    for (const auto& chord : chords)
        EXPECT_TRUE (chord.playable) << chord.text;
}

TEST (ProgressionParser, ExampleTokens)
{
    // This covers one token of each kind: a bar length, a slash bass, a marker with a half bar, a
    // rest in ticks and a flat root.
    const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression ("Am7:2 F/C G{V/V}:0.5 R:T256 Bbmaj7", 3, smooth, "1", balanced);
    ASSERT_EQ (chords.size(), 5u);
    EXPECT_TRUE (invalidTokens.isEmpty());
    EXPECT_EQ (lengthsOf (chords), (std::vector<double> { 1024, 512, 256, 256, 512 }));
    EXPECT_EQ (startsOf (chords), (std::vector<double> { 0, 1024, 1536, 1792, 2048 }));

    // Chord text loses its marker and length, and a rest has an empty root name and is not
    // playable.
    const std::vector<std::tuple<juce::String, juce::String, juce::String, int, bool>> expected {
        // text, root, bass, marker, playable
        { "Am7", "A", "", markerNone, true },
        { "F/C", "F", "C", markerNone, true },
        { "G", "G", "", markerSecondaryDominant, true },
        { "R", "", "", markerNone, false },
        { "Bbmaj7", "Bb", "", markerNone, true },
    };
    for (std::size_t i = 0; i < expected.size(); ++i)
    {
        const auto& [text, root, bass, marker, playable] = expected[i];
        EXPECT_EQ (chords[i].text, text) << i;
        EXPECT_EQ (chords[i].rootName, root) << i;
        EXPECT_EQ (chords[i].bassName, bass) << i;
        EXPECT_EQ (chords[i].marker, marker) << i;
        EXPECT_EQ (chords[i].playable, playable) << i;
    }
}

TEST (ProgressionParser, TokenLengths)
{
    // Default duration "2", so a token without ":" would be 1024 long.
    const std::vector<std::pair<juce::String, double>> cases {
        { "C:2", 1024 },
        { "C:0.5", 256 },
        { "C:T96", 96 },
        { "C:t96", 96 },
        { "C:T96.5", 96.5 },
        { "C:T+96", 96 },
        { "C:", 512 },
        { "C:0", 512 },
        { "C:-1", 512 },
        { "C:abc", 512 },
        { "C:1/2", 512 },
        { "C:T0", 0 },
        { "C:T-0", 0 },
        { "C:Tabc", 0 },
        { "C:T", 0 },
        { "C:2:3", 1024 },
        { "C::3", 512 },
        { "C:.5", 256 },
        { "C:+2", 1024 },
        { "C:0.25", 128 },
        { "C:1e-400", 512 },
        { "C", 1024 },
    };
    // An empty, zero, negative or unreadable bar length gives 512, one bar, rather than the
    // default of 1024. "2:3" still reads as 1024. A T length may be fractional or zero, and a T
    // with no number reads as 0.
    for (const auto& [token, length] : cases)
    {
        const auto chords = parse (token, smooth, "2");
        ASSERT_EQ (chords.size(), 1u) << token;
        EXPECT_EQ (chords[0].length, length) << token;
        // T-0 must come out as +0, not -0. The two compare equal under ==, so signbit is the only
        // check that tells them apart.
        EXPECT_FALSE (std::signbit (chords[0].length)) << token;
        EXPECT_TRUE (chords[0].playable) << token;
        // The chord text never keeps the colon or the length.
        EXPECT_EQ (chords[0].text, "C") << token;
    }
}

TEST (ProgressionParser, BadLengthsCountAsOneBar)
{
    // Longer than 64 bars is as bad as no number: the positions after such
    // lengths would stop being exact.
    for (const auto* token : { "C:inf", "C:-inf", "C:Infinity", "C:nan", "C:1e400", "C:1e306", "C:Tnan", "C:Tinf",
                               "C:T-inf", "C:T1e400", "C:T-512", "C:T-0.5", "C:t-1", "C:T1e308", "C:64.5", "C:T32769",
                               "C:1e300" })
    {
        // The trailing G checks the timeline as well: it must start right after the single bar the
        // bad length counts as, and the two bars come to 8 beats.
        const auto chords = parse (juce::String (token) + " G");
        ASSERT_EQ (chords.size(), 2u) << token;
        EXPECT_EQ (chords[0].length, 512.0) << token;
        EXPECT_EQ (chords[1].start, 512.0) << token;
        EXPECT_TRUE (chords[0].playable) << token;
        EXPECT_DOUBLE_EQ (ProgressionCompiler::totalBeats (chords), 8.0) << token;
    }
}

TEST (ProgressionParser, HugeLengthsNeitherOverflowNorHideLaterChords)
{
    // Each length is finite, but their sum is not: every chord would start at
    // infinity after the first two.
    const auto chords = parse ("C:T1e308 F:T1e308 G:T1e308 Am:T1e308");
    // Each T1e308 is longer than 64 bars, so each counts as one bar: starts are 0, 512, 1024 and
    // 1536, and the total is 16 beats.
    EXPECT_EQ (startsOf (chords), (std::vector<double> { 0, 512, 1024, 1536 }));
    EXPECT_DOUBLE_EQ (ProgressionCompiler::totalBeats (chords), 16.0);

    // The longest length still reads as written.
    EXPECT_EQ (lengthsOf (parse ("C:64 G:T32768 Am:63.5")), (std::vector<double> { 32768, 32768, 32512 }));
}

TEST (ProgressionParser, Rests)
{
    // Rests accept "r" or "R" with any marker and length. Each one is written "R", loses its
    // marker, has no notes or bass, and still takes its time: 512, 512, 1024, 512 and 64 ticks.
    const auto chords = parse ("r R R:2 R{TT} r{CM}:T64");
    ASSERT_EQ (chords.size(), 5u);
    EXPECT_EQ (lengthsOf (chords), (std::vector<double> { 512, 512, 1024, 512, 64 }));
    EXPECT_EQ (startsOf (chords), (std::vector<double> { 0, 512, 1024, 2048, 2560 }));
    for (const auto& chord : chords)
    {
        EXPECT_EQ (chord.text, "R");
        EXPECT_FALSE (chord.playable);
        EXPECT_EQ (chord.marker, markerNone);
        EXPECT_TRUE (chord.notes.empty());
        EXPECT_TRUE (chord.voicedNotes.empty());
        EXPECT_FALSE (chord.bassNote.has_value());
        EXPECT_TRUE (chord.rootName.isEmpty());
    }
}

TEST (ProgressionParser, Markers)
{
    struct Case
    {
        const char* token;
        const char* text;
        int marker;
        bool playable;
        double length;
    };
    // Only one marker kind is lifted from a token, and another kind left behind stays in the
    // quality. So "C{TT}{CM}" keeps "{CM}" in its text, cannot be read, and is listed under that
    // text. A marker still counts on an unread chord such as Xm7{CM}, while a lower-case marker is
    // no marker at all.
    const Case cases[] {
        { "C{TT}", "C", markerTritoneSubstitute, true, 512 },
        { "C{TT}{CM}", "C{CM}", markerTritoneSubstitute, false, 512 },
        { "G{V/V}:0.5", "G", markerSecondaryDominant, true, 256 },
        { "{CM}Am7", "Am7", markerChromaticMediant, true, 512 },
        { "C{V/V}{V/V}", "C", markerSecondaryDominant, true, 512 },
        { "C{CM}{V/V}", "C{CM}", markerSecondaryDominant, false, 512 },
        { "G7/B{TT}:2", "G7/B", markerTritoneSubstitute, true, 1024 },
        { "Xm7{CM}", "Xm7", markerChromaticMediant, false, 512 },
        { "C{tt}", "C{tt}", markerNone, false, 512 },
    };
    for (const auto& c : cases)
    {
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (c.token, 3, smooth, "1", balanced);
        ASSERT_EQ (chords.size(), 1u) << c.token;
        EXPECT_EQ (chords[0].text, c.text) << c.token;
        EXPECT_EQ (chords[0].marker, c.marker) << c.token;
        EXPECT_EQ (chords[0].playable, c.playable) << c.token;
        EXPECT_EQ (chords[0].length, c.length) << c.token;
        // An unplayable token is reported by its text after the marker and length are removed, not
        // as it was typed.
        EXPECT_EQ (invalidTokens, c.playable ? juce::StringArray() : juce::StringArray (c.text)) << c.token;
    }
}

TEST (ProgressionParser, UnreadTokensKeepTheirPlaceInTheTimeline)
{
    struct Case
    {
        juce::String text;
        juce::StringArray invalid;
        std::vector<double> starts;
        std::vector<bool> playable;
    };
    // An unread token keeps the default length and its place, so the chord after it starts where
    // it would have anyway. Tabs, line breaks and other non-blank characters join their neighbours
    // into one unread token, while a tab standing alone between blanks becomes an unread token of
    // its own. In the last case C:T0 has zero length, so "1" also starts at 512.
    const Case cases[] {
        { "Xm7 C", { "Xm7" }, { 0, 512 }, { false, true } },
        { "C\tG D", { "C\tG" }, { 0, 512 }, { false, true } },
        { "C\nG D", { "C\nG" }, { 0, 512 }, { false, true } },
        { "C\rG D", { "C\rG" }, { 0, 512 }, { false, true } },
        { juce::String::fromUTF8 ("C\xe2\x80\xa8G D"), { juce::String::fromUTF8 ("C\xe2\x80\xa8G") }, { 0, 512 }, { false, true } },
        { "C \t G", { "\t" }, { 0, 512, 1024 }, { true, false, true } },
        { "Xyz:2 Xyz C", { "Xyz", "Xyz" }, { 0, 1024, 1536 }, { false, false, true } },
        { "H7 C:T0 1 ", { "H7", "1" }, { 0, 512, 512 }, { false, true, false } },
    };
    for (const auto& c : cases)
    {
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (c.text, 3, smooth, "1", balanced);
        EXPECT_EQ (invalidTokens, c.invalid) << c.text;
        EXPECT_EQ (startsOf (chords), c.starts) << c.text;
        ASSERT_EQ (chords.size(), c.playable.size()) << c.text;
        for (std::size_t i = 0; i < chords.size(); ++i)
        {
            EXPECT_EQ (chords[i].playable, c.playable[i]) << c.text << " #" << i;
            if (! chords[i].playable)
            {
                // Unplayable entries never carry voiced notes.
                EXPECT_TRUE (chords[i].voicedNotes.empty()) << c.text << " #" << i;
            }
        }
    }
}

TEST (ProgressionParser, EachParseReportsItsOwnInvalidTokens)
{
    // Each call returns its own list: an unread token appears as often as it occurs, and a text
    // without one gives an empty list.
    const auto invalidOf = [] (const char* text) {
        return ProgressionCompiler::parseProgression (text, 3, smooth, "1", balanced).invalidTokens;
    };
    EXPECT_EQ (invalidOf ("Xyz C Xyz"), juce::StringArray ("Xyz", "Xyz"));
    EXPECT_EQ (invalidOf ("C Q"), juce::StringArray ("Q"));
    EXPECT_TRUE (invalidOf ("C").isEmpty());
}

TEST (ProgressionParser, TotalBeatsCountsRestsAndUnreadTokens)
{
    // C:2 is 1024 ticks, and R and the unread Xyz add 512 each, giving 2048 ticks or 16 beats. An
    // empty list has 0 beats.
    EXPECT_DOUBLE_EQ (ProgressionCompiler::totalBeats (parse ("C:2 R Xyz")), 16.0);
    EXPECT_DOUBLE_EQ (ProgressionCompiler::totalBeats ({}), 0.0);
}

TEST (ProgressionParser, SlashBasses)
{
    struct Case
    {
        const char* token;
        bool playable;
        const char* rootName;
        const char* bassName;
        const char* quality; // as splitChordSymbol reads the chord's text
    };
    // A bass counts only when the text after the last slash is a note name. So "C6/9" keeps 6/9 as
    // its quality, and "Am/G/B" reads B as its bass and leaves "m/G" as an unknown quality. Here
    // an unreadable bass such as "E7" stays in bassName with an empty quality, and the chord is
    // unplayable.
    const Case cases[] {
        { "C/E", true, "C", "E", "" },
        { "C6/9", true, "C", "", "6/9" },
        { "Cm7/Bb", true, "C", "Bb", "m7" },
        { "C/Fb", true, "C", "Fb", "" },
        { "C/e", true, "C", "e", "" },
        { "C6/9/E", true, "C", "E", "6/9" },
        { "C/X", false, "C", "", "/X" },
        { "C/", false, "C", "", "/" },
        { "Cmaj7/", false, "C", "", "maj7/" },
        { "C/9", false, "C", "", "/9" },
        { "Am/G/B", false, "A", "B", "m/G" },
        // A bass that only starts like a note name is no note name: the token is unread.
        { "C/E7", false, "C", "E7", "" },
        { "C/Am", false, "C", "Am", "" },
        { "C/Cb", false, "C", "Cb", "" },
        { "Cm7/cbm", false, "C", "cbm", "m7" },
    };
    for (const auto& c : cases)
    {
        // Each token gets ":2 G" appended. The length and the next chord's start then show that an
        // unread chord still keeps its two bars in the timeline.
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (juce::String (c.token) + ":2 G", 3, smooth, "1", balanced);
        ASSERT_EQ (chords.size(), 2u) << c.token;
        const auto& chord = chords[0];
        EXPECT_EQ (chord.text, c.token) << c.token;
        EXPECT_EQ (chord.playable, c.playable) << c.token;
        EXPECT_EQ (chord.rootName, c.rootName) << c.token;
        EXPECT_EQ (chord.bassName, c.bassName) << c.token;
        EXPECT_EQ (chord.length, 1024.0) << c.token;
        EXPECT_EQ (chords[1].start, 1024.0) << c.token;
        EXPECT_TRUE (chords[1].playable) << c.token;
        EXPECT_EQ (invalidTokens, c.playable ? juce::StringArray() : juce::StringArray (c.token)) << c.token;

        // splitChordSymbol works from the chord's text alone, and its bass must agree with the
        // parser's bass name even for unread chords.
        const auto parts = ProgressionCompiler::splitChordSymbol (chord);
        EXPECT_EQ (parts.quality, c.quality) << c.token;
        EXPECT_EQ (parts.bass, c.bassName) << c.token;
        if (! c.playable)
        {
            EXPECT_TRUE (chord.voicedNotes.empty()) << c.token;
            EXPECT_FALSE (chord.bassNote.has_value()) << c.token;
        }
    }
}

TEST (ProgressionParser, RootsAndQualities)
{
    // Voicing "None" at base octave 3: chord notes recentred around C 60.
    struct Case
    {
        const char* token;
        const char* rootName;
        NoteList notes; // empty: unread
    };
    // Roots take their accidental in either case, so "EBm" and "BBm" read, while Cb, cb and CB
    // name no note and leave the chord unread. The quality "1" gives the root alone, and "5" gives
    // root and fifth.
    const Case cases[] {
        { "C", "C", { 60, 64, 67 } },
        { "cm7", "c", { 60, 63, 67, 70 } },
        { "Bbm", "Bb", { 58, 61, 65 } }, // A# minor 70 73 77, an octave down
        { "BBm", "BB", { 58, 61, 65 } },
        { "bbm", "bb", { 58, 61, 65 } },
        { "EBm", "EB", { 51, 54, 58 } }, // D# minor: the accidental is read in either case
        { "Cmaj7", "C", { 60, 64, 67, 71 } },
        { "CM7", "C", { 60, 64, 67, 71 } },
        { "Fb", "Fb", { 52, 56, 59 } }, // E at octave 3, recentred
        { "B#", "B#", { 60, 64, 67 } }, // C at the same octave number
        { "e#", "e#", { 53, 57, 60 } }, // F
        { "C1", "C", { 60 } },
        { "C5", "C", { 60, 67 } },
        { "C\t", "C", { 60, 64, 67 } }, // the quality is trimmed
        { "CMaj7", "C", {} },           // qualities compare with case
        { "Cb", "Cb", {} },
        { "cbm", "cb", {} },
        { "CBm", "CB", {} },
        { "Cxyz", "C", {} },
        { "H", "", {} },
        { "1", "", {} },
    };
    for (const auto& c : cases)
    {
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (c.token, 3, none, "1", balanced);
        ASSERT_EQ (chords.size(), 1u) << c.token;
        EXPECT_EQ (chords[0].rootName, c.rootName) << c.token;
        EXPECT_EQ (chords[0].playable, ! c.notes.empty()) << c.token;
        EXPECT_EQ (chords[0].notes, c.notes) << c.token;
        EXPECT_EQ (chords[0].voicedNotes, c.notes) << c.token;
        EXPECT_EQ (invalidTokens.size(), c.notes.empty() ? 1 : 0) << c.token;
    }

    // At base octave 0 the same C major chord lies three octaves lower, at 24 28 31.
    EXPECT_EQ (parse ("C", none, "1", 0)[0].notes, (NoteList { 24, 28, 31 }));
}

//==============================================================================
TEST (NoteNames, CanonicalSpelling)
{
    // Canonical names are upper case with flats turned into sharps, and E#, B# and Fb are mapped
    // to F, C and E. Cb has no mapping and stays "CB". Anything that is no note name is only
    // upper-cased, so "Am" gives "AM".
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "", "" },
        { "c", "C" },
        { "c#", "C#" },
        { "C#", "C#" },
        { "Db", "C#" },
        { "DB", "C#" },
        { "db", "C#" },
        { "Eb", "D#" },
        { "fb", "E" },
        { "Fb", "E" },
        { "Gb", "F#" },
        { "Ab", "G#" },
        { "Bb", "A#" },
        { "BB", "A#" },
        { "e#", "F" },
        { "E#", "F" },
        { "B#", "C" },
        { "b#", "C" },
        { "F#", "F#" },
        { "f#", "F#" },
        { "Cb", "CB" },
        { "cb", "CB" },
        { "CB", "CB" },
        { "H", "H" },
        { "h", "H" },
        { "x#", "X#" },
        { "E#x", "E#X" },
        { "Ebb", "EBB" },
        { "E7", "E7" },
        { "Am", "AM" },
    };
    for (const auto& [name, canonical] : cases)
        EXPECT_EQ (ProgressionCompiler::canonicalNoteName (name), canonical) << name;
}

TEST (NoteNames, MidiNumbers)
{
    // Numbers follow 12 × (octave + 2) + pitch class, so C3 is 60, G0 is 31 and B8 is 131. B# and
    // Fb keep the written octave number (60 and 64) instead of crossing into the next octave.
    // Results are not limited to 0..127, and at the extreme octaves they stay at the int limits.
    const std::vector<std::tuple<juce::String, int, int>> cases {
        { "C", 3, 60 },
        { "A", 3, 69 },
        { "C", -2, 0 },
        { "B#", 3, 60 },
        { "Fb", 3, 64 },
        { "db", 3, 61 },
        { "G", 0, 31 },
        { "c", 3, 60 },
        { "B", 8, 131 },
        { "C", -3, -12 },
        { "B", std::numeric_limits<int>::max(), std::numeric_limits<int>::max() },
        { "C", std::numeric_limits<int>::min(), std::numeric_limits<int>::min() },
    };
    for (const auto& [name, octave, note] : cases)
    {
        EXPECT_EQ (ProgressionCompiler::noteNameToMidi (name, octave), note) << name << " " << octave;
        // findNoteNumber must give the same numbers, wrapped in an optional instead of throwing.
        EXPECT_EQ (ProgressionCompiler::findNoteNumber (name, octave), note) << name << " " << octave;
    }
}

TEST (NoteNames, InvalidNamesNameTheNameAsPassed)
{
    // Names with a leading blank, an unmapped flat or extra characters are rejected. The thrown
    // message ends with the name exactly as passed, blanks included.
    for (const auto* name : { "Cb", "cb", "H", "", " C", "E7" })
    {
        EXPECT_FALSE (ProgressionCompiler::findNoteNumber (name, 3).has_value()) << name;
        try
        {
            ProgressionCompiler::noteNameToMidi (name, 3);
            ADD_FAILURE() << "no error for " << name;
        }
        catch (const std::runtime_error& error)
        {
            EXPECT_EQ (std::string (error.what()), "Invalid note name: " + std::string (name));
        }
    }
}

//==============================================================================
TEST (ChordSymbols, SplitChordSymbol)
{
    // A text with no root, such as "R" or "Xm7", gives empty parts, trailing blanks are trimmed
    // from the quality, and a slash not followed by a note name stays in the quality, as "C/9"
    // shows.
    const std::vector<std::tuple<juce::String, juce::String, juce::String>> cases {
        { "Cm7/Bb", "m7", "Bb" },
        { "C6/9", "6/9", "" },
        { "C6/9/E", "6/9", "E" },
        { "C/E7", "", "E7" },
        { "C", "", "" },
        { "Cxyz", "xyz", "" },
        { "C/9", "/9", "" },
        { "C\t", "", "" },
        { "Bbm7 ", "m7", "" },
        { "R", "", "" },
        { "Xm7", "", "" },
        { "", "", "" },
        { "C\nm", "", "" },
        { "C{CM}", "{CM}", "" },
    };
    for (const auto& [text, quality, bass] : cases)
    {
        const auto parts = ProgressionCompiler::splitChordSymbol (chordWithText (text));
        EXPECT_EQ (parts.quality, quality) << text;
        EXPECT_EQ (parts.bass, bass) << text;
    }
}

TEST (ChordSymbols, FifthInterval)
{
    struct Case
    {
        NoteList voiced;
        juce::String bassName;
        int root;
        int fifth;
    };
    // The root is a pitch class and the notes are measured above it modulo 12, so 48 52 55 with
    // root 0 still finds 7. With no note at 6, 7 or 8 above the root, or no notes at all, the
    // result is 7.
    const Case cases[] {
        { { 60, 63, 66 }, "E", 0, 7 }, // slash chords always count a perfect fifth
        { {}, "", 0, 7 },
        { { 60, 64, 67 }, "", 0, 7 },
        { { 60, 63, 66 }, "", 0, 6 },
        { { 60, 64, 68 }, "", 0, 8 },
        { { 60, 64, 66, 67 }, "", 0, 7 }, // a perfect fifth wins over an earlier flat one
        { { 60, 68, 66 }, "", 0, 8 },     // otherwise the first in list order
        { { 62, 65, 68 }, "", 2, 6 },
        { { 48, 52, 55 }, "", 0, 7 },
        { { 60 }, "", 0, 7 },
        { { 60, 62 }, "", 0, 7 },
    };
    for (const auto& c : cases)
    {
        ParsedChord chord;
        chord.voicedNotes = c.voiced;
        chord.notes = c.voiced;
        chord.bassName = c.bassName;
        EXPECT_EQ (ProgressionCompiler::fifthInterval (chord, c.root), c.fifth);
    }
}

//==============================================================================
TEST (BasicVoicings, NoneRecentresAroundTheBaseOctave)
{
    // With "None" each chord is recentred on its own around 60: E's 64 68 71, G's 67 71 74 and B's
    // 71 75 78 drop an octave while C and D stay, and notes always equal voicedNotes.
    const auto chords = parse ("C D E G B", none);
    EXPECT_EQ (notesOf (chords), (std::vector<NoteList> {
                                     { 60, 64, 67 }, { 62, 66, 69 }, { 52, 56, 59 }, { 55, 59, 62 }, { 59, 63, 66 } }));
    for (const auto& chord : chords)
        EXPECT_EQ (chord.notes, chord.voicedNotes);
}

TEST (BasicVoicings, FirstInversion)
{
    // First inversion moves the lowest note up an octave and does not recentre, so A minor at 69
    // 72 76 becomes 72 76 81.
    EXPECT_EQ (notesOf (parse ("C Am", firstInversion)), (std::vector<NoteList> { { 64, 67, 72 }, { 72, 76, 81 } }));
}

TEST (BasicVoicings, OneNoteChordsPerStyle)
{
    // G1 is the single note 67; "None" and a first "Smooth" chord recentre it
    // to 55, every other style leaves a single note as it is.
    const std::vector<std::pair<VoicingStyle, NoteList>> cases {
        { none, { 55 } }, { firstInversion, { 67 } }, { smooth, { 55 } }, { guitarist, { 67 } }, { pianist, { 67 } }, { bassist, { 67 } }, { jazz, { 67 } }, { static_cast<VoicingStyle> (7), { 55 } }, { static_cast<VoicingStyle> (-1), { 55 } }, // others act as "None"
    };
    for (const auto& [voicing, notes] : cases)
        EXPECT_EQ (parse ("G1", voicing)[0].voicedNotes, notes) << (int) voicing;
}

TEST (BasicVoicings, UnknownStylesActAsNone)
{
    // Casts outside the enum give the "None" result: E recentred down to 52 56 59, and C kept at
    // 60 64 67.
    for (const auto voicing : { -1, 7, 100 })
        EXPECT_EQ (notesOf (parse ("E C", static_cast<VoicingStyle> (voicing))), (std::vector<NoteList> { { 52, 56, 59 }, { 60, 64, 67 } }))
            << voicing;
}

TEST (BasicVoicings, SearchStylesAlwaysVoiceEveryChord)
{
    // The search styles must voice every readable chord, including slash, suspended and extended
    // ones, with at least one note; only the rest is skipped.
    for (const auto voicing : { guitarist, pianist, bassist, jazz })
    {
        const auto chords = parse ("C Am7 F/C G7sus4 R Bbmaj9#11 C13", voicing);
        for (const auto& chord : chords)
            if (chord.text != "R")
            {
                EXPECT_TRUE (chord.playable && ! chord.voicedNotes.empty()) << (int) voicing << " " << chord.text;
            }
    }
}

TEST (BasicVoicings, SmoothLeadsEachChordFromThePrevious)
{
    // Smooth voices the first chord as "None" would and picks each later chord close to the one
    // before: F becomes 60 65 69 above C, and G becomes 59 62 67. The second list ends on C
    // reached from G, back at 60 64 67.
    EXPECT_EQ (notesOf (parse ("C F G Am")),
               (std::vector<NoteList> { { 60, 64, 67 }, { 60, 65, 69 }, { 59, 62, 67 }, { 60, 64, 69 } }));
    EXPECT_EQ (notesOf (parse ("C F G C")),
               (std::vector<NoteList> { { 60, 64, 67 }, { 60, 65, 69 }, { 59, 62, 67 }, { 60, 64, 67 } }));
}

TEST (BasicVoicings, RestsAndUnreadTokensBreakTheSmoothChain)
{
    // A rest, an unread token or an unreadable slash chord leaves no previous voicing, so the F
    // after it is recentred to 53 57 60 instead of the 60 65 69 that follows C directly.
    for (const auto* text : { "C R F", "C Xyz F", "C C/E7 F" })
    {
        const auto chords = parse (text);
        ASSERT_EQ (chords.size(), 3u) << text;
        EXPECT_EQ (chords[0].voicedNotes, (NoteList { 60, 64, 67 })) << text;
        EXPECT_EQ (chords[2].voicedNotes, (NoteList { 53, 57, 60 })) << text; // F voiced as a first chord
    }
    EXPECT_EQ (parse ("C F")[1].voicedNotes, (NoteList { 60, 65, 69 }));
}

TEST (BasicVoicings, SmoothSearchKeepsTheFirstOfEqualCosts)
{
    // From 63, the root position 60 66 and the inversion 66 72 both cost 22.
    EXPECT_EQ (ProgressionCompiler::voiceLeadingCost ({ 63 }, { 60, 66 }), 22);
    EXPECT_EQ (ProgressionCompiler::voiceLeadingCost ({ 63 }, { 66, 72 }), 22);
    EXPECT_EQ (ProgressionCompiler::smoothVoicing ({ 60, 66 }, { 63 }), (NoteList { 60, 66 }));
}

TEST (BasicVoicings, VoicingInversions)
{
    using Lists = std::vector<NoteList>;
    // Input is sorted first. Each further voicing lifts the lowest note of the one before by an
    // octave, giving as many voicings as there are notes. A single note gives itself, and no notes
    // give no voicings.
    EXPECT_EQ (ProgressionCompiler::voicingInversions ({ 60, 64, 67 }), (Lists { { 60, 64, 67 }, { 64, 67, 72 }, { 67, 72, 76 } }));
    EXPECT_EQ (ProgressionCompiler::voicingInversions ({ 67, 60, 64 }), (Lists { { 60, 64, 67 }, { 64, 67, 72 }, { 67, 72, 76 } }));
    EXPECT_EQ (ProgressionCompiler::voicingInversions ({ 60, 64, 67, 71 }),
               (Lists { { 60, 64, 67, 71 }, { 64, 67, 71, 72 }, { 67, 71, 72, 76 }, { 71, 72, 76, 79 } }));
    EXPECT_EQ (ProgressionCompiler::voicingInversions ({ 60 }), (Lists { { 60 } }));
    EXPECT_TRUE (ProgressionCompiler::voicingInversions ({}).empty());
}

TEST (BasicVoicings, VoiceLeadingCost)
{
    struct Case
    {
        NoteList previous, candidate;
        int cost;
    };
    // These numbers fix the whole cost table, so any change to its weights shows up here. Voice
    // movement, bass leaps, low clusters, wide gaps and distance from the centre each add their
    // own amount, and leaps beyond the listed sizes grow faster.
    const Case cases[] {
        { { 60, 64, 67 }, { 60, 64, 67 }, 0 },
        { { 67, 60, 64 }, { 64, 67, 60 }, 0 }, // both are sorted first
        { { 60, 64, 67 }, { 59, 62, 67 }, 4 },
        { { 60, 64, 67 }, { 62, 65, 69, 72 }, 21 },
        { { 60, 64, 67, 71 }, { 60, 64, 67 }, 10 }, // one voice fewer
        { { 60 }, { 65 }, 29 },                     // step of 5
        { { 60 }, { 66 }, 48 },                     // leap of 6
        { { 60 }, { 68 }, 91 },                     // bass leap of 8
        { { 60 }, { 69 }, 115 },
        { { 60 }, { 70 }, 149 }, // leaps over 9 cost more again
        { { 60 }, { 72 }, 217 },
        { {}, { 40, 41 }, 35 }, // low semitone cluster
        { {}, { 47, 48 }, 35 },
        { {}, { 48, 49 }, 20 },
        { {}, { 40, 60 }, 44 },  // wide gap
        { {}, { 30, 60 }, 184 }, // wider gap, notes far from the centre
        { {}, { 20, 60 }, 364 },
        { {}, { 40, 54 }, 20 }, // a gap of 14 is not wide yet
        { {}, { 40, 55 }, 24 },
        { {}, { 36, 60 }, 60 },  // 12 from the centre is not far yet
        { {}, { 24, 60 }, 208 }, // 18 from the centre is far, not very far
        { { 60 }, { 67 }, 67 },  // the last bass step below the leap rule
        { { 60 }, { 64 }, 16 },  // top move of 4: no extra
        // The Smooth chain C F G Am: each chord from the one before.
        { { 60, 64, 67 }, { 60, 65, 69 }, 7 },
        { { 60, 65, 69 }, { 59, 62, 67 }, 11 },
        { { 59, 62, 67 }, { 60, 64, 69 }, 10 },
        { {}, {}, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProgressionCompiler::voiceLeadingCost (c.previous, c.candidate), c.cost)
            << juce::String (c.candidate.size()) << " notes, first " << (c.candidate.empty() ? -1 : c.candidate.front());
}

TEST (BasicVoicings, RecentreVoicing)
{
    struct Case
    {
        NoteList notes;
        int baseOctave;
        NoteList result;
    };
    // Notes move by whole octaves toward C of the base octave (60 at octave 3) and come back
    // sorted. A single note six above stays, while seven above drops an octave. Notes below 0 are
    // brought up, so -30 -20 rises seven octaves to 54 64.
    const Case cases[] {
        { {}, 3, {} },
        { { 60, 64, 67 }, 3, { 60, 64, 67 } },
        { { 67, 60, 64 }, 3, { 60, 64, 67 } }, // sorted even when not moved
        { { 64, 68, 71 }, 3, { 52, 56, 59 } },
        { { 66 }, 3, { 66 } }, // exactly six away stays
        { { 67 }, 3, { 55 } },
        { { 78 }, 3, { 54 } }, // 1.5 octaves rounds away from zero: 2
        { { 42 }, 3, { 66 } },
        { { 120, 124, 127 }, 0, { 24, 28, 31 } },
        { { 0, 30 }, 8, { 0, 30 } }, // moving up 9 octaves would leave 0..127
        { { -30, -20 }, 3, { 54, 64 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (ProgressionCompiler::recentreVoicing (c.notes, c.baseOctave), c.result);
}

TEST (BasicVoicings, SearchFallbacks)
{
    const NoteList cMajor { 60, 64, 67 };
    const NoteList cMinor13Add11 { 60, 63, 67, 70, 74, 77, 81 };

    // The guitarist fallback keeps at most six notes within 40..76, moving notes by octaves into
    // range. 24 28 31 becomes 40 43 48, 36 and 48 both land on 48 and count once, and the
    // seven-note C minor chord loses its 67.
    EXPECT_EQ (ProgressionCompiler::guitaristFallback (cMajor), cMajor);
    EXPECT_EQ (ProgressionCompiler::guitaristFallback (cMinor13Add11), (NoteList { 60, 63, 65, 69, 70, 74 }));
    EXPECT_EQ (ProgressionCompiler::guitaristFallback ({ 24, 28, 31 }), (NoteList { 40, 43, 48 }));
    EXPECT_EQ (ProgressionCompiler::guitaristFallback ({ 90, 100 }), (NoteList { 66, 76 }));
    EXPECT_EQ (ProgressionCompiler::guitaristFallback ({ 36, 48 }), (NoteList { 48 }));

    // The bassist fallback keeps at most three notes within 28..60. C major comes back as 52 55
    // 60, and a single 20 rises an octave to 32.
    EXPECT_EQ (ProgressionCompiler::bassistFallback (cMajor), (NoteList { 52, 55, 60 }));
    EXPECT_EQ (ProgressionCompiler::bassistFallback (cMinor13Add11), (NoteList { 50, 51, 60 }));
    EXPECT_EQ (ProgressionCompiler::bassistFallback ({ 20 }), (NoteList { 32 }));

    // With base octave 3 the pianist fallback turns C major into 52 60 67 and Cmaj7 into 55 60 64
    // 71, and drops a single 67 to 55.
    EXPECT_EQ (ProgressionCompiler::pianistFallback (cMajor, 3), (NoteList { 52, 60, 67 }));
    EXPECT_EQ (ProgressionCompiler::pianistFallback ({ 60, 64, 67, 71 }, 3), (NoteList { 55, 60, 64, 71 }));
    EXPECT_EQ (ProgressionCompiler::pianistFallback ({ 67 }, 3), (NoteList { 55 }));

    // The jazz fallback also takes the root note. C major gains 62, two semitones above the root,
    // with the root lowered to 48. A chord that already holds 74 gains no extra note, and A minor
    // with root 69 gains 71.
    EXPECT_EQ (ProgressionCompiler::jazzFallback (cMajor, 60, 3), (NoteList { 48, 52, 55, 62 }));
    EXPECT_EQ (ProgressionCompiler::jazzFallback ({ 60, 64, 67, 71, 74 }, 60, 3), (NoteList { 48, 52, 55, 59, 62 }));
    EXPECT_EQ (ProgressionCompiler::jazzFallback ({ 69, 72, 76 }, 69, 3), (NoteList { 57, 60, 64, 71 }));

    // The range and size limits must hold for any input, including notes spread from 0 to 127.
    for (const auto& notes : { cMajor, cMinor13Add11, NoteList { 0, 7, 14, 21, 28, 35, 42, 49, 127 } })
    {
        const auto guitar = ProgressionCompiler::guitaristFallback (notes);
        EXPECT_LE (guitar.size(), 6u);
        for (const auto note : guitar)
            EXPECT_TRUE (note >= 40 && note <= 76) << note;

        const auto bass = ProgressionCompiler::bassistFallback (notes);
        EXPECT_LE (bass.size(), 3u);
        for (const auto note : bass)
            EXPECT_TRUE (note >= 28 && note <= 60) << note;
    }
}

//==============================================================================
TEST (ProgressionParserLimits, VeryLongTokensParse)
{
    const auto longRun = [] (const char* piece, int count) { return juce::String::repeatedString (piece, count); };

    struct Case
    {
        juce::String token;
        bool playable;
        double length;
    };
    // Tokens of about sixteen thousand characters must parse. Every repeated marker of one kind is
    // lifted, so C{TT}×4000 reads as C. A token made only of markers has no root. A huge bar
    // count, in bars or in ticks, counts as one bar. A tiny fraction gives a zero length in ticks
    // but one bar in bars, and trailing colons keep the two bars.
    const Case cases[] {
        { "C" + longRun ("x", 15999), false, 512 },
        { "C" + longRun ("{TT}", 4000), true, 512 },
        { longRun ("{CM}", 4000), false, 512 },
        { "C/" + longRun ("E", 15998), false, 512 },
        { "Cm7/" + longRun ("/", 15995) + "E", false, 512 },
        { "C" + longRun ("m", 15998) + "\n", false, 512 },
        { "C:" + longRun ("9", 16000), true, 512 },
        { "C:T" + longRun ("9", 16000), true, 512 },
        { "C:0." + longRun ("0", 16000) + "1", true, 512 },
        { "C:T0." + longRun ("0", 16000) + "1", true, 0 },
        { "C:2" + longRun (":", 16000), true, 1024 },
    };
    for (const auto& c : cases)
    {
        // The trailing " G" shows, through its start, the length the long token took.
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (c.token + " G", 3, smooth, "1", balanced);
        ASSERT_EQ (chords.size(), 2u) << c.token.substring (0, 20);
        EXPECT_EQ (chords[0].playable, c.playable) << c.token.substring (0, 20);
        EXPECT_EQ (chords[0].length, c.length) << c.token.substring (0, 20);
        EXPECT_EQ (chords[1].start, c.length) << c.token.substring (0, 20);
        EXPECT_EQ (invalidTokens.size(), c.playable ? 0 : 1) << c.token.substring (0, 20);
    }
}

TEST (ProgressionParserLimits, TheLongestProgression)
{
    // Ten tokens, 38 quarter notes, repeated as often as the longest
    // progression allows (390 times). The search styles are left to their own
    // tests: their cost is the searches'.
    const auto text = juce::String::repeatedString ("C F G Am Dm7/A E7/G# R Bbmaj7:0.5 Xyz F/C ", 390);
    for (const auto voicing : { none, firstInversion, smooth })
    {
        for (const auto motion : { BassMotion::strict, BassMotion::balanced, BassMotion::moving })
        {
            const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (text, 3, voicing, "1", motion);
            // Each repeat has ten chords, with Xyz unread. Nine tokens take a bar and Bbmaj7 takes
            // half, so a repeat is 4864 ticks or 38 beats, and the final F/C starts 4352 ticks
            // (8.5 bars) into the last repeat.
            ASSERT_EQ (chords.size(), 3900u);
            EXPECT_EQ (invalidTokens.size(), 390);
            EXPECT_DOUBLE_EQ (ProgressionCompiler::totalBeats (chords), 38.0 * 390);
            EXPECT_EQ (chords.back().start, 389.0 * 4864.0 + 4352.0);
            for (const auto& chord : chords)
                if (chord.playable)
                {
                    // Every playable chord must get a bass note under every voicing and bass
                    // motion tested.
                    ASSERT_TRUE (chord.bassNote.has_value()) << (int) voicing << " " << (int) motion << " " << chord.text;
                }
        }
    }
}

TEST (ProgressionParserLimits, TextBeyondTheLongestProgressionIsCutAfterItsLastWholeToken)
{
    // "Am7 " is four characters: the bound falls in the middle of a token.
    const auto text = juce::String::repeatedString ("Am7 ", maxProgressionLength / 4) + "Dm7:2 G7 C";
    auto cut = text;
    // limitProgressionText cuts in place and returns true when it cut. The expected text is the
    // first maxProgressionLength - 1 characters, which drops the cut-off tokens and the blank
    // before them.
    EXPECT_TRUE (limitProgressionText (cut));
    EXPECT_EQ (cut, text.substring (0, maxProgressionLength - 1));

    // The leading "C " shifts every token by two characters, so the bound falls inside an Am7 and
    // the cut must still end on a whole Am7.
    const auto oneMore = "C " + juce::String::repeatedString ("Am7 ", maxProgressionLength / 4);
    cut = oneMore;
    EXPECT_TRUE (limitProgressionText (cut));
    EXPECT_TRUE (cut.endsWith (" Am7")) << "never half a token";
    EXPECT_LE (cut.length(), maxProgressionLength);

    auto atTheBound = juce::String::repeatedString ("Am7 ", maxProgressionLength / 4).trimEnd();
    // Text within the bound is left as it is, and the call returns false.
    EXPECT_FALSE (limitProgressionText (atTheBound));
    // parseProgression applies the same cut, so the over-long text gives only the repeated Am7
    // chords and nothing from "Dm7:2 G7 C".
    const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (text, 3, smooth, "1", balanced);
    EXPECT_EQ (chords.size(), (size_t) maxProgressionLength / 4);
    EXPECT_TRUE (invalidTokens.isEmpty());
}

TEST (ProgressionParserLimits, AStopRequestEndsTheParseBetweenTokens)
{
    const auto text = juce::String::repeatedString ("C G Am F ", 1000);
    int asked = 0;
    // The stop callback is asked before each token. It answers false ten times, so ten chords are
    // parsed, and the eleventh call answers true and ends the parse with no further calls.
    const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (text, 3, smooth, "1", balanced, [&] { return ++asked > 10; });
    EXPECT_EQ (chords.size(), 10u);
    EXPECT_EQ (asked, 11);
}

TEST (ProgressionParserLimits, BrokenUtf8IsReadWithoutPassingTheEndOfTheText)
{
    // A string can hold whatever bytes it was made from; JUCE's walk skips
    // the continuation bytes a lead byte announces without looking, so a
    // last sequence cut short used to step past the terminating zero. Extra
    // zeros keep this test's own buffers in bounds.
    const char cutShort[] = { 'C', ' ', 'G', ' ', '\xe5', 0, 0, 0, 0 };
    const char stray[] = { 'A', 'm', ' ', '\xe5', '.', '\xad', ' ', 'F', 0, 0, 0, 0 };

    for (const auto* bytes : { cutShort, stray })
    {
        const juce::String text (juce::CharPointer_UTF8 { bytes });
        const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression (text, 3, smooth, "1", balanced);
        // The readable chords before and after are kept, and only the piece holding the broken
        // bytes is reported as unread.
        ASSERT_GE (chords.size(), 3u);
        EXPECT_TRUE (chords[0].playable);
        EXPECT_EQ (invalidTokens.size(), 1);
        EXPECT_TRUE (invalidTokens[0].containsChar (0xfffd)) << "the broken bytes read as replacement characters";
    }
}

TEST (ProgressionParserLimits, ExtremeBaseOctavesDoNotBreakTheParse)
{
    // Base octaves at and near the int limits, with every voicing style and moving bass, must
    // still give six chords with only the rest unplayable.
    for (const auto octave : { std::numeric_limits<int>::min(), -100000, -3, 9, 100000, std::numeric_limits<int>::max() })
    {
        for (int voicing = 0; voicing < numVoicingStyles; ++voicing)
        {
            const auto [chords, invalidTokens] = ProgressionCompiler::parseProgression ("C G/B Am7 R F:T96 E7/G#", octave, (VoicingStyle) voicing,
                                                                                        "1", BassMotion::moving);
            ASSERT_EQ (chords.size(), 6u);
            EXPECT_TRUE (invalidTokens.isEmpty());
            for (const auto& chord : chords)
                EXPECT_EQ (chord.playable, chord.text != "R");
        }
    }
}
