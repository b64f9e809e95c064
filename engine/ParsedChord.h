// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "NoteLists.h"

#include <juce_core/juce_core.h>

#include <optional>

namespace marovane
{

// Ticks: 128 per quarter note, 512 per bar of four quarter notes.
constexpr double ticksPerQuarterNote = 128.0;
constexpr double ticksPerBar = 512.0;

// Special-chord markers that a chord token may carry.
enum ChordMarker
{
    markerNone = 0,
    markerSecondaryDominant = 1,   // "{V/V}"
    markerTritoneSubstitute = 2,   // "{TT}"
    markerChromaticMediant = 3     // "{CM}"
};

// One token of a progression as the parser read it.
struct ParsedChord
{
    juce::String text;            // chord part without marker, as written; "R" for rests
    double start = 0.0;           // ticks from the start of the text
    double length = 0.0;          // ticks
    NoteList notes;               // voiced chord notes
    NoteList voicedNotes;         // same as notes; later passes read this one
    juce::String rootName;        // root as written ("Bb", "c#", ...)
    bool playable = false;        // read and voiced; false for rests and unread tokens
    std::optional<int> bassNote;  // chosen by the bass-line pass
    juce::String bassName;        // slash bass as written, empty when none
    int marker = markerNone;

    bool operator== (const ParsedChord&) const = default;
};

using ParsedChordList = std::vector<ParsedChord>;

} // namespace marovane
