// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"
#include "engine/theory/PitchClasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

// Small helpers shared by the exhaustive voicing searches. The searches score
// thousands of candidates per chord, so they work on fixed-size buffers and
// pitch-class bit masks and never allocate inside their loops.
namespace marovane::voicingSearch
{

// Starting best cost, and the cost of a candidate that breaks a hard rule.
inline constexpr int rejectedCost = std::numeric_limits<int>::max();
static_assert (rejectedCost == 2147483647);

// A list of at most Capacity notes held in place.
template <int Capacity>
struct NoteBuffer
{
    std::array<int, (std::size_t) Capacity> notes {};
    int size = 0;

    void push (int note) noexcept { notes[(size_t) size++] = note; }
    void pop() noexcept { --size; }
    int operator[] (int i) const noexcept { return notes[(size_t) i]; }
    int& operator[] (int i) noexcept { return notes[(size_t) i]; }
    int front() const noexcept { return notes[0]; }
    int back() const noexcept { return notes[(size_t) size - 1]; }
    const int* begin() const noexcept { return notes.data(); }
    const int* end() const noexcept { return notes.data() + size; }

    // Insertion sort: the lists are tiny and usually sorted already.
    void sortAscending() noexcept
    {
        for (int i = 1; i < size; ++i)
        {
            const auto note = notes[(size_t) i];
            auto j = i;
            for (; j > 0 && notes[(size_t) j - 1] > note; --j)
                notes[(size_t) j] = notes[(size_t) j - 1];
            notes[(size_t) j] = note;
        }
    }

    // Drops repeated notes of a sorted buffer.
    void removeAdjacentDuplicates() noexcept
    {
        if (size == 0)
            return;
        int kept = 1;
        for (int i = 1; i < size; ++i)
            if (notes[(size_t) i] != notes[(size_t) kept - 1])
                notes[(size_t) kept++] = notes[(size_t) i];
        size = kept;
    }

    bool contains (int note) const noexcept
    {
        for (int i = 0; i < size; ++i)
            if (notes[(size_t) i] == note)
                return true;
        return false;
    }

    double mean() const noexcept
    {
        double sum = 0.0;
        for (int i = 0; i < size; ++i)
            sum += notes[(size_t) i];
        return sum / (double) size;
    }

    NoteList toNoteList() const { return NoteList (begin(), end()); }
};

inline constexpr unsigned pitchClassBit (int note) noexcept { return 1u << pitchClass (note); }

inline constexpr unsigned pitchClassMask (const int* first, const int* last) noexcept
{
    unsigned mask = 0;
    for (; first != last; ++first)
        mask |= pitchClassBit (*first);
    return mask;
}

// Turns a mask of pitch classes into the mask of their intervals above the
// root pitch class: bit i is set when pitch class root + i is present.
inline constexpr unsigned intervalsAboveRoot (unsigned pitchClasses, int rootPitchClass) noexcept
{
    const auto r = (unsigned) rootPitchClass;
    return ((pitchClasses >> r) | (pitchClasses << (12u - r))) & 0xfffu;
}

inline constexpr bool hasAny (unsigned mask, unsigned family) noexcept { return (mask & family) != 0; }

// Number of set bits (the library call behind __builtin_popcount is slow
// without a popcount instruction).
inline constexpr int countBits (unsigned mask) noexcept
{
    mask = mask - ((mask >> 1) & 0x55555555u);
    mask = (mask & 0x33333333u) + ((mask >> 2) & 0x33333333u);
    return (int) ((((mask + (mask >> 4)) & 0x0f0f0f0fu) * 0x01010101u) >> 24);
}

// |x| truncated toward zero, for the double-valued register and mean terms.
inline int truncatedAbs (double x) noexcept { return (int) std::abs (x); }

// The previous voicing as the motion terms read it: absent, or present with
// its first and last note, its mean and, for every MIDI note, the distance to
// its nearest note (looked up instead of recomputed per candidate).
struct PreviousVoicing
{
    bool present = false;
    int first = 0;
    int last = 0;
    double mean = 0.0;
    unsigned pitchClasses = 0;
    std::array<int, 128> distance {};

    explicit PreviousVoicing (const NoteList* previous)
    {
        if (previous == nullptr || previous->empty())
            return;

        present = true;
        first = previous->front();
        last = previous->back();
        mean = meanOfNotes (*previous);
        pitchClasses = pitchClassMask (previous->data(), previous->data() + previous->size());

        // nearestDistance of every note, in one walk up the sorted notes:
        // the nearest lies on one side or the other of each note.
        NoteList sorted (*previous);
        std::sort (sorted.begin(), sorted.end());
        auto above = sorted.begin(); // the first note at or above `note`
        for (int note = 0; note < 128; ++note)
        {
            while (above != sorted.end() && *above < note)
                ++above;
            auto nearest = std::numeric_limits<int>::max();
            if (above != sorted.end())
                nearest = *above - note;
            if (above != sorted.begin())
                nearest = std::min (nearest, note - *(above - 1));
            distance[(size_t) note] = nearest;
        }
    }

    // Every candidate note of the searches lies in 0..127.
    int nearest (int note) const noexcept { return distance[(size_t) note]; }
};

//==============================================================================
// The walk that every search style runs: depth first, each node visiting its
// children cheapest lower bound first, so that a good best is known early
// and more of the tree can be cut; a child is entered only while its bound
// can still beat the best. The result is that of the full walk in
// enumeration order, because the search's mayHoldBetter and offer keep, among
// equal costs, the candidate that order reaches first.
//
// A Search provides, for a node (an int of its own meaning):
//   forEachChild (node, add)  offers the node itself or its leaves to the
//                             best as the style wants, and calls
//                             add (bound, choice) for every child worth a
//                             look, in enumeration order;
//   enter (node, choice), leave (node, choice)  step into a child and out;
//   child (node, choice)      the node below the choice;
//   mayHoldBetter (bound, node)  asked inside the child: whether its subtree,
//                             whose costs are at least bound, may still
//                             replace the best;
//   bestCost                  the cost of the best so far.
template <int MaxChildren, typename Search>
void searchCheapestFirst (Search& search, int node)
{
    struct Branch
    {
        int bound;
        int choice;
    };

    // Children arrive in enumeration order (ascending choices), so each one
    // goes in after every child of a bound as low as its own: the list stays
    // ordered by bound, then choice.
    std::array<Branch, (std::size_t) MaxChildren> children;
    int count = 0;
    search.forEachChild (node, [&] (int bound, int choice) {
        auto i = count++;
        for (; i > 0 && children[(std::size_t) i - 1].bound > bound; --i)
            children[(std::size_t) i] = children[(std::size_t) i - 1];
        children[(std::size_t) i] = { bound, choice };
    });

    for (int i = 0; i < count; ++i)
    {
        const auto [bound, choice] = children[(std::size_t) i];
        if (bound > search.bestCost)
            break; // the rest are no cheaper

        search.enter (node, choice);
        if (search.mayHoldBetter (bound, node))
            searchCheapestFirst<MaxChildren> (search, search.child (node, choice));
        search.leave (node, choice);
    }
}

} // namespace marovane::voicingSearch
