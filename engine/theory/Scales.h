// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/ChordVocabulary.h"

#include <juce_core/juce_core.h>

#include <vector>

namespace marovane
{

struct ScaleDefinition
{
    juce::String name;
    Intervals intervals; // semitones above the root, ascending, starting with 0

    bool operator== (const ScaleDefinition&) const = default;
};

// One chord built on a degree of a scale, as the editor offers it.
struct DiatonicChord
{
    juce::String label;   // roman numeral, a blank, the chord symbol ("viidim Bdim")
    juce::String root;    // one of noteNames
    juce::String quality; // triad quality; empty for major

    bool operator== (const DiatonicChord&) const = default;
};

// The quality that scaleDegreeQuality gives to a degree without a usable triad.
constexpr const char* noDegreeTriad = "__skip__";

// The 20 scales in menu order. Built once, read-only afterwards.
const std::vector<ScaleDefinition>& scaleDefinitions();

// The 20 scale names in the same order; membership is tested exactly.
const juce::StringArray& scaleNames();

// The display name of a scale text: trimmed, long spellings ("Natural Minor")
// shortened, exact names kept; anything else, empty text included, is "Major".
juce::String canonicalScaleName (const juce::String& text);

// The definition named by canonicalScaleName, so unknown texts give "Major".
const ScaleDefinition& findScale (const juce::String& text);

// Whether a MIDI note lies in the scale on the root. False when the root is
// no note name or the note is negative.
bool isNoteInScale (const juce::String& scaleRoot, const juce::String& scaleName, int midiNote);

// Whether every tone of the chord lies in the scale. False when either root is
// no note name or the quality has no scale-fit intervals.
bool chordFitsScale (const juce::String& scaleRoot, const juce::String& scaleName,
                     const juce::String& chordRoot, const juce::String& quality);

// The triad quality on a degree: "" (major), "m", "dim", "aug", "sus2",
// "sus4", "5", or noDegreeTriad. A degree outside the list also gives
// noDegreeTriad.
juce::String scaleDegreeQuality (const Intervals& intervals, int degree);

// "I" to "VII" for degrees 0..6 (clamped), lower case for minor and
// diminished qualities, with "dim" appended for a plain diminished triad.
juce::String romanNumeral (int degree, const juce::String& quality);

// The triads on the first `count` degrees of the scale on the root, degrees
// without a triad left out. Empty when the root is no note name.
std::vector<DiatonicChord> diatonicChords (const juce::String& root, const juce::String& scaleName, int count);

} // namespace marovane
