// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The mood table: plain data, read once by MoodTable.cpp into its records.

#include "mood/MoodDefinition.h"

#include <vector>

namespace marovane::tables
{

// One row of a mood's degree table. An empty pool or an empty slash list
// means the mood has no entry for the degree; "" in a pool is the major triad.
struct MoodDegreeRow
{
    int degree;
    std::vector<const char*> pool;
    std::vector<SlashChoice> slashRules;
};

struct MoodRow
{
    const char* name;
    int group; // 1 full scales, 2 pentatonic and exotic, 3 cinematic
    const char* scaleName;
    int voicingIndex;
    int octaveRegister;
    int bpmMin;
    int bpmMax;
    std::vector<const char*> keys;
    std::vector<const char*> chordLengths;
    const char* description;
    const char* slashChordText;
    std::vector<std::vector<int>> templates;
    std::vector<MoodDegreeRow> degrees;
};

// What an arrangement preset changes on top of the base values.
enum PresetChange
{
    noChange = 0,
    bodyLegatoOff = 1 << 0,
    shimmerLegatoOff = 1 << 1,
    bassAddOctaveOn = 1 << 2,
    bassAddFifthOn = 1 << 3
};

struct ArrangementPresetRow
{
    const char* mood;
    const char* bassMotion;
    int changes;             // PresetChange flags
    const char* shimmerMode; // "Color" (the base) or "Halo" (the top note on as well)
    int bassOctave;
};

// The sixteen moods in table order; the groups follow one another.
const std::vector<MoodRow>& moodRows();

const std::vector<ArrangementPresetRow>& arrangementPresetRows();

// The sentence for a name that has no slash-chord text of its own.
extern const char* const generalSlashChordText;

} // namespace marovane::tables
