// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <vector>

namespace marovane
{

// A degree is a 0-based index into a mood's scale intervals: 0 is the key's
// own note.

// One slash-bass choice of a chord on some degree: with the given chance the
// note of bassDegree goes under the chord.
struct SlashChoice
{
    int bassDegree = 0;
    float probability = 0.0f;

    bool operator== (const SlashChoice&) const = default;
};

// One mood's recipe for progressions and for the section that carries them.
// A plain value: copies are deep.
struct MoodDefinition
{
    juce::String name;
    juce::String description;
    juce::String scaleName;                      // one of the engine's scale names
    std::vector<int> scaleIntervals;             // the engine's intervals of scaleName, degree 0 first
    std::map<int, juce::StringArray> chordPools; // degree -> qualities; "" is the major triad
    juce::StringArray chordLengths;              // bars as decimal text; one drawn per chord
    int voicingIndex = 5;                        // into the engine's voicing names
    int octaveRegister = 3;                      // 3 is neutral
    int bpmMin = 70;
    int bpmMax = 90;
    juce::StringArray keys { "C", "G", "F" };           // suggested keys, for display
    std::vector<std::vector<int>> progressionTemplates; // degree sequences, each starting on 0
    std::map<int, std::vector<SlashChoice>> slashRules; // degree -> choices, tried in order

    bool operator== (const MoodDefinition&) const = default;
};

// The four harmonic options of a generation.
struct MoodOptions
{
    bool fifthOfFifth = false;
    bool tritoneSub = false;
    bool chromaticMediant = false;
    bool slashChords = false;
};

} // namespace marovane
