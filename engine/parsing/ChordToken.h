// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace marovane
{

// One token of a progression in the form the chord editor edits it. It only
// splits and normalises text; whether a quality exists is the parser's call,
// so "Cxyz" is a chord token with quality "xyz".
struct ChordToken
{
    juce::String text;             // normalised token; the trimmed input when no chord or rest could be read
    juce::String root { "C" };     // as typed: A-G or a-g, optionally "#" or "b"
    juce::String quality;          // canonical suffix form; empty for a major triad
    juce::String bass;             // slash bass as typed; empty for none
    juce::String duration { "1" }; // text after ":" (bars, or "T" and ticks)
    juce::String marker;           // "{V/V}", "{TT}", "{CM}" or empty
    bool isRest = false;
    bool isChord = true;      // a root could be read
    bool hasDuration = false; // the token had a ":"

    bool operator== (const ChordToken&) const = default;
};

using ChordTokenList = std::vector<ChordToken>;

ChordToken parseChordToken (const juce::String& tokenText);

// Splits at blanks (U+0020 only) and parses every non-empty piece in order.
ChordTokenList parseChordTokens (const juce::String& progression);

// The token's symbol without its length: "R" for a rest, the text before any
// ":" for a token that is no chord, else root, quality, "/" bass and marker.
juce::String formatChordSymbol (const ChordToken& token);

// Writes tokens back as progression text, joined with single blanks.
juce::String formatChordTokens (const ChordTokenList& tokens);

// Rewrites a progression with canonical qualities and single blanks.
juce::String normaliseProgressionText (const juce::String& progression);

// The length label of a token: "1 bar", "2 bars", "0.25 bars" and so on. A
// length the parser counts as bad (and plays as one bar) reads "1 bar".
juce::String formatTokenLength (const ChordToken& token);

// "V/V", "TT" or "CM" for the three markers (exact), else empty.
juce::String markerLabel (const juce::String& marker);

} // namespace marovane
