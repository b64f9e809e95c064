// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/SectionData.h"
#include "engine/theory/Styles.h"

namespace marovane::SectionMode
{

// Fixed, ordered name lists. An index is a position in the list. Each list is
// built once, on first use, and only read afterwards.
const juce::StringArray& voicingNames();         // 0 "None" .. 6 "Jazz"
const juce::StringArray& bassMotionNames();      // "Strict", "Balanced", "Moving"
const juce::StringArray& shimmerModeNames();     // "Off", "Top", "Color", "Halo"
const juce::StringArray& outputLayerModeNames(); // "All" .. "Body + Shimmer"

// The channel-1 mode at a stored position; "All" outside 0..6.
OutputLayerMode outputLayerModeAt (int index);

enum ShimmerMode
{
    shimmerOff = 0,
    shimmerTop = 1,
    shimmerColor = 2,
    shimmerHalo = 3
};

constexpr int defaultVoicingIndex = 2;    // "Smooth"
constexpr int defaultBassMotionIndex = 1; // "Balanced"

// Position of the name in voicingNames, compared without regard to case and
// without trimming; "Smooth" (2) when not found.
int voicingIndex (const juce::String& name);
int bodyVoicingIndexOf (const SectionData& section);
int shimmerVoicingIndexOf (const SectionData& section);

// Position of the section's bass motion in bassMotionNames; "Balanced" (1)
// when not found.
int bassMotionIndexOf (const SectionData& section);

// The styles and the motion that a section's names stand for, by the rules
// above.
VoicingStyle bodyVoicingStyleOf (const SectionData& section);
VoicingStyle shimmerVoicingStyleOf (const SectionData& section);
BassMotion bassMotionOf (const SectionData& section);

// The voicing name at the index, or "Smooth" outside 0..6.
juce::String voicingName (int index);

// The bass-motion name at the index, or "Balanced" outside 0..2.
juce::String bassMotionName (int index);

// Trims and matches "Off", "Top", "Color", "Halo" without regard to case.
// Leaves mode alone and returns false when nothing matches.
bool parseShimmerMode (const juce::String& text, int& mode);

// Sets the two shimmer flags for modes 0..3; other modes leave both alone.
void shimmerModeToFlags (int mode, bool& topNote, bool& colourNotes);

// The mode that the two flags stand for.
int shimmerFlagsToMode (bool topNote, bool colourNotes);

// Reads a voicing name from a JSON object. An absent key (or a method) is
// fine and changes nothing. A present value is stored as text; it must be a
// voicing name (any case) or the error explains what is valid.
bool readVoicingField (const juce::var& object, const juce::String& key, juce::String& value, juce::String& error);

} // namespace marovane::SectionMode
