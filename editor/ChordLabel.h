// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

// What the piano roll writes above one chord column.
struct ChordLabel
{
    juce::String label;  // chord symbol or "Rest"
    juce::String marker; // marker label such as "V/V", or a roman numeral
    juce::String length; // length text such as "2 bars"
    int fit = 0;         // 0 not checked, 1 in the selected scale, 2 outside it

    bool operator== (const ChordLabel&) const = default;
};
