// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace marovane
{

using Intervals = std::vector<int>;

// The 12 sharp pitch-class names, index = pitch class.
const juce::StringArray& noteNames();

// Index 0..11 of the trimmed name in noteNames (exact, with case), or -1.
int noteIndex (const juce::String& name);

// Every accepted quality suffix and the semitone offsets of its chord tones,
// in the table's own (not always ascending) order. Keys compare exactly, with
// case; the empty suffix is not a key.
const std::map<juce::String, Intervals>& chordQualityIntervals();

// The offsets of a quality suffix, or nullptr when it is not a key.
const Intervals* findQualityIntervals (const juce::String& suffix);

// The display form of a quality: trimmed, aliases rewritten ("min7" -> "m7",
// "M" -> "major"), anything else left as it is.
juce::String canonicalQualityName (const juce::String& quality);

// As canonicalQualityName, but a major triad gives the empty suffix, since it
// is written as the bare root.
juce::String canonicalQualitySuffix (const juce::String& quality);

// Offsets modulo 12 of a quality for scale-fit tests; empty for a quality
// that is not in the scale-fit list.
Intervals qualityIntervals (const juce::String& quality);

} // namespace marovane
