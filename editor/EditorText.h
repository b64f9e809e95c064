// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// Small text formatters that several editor components share.

// "0 bars", "1 bar", "10 bars", "0.5 bars", "1.25 bars".
juce::String formatBarCount (double bars);

// The tempo numbers in a suggested-BPM text such as "60-80 BPM" or
// "100 to 120": one number per dash-separated piece, made of the piece's
// digits. A piece whose number has more than four digits (leading zeros not
// counted) is ignored, so hostile text can neither overflow nor give absurd
// tempos.
std::vector<int> parseBpmRange (const juce::String& text);

// "60-80" for "80-60 BPM", "90" for "90", the fallback when there is no number.
juce::String formatBpmRange (const juce::String& text, const juce::String& fallback);

// The name in the key list (the 12 sharp names) of a note name as typed,
// pasted or stored: flat and lower-case spellings keep their pitch ("Bb" and
// "bb" are "A#", "Cb" is "B"); empty for text that names no note.
juce::String keyListName (const juce::String& note);

// The text as it fits the width in the font: whole, or its longest beginning
// (without trailing spaces) with the mark after it, which may be the mark
// alone however wide it is. Long texts are measured a logarithmic number of
// times.
juce::String cutToWidth (const juce::String& text, const juce::Font& font, float maxWidth, const juce::String& mark);

// "+2" for 2, "0", "-3".
juce::String formatOctaveLabel (int octave);

// The knob text of a voicing id (index + 1): "None", "1st Inv", "Smooth",
// "Guitar", "Piano", "Bass", "Jazz"; "Smooth" for any other id.
juce::String voicingShortName (int id);

// The arrangement tab stored in the state as shown: 0 and 2 stay, anything
// else is 1 (Body).
int normaliseRoleTab (int tab);
