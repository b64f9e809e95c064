// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <initializer_list>

// Constant tables of the search voicings ("Guitarist", "Bassist", "Pianist",
// "Jazz"): the interval families their costs test and the instrument and
// keyboard models they search over.
namespace marovane::voicingTables
{

// A set of intervals above the root (0..11) as a 12-bit mask: bit i stands
// for the interval i.
constexpr unsigned intervalSet (std::initializer_list<int> intervals)
{
    unsigned mask = 0;
    for (const auto interval : intervals)
        mask |= 1u << interval;
    return mask;
}

// A chord (or a voicing) has a family when the interval above the root of at
// least one of its pitch classes lies in the family's set.
namespace family
{
    inline constexpr unsigned third = intervalSet ({ 3, 4 });
    inline constexpr unsigned anyFifth = intervalSet ({ 6, 7, 8 });
    inline constexpr unsigned perfectFifth = intervalSet ({ 7 });
    inline constexpr unsigned alteredFifth = intervalSet ({ 6, 8 });
    inline constexpr unsigned seventh = intervalSet ({ 10, 11 });
    inline constexpr unsigned tension = intervalSet ({ 1, 2, 5, 9 });

    inline constexpr unsigned minorThird = intervalSet ({ 3 });
    inline constexpr unsigned majorThird = intervalSet ({ 4 });
    inline constexpr unsigned sixth = intervalSet ({ 9 });
    inline constexpr unsigned minorSeventh = intervalSet ({ 10 });
    inline constexpr unsigned ninth = intervalSet ({ 1, 2, 3 });
    inline constexpr unsigned stableTone = intervalSet ({ 0, 3, 4, 7, 10, 11 });
    inline constexpr unsigned lowRegisterTension = intervalSet ({ 1, 2, 5, 6, 8 });
    inline constexpr unsigned guideTone = intervalSet ({ 3, 4, 9, 10, 11 });
}

// A fretted instrument: every string is muted or stopped at one fret.
struct FretboardModel
{
    static constexpr int maxStrings = 6;

    std::array<int, maxStrings> openStrings; // MIDI notes, lowest string first
    int stringCount;
    int highestFret;
    int maxNotes;
    int largestSpan;       // fretted span never exceeded
    int comfortableSpan;   // fretted span above which stretching is charged
    int lowStringCount;    // strings that count as "low" for the root bonus
    double registerCentre; // where shapes gather without a previous voicing
};

inline constexpr FretboardModel guitarModel { { 40, 45, 50, 55, 59, 64 }, 6, 12, 6, 5, 4, 3, 55.0 };
inline constexpr FretboardModel bassModel { { 28, 33, 38, 43, 0, 0 }, 4, 17, 3, 5, 4, 2, 43.0 };

// A keyboard style: the window of candidate notes around the octave anchor
// (the C at or below the chord's lowest note).
struct KeyboardModel
{
    int windowBelow; // window low end = anchor - windowBelow
    int windowAbove; // window high end = anchor + windowAbove
    int maxNotes;
};

inline constexpr KeyboardModel pianistModel { 12, 24, 5 };
inline constexpr KeyboardModel jazzModel { 10, 9, 5 };

inline constexpr int pianistLargestSpan = 32;

} // namespace marovane::voicingTables
