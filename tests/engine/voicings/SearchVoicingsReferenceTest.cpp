// SPDX-License-Identifier: GPL-3.0-or-later
// The four search voicings against plain, unoptimised searches written
// straight from their rules: walk every assignment (fretboard) or subset
// (keyboard) in the documented order, score each with the documented cost and
// keep the first strictly cheaper one. The optimised searches reorder their
// branches and cut them with lower bounds; they must still return exactly
// what the plain walk returns, ties included.
#include "engine/theory/ChordVocabulary.h"
#include "engine/voicings/FretboardVoicings.h"
#include "engine/voicings/KeyboardVoicings.h"
#include "engine/theory/PitchClasses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <set>

using namespace marovane;

namespace
{
namespace plain
{
    // Sentinel cost for "not a valid voicing". It equals the largest int, so every accepted cost
    // is strictly below it, and a search whose best cost is still this value returns an empty
    // list.
    constexpr int rejected = 2147483647;

    using Family = std::initializer_list<int>;
    // Interval families in semitones above the root, from 0 to 11. Each cost test asks only
    // whether some interval falls in a family, so the order inside a family does not matter.
    constexpr Family third { 3, 4 }, anyFifth { 6, 7, 8 }, perfectFifth { 7 }, alteredFifth { 6, 8 },
        seventh { 10, 11 }, tension { 1, 2, 5, 9 }, minorThird { 3 }, majorThird { 4 },
        sixth { 9 }, minorSeventh { 10 }, ninth { 1, 2, 3 }, stableTone { 0, 3, 4, 7, 10, 11 },
        lowRegisterTension { 1, 2, 5, 6, 8 }, guideTone { 3, 4, 9, 10, 11 };

    // Linear membership test. The lists it sees hold a handful of pitch classes or notes.
    bool contains (const std::vector<int>& list, int value)
    {
        return std::find (list.begin(), list.end(), value) != list.end();
    }

    // Plain membership of one interval in a family. Most cost terms reduce to this through
    // hasFamily.
    bool inFamily (int interval, Family family)
    {
        return std::find (family.begin(), family.end(), interval) != family.end();
    }

    // Whether any of the intervals lies in the family.
    bool hasFamily (const std::vector<int>& intervals, Family family)
    {
        return std::any_of (intervals.begin(), intervals.end(), [&] (int i) { return inFamily (i, family); });
    }

    // Maps each pitch class to its interval above the root with intervalAbove, keeping the input
    // order.
    std::vector<int> intervalsOf (const std::vector<int>& pitchClasses, int root)
    {
        std::vector<int> intervals;
        for (const auto pc : pitchClasses)
            intervals.push_back (intervalAbove (pc, root));
        return intervals;
    }

    // Counts notes in any octave that share the pitch class. It drives both the doubling penalties
    // and the per-class cap in subsetSearch.
    int countOfPitchClass (const NoteList& notes, int pc)
    {
        return (int) std::count_if (notes.begin(), notes.end(), [&] (int n) { return pitchClass (n) == pc; });
    }

    // A null pointer and an empty list are treated alike, so both fall back to the register-only
    // terms of each cost. The sweeps pass both to check that the optimised searches agree.
    bool hasPrevious (const NoteList* previous) { return previous != nullptr && ! previous->empty(); }

    // The caller must pass a nonempty list. Every cost rejects n == 0 before reaching this.
    double meanOf (const NoteList& notes)
    {
        double sum = 0.0;
        for (const auto n : notes)
            sum += n;
        return sum / (double) notes.size();
    }

    // The conversion truncates after taking the absolute value, e.g. a mean of 57.75 against 55
    // gives 2, not 3.
    int truncatedAbs (double x) { return (int) std::abs (x); }

    // Sum over the voiced notes of their nearestDistance to the previous voicing. Callers reach it
    // only after hasPrevious, so previous is never empty here.
    int nearestSum (const NoteList& notes, const NoteList& previous)
    {
        int sum = 0;
        for (const auto n : notes)
            sum += nearestDistance (n, previous);
        return sum;
    }

    // Sorting and removing repeats gives the form that is compared with the optimised result.
    NoteList sortedUnique (NoteList notes)
    {
        std::sort (notes.begin(), notes.end());
        notes.erase (std::unique (notes.begin(), notes.end()), notes.end());
        return notes;
    }

    //==========================================================================
    struct Shape
    {
        // span is highest minus lowest fretted fret, lowestPosition is the lowest fretted fret
        // (open strings excluded), and innerMutes counts muted strings between the first and last
        // sounding string. lowestSoundingString is the sounding string with the lowest open pitch,
        // or -1 when all strings are muted.
        int span = 0, lowestPosition = 0, innerMutes = 0, lowestSoundingString = -1;
        bool anyOpen = false;
    };

    // One pass over the strings. E.g. frets {-1,3,2,0,1,0} give lowFret 1 and highFret 3, so span
    // 2 and position 1. The first sounding string is 1 and the last is 5, with no mutes between
    // them, and anyOpen is true.
    Shape measure (const std::vector<int>& frets, const std::vector<int>& open)
    {
        Shape shape;
        int lowFret = 1000, highFret = -1, first = -1, last = -1;
        for (int s = 0; s < (int) frets.size(); ++s)
        {
            if (frets[(size_t) s] < 0)
                continue;
            // Picks the string by its open pitch, not its index, so the result does not depend on
            // the order of the open list.
            if (shape.lowestSoundingString < 0 || open[(size_t) s] < open[(size_t) shape.lowestSoundingString])
                shape.lowestSoundingString = s;
            if (first < 0)
                first = s;
            last = s;
            if (frets[(size_t) s] == 0)
                shape.anyOpen = true;
            else
            {
                lowFret = std::min (lowFret, frets[(size_t) s]);
                highFret = std::max (highFret, frets[(size_t) s]);
            }
        }
        // With only open or muted strings, highFret stays -1 and span and position stay 0.
        if (highFret >= 0)
        {
            shape.span = highFret - lowFret;
            shape.lowestPosition = lowFret;
        }
        // When nothing sounds, first and last stay -1 and this loop does not run.
        for (int s = first + 1; s < last; ++s)
            shape.innerMutes += frets[(size_t) s] < 0 ? 1 : 0;
        return shape;
    }

    using FretCost = std::function<int (const std::vector<int>& frets, NoteList notes)>;

    // Depth-first over the strings, lowest first, each trying muted and then
    // its chord-tone frets from low to high; the first strictly cheaper
    // complete assignment is kept.
    NoteList fretboardSearch (const std::vector<int>& open, int highestFret, const std::vector<int>& chordClasses,
                              bool guitarist, int minNotes, const FretCost& cost)
    {
        // One option list per string: muted first, then every fret from 0 up whose pitch class is
        // in the chord. Only a strictly cheaper leaf replaces the best, so this order decides
        // ties.
        std::vector<std::vector<std::pair<int, int>>> options (open.size());
        for (size_t s = 0; s < open.size(); ++s)
        {
            options[s].push_back ({ -1, -1 });
            for (int fret = 0; fret <= highestFret; ++fret)
                if (contains (chordClasses, pitchClass (open[s] + fret)))
                    options[s].push_back ({ fret, open[s] + fret });
        }

        // frets holds the assignment so far, with -1 for muted or not yet reached. current holds
        // the sounding notes in string order. Both are restored after each branch.
        std::vector<int> frets (open.size(), -1);
        NoteList current, best;
        int bestCost = rejected;
        const auto strings = (int) open.size();

        std::function<void (int)> search = [&] (int index) {
            if (index == strings)
            {
                // The cost takes current by value, so its internal sort leaves the search's note
                // stack in string order.
                const auto c = cost (frets, current);
                if (c < bestCost)
                {
                    bestCost = c;
                    best = sortedUnique (current);
                }
                return;
            }
            for (const auto& [fret, note] : options[(size_t) index])
            {
                // The guitarist skips a fret whose exact note already sounds on a lower string.
                // Its cost rejects such repeats, so the skip changes no result.
                if (guitarist && fret >= 0 && contains (current, note))
                    continue;
                frets[(size_t) index] = fret;
                if (fret >= 0)
                    current.push_back (note);

                // Guitarist pruning has two triggers. The first: even sounding every remaining
                // string could not reach minNotes. The second: the fretted frets so far already
                // span more than 5, and span only grows as strings are added, so the leaf cost
                // would reject any completion. E.g. index 2 with one note and minNotes 3 gives 1 +
                // 3 >= 3, so the branch is kept.
                bool prune = false;
                if (guitarist)
                {
                    int low = 1000, high = -1;
                    for (int s = 0; s <= index; ++s)
                        if (frets[(size_t) s] >= 1)
                        {
                            low = std::min (low, frets[(size_t) s]);
                            high = std::max (high, frets[(size_t) s]);
                        }
                    prune = (int) current.size() + (strings - 1 - index) < minNotes || (high >= 0 && high - low > 5);
                }
                if (! prune)
                    search (index + 1);

                // Undo this option before the next one, so each sibling sees the same prefix.
                if (fret >= 0)
                    current.pop_back();
                frets[(size_t) index] = -1;
            }
        };
        search (0);
        // An empty list means every complete assignment was rejected.
        return bestCost == rejected ? NoteList {} : best;
    }

    // Flags about the whole chord are computed once from its pitch classes relative to the root.
    // The cost then charges for each kind of tone the voicing drops.
    NoteList guitarist (const NoteList& chordNotes, int rootArgument, const NoteList* previous)
    {
        if (chordNotes.empty())
            return {};
        const auto root = pitchClass (rootArgument);
        const auto pcs = chordPitchClasses (chordNotes);
        const auto chordIntervals = intervalsOf (pcs, root);
        const bool chordRoot = contains (pcs, root);
        const bool chordThird = hasFamily (chordIntervals, third);
        const bool chordFifth = hasFamily (chordIntervals, anyFifth);
        const bool chordSeventh = hasFamily (chordIntervals, seventh);
        // Chords with fewer than three pitch classes need only as many notes as they have classes.
        const int minNotes = std::min ((int) pcs.size(), 3);
        const std::vector<int> open { 40, 45, 50, 55, 59, 64 };

        const auto cost = [&] (const std::vector<int>& frets, NoteList notes) {
            std::sort (notes.begin(), notes.end());
            const auto n = (int) notes.size();
            // Rejects repeated exact notes, empty voicings and voicings with fewer than minNotes
            // notes.
            if (std::adjacent_find (notes.begin(), notes.end()) != notes.end() || n == 0 || n < minNotes)
                return rejected;
            const auto shape = measure (frets, open);
            if (shape.span > 5)
                return rejected;

            const auto voicedClasses = chordPitchClasses (notes);
            const auto voiced = intervalsOf (voicedClasses, root);
            const bool rootPresent = contains (voicedClasses, root);

            // Span costs 12 per fret, plus 24 more per fret beyond 4. E.g. span 5 costs 60 + 24 =
            // 84.
            int c = 12 * shape.span;
            if (shape.span > 4)
                c += 24 * (shape.span - 4);
            c += 14 * shape.innerMutes;
            c += 2 * shape.lowestPosition;
            if (n == 6)
                c += 22;
            if (chordRoot && ! rootPresent)
                c += 45;
            if (chordThird && ! hasFamily (voiced, third))
                c += 55;
            if (chordSeventh && ! hasFamily (voiced, seventh))
                c += 28;
            // A dropped fifth costs 8 when the chord has a third and 18 when it does not.
            if (chordFifth && ! hasFamily (voiced, anyFifth))
                c += chordThird ? 8 : 18;
            // Each chord pitch class left out whose interval is a tension adds 10.
            for (const auto pc : pcs)
                if (! contains (voicedClasses, pc) && inFamily (intervalAbove (pc, root), tension))
                    c += 10;
            // Each extra copy of a pitch class costs 2 for the root, 5 for any fifth and 14
            // otherwise. E.g. three roots and two fifths add 2*2 + 5 = 9.
            for (const auto pc : voicedClasses)
            {
                const auto count = countOfPitchClass (notes, pc);
                if (count > 1)
                {
                    const auto interval = intervalAbove (pc, root);
                    c += (interval == 0 ? 2 : (inFamily (interval, anyFifth) ? 5 : 14)) * (count - 1);
                }
            }
            // The root in the bass earns -14. A root that is present but not lowest costs 8.
            if (pitchClass (notes.front()) == root)
                c -= 14;
            else if (rootPresent)
                c += 8;
            // A further -8 when the lowest sounding string is one of the open pitches 40, 45 or 50
            // and it plays the root.
            const auto s = shape.lowestSoundingString;
            if (s >= 0 && (open[(size_t) s] == 40 || open[(size_t) s] == 45 || open[(size_t) s] == 50)
                && pitchClass (open[(size_t) s] + frets[(size_t) s]) == root)
                c -= 8;
            // Open strings near the nut earn -4. Positions above 7 cost 6 per fret, e.g. position
            // 9 adds 12.
            if (shape.anyOpen && shape.lowestPosition <= 3)
                c -= 4;
            if (shape.lowestPosition > 7)
                c += 6 * (shape.lowestPosition - 7);
            // With a previous voicing, the cost is twice the summed nearest distances plus how far
            // the lowest note moved. Without one, it is the truncated distance of the mean from
            // 55.
            if (hasPrevious (previous))
                c += 2 * nearestSum (notes, *previous) + std::abs (notes.front() - previous->front());
            else
                c += truncatedAbs (meanOf (notes) - 55.0);
            return c;
        };

        // Guards the search when the chord yields no pitch classes.
        if (pcs.empty())
            return {};
        // Frets 0 to 12 are searched, with guitarist pruning on.
        return fretboardSearch (open, 12, pcs, true, minNotes, cost);
    }

    // The bassist cost accepts 1 to 3 notes and strongly favours the root, especially in the bass.
    NoteList bassist (const NoteList& chordNotes, int rootArgument, const NoteList* previous)
    {
        if (chordNotes.empty())
            return {};
        const auto root = pitchClass (rootArgument);
        const auto pcs = chordPitchClasses (chordNotes);
        const auto chordIntervals = intervalsOf (pcs, root);
        const bool chordThird = hasFamily (chordIntervals, third);
        const bool chordPerfectFifth = hasFamily (chordIntervals, perfectFifth);
        const bool chordAlteredFifth = hasFamily (chordIntervals, alteredFifth);
        const bool chordSeventh = hasFamily (chordIntervals, seventh);
        const std::vector<int> open { 28, 33, 38, 43 };

        const auto cost = [&] (const std::vector<int>& frets, NoteList notes) {
            std::sort (notes.begin(), notes.end());
            const auto n = (int) notes.size();
            // More than three notes is rejected. With the guitarist flag off there is no pruning,
            // so every assignment of the four strings reaches this cost.
            if (std::adjacent_find (notes.begin(), notes.end()) != notes.end() || n == 0 || n > 3)
                return rejected;
            const auto shape = measure (frets, open);
            if (shape.span > 5)
                return rejected;

            const auto voicedClasses = chordPitchClasses (notes);
            const auto voiced = intervalsOf (voicedClasses, root);
            const bool rootPresent = contains (voicedClasses, root);
            const bool voicedThird = hasFamily (voiced, third);
            const bool voicedSeventh = hasFamily (voiced, seventh);
            const bool voicedPerfectFifth = hasFamily (voiced, perfectFifth);
            const auto lowest = notes.front();

            int c = 10 * shape.span + 10 * shape.innerMutes;
            if (shape.span > 4)
                c += 24 * (shape.span - 4);
            if (shape.lowestPosition > 12)
                c += 5 * (shape.lowestPosition - 12);
            // Single notes cost 10. Three notes cost 14 when the lowest is at least 48 and 55
            // below that.
            if (n == 1)
                c += 10;
            if (n == 3)
                c += lowest >= 48 ? 14 : 55;
            // For close intervals low down: when the bass is below 43 and the next note lies under
            // 7 semitones above it, add 45. When the next note lies 7 to 11 above a non-root bass,
            // add 24. E.g. 36 and 40 (gap 4) add 45.
            if ((n == 2 || n == 3) && lowest < 43)
            {
                const auto gap = notes[1] - lowest;
                if (gap < 7)
                    c += 45;
                else if (gap <= 11 && pitchClass (lowest) != root)
                    c += 24;
            }
            // The root in the bass earns -46. A missing root costs 115 more, so nearly every
            // accepted voicing keeps it.
            if (pitchClass (lowest) == root)
                c -= 46;
            else if (rootPresent)
                c += 8;
            if (! rootPresent)
                c += 115;
            const auto s = shape.lowestSoundingString;
            if (s >= 0 && (open[(size_t) s] == 28 || open[(size_t) s] == 33)
                && pitchClass (open[(size_t) s] + frets[(size_t) s]) == root)
                c -= 18;
            // A voiced perfect fifth earns -12. Dropping the chord's perfect fifth costs 10,
            // unless two or more notes already carry a third or seventh.
            if (voicedPerfectFifth)
                c -= 12;
            else if (chordPerfectFifth && ! (n >= 2 && (voicedThird || voicedSeventh)))
                c += 10;
            // A voiced third earns -12, but each third-family note within an octave of the bass
            // adds 18. E.g. bass 36 with 40 nets +6.
            if (chordThird && voicedThird)
            {
                c -= 12;
                for (const auto note : notes)
                    if (inFamily (intervalAbove (pitchClass (note), root), third) && note - lowest < 12)
                        c += 18;
            }
            // A missing third costs 20, except in a chord without a seventh whose voicing has the
            // perfect fifth.
            if (chordThird && ! voicedThird && ! (! chordSeventh && voicedPerfectFifth))
                c += 20;
            if (chordSeventh)
                c += voicedSeventh ? -10 : 18;
            if (chordAlteredFifth)
                c += hasFamily (voiced, alteredFifth) ? -18 : 24;
            // Each extra copy costs 2 for the root, 8 for the perfect fifth and 18 otherwise.
            for (const auto pc : voicedClasses)
            {
                const auto count = countOfPitchClass (notes, pc);
                if (count > 1)
                {
                    const auto interval = intervalAbove (pc, root);
                    c += (interval == 0 ? 2 : (interval == 7 ? 8 : 18)) * (count - 1);
                }
            }
            // Every tension note adds 18, whether or not the chord contains it.
            for (const auto note : notes)
                if (inFamily (intervalAbove (pitchClass (note), root), tension))
                    c += 18;
            // Movement of the bass counts twice, and a leap over an octave adds 4m - 48 more. E.g.
            // m = 15 adds 30 + 12 = 42, plus the nearest-distance term.
            if (hasPrevious (previous))
            {
                const auto m = std::abs (lowest - previous->front());
                c += 2 * nearestSum (notes, *previous) + 2 * m;
                if (m > 12)
                    c += 4 * m - 48;
            }
            else
            {
                c += truncatedAbs (meanOf (notes) - 43.0);
            }
            return c;
        };

        if (pcs.empty())
            return {};
        // Frets 0 to 17 are searched with no pruning. The minNotes argument matters only with
        // pruning on.
        return fretboardSearch (open, 17, pcs, false, 1, cost);
    }

    //==========================================================================
    int anchorOf (const NoteList& chordNotes)
    {
        // Start of the octave holding the first chord note, e.g. 62 gives 60. The floor keeps
        // negative inputs rounding down.
        return 12 * (int) std::floor (chordNotes.front() / 12.0);
    }

    // Depth-first pre-order over the ascending candidates: every subset with
    // at least minNotes notes is scored once; the first strictly cheaper wins.
    NoteList subsetSearch (const NoteList& candidates, int minNotes, int maxNotes, int largestSpan,
                           const std::function<int (int pc)>& allowedUses,
                           const std::function<int (NoteList)>& cost)
    {
        NoteList current, best;
        int bestCost = rejected;

        // Pre-order walk: a subset is scored before any of its supersets, and lower candidates are
        // tried first. Only a strictly cheaper cost replaces the best, so this order settles ties.
        std::function<void (size_t)> search = [&] (size_t first) {
            if ((int) current.size() >= minNotes)
            {
                const auto c = cost (current);
                if (c < bestCost)
                {
                    bestCost = c;
                    best = sortedUnique (current);
                }
            }
            // At maxNotes the subset has already been scored. Only extending it is stopped.
            if ((int) current.size() == maxNotes)
                return;
            for (auto k = first; k < candidates.size(); ++k)
            {
                const auto note = candidates[k];
                // Candidates ascend, so once one lies more than largestSpan above the lowest
                // chosen note, all later ones do too.
                if (! current.empty() && note - current.front() > largestSpan)
                    break;
                // allowedUses caps how many notes of each pitch class a subset may hold.
                // Candidates are distinct notes, so a subset never repeats a note.
                if (countOfPitchClass (current, pitchClass (note)) >= allowedUses (pitchClass (note)))
                    continue;
                current.push_back (note);
                search (k + 1);
                current.pop_back();
            }
        };
        search (0);
        return bestCost == rejected ? NoteList {} : best;
    }

    // Neighbouring pairs and their gaps.
    template <typename Fn>
    void forEachNeighbourPair (const NoteList& notes, Fn&& fn)
    {
        // Calls fn with each lower note and its gap to the next one. Lists of zero or one note
        // produce no calls.
        for (size_t i = 0; i + 1 < notes.size(); ++i)
            fn (notes[i], notes[i + 1] - notes[i]);
    }

    NoteList pianist (const NoteList& chordNotes, int rootArgument, const NoteList* previous)
    {
        if (chordNotes.empty())
            return {};
        const auto root = pitchClass (rootArgument);
        const auto pcs = chordPitchClasses (chordNotes);
        if (pcs.empty())
            return {};
        // Candidates are every note of the chord's classes from one octave below the anchor to two
        // above, clamped to 0..127.
        const auto anchor = anchorOf (chordNotes);
        const auto low = std::clamp (anchor - 12, 0, 127);
        const auto high = std::clamp (anchor + 24, 0, 127);
        const auto chordIntervals = intervalsOf (pcs, root);
        const bool chordThird = hasFamily (chordIntervals, third);
        const bool chordSeventh = hasFamily (chordIntervals, seventh);
        const bool chordAlteredFifth = hasFamily (chordIntervals, alteredFifth);
        const bool chordPerfectFifth = hasFamily (chordIntervals, perfectFifth);
        const int count = (int) pcs.size();
        // The target size is the chord's class count capped at 5. Each note away from it costs 24.
        const int minNotes = std::min (count, 3), target = std::min (count, 5);

        NoteList candidates;
        for (int note = low; note <= high; ++note)
            if (contains (pcs, pitchClass (note)))
                candidates.push_back (note);
        if (candidates.empty())
            return {};

        const auto cost = [&] (NoteList notes) {
            notes = sortedUnique (notes);
            const auto n = (int) notes.size();
            // Keeps the same limits as the search: minNotes to 5 notes and a span of at most 32.
            if (n == 0 || n < minNotes || n > 5)
                return rejected;
            const auto lowest = notes.front(), top = notes.back();
            const auto span = top - lowest;
            if (span > 32)
                return rejected;

            const auto voicedClasses = chordPitchClasses (notes);
            const auto voiced = intervalsOf (voicedClasses, root);
            const bool rootPresent = contains (voicedClasses, root);

            int c = 24 * std::abs (n - target);
            if (! rootPresent)
                c += 34;
            if (rootPresent && pitchClass (lowest) == root)
                c -= 8;
            // Each chord tone family is rewarded when voiced and charged when lost: third -22 or
            // 70, seventh -18 or 56, altered fifth -14 or 42.
            if (chordThird)
                c += hasFamily (voiced, third) ? -22 : 70;
            if (chordSeventh)
                c += hasFamily (voiced, seventh) ? -18 : 56;
            if (chordAlteredFifth)
                c += hasFamily (voiced, alteredFifth) ? -14 : 42;
            // A perfect fifth earns -4 if voiced. Missing, it costs 4 when the chord has both
            // third and seventh, else 18.
            if (chordPerfectFifth)
                c += hasFamily (voiced, perfectFifth) ? -4 : (chordThird && chordSeventh ? 4 : 18);
            // Each missing chord class is charged again here, on top of the family terms. E.g. a
            // triad voiced without its third pays 70 above and 70 more here.
            for (const auto pc : pcs)
            {
                if (contains (voicedClasses, pc))
                    continue;
                const auto interval = intervalAbove (pc, root);
                if (interval == 0)
                    c += 34;
                else if (inFamily (interval, third))
                    c += 70;
                else if (inFamily (interval, seventh))
                    c += 56;
                else if (inFamily (interval, alteredFifth))
                    c += 42;
                else if (interval == 7)
                    c += chordThird && chordSeventh ? 4 : 16;
                else
                    c += 20;
            }
            // Exactly two roots cost 8.
            if (countOfPitchClass (notes, root) == 2)
                c += 8;
            // Span targets are 10, 16 and 21 by size. E.g. three notes spanning 12 add 2*4 = 8.
            if (n <= 2)
                c += 2 * std::abs (span - 10);
            else if (n == 3)
                c += 2 * std::abs (span - 16);
            else
                c += 2 * std::abs (span - 21);
            // Four or more notes packed within an octave add 130 - 10*span, e.g. span 10 adds 30.
            if (n >= 4 && span <= 12)
                c += 130 - 10 * span;
            if (span > 26)
                c += 8 * (span - 26);
            // Four or more notes earn -12 when the second note sits 7 to 14 above the bass.
            if (n >= 4 && notes[1] - lowest >= 7 && notes[1] - lowest <= 14)
                c -= 12;
            // A second note under 5 semitones above the bass costs 90 - 18g near the bottom of the
            // window (bass below low + 12), e.g. g = 3 adds 36. Higher up it costs 8*(5 - g), e.g.
            // 16.
            if (n >= 2 && notes[1] - lowest < 5)
            {
                const auto g = notes[1] - lowest;
                c += lowest < low + 12 ? 90 - 18 * g : 8 * (5 - g);
            }
            // Semitone gaps cost 48 low in the window and 22 higher up. Whole tones cost 24 in the
            // lowest octave, and gaps over 16 cost 5 per extra semitone.
            forEachNeighbourPair (notes, [&] (int lower, int gap) {
                if (gap == 1)
                    c += lower < low + 17 ? 48 : 22;
                if (gap == 2 && lower < low + 12)
                    c += 24;
                if (gap > 16)
                    c += 5 * (gap - 16);
            });
            // A note below low + 5 outside the stable tones adds 42. A note below low + 4 that is
            // neither root nor fifth adds 24. One note can pay both.
            for (const auto note : notes)
            {
                const auto interval = intervalAbove (pitchClass (note), root);
                if (note < low + 5 && ! inFamily (interval, stableTone))
                    c += 42;
                if (note < low + 4 && interval != 0 && interval != 7)
                    c += 24;
            }
            // Against a previous voicing, top-note movement weighs 3, bass movement 2 and the mean
            // difference 1. Without one, the cost is twice the mean's distance from low + 15,
            // truncated.
            if (hasPrevious (previous))
                c += 2 * nearestSum (notes, *previous) + 3 * std::abs (top - previous->back())
                     + 2 * std::abs (lowest - previous->front()) + truncatedAbs (meanOf (notes) - meanOf (*previous));
            else
                c += truncatedAbs (std::abs (meanOf (notes) - (low + 15)) * 2.0);
            return c;
        };

        // The root may appear twice and every other class once. The span limit 32 matches the
        // cost's rejection.
        return subsetSearch (
            candidates, minNotes, 5, 32, [root] (int pc) { return pc == root ? 2 : 1; }, cost);
    }

    NoteList jazz (const NoteList& chordNotes, int rootArgument, const NoteList* previous)
    {
        if (chordNotes.empty())
            return {};
        const auto root = pitchClass (rootArgument);
        const auto pcs = chordPitchClasses (chordNotes);
        if (pcs.empty())
            return {};

        // Intervals here are measured from the first chord note, not from the root argument, and
        // kept once each.
        std::vector<int> chordIntervals;
        for (const auto note : chordNotes)
            if (! contains (chordIntervals, pitchClass (note - chordNotes.front())))
                chordIntervals.push_back (pitchClass (note - chordNotes.front()));
        const auto chordHas = [&] (Family f) { return hasFamily (chordIntervals, f); };
        const bool chordThird = chordHas (third), chordSeventh = chordHas (seventh), chordSixth = chordHas (sixth);
        const bool chordNinth = chordHas (ninth), chordAlteredFifth = chordHas (alteredFifth);
        const bool chordPerfectFifth = chordHas (perfectFifth);
        // Dominant means the chord holds both 4 and 10 above its first note. ownThird is that
        // chord's own third, and only that exact interval satisfies the third test below.
        const bool dominant = chordHas (majorThird) && chordHas (minorSeventh);
        const bool shellable = chordThird && (chordSeventh || chordSixth);
        const int ownThird = chordHas (majorThird) ? 4 : 3;

        // Extensions are classes of notes an octave or more above the first note, plus on
        // dominants those at 1, 3, 6 or 8. Each is moved onto the root and kept once. Later each
        // earns -18 if voiced or costs 38 if not, and two or more allow five notes.
        std::vector<int> extensions;
        for (const auto note : chordNotes)
        {
            const auto interval = note - chordNotes.front();
            const auto p = pitchClass (interval);
            if (interval >= 12 || (dominant && (p == 1 || p == 3 || p == 6 || p == 8)))
                if (! contains (extensions, (root + p) % 12))
                    extensions.push_back ((root + p) % 12);
        }

        // Candidate classes add the class 2 above the root, and on dominants without an altered
        // fifth also 9 above. A class already in the chord may repeat here, which contains
        // ignores.
        auto candidateClasses = pcs;
        candidateClasses.push_back ((root + 2) % 12);
        if (dominant && ! chordAlteredFifth)
            candidateClasses.push_back ((root + 9) % 12);

        const auto anchor = anchorOf (chordNotes);
        // The window runs from 10 below the anchor to 9 above, clamped to 0..127.
        const auto low = std::clamp (anchor - 10, 0, 127);
        const auto high = std::clamp (anchor + 9, 0, 127);
        NoteList candidates;
        for (int note = low; note <= high; ++note)
            if (contains (candidateClasses, pitchClass (note)))
                candidates.push_back (note);
        if (candidates.empty())
            return {};

        // Shell chords (third plus seventh or sixth) always need at least three notes.
        const int minNotes = shellable ? 3 : std::min ((int) pcs.size(), 3);
        const int maxNotes = extensions.size() >= 2 ? 5 : 4;
        const int target = maxNotes;

        const auto cost = [&] (NoteList notes) {
            notes = sortedUnique (notes);
            const auto n = (int) notes.size();
            if (n == 0 || n < minNotes || n > maxNotes)
                return rejected;
            const auto lowest = notes.front(), top = notes.back();
            const auto span = top - lowest;
            const auto voicedClasses = chordPitchClasses (notes);
            const auto voiced = intervalsOf (voicedClasses, root);
            const bool rootPresent = contains (voicedClasses, root);
            const auto voicedHas = [&] (Family f) { return hasFamily (voiced, f); };

            int c = 18 * std::abs (n - target);
            // For shell chords, a voiced root costs 34 and a rootless voicing earns -22. Other
            // chords get the opposite: -20 with the root, 90 without.
            if (shellable)
                c += rootPresent ? 34 : -22;
            else
                c += rootPresent ? -20 : 90;
            if (chordThird)
                c += contains (voiced, ownThird) ? -34 : 90;
            if (chordSeventh)
                c += voicedHas (seventh) ? -32 : 84;
            if (! chordSeventh && chordSixth)
                c += voicedHas (sixth) ? -22 : 48;
            // Dominants earn -18 for a ninth-family note, else pay 26. The interval 9 earns -22,
            // and lacking it costs 34 unless the chord has an altered fifth.
            if (dominant)
            {
                c += voicedHas (ninth) ? -18 : 26;
                if (contains (voiced, 9))
                    c -= 22;
                else if (! chordAlteredFifth)
                    c += 34;
            }
            else
            {
                c += voicedHas (ninth) ? -16 : (chordNinth ? 22 : 8);
            }
            if (chordAlteredFifth)
                c += voicedHas (alteredFifth) ? -24 : 56;
            // A shell chord voicing both its perfect fifth and a ninth-family note pays 10.
            if (shellable && chordPerfectFifth && voicedHas (perfectFifth) && voicedHas (ninth))
                c += 10;
            for (const auto e : extensions)
                c += contains (voicedClasses, e) ? -18 : 38;
            // Span targets are 14 for up to three notes and 19 above that, e.g. four notes
            // spanning 16 add 6. Four or more notes under 9 apart add 90 - 10*span.
            c += n <= 3 ? 2 * std::abs (span - 14) : 2 * std::abs (span - 19);
            if (n >= 4 && span < 9)
                c += 90 - 10 * span;
            forEachNeighbourPair (notes, [&] (int lower, int gap) {
                if (gap == 1)
                    c += lower < low + 8 ? 36 : 12;
                if (gap == 2 && lower < low + 6)
                    c += 20;
                if (gap > 12)
                    c += 4 * (gap - 12);
            });
            // Tense intervals within 5 of the window bottom add 34 each.
            for (const auto note : notes)
                if (note < low + 5 && inFamily (intervalAbove (pitchClass (note), root), lowRegisterTension))
                    c += 34;
            // A rootless voicing whose bass is not a guide tone pays 8.
            if (! rootPresent && ! inFamily (intervalAbove (pitchClass (lowest), root), guideTone))
                c += 8;
            // The mean is always pulled toward the anchor. With a previous voicing, each voiced
            // class it shares with that voicing also earns -6.
            c += truncatedAbs (std::abs (meanOf (notes) - anchor) * 2.0);
            if (hasPrevious (previous))
            {
                c += 2 * nearestSum (notes, *previous) + 3 * std::abs (top - previous->back())
                     + 2 * std::abs (lowest - previous->front());
                for (const auto pc : voicedClasses)
                    if (countOfPitchClass (*previous, pc) > 0)
                        c -= 6;
            }
            return c;
        };

        // A span of 1000 sets no practical limit, and every class may appear once.
        return subsetSearch (
            candidates, minNotes, maxNotes, 1000, [] (int) { return 1; }, cost);
    }
} // namespace plain

using Search = NoteList (*) (const NoteList&, int, const NoteList*);

// Pairs a production search with its plain counterpart so that every sweep runs the same cases
// through both.
struct StylePair
{
    const char* name;
    Search optimised;
    Search reference;
    bool octaveMatters; // the fretboard styles read only the chord's pitch classes
};

// The tests select styles by index: 0 Guitarist, 1 Bassist, 2 Pianist, 3 Jazz.
const StylePair stylePairs[] {
    { "Guitarist", &guitaristVoicing, &plain::guitarist, false },
    { "Bassist", &bassistVoicing, &plain::bassist, false },
    { "Pianist", &pianistVoicing, &plain::pianist, true },
    { "Jazz", &jazzVoicing, &plain::jazz, true },
};

// Chord notes as the parser builds them: root note (12 x (octave + 2) + root)
// plus each offset of the quality, ascending.
NoteList chordAt (const Intervals& offsets, int root, int octave)
{
    NoteList notes;
    for (const auto offset : offsets)
        notes.push_back (12 * (octave + 2) + root + offset);
    std::sort (notes.begin(), notes.end());
    return notes;
}

// Starts with the major triad under an empty name. The set then drops any quality whose offsets
// repeat an earlier one, so each shape is swept once.
std::vector<std::pair<juce::String, Intervals>> distinctQualities()
{
    std::vector<std::pair<juce::String, Intervals>> qualities { { "", { 0, 4, 7 } } };
    std::set<Intervals> seen { { 0, 4, 7 } };
    for (const auto& [name, offsets] : chordQualityIntervals())
        if (seen.insert (offsets).second)
            qualities.push_back ({ name, offsets });
    return qualities;
}

// A small deterministic generator (the same sequence on every platform).
struct Lcg
{
    // The 64-bit state wraps on overflow, so the sequence depends only on the seed.
    std::uint64_t state;
    // Returns a value from 0 to n - 1 taken from the state's upper bits. n must be positive.
    int below (int n)
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return (int) ((state >> 33) % (std::uint64_t) n);
    }
};

// Records a non-fatal failure listing the plain result, then the optimised one, so the sweep goes
// on and reports further cases.
void compare (const StylePair& style, const NoteList& chordNotes, int root, const NoteList* previous, const juce::String& label)
{
    const auto expected = style.reference (chordNotes, root, previous);
    const auto actual = style.optimised (chordNotes, root, previous);
    if (actual != expected)
    {
        juce::String text;
        for (const auto n : expected)
            text << n << " ";
        text << "/ ";
        for (const auto n : actual)
            text << n << " ";
        ADD_FAILURE() << style.name << ", " << label << ": plain search / optimised: " << text;
    }
}

juce::String describe (const NoteList& notes)
{
    juce::String text ("[");
    for (const auto n : notes)
        text << " " << n;
    return text + " ]";
}

// Every quality on the 12 roots (the keyboard styles also at the given base
// octaves), alone, with an empty previous list, after the style's own result
// for the chord before it in the sweep, after a few fixed voicings from far
// below to far above the instruments, and after the other styles' voicings of
// a G7. The plain searches are slow, so only every `stride`-th of these cases
// is compared; a stride prime to the number of previous voicings lets every
// previous voicing meet every quality and root.
void sweepQualities (const StylePair& style, const std::vector<int>& octaves, int stride)
{
    // Seven fixed lists reaching the ends of the 0..127 range, then one G7 voicing per style pair.
    std::vector<NoteList> fixedPrevious { { 24 }, { 84, 88 }, { 45, 52, 57, 60 }, { 36, 43, 55, 64, 71 }, { 0 }, { 127 }, { 30, 100 } };
    const auto g7 = chordAt ({ 0, 4, 7, 10 }, 7, 3);
    for (const auto& other : stylePairs)
        fixedPrevious.push_back (other.optimised (g7, 7, nullptr));

    const NoteList empty;
    NoteList chained;
    int caseIndex = 0, chordsSinceFailure = 0;

    for (const auto& [quality, offsets] : distinctQualities())
        for (const auto octave : octaves)
            for (int root = 0; root < 12; ++root)
            {
                const auto notes = chordAt (offsets, root, octave);
                const auto label = noteNames()[root] + quality + " at base octave " + juce::String (octave);

                // Both null and empty are tried, since hasPrevious treats them alike and the
                // optimised searches must agree.
                std::vector<const NoteList*> previousVoicings { nullptr, &empty };
                if (! chained.empty())
                    previousVoicings.push_back (&chained);
                for (const auto& previous : fixedPrevious)
                    previousVoicings.push_back (&previous);

                // caseIndex runs across chords, so the stride picks a rotating selection of
                // previous voicings.
                for (const auto* previous : previousVoicings)
                    if (caseIndex++ % stride == 0)
                        compare (style, notes, root, previous, label + ", previous " + (previous == nullptr ? juce::String ("none") : describe (*previous)));

                // The style's own result becomes the previous voicing for the next chord, as in a
                // progression.
                chained = style.optimised (notes, root, chained.empty() ? nullptr : &chained);

                // HasFailure stays true for the rest of the test, so after the first failure this
                // counts every chord and stops the sweep after 21.
                if (::testing::Test::HasFailure() && ++chordsSinceFailure > 20)
                    return;
            }
}

// Chords outside the vocabulary: any set of pitch classes spread over
// several octaves, a root pitch class that need not be in the chord, and
// previous voicings of any size and register, including another style's.
void sweepRandomChords (int count)
{
    // A fixed seed gives the same chords on every run.
    Lcg random { 20240611 };
    int failures = 0;
    for (int i = 0; i < count && failures < 20; ++i)
    {
        NoteList notes;
        // One to seven notes within 30 semitones of a random base. Repeated notes can occur.
        const auto size = 1 + random.below (7);
        const auto base = random.below (120);
        for (int k = 0; k < size; ++k)
            notes.push_back (base + random.below (30));
        std::sort (notes.begin(), notes.end());
        // In a quarter of the cases the root is any pitch class. Otherwise it is the lowest note's
        // class.
        const auto root = random.below (4) == 0 ? random.below (12) : pitchClass (notes.front());

        NoteList previous;
        // A size of zero gives an empty previous list.
        const auto previousSize = random.below (7);
        const auto previousBase = random.below (100);
        for (int k = 0; k < previousSize; ++k)
            previous.push_back (previousBase + random.below (30));
        std::sort (previous.begin(), previous.end());

        for (const auto& style : stylePairs)
        {
            const auto label = "chord " + describe (notes) + " root " + juce::String (root);
            compare (style, notes, root, nullptr, label);
            compare (style, notes, root, &previous, label + " after " + describe (previous));
            // Uses a randomly chosen style's voicing of the same chord as the previous voicing.
            const auto other = stylePairs[(size_t) random.below (4)].optimised (notes, root, nullptr);
            compare (style, notes, root, &other, label + " after " + describe (other));
            // HasFailure stays set once true, so after the first failure every style adds one and
            // the loop ends at 20.
            failures += ::testing::Test::HasFailure() ? 1 : 0;
        }
    }
}
} // namespace

// A spread of the sweep below, small enough for every test run.
TEST (SearchVoicingsReference, GuitaristMatchesThePlainSearch)
{
    // Only octave 3 is swept, since the fretboard styles ignore octave. The strides keep the slow
    // plain search short.
    sweepQualities (stylePairs[0], { 3 }, 23);
}

TEST (SearchVoicingsReference, BassistMatchesThePlainSearch)
{
    sweepQualities (stylePairs[1], { 3 }, 5);
}

TEST (SearchVoicingsReference, PianistMatchesThePlainSearch)
{
    sweepQualities (stylePairs[2], { 0, 3, 5, 8 }, 17);
}

TEST (SearchVoicingsReference, JazzMatchesThePlainSearch)
{
    sweepQualities (stylePairs[3], { 0, 3, 5, 8 }, 5);
}

TEST (SearchVoicingsReference, RandomChordsMatchThePlainSearch)
{
    sweepRandomChords (100);
}

// Rare cases where a branch's true least cost equals its lower bound, so a
// bound one too high would cut the answer away.
TEST (SearchVoicingsReference, TightBoundsKeepTheAnswer)
{
    const NoteList bassPrevious { 11, 18, 29, 35 };
    // A seven-note chord with a doubled note, after a previous voicing far below the bass range.
    compare (stylePairs[1], { 62, 65, 65, 69, 77, 84, 91 }, 10, &bassPrevious, "tight bound");
    const NoteList jazzPrevious { 48, 53, 57, 61, 66 };
    compare (stylePairs[3], { 62, 65, 72, 78, 81, 85, 85 }, 3, &jazzPrevious, "tight bound");
}

// Every case of the sweep at every base octave, and many more random chords;
// a few minutes. Run it after changing a search or its bounds:
//   marovane_engine_tests --gtest_also_run_disabled_tests --gtest_filter='SearchVoicingsReference.*'
TEST (SearchVoicingsReference, DISABLED_FullSweepMatchesThePlainSearch)
{
    // Stride 1 compares every case. Styles that ignore octave run only at octave 3.
    const std::vector<int> everyOctave { 0, 1, 2, 3, 4, 5, 6, 7, 8 };
    for (const auto& style : stylePairs)
    {
        SCOPED_TRACE (style.name);
        sweepQualities (style, style.octaveMatters ? everyOctave : std::vector<int> { 3 }, 1);
    }
    sweepRandomChords (5000);
}
