// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/ProgressionText.h"
#include "engine/theory/NoteLists.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace marovane
{

// Ticks: 128 per quarter note, 512 per bar of four quarter notes.
constexpr double ticksPerQuarterNote = 128.0;
constexpr double ticksPerBar = 512.0;

// The longest length of one token: 64 bars. A longer one counts as a bad
// length (one bar), like a length that is no finite number: 8192 tokens of
// 64 bars make 2^28 ticks, so every position of the longest progression stays
// exact in a double and fits a MIDI file's tick counts.
constexpr double maxLengthTicks = 64 * ticksPerBar;

// Special-chord markers that a chord token may carry.
enum ChordMarker
{
    markerNone = 0,
    markerSecondaryDominant = 1, // "{V/V}"
    markerTritoneSubstitute = 2, // "{TT}"
    markerChromaticMediant = 3   // "{CM}"
};

// One token of a progression as the parser read it.
struct ParsedChord
{
    juce::String text;           // chord part without marker, as written; "R" for rests
    double start = 0.0;          // ticks from the start of the text
    double length = 0.0;         // ticks
    NoteList notes;              // voiced chord notes
    NoteList voicedNotes;        // same as notes; later passes read this one
    juce::String rootName;       // root as written ("Bb", "c#", ...)
    bool playable = false;       // read and voiced; false for rests and unread tokens
    std::optional<int> bassNote; // chosen by the bass-line pass
    juce::String bassName;       // slash bass as written, empty when none
    int marker = markerNone;

    bool operator== (const ParsedChord&) const = default;
};

using ParsedChordList = std::vector<ParsedChord>;

} // namespace marovane
