// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace marovane
{

// A chord preset: the small JSON object that a user pastes or types into the
// editor, typically written by a chat assistant. Its keys are those of the
// portable section object, but it keeps the scale whole, the tempo as a
// number and has no base octave:
//
// { "name": "Night Drive", "progression": "Am F C G", "scale": "A Minor", "bpm": 92,
//   "body_voicing": "Pianist", "arrangement": { "shimmer_mode": "Halo", "shimmer_octave": 2 } }
struct ChordPreset
{
    juce::String name { "Custom" };
    juce::String scale; // the whole text, such as "A Minor"
    int bpm = 0;
    juce::String progression;
    juce::String voicing { "Smooth" }; // older single voicing; ends equal to bodyVoicing
    juce::String bassVoicing { "Smooth" };
    juce::String bodyVoicing { "Smooth" };
    juce::String shimmerVoicing { "Smooth" };
    bool bassLegato = false;
    bool bodyLegato = true;
    bool shimmerLegato = true;
    bool bassAddOctave = false;
    bool bassAddFifth = false;
    bool bodyAddRoot = true;
    bool bodyAddFifth = true;
    bool bodyWithShimmer = false;
    bool shimmerTopNote = false;
    bool shimmerColorNotes = false;
    int bassOctave = 0;    // -4..4
    int bodyOctave = 0;    // -4..4
    int shimmerOctave = 1; // -4..4

    bool operator== (const ChordPreset&) const = default;
};

// Reads a preset object over a default-constructed preset: absent keys keep
// the defaults. A non-empty "progression" is required; names match without
// regard to case and are kept as written; layer octaves are clamped to -4..4.
// On failure returns false with the error set; the preset may be partly
// changed and is to be discarded.
bool readChordPreset (const juce::var& json, ChordPreset& preset, juce::String& error);

} // namespace marovane
