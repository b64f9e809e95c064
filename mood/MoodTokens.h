// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The pieces of a generated chord token: note names of degrees and semitones,
// and length texts.

#include <juce_core/juce_core.h>

#include <vector>

namespace marovane
{

// 0..11 for a note name in either case, flats "Db", "Eb", "Gb", "Ab", "Bb"
// read as sharps; 0 (C) for anything else.
int moodNoteIndex (const juce::String& name);

// The sharp note name of a semitone, any integer (wraps around the octave).
juce::String moodNoteName (int semitone);

// The note of a degree of the scale in the key; the degree wraps around the
// scale. intervals must not be empty.
juce::String degreeNoteName (const juce::String& key, const std::vector<int>& intervals, int degree);

// A length in bars as token text: a whole number as an integer ("2", "16"),
// quarter and half bars as "0.25", "0.5", "0.75", "1.5", anything else with
// at most two decimals and no trailing zeros ("1.25", "2.5").
juce::String formatMoodLength (float bars);

} // namespace marovane
