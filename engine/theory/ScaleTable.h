// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The scale table: plain data, read once by Scales.cpp into its definitions.

#include <array>

namespace marovane::tables
{

struct ScaleRow
{
    const char* name;      // display name, matched exactly
    const char* intervals; // semitones above the root, ascending from 0, blank-separated
};

struct ScaleAliasRow
{
    const char* input; // long spelling, matched exactly after trimming
    const char* name;  // the display name it stands for
};

extern const std::array<ScaleRow, 20> scales;
extern const std::array<ScaleAliasRow, 7> scaleAliases;

} // namespace marovane::tables
