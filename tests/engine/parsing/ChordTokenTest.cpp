// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ChordToken.h"

#include <gtest/gtest.h>

using namespace marovane;

namespace
{
// Checks the chord-token layer: parseChordToken turns one piece of text into root, quality, bass,
// length and marker fields plus rest, chord and has-duration flags, and formatChordSymbol and
// formatChordTokens write those fields back in canonical form. makeToken builds an expected token
// field by field and describe flattens any token into one labelled string, so a failed comparison
// shows every field at once. Further tests cover splitting a progression at blanks, normalising
// whole texts (which must give the same result when applied twice), and the labels shown for
// lengths and markers.
ChordToken makeToken (juce::String text, juce::String root, juce::String quality, juce::String bass,
                      juce::String duration, juce::String marker, bool isRest, bool isChord, bool hasDuration)
{
    ChordToken token;
    token.text = text;
    token.root = root;
    token.quality = quality;
    token.bass = bass;
    token.duration = duration;
    token.marker = marker;
    token.isRest = isRest;
    token.isChord = isChord;
    token.hasDuration = hasDuration;
    return token;
}

// Every field goes into one string so an EXPECT_EQ on two tokens prints them side by side when
// they differ; the three flags print as 0 or 1.
std::string describe (const ChordToken& t)
{
    return ("text=[" + t.text + "] root=[" + t.root + "] quality=[" + t.quality + "] bass=[" + t.bass
            + "] duration=[" + t.duration + "] marker=[" + t.marker + "] rest=" + juce::String ((int) t.isRest)
            + " chord=" + juce::String ((int) t.isChord) + " hasDuration=" + juce::String ((int) t.hasDuration))
        .toStdString();
}
}

TEST (ChordToken, DefaultToken)
{
    const ChordToken token;
    // A default-built token is a one-bar C chord with no text, quality, bass or marker: root "C",
    // duration "1", isChord true, isRest and hasDuration false.
    EXPECT_EQ (describe (token), describe (makeToken ("", "C", "", "", "1", "", false, true, false)));
}

TEST (ChordToken, ParsesEveryField)
{
    // T and F keep the rows readable; each expected token lists text, root, quality, bass,
    // duration and marker, then the rest, chord and has-duration flags in that order.
    const bool T = true, F = false;
    // Unknown qualities such as "xyz" and unreadable bass text such as "/E7" stay in the quality
    // as written. When two marker kinds appear, only the first kind in the search order is lifted
    // out: in "C{TT}{CM}" no V/V is found, so "{TT}" becomes the marker and "{CM}" stays in the
    // quality, which gives the text "C{CM}{TT}".
    const std::vector<std::pair<juce::String, ChordToken>> cases {
        // Roots keep their case; only a lower-case b is a flat sign.
        { " am7:2 ", makeToken ("am7:2", "a", "m7", "", "2", "", F, T, T) },
        { "Ebm", makeToken ("Ebm", "Eb", "m", "", "1", "", F, T, F) },
        { "EBm", makeToken ("EBm", "E", "Bm", "", "1", "", F, T, F) },
        { "c#m7b5", makeToken ("c#m7b5", "c#", "m7b5", "", "1", "", F, T, F) },
        { "Cb", makeToken ("Cb", "Cb", "", "", "1", "", F, T, F) },
        { "BBm", makeToken ("BBm", "B", "Bm", "", "1", "", F, T, F) },
        // Qualities come out in canonical suffix form.
        { "Cmin7", makeToken ("Cm7", "C", "m7", "", "1", "", F, T, F) },
        { "CM", makeToken ("C", "C", "", "", "1", "", F, T, F) },
        { "Cmaj", makeToken ("C", "C", "", "", "1", "", F, T, F) },
        { "Cmajor", makeToken ("C", "C", "", "", "1", "", F, T, F) },
        { "CM7", makeToken ("Cmaj7", "C", "maj7", "", "1", "", F, T, F) },
        { "Csus:T0", makeToken ("Csus4:T0", "C", "sus4", "", "T0", "", F, T, T) },
        { "Cxyz", makeToken ("Cxyz", "C", "xyz", "", "1", "", F, T, F) },
        // Slash basses: one letter with an optional "#" or "b" after the last slash.
        { "G/B:0.5", makeToken ("G/B:0.5", "G", "", "B", "0.5", "", F, T, T) },
        { "C/9", makeToken ("C/9", "C", "/9", "", "1", "", F, T, F) },
        { "C/Bb", makeToken ("C/Bb", "C", "", "Bb", "1", "", F, T, F) },
        { "C/c#", makeToken ("C/c#", "C", "", "c#", "1", "", F, T, F) },
        { "C6/9", makeToken ("C6/9", "C", "6/9", "", "1", "", F, T, F) },
        { "Cm6/9/E", makeToken ("Cm6/9/E", "C", "m6/9", "E", "1", "", F, T, F) },
        { "C/E7", makeToken ("C/E7", "C", "/E7", "", "1", "", F, T, F) },
        { "C/Ebb", makeToken ("C/Ebb", "C", "/Ebb", "", "1", "", F, T, F) },
        { "C/X", makeToken ("C/X", "C", "/X", "", "1", "", F, T, F) },
        { "C/", makeToken ("C/", "C", "/", "", "1", "", F, T, F) },
        // Markers: the first kind found in the order V/V, TT, CM; written after the bass.
        { "D{V/V}", makeToken ("D{V/V}", "D", "", "", "1", "{V/V}", F, T, F) },
        { "G7/B{TT}:2", makeToken ("G7/B{TT}:2", "G", "7", "B", "2", "{TT}", F, T, T) },
        { "{CM}Am7/G:T256", makeToken ("Am7/G{CM}:T256", "A", "m7", "G", "T256", "{CM}", F, T, T) },
        { "C{V/V}{V/V}", makeToken ("C{V/V}", "C", "", "", "1", "{V/V}", F, T, F) },
        { "C{TT}{CM}", makeToken ("C{CM}{TT}", "C", "{CM}", "", "1", "{TT}", F, T, F) },
        // Rests: "R" in either case; the root is C and a marker is kept but not written.
        { "r", makeToken ("R", "C", "", "", "1", "", T, T, F) },
        { "R:2", makeToken ("R:2", "C", "", "", "2", "", T, T, T) },
        { "R{TT}:2", makeToken ("R:2", "C", "", "", "2", "{TT}", T, T, T) },
        // Lengths: split at the first colon; an empty length reads as 1.
        { "C:", makeToken ("C:1", "C", "", "", "1", "", F, T, T) },
        { "C: 0.5 ", makeToken ("C:0.5", "C", "", "", "0.5", "", F, T, T) },
        { "C:2:3", makeToken ("C:2:3", "C", "", "", "2:3", "", F, T, T) },
        { "Bbmaj7:t96", makeToken ("Bbmaj7:t96", "Bb", "maj7", "", "t96", "", F, T, T) },
        // No chord: the trimmed input stays as it was.
        { ":2", makeToken (":2", "C", "", "", "2", "", F, F, T) },
        { "H7", makeToken ("H7", "C", "", "", "1", "", F, F, F) },
        { " Xm7:2 ", makeToken ("Xm7:2", "C", "", "", "2", "", F, F, T) },
        { "", makeToken ("", "C", "", "", "1", "", F, F, F) },
        { "{TT}", makeToken ("{TT}", "C", "", "", "1", "{TT}", F, F, F) },
        { "/E", makeToken ("/E", "C", "", "E", "1", "", F, F, F) },
        { "R/E", makeToken ("R/E", "C", "", "E", "1", "", F, F, F) },
        { "RR", makeToken ("RR", "C", "", "", "1", "", F, F, F) },
        // More markers, basses and blanks inside a token.
        { "C{V/V}{TT}", makeToken ("C{TT}{V/V}", "C", "{TT}", "", "1", "{V/V}", F, T, F) },
        { "C{TT}7", makeToken ("C7{TT}", "C", "7", "", "1", "{TT}", F, T, F) },
        { "A/b", makeToken ("A/b", "A", "", "b", "1", "", F, T, F) },
        { "C/G#m", makeToken ("C/G#m", "C", "/G#m", "", "1", "", F, T, F) },
        { "C / E", makeToken ("C/E", "C", "", "E", "1", "", F, T, F) },
        { "DM7/F#{CM}:T128", makeToken ("Dmaj7/F#{CM}:T128", "D", "maj7", "F#", "T128", "{CM}", F, T, T) },
    };
    // Each input is parsed on its own, and the input printed in brackets tells which row failed.
    for (const auto& [input, expected] : cases)
        EXPECT_EQ (describe (parseChordToken (input)), describe (expected)) << "input [" << input << "]";
}

TEST (ChordToken, RoundTripsAreStable)
{
    // Parse, format, parse again: the second parse gives the same token, and
    // formatting a canonical token gives its text back.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "C", "C" },
        { "c", "c" },
        { "F#", "F#" },
        { "gb", "gb" },
        { "Bb", "Bb" },
        { "Amin", "Am" },
        { "Dmaj7", "Dmaj7" },
        { "EmMaj9", "Em(maj9)" },
        { "F+", "Faug" },
        { "G7sus", "G7sus4" },
        { "Ab7#9", "Ab7#9" },
        { "C(add9)", "Cadd9" },
        { "Dmadd9", "Dm(add9)" },
        { "F/C", "F/C" },
        { "Am7/Gb", "Am7/Gb" },
        { "D/f#", "D/f#" },
        { "C6/9/G", "C6/9/G" },
        { "C:2", "C:2" },
        { "C:0.5", "C:0.5" },
        { "C:T96", "C:T96" },
        { "C:t256", "C:t256" },
        { "Cmaj:", "C:1" },
        { "G{V/V}:0.5", "G{V/V}:0.5" },
        { "Db{TT}", "Db{TT}" },
        { "E{CM}/B", "E/B{CM}" },
        { "R", "R" },
        { "r:T128", "R:T128" },
        { "R{CM}", "R" },
        { "H7:2", "H7:2" },
    };
    for (const auto& [input, formatted] : cases)
    {
        // The first parse already yields canonical text: "F+" becomes "Faug", and "Cmaj:" becomes
        // "C:1" because a major quality is written as nothing and an empty length reads as 1.
        const auto first = parseChordToken (input);
        EXPECT_EQ (first.text, formatted) << input;
        EXPECT_EQ (formatChordTokens ({ first }), formatted) << input;

        // Parsing the canonical text again must leave it unchanged, so the formatter only writes
        // forms that the parser reads back the same way.
        const auto second = parseChordToken (formatted);
        EXPECT_EQ (second.text, formatted) << input;
        EXPECT_EQ (formatChordTokens ({ second }), formatted) << input;
        if (! first.isRest) // a rest's marker is not written, so it does not come back
        {
            EXPECT_EQ (describe (second), describe (first)) << input;
        }
    }
}

TEST (ChordToken, FormatsSymbolsFromFields)
{
    // The text "ignored" never reaches the output, because a chord's symbol is rebuilt from root,
    // quality, bass and marker, with "min7" written as "m7" and the marker placed after the bass.
    // Only formatChordTokens appends the length.
    auto chord = makeToken ("ignored", "d", "min7", "a", "2", "{CM}", false, true, true);
    EXPECT_EQ (formatChordSymbol (chord), "dm7/a{CM}");
    EXPECT_EQ (formatChordTokens ({ chord }), "dm7/a{CM}:2");

    // A quality of "Major" is written as nothing, so the root alone is left.
    chord.quality = "Major";
    chord.bass = {};
    chord.marker = {};
    EXPECT_EQ (formatChordSymbol (chord), "d");

    // A rest writes only "R" and drops root, quality and marker, whatever they hold; its length
    // still follows the colon.
    const auto rest = makeToken ("whatever", "E", "m", "", "3", "{TT}", true, true, true);
    EXPECT_EQ (formatChordSymbol (rest), "R");
    EXPECT_EQ (formatChordTokens ({ rest }), "R:3");

    // For a token that is no chord, the symbol is its trimmed text up to the colon, not something
    // built from its fields.
    const auto other = makeToken ("  H7:2  ", "C", "", "", "2", "", false, false, true);
    EXPECT_EQ (formatChordSymbol (other), "H7");
    EXPECT_EQ (formatChordTokens ({ other }), "H7:2");

    // A bare length has an empty symbol but keeps ":2" in the token list.
    const auto bareLength = parseChordToken (":2");
    EXPECT_EQ (formatChordSymbol (bareLength), "");
    EXPECT_EQ (formatChordTokens ({ bareLength }), ":2");
}

TEST (ChordToken, FormatsTokenListsDroppingEmptyPieces)
{
    // A non-chord token whose text is only blanks writes nothing and is left out, so no double
    // space appears; the other tokens are joined by single blanks, and an empty list gives an
    // empty string.
    const auto empty = makeToken ("   ", "C", "", "", "1", "", false, false, false);
    const ChordTokenList tokens { parseChordToken ("Cmaj7:2"), empty, parseChordToken ("r"), parseChordToken ("Xyz"),
                                  parseChordToken ("G/B") };
    EXPECT_EQ (formatChordTokens (tokens), "Cmaj7:2 R Xyz G/B");
    EXPECT_EQ (formatChordTokens ({}), "");
}

TEST (ChordToken, SplitsProgressionsAtBlanksOnly)
{
    // Leading, trailing and repeated blanks produce no empty tokens: the text has two pieces and
    // yields two tokens.
    const auto tokens = parseChordTokens ("  C   Am7:2  ");
    ASSERT_EQ (tokens.size(), 2u);
    EXPECT_EQ (tokens[0].text, "C");
    EXPECT_EQ (tokens[1].text, "Am7:2");

    // Both an empty text and an all-blank text give an empty list, not a list holding one empty
    // token.
    EXPECT_TRUE (parseChordTokens ("").empty());
    EXPECT_TRUE (parseChordTokens ("    ").empty());

    // Tabs and line breaks are no separators: each text below is one token.
    EXPECT_EQ (parseChordTokens ("C\tG").size(), 1u);
    EXPECT_EQ (parseChordTokens ("C\nG").size(), 1u);

    // A piece of white space only, between blanks, is skipped.
    EXPECT_EQ (parseChordTokens ("C \t G").size(), 2u);
}

TEST (ChordToken, NormalisesProgressionText)
{
    // Each token is parsed and written back in canonical form, and the tokens are joined by single
    // blanks. Text that is no chord, such as "x" or "{TT}", is kept as typed, and a lone tab
    // between blanks is dropped.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "  Cmaj   Amin7:2  x ", "C Am7:2 x" },
        { "", "" },
        { "    ", "" },
        { "R r:2 {TT}", "R R:2 {TT}" },
        { "C:2 G:T256 Am7/G{CM}", "C:2 G:T256 Am7/G{CM}" },
        { "Cmaj7  G7sus Dmin/F#:", "Cmaj7 G7sus4 Dm/F#:1" },
        { "{V/V}G7 C", "G7{V/V} C" },
        { "C \t G", "C G" },
    };
    for (const auto& [text, normalised] : cases)
    {
        EXPECT_EQ (normaliseProgressionText (text), normalised) << "[" << text << "]";
        // Normalising the result again must change nothing, so the function is idempotent on its
        // own output.
        EXPECT_EQ (normaliseProgressionText (normalised), normalised) << "[" << text << "]";
    }
}

TEST (ChordToken, LengthLabels)
{
    // Bar lengths are rounded to two decimals with trailing zeros dropped, and "bar" is singular
    // only when the rounded value is exactly 1: "1.333" shows 1.33 and "1.0004" shows 1 bar. Tick
    // lengths are divided by 512 per bar, so T768 is 1.5 bars and T192 (0.375) shows 0.38. Any
    // tick length under a quarter bar, T0 and a bare T included, shows 0.25 bars. Zero, negative
    // and unreadable bar lengths show 1 bar, and "2x" reads its leading 2.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "1", "1 bar" },
        { "2", "2 bars" },
        { "10", "10 bars" },
        { "1.5", "1.5 bars" },
        { "0.25", "0.25 bars" },
        { "T512", "1 bar" },
        { "t64", "0.25 bars" },
        { "0", "1 bar" },
        { "-2", "1 bar" },
        { "abc", "1 bar" },
        { "", "1 bar" },
        { " 3 ", "3 bars" },
        { "0.5", "0.5 bars" },
        { "0.1", "0.1 bars" },
        { "2.50", "2.5 bars" },
        { "1.333", "1.33 bars" },
        { "1.0004", "1 bar" },
        { "64", "64 bars" },
        { "2x", "2 bars" },
        { "T1024", "2 bars" },
        { "T768", "1.5 bars" },
        { "T640", "1.25 bars" },
        { "T192", "0.38 bars" },
        { "T200", "0.39 bars" },
        { "T", "0.25 bars" },
        { "Tabc", "0.25 bars" },
        { "T32768", "64 bars" },
        { "T0", "0.25 bars" },
        { " t512 ", "1 bar" },
        { "T384", "0.75 bars" },
        { "T1", "0.25 bars" },
        { "1.999", "2 bars" },
        { "0.9999", "1 bar" },
        // The label shows what the parser plays: a bad length (no finite
        // number, a negative tick count, longer than 64 bars) plays one bar.
        { "inf", "1 bar" },
        { "nan", "1 bar" },
        { "1e40", "1 bar" },
        { "Tinf", "1 bar" },
        { "Tnan", "1 bar" },
        { "T1e40", "1 bar" },
        { "T1e400", "1 bar" },
        { "T-5", "1 bar" },
        { "T-512", "1 bar" },
        { "64.01", "1 bar" },
        { "3e9", "1 bar" },
        { "100000", "1 bar" },
        { "T32769", "1 bar" },
        // Exponents too long for an int (found by fuzzing: JUCE's reader overflowed).
        { "T0e377777777777", "0.25 bars" },
        { "2e-99999999999", "1 bar" },
    };
    for (const auto& [duration, label] : cases)
    {
        // Only the duration is set; the other fields of the default token do not affect the label.
        ChordToken token;
        token.duration = duration;
        EXPECT_EQ (formatTokenLength (token), label) << "[" << duration << "]";
    }
}

TEST (ChordToken, MarkerLabels)
{
    // markerLabel accepts only the three exact braced markers. A different case, a surrounding
    // blank, a missing brace or two markers in one string all give an empty label.
    const std::vector<std::pair<juce::String, juce::String>> cases {
        { "{V/V}", "V/V" },
        { "{TT}", "TT" },
        { "{CM}", "CM" },
        { "{tt}", "" },
        { "", "" },
        { "TT", "" },
        { " {TT}", "" },
        { "{V/V}{TT}", "" },
    };
    for (const auto& [marker, label] : cases)
        EXPECT_EQ (markerLabel (marker), label) << marker;
}
