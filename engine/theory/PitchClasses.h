// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace marovane
{

// Pitch class of a MIDI note, always 0..11 (so -1 gives 11).
constexpr int pitchClass (int note) { return ((note % 12) + 12) % 12; }

// Interval of pitch class p above root pitch class r, 0..11.
constexpr int intervalAbove (int p, int r) { return ((p - r) % 12 + 12) % 12; }

// The distinct pitch classes of the notes, in order of first appearance.
inline std::vector<int> chordPitchClasses (const std::vector<int>& notes)
{
    std::vector<int> classes;
    for (const auto note : notes)
    {
        const auto pc = pitchClass (note);
        bool seen = false;
        for (const auto c : classes)
            seen = seen || c == pc;
        if (! seen)
            classes.push_back (pc);
    }
    return classes;
}

// The smallest |x - n| over the list; 0 for an empty list.
inline int nearestDistance (int n, const std::vector<int>& notes)
{
    if (notes.empty())
        return 0;
    int best = std::abs (notes.front() - n);
    for (const auto x : notes)
        best = std::min (best, std::abs (x - n));
    return best;
}

} // namespace marovane
