// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/ScaleTable.h"

namespace marovane::tables
{

// The order is part of the data: it is the order of the scale menu and of the
// list of valid scale names. "Lydian Ext.", "Dorian Ext." and "Ionian Sus"
// share intervals with "Lydian", "Dorian" and "Major" but are names of their own.
const std::array<ScaleRow, 20> scales { {
    { "Major", "0 2 4 5 7 9 11" },
    { "Minor", "0 2 3 5 7 8 10" },
    { "Dorian", "0 2 3 5 7 9 10" },
    { "Mixolydian", "0 2 4 5 7 9 10" },
    { "Lydian", "0 2 4 6 7 9 11" },
    { "Phrygian", "0 1 3 5 7 8 10" },
    { "Hirajoshi", "0 2 3 7 8" },
    { "Pent. Minor", "0 3 5 7 10" },
    { "Pent. Major", "0 2 4 7 9" },
    { "Blues", "0 3 5 6 7 10" },
    { "Egyptian", "0 2 5 7 10" },
    { "Lydian Ext.", "0 2 4 6 7 9 11" },
    { "Dorian Ext.", "0 2 3 5 7 9 10" },
    { "Ionian Sus", "0 2 4 5 7 9 11" },
    { "Harm. Minor", "0 2 3 5 7 8 11" },
    { "Melodic Min.", "0 2 3 5 7 9 11" },
    { "Lydian Dom.", "0 2 4 6 7 9 10" },
    { "Locrian", "0 1 3 5 6 8 10" },
    { "Whole Tone", "0 2 4 6 8 10" },
    { "Hungarian Min.", "0 2 3 6 7 8 11" },
} };

const std::array<ScaleAliasRow, 7> scaleAliases { {
    { "Natural Minor", "Minor" },
    { "Pentatonic Minor", "Pent. Minor" },
    { "Pentatonic Major", "Pent. Major" },
    { "Harmonic Minor", "Harm. Minor" },
    { "Melodic Minor", "Melodic Min." },
    { "Lydian Dominant", "Lydian Dom." },
    { "Hungarian Minor", "Hungarian Min." },
} };

} // namespace marovane::tables
