// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "mood/MoodDefinition.h"

#include "engine/records/SectionData.h"

#include <map>

namespace marovane
{

// The sixteen moods by name. Built once, on first use, and only read
// afterwards; names match exactly, with case.
const std::map<juce::String, MoodDefinition>& moodTable();

// The mood of that name, or nullptr ("---", "", "noir" and any other text).
const MoodDefinition* findMood (const juce::String& name);

// The moods in table order with "---" between the three groups: 18 entries.
const juce::StringArray& moodNames();

// The mood's one-line description; empty for a name that is no mood.
juce::String moodDescription (const juce::String& name);

// What the mood's slash basses do, as one sentence; a general sentence for a
// name that is no mood.
juce::String moodSlashChordText (const juce::String& name);

// The bar count that suits the mood's chord lengths: eight mean chords,
// rounded to the nearest of 4, 8, 12, 16, 24, 32, 48, 64. 16 for a name that
// is no mood.
int moodDefaultBars (const juce::String& name);

// The step of moodDefaultBars that rounds: the value nearest the target,
// 16 on a tie with 16, otherwise the smaller one on a tie.
int nearestDefaultBars (float target);

// Writes the mood's arrangement (bass motion, legato and arrangement switches,
// layer octaves) into the section; a name that is no mood gets the base
// values alone. Touches no other field.
void applyArrangementPreset (const juce::String& moodName, SectionMode::SectionData& section);

} // namespace marovane
