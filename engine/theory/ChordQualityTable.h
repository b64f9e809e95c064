// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The chord vocabulary's data tables: plain data, read once by
// ChordVocabulary.cpp into its lookup maps.

#include <array>
#include <cstddef>

namespace marovane::tables
{

struct QualityRow
{
    const char* offsets;                 // semitones above the root, blank-separated, in order
    std::array<const char*, 4> suffixes; // unused entries are nullptr
};

struct AliasRow
{
    std::array<const char*, 3> inputs; // unused entries are nullptr
    const char* result;
};

extern const std::array<QualityRow, 75> chordQualities;
extern const std::array<AliasRow, 35> qualityAliases;
extern const std::array<const char*, 64> scaleFitQualityNames;

} // namespace marovane::tables
