// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/KeyboardVoicings.h"
#include "engine/voicings/VoicingSearchSupport.h"
#include "engine/voicings/VoicingTables.h"

#include <algorithm>

namespace marovane
{

namespace
{
    using namespace voicingSearch;
    using voicingTables::KeyboardModel;
    namespace family = voicingTables::family;

    // Capacity of every per-voicing buffer (current, best, path, pairTerms); a style's maxNotes
    // must stay within it, because addNote writes path[current.size] without a check.
    constexpr int maxVoicingNotes = 5;
    // Capacity of the candidates array; the static_asserts below keep each style's full window
    // within it, and clamping at 0 and 127 can only shrink a window.
    constexpr int maxWindowNotes = 37;
    static_assert (voicingTables::pianistModel.windowBelow + voicingTables::pianistModel.windowAbove + 1 <= maxWindowNotes);
    static_assert (voicingTables::jazzModel.windowBelow + voicingTables::jazzModel.windowAbove + 1 <= maxWindowNotes);
    using Notes = NoteBuffer<maxVoicingNotes>;

    // Rounds toward negative infinity, unlike plain division: 13 gives 1, -1 gives -((11 + 1) /
    // 12) = -1, and -12 gives -((11 + 12) / 12) = -1.
    constexpr int floorDiv12 (int n) noexcept { return n >= 0 ? n / 12 : -((11 - n) / 12); }
    // Keeps the window bounds inside 0..127, so traits can be indexed by note number.
    constexpr int clampMidi (int n) noexcept { return std::clamp (n, 0, 127); }
    // familySet is a bitmask with bit i for interval i; interval must lie in 0..11 for the shift
    // to be meaningful.
    constexpr bool inFamily (int interval, unsigned familySet) noexcept { return ((1u << interval) & familySet) != 0; }

    // What the costs read of one window note, looked up instead of recomputed.
    struct NoteTraits
    {
        int pitchClass = 0;
        int interval = 0; // above the root pitch class
        // Set by a style's run() before the search, since addNote copies it into penaltiesSoFar.
        int penalty = 0;  // the style's per-note low-register terms
        // Left at 0 when there is no previous voicing, so every motion term then adds nothing.
        int nearest = 0;  // distance to the nearest note of the previous voicing
    };

    // What a style says of a candidate that could join the current notes.
    enum class Admit
    {
        yes,
        no,
        // Lets forEachChild stop its loop, because candidates are visited in ascending pitch.
        noneFromHere // nor any higher candidate
    };

    // State both keyboard styles share: the window around the octave anchor,
    // the candidate notes in it, the current subset with running totals, and
    // the best subset so far. One object lives for one call.
    template <typename Style>
    class KeyboardSearch
    {
    public:
        //==============================================================================
        // The walk (searchCheapestFirst): a node is the index of the first
        // candidate that may join the current notes, a choice the candidate
        // that does. Every subset of at least minNotes notes is offered to
        // the best. The style says which candidates may join (admits), what
        // a subset costs (cost), what a note adds on top of the current
        // ones (pairCostOnTop) and how low any extension's cost can go
        // (lowestReachableCost).

        template <typename Add>
        void forEachChild (int first, Add&& add)
        {
            // Static downcast to the style that derives from this class, which supplies admits,
            // cost, pairCostOnTop and lowestReachableCost.
            auto& style = static_cast<Style&> (*this);
            // Each node offers its own subset before any child is tried, so a subset is scored
            // ahead of its extensions.
            if (current.size >= minNotes)
                offer (style.cost());
            // A full subset gets no children.
            if (current.size == maxNotes)
                return;

            for (int k = first; k < candidateCount; ++k)
            {
                const auto note = candidates[(size_t) k];
                const auto admitted = style.admits (note);
                if (admitted == Admit::noneFromHere)
                    break;
                if (admitted == Admit::no)
                    continue;

                // The bound is read with the child's note in place, then the note is taken out
                // again; enter and leave below repeat the same add and removal with the same pair
                // cost.
                addNote (k, style.pairCostOnTop (note));
                add (style.lowestReachableCost(), k);
                removeLastNote();
            }
        }

        void enter (int, int k) { addNote (k, static_cast<Style&> (*this).pairCostOnTop (candidates[(size_t) k])); }
        void leave (int, int) { removeLastNote(); }
        // The child may only take candidates above the one just joined, so each subset is reached
        // once, along its candidate indices in ascending order.
        static int child (int, int k) noexcept { return k + 1; }

        // Whether the current subset and its extensions, whose costs are at
        // least `bound`, may still hold a replacement of the best. The
        // current subset comes first among them.
        bool mayHoldBetter (int bound, int) const noexcept
        {
            // A bound below the best keeps the subtree; an equal bound keeps it only if the
            // current path precedes the best path. Example: best cost 100 at path {0,2}; with
            // bound 100, path {0,1} is kept because its ties would be scored first, while {0,3} is
            // dropped.
            return bound != bestCost ? bound < bestCost : currentBeforeBest();
        }

        // Stays rejectedCost until offer takes a subset; result() reads that value as no voicing.
        int bestCost = rejectedCost;

    protected:
        // Node 0 means every candidate may still join the empty subset.
        void search() { searchCheapestFirst<maxWindowNotes> (*this, 0); }

        // Example: a chord whose first note is 62 gets anchor 60, so the window runs from 60 -
        // windowBelow to 60 + windowAbove, clamped to 0..127.
        KeyboardSearch (const KeyboardModel& model, const NoteList& chordNotes, int root, const NoteList* previousNotes)
            : rootPitchClass (pitchClass (root))
            , previous (previousNotes)
            , anchor (12 * floorDiv12 (chordNotes.front()))
            , low (clampMidi (anchor - model.windowBelow))
            , high (clampMidi (anchor + model.windowAbove))
        {
            for (const auto note : chordNotes)
                chordPitchClasses |= pitchClassBit (note);
            // Counts distinct pitch classes, so C, E, G and the C an octave up give 3.
            pitchClassCount = countBits (chordPitchClasses);
        }

        // Every note of the window, ascending, whose pitch class is allowed.
        void buildCandidates (unsigned allowedPitchClasses)
        {
            // Traits are filled for every window note, not only candidates; candidates stay
            // ascending, which the noneFromHere break and the sorted current notes rely on.
            for (int note = low; note <= high; ++note)
            {
                auto& t = traits[(size_t) note];
                t.pitchClass = pitchClass (note);
                t.interval = intervalAbove (t.pitchClass, rootPitchClass);
                t.nearest = previous.present ? previous.nearest (note) : 0;
                // Only notes whose pitch class is in the mask become candidates.
                if ((allowedPitchClasses & (1u << t.pitchClass)) != 0)
                    candidates[(size_t) candidateCount++] = note;
            }
        }

        const NoteTraits& traitsOf (int note) const noexcept { return traits[(size_t) note]; }

        unsigned pitchClassesOf (const Notes& notes) const noexcept
        {
            unsigned mask = 0;
            for (const auto note : notes)
                mask |= 1u << traitsOf (note).pitchClass;
            return mask;
        }

        int penaltySum (const Notes& notes) const noexcept
        {
            int sum = 0;
            for (const auto note : notes)
                sum += traitsOf (note).penalty;
            return sum;
        }

        int motionDistanceSum (const Notes& notes) const noexcept
        {
            int sum = 0;
            for (const auto note : notes)
                sum += traitsOf (note).nearest;
            return sum;
        }

        // Running totals of the current notes, read by the bounds. Candidates
        // join in ascending order, so the current notes stay sorted and a new
        // note only forms a pair with the top one.
        void addNote (int candidate, int pairCost)
        {
            const auto note = candidates[(size_t) candidate];
            const auto& t = traitsOf (note);
            // The candidate index, not the note, is recorded, because the tie-break compares index
            // lists.
            path[(size_t) current.size] = candidate;
            // Kept per slot so removeLastNote subtracts exactly what was added, even though the
            // pair cost depends on the note below.
            pairTerms[(size_t) current.size] = pairCost;
            pairsSoFar += pairCost;
            penaltiesSoFar += t.penalty;
            motionSoFar += t.nearest;
            // Counting per pitch class clears a voiced bit only when its last copy leaves, which
            // matters when the Pianist doubles the root.
            ++uses[(size_t) t.pitchClass];
            voicedPitchClasses |= 1u << t.pitchClass;
            current.push (note);
        }

        void removeLastNote()
        {
            const auto note = current.back();
            const auto& t = traitsOf (note);
            current.pop();
            // After pop, current.size is the index of the slot just vacated, which holds that
            // note's pair term.
            pairsSoFar -= pairTerms[(size_t) current.size];
            penaltiesSoFar -= t.penalty;
            motionSoFar -= t.nearest;
            if (--uses[(size_t) t.pitchClass] == 0)
                voicedPitchClasses &= ~(1u << t.pitchClass);
        }

        // The walk visits the candidates that may join next cheapest bound
        // first, not in ascending order. The result stays the one of the
        // ascending walk: the enumeration position of a subset is the list of
        // its candidate indices, and the ascending depth-first walk scores
        // subsets in the lexicographic order of these lists (a subset before
        // its extensions). Among equal costs the earlier position is kept.
        bool currentBeforeBest() const noexcept
        {
            // A proper prefix counts as smaller, so a subset precedes its extensions, matching the
            // order in which each node offers its subset.
            return std::lexicographical_compare (path.begin(), path.begin() + current.size,
                                                 bestPath.begin(), bestPath.begin() + bestPathLength);
        }

        // A lower cost replaces the best; an equal one only when the ascending
        // walk scores it first. A rejected subset is never taken.
        void offer (int cost)
        {
            // Example: best cost 40 at path {0,3}; a new cost 40 at path {0,2} replaces it, while
            // the same cost at {1} does not.
            if (cost == rejectedCost || cost > bestCost || (cost == bestCost && ! currentBeforeBest()))
                return;
            bestCost = cost;
            // The whole path array is copied; only the first bestPathLength entries are ever
            // compared.
            bestPath = path;
            bestPathLength = current.size;
            best = current;
            best.sortAscending();
            best.removeAdjacentDuplicates();
        }

        // An empty list when no subset was accepted.
        NoteList result() const { return bestCost == rejectedCost ? NoteList {} : best.toNoteList(); }

        const int rootPitchClass;
        const PreviousVoicing previous;
        const int anchor; // the C at or below the chord's first note
        const int low, high;
        unsigned chordPitchClasses = 0;
        int pitchClassCount = 0;

        std::array<NoteTraits, 128> traits {};
        std::array<int, maxWindowNotes> candidates {};
        int candidateCount = 0;

        Notes current;
        std::array<int, maxVoicingNotes> path {}; // candidate index of every current note
        std::array<int, 12> uses {};              // current notes per pitch class
        unsigned voicedPitchClasses = 0;
        std::array<int, maxVoicingNotes> pairTerms {};
        int pairsSoFar = 0, penaltiesSoFar = 0, motionSoFar = 0;

        Notes best;
        std::array<int, maxVoicingNotes> bestPath {};
        int bestPathLength = 0;

        // Defaults only; each style's constructor overwrites both.
        int minNotes = 1, maxNotes = maxVoicingNotes;
    };

    //==============================================================================
    class PianistSearch : public KeyboardSearch<PianistSearch>
    {
    public:
        PianistSearch (const NoteList& chordNotes, int root, const NoteList* previousNotes)
            : KeyboardSearch (voicingTables::pianistModel, chordNotes, root, previousNotes)
        {
            // Bit 0 of these intervals stands for the root, which the cost reads as root presence.
            chordIntervals = intervalsAboveRoot (chordPitchClasses, rootPitchClass);
            chordHasThird = hasAny (chordIntervals, family::third);
            chordHasSeventh = hasAny (chordIntervals, family::seventh);
            chordHasAlteredFifth = hasAny (chordIntervals, family::alteredFifth);
            chordHasPerfectFifth = hasAny (chordIntervals, family::perfectFifth);

            // A chord of two pitch classes may be voiced with two notes; larger chords need at
            // least three.
            minNotes = std::min (pitchClassCount, 3);
            maxNotes = voicingTables::pianistModel.maxNotes;
            // Example: a four-pitch-class chord targets four notes, and every note above or below
            // that costs 24 in pianistCost.
            targetNotes = std::min (pitchClassCount, 5);

            // What each chord tone costs when the voicing leaves it out.
            for (int interval = 0; interval < 12; ++interval)
            {
                auto& weight = missingToneCost[(size_t) interval];
                // The else-if order decides the weight of an interval listed in several families:
                // the first match wins.
                if (interval == 0)
                    weight = 34;
                else if (inFamily (interval, family::third))
                    weight = 70;
                else if (inFamily (interval, family::seventh))
                    weight = 56;
                else if (inFamily (interval, family::alteredFifth))
                    weight = 42;
                else if (inFamily (interval, family::perfectFifth))
                    weight = chordHasThird && chordHasSeventh ? 4 : 16;
                else
                    weight = 20;
                if ((chordIntervals & (1u << interval)) != 0)
                    missingOrder[(size_t) missingOrderCount++] = interval;
            }
            // Sorting cheapest first, with stable ties in interval order, lets lowestReachableCost
            // charge the least costly missing tones first and so keep its bound low.
            std::stable_sort (missingOrder.begin(), missingOrder.begin() + missingOrderCount,
                              [this] (int a, int b) { return missingToneCost[(size_t) a] < missingToneCost[(size_t) b]; });
        }

        NoteList run()
        {
            buildCandidates (chordPitchClasses);
            if (candidateCount == 0)
                return {};

            // Register penalties are added before the search because addNote reads them as notes
            // join.
            for (int k = 0; k < candidateCount; ++k)
            {
                const auto note = candidates[(size_t) k];
                auto& t = traits[(size_t) note];
                // A note in the lowest five semitones of the window whose interval is outside
                // stableTone costs 42.
                if (note < low + 5 && ! inFamily (t.interval, family::stableTone))
                    t.penalty += 42;
                // Example: a note at low + 2 that is neither root nor fifth adds 24, plus the 42
                // above if its interval is outside stableTone.
                if (note < low + 4 && t.interval != 0 && t.interval != 7)
                    t.penalty += 24;
            }

            search();
            return result();
        }

        //==============================================================================
        // The walk's questions

        Admit admits (int note) const noexcept
        {
            // current.front() is the lowest note, since notes join in ascending order.
            if (current.size > 0 && note - current.front() > voicingTables::pianistLargestSpan)
                return Admit::noneFromHere; // later candidates are higher still

            const auto pc = traitsOf (note).pitchClass;
            // The root may be voiced twice and any other pitch class once, which keeps rootCount
            // below 3.
            return uses[(size_t) pc] >= (pc == rootPitchClass ? 2 : 1) ? Admit::no : Admit::yes;
        }

        int cost() const { return pianistCost (current); }

        // Only the gap to the current top note is counted, because the new note lies above every
        // current note.
        int pairCostOnTop (int note) const noexcept { return current.size > 0 ? neighbourCost (current.back(), note) : 0; }

        // The pair terms of two neighbouring notes.
        int neighbourCost (int lower, int upper) const noexcept
        {
            const auto gap = upper - lower;
            // A semitone costs 48 within the lowest 17 semitones of the window and 22 above; a
            // whole tone costs 24 in the lowest octave.
            if (gap == 1)
                return lower < low + 17 ? 48 : 22;
            if (gap == 2 && lower < low + 12)
                return 24;
            // Example: a gap of 19 costs 5 * 3 = 15.
            if (gap > 16)
                return 5 * (gap - 16);
            return 0;
        }

        // A lower bound of pianistCost over the current notes and every set
        // that adds higher candidates to them. The lowest note, the bottom
        // pair, the existing neighbour pairs and the per-note terms stay; the
        // span only grows; at most one missing chord tone joins per free
        // place; every other bonus is taken as won.
        int lowestReachableCost() const noexcept
        {
            const auto n = current.size;
            const auto lowest = current.front();
            const auto top = current.back();
            const auto span = top - lowest;
            const auto voiced = intervalsAboveRoot (voicedPitchClasses, rootPitchClass);
            const auto freePlaces = voicingTables::pianistModel.maxNotes - n;

            // Only an excess over targetNotes is settled; being under target can still be made up
            // by adding notes.
            int bound = 24 * std::max (0, n - targetNotes);

            // The lowest note cannot change, since later notes are higher, so the root-in-bass
            // bonus is settled; a missing root is charged only when no place is left to add it.
            if (traitsOf (lowest).pitchClass == rootPitchClass)
                bound -= 8;
            else if ((voiced & 1u) == 0 && freePlaces == 0)
                bound += 34;

            const auto familyTerm = [&] (bool chordHas, unsigned familySet, int present, int absent) {
                if (! chordHas)
                    return 0;
                // A family bonus is taken as won while it is voiced or any place is free, and its
                // penalty is charged only when it is absent with no free place.
                return hasAny (voiced, familySet) || freePlaces > 0 ? present : absent;
            };
            bound += familyTerm (chordHasThird, family::third, -22, 70)
                     + familyTerm (chordHasSeventh, family::seventh, -18, 56)
                     + familyTerm (chordHasAlteredFifth, family::alteredFifth, -14, 42)
                     + familyTerm (chordHasPerfectFifth, family::perfectFifth, -4, chordHasThird && chordHasSeventh ? 4 : 18);

            const auto missing = chordIntervals & ~voiced;
            // At least countBits(missing) - freePlaces tones must stay missing. Example: with
            // third and fifth missing and one free place, one tone is charged, the fifth at 4 when
            // the chord has a third and a seventh.
            for (int t = 0, toCharge = countBits (missing) - freePlaces; t < missingOrderCount && toCharge > 0; ++t)
            {
                const auto interval = missingOrder[(size_t) t];
                if ((missing & (1u << interval)) != 0)
                {
                    bound += missingToneCost[(size_t) interval];
                    --toCharge;
                }
            }

            // A doubled root stays doubled, because admits refuses a third copy and extensions
            // never remove notes.
            if (uses[(size_t) rootPitchClass] == 2)
                bound += 8;

            // The span can only grow, so its excess over 21 and over 26 is a floor of the span
            // terms in pianistCost.
            bound += 2 * std::max (0, span - 21) + 8 * std::max (0, span - 26);

            if (n >= 2)
            {
                // Once two notes are present the bottom gap is fixed; its -12 bonus is assumed
                // even though pianistCost grants it only from four notes.
                const auto bottomGap = current[1] - lowest;
                if (bottomGap >= 7 && bottomGap <= 14)
                    bound -= 12;
                if (bottomGap < 5)
                    bound += lowest < low + 12 ? 90 - 18 * bottomGap : 8 * (5 - bottomGap);
            }
            else
            {
                // With one note the second note is still open, so the bonus is assumed and the
                // close-gap penalty is taken as zero.
                bound -= 12;
            }

            // Neighbour pairs and register penalties are never negative, so those already
            // collected only grow.
            bound += pairsSoFar + penaltiesSoFar;

            if (previous.present)
                bound += 2 * motionSoFar + 3 * std::max (0, top - previous.last) + 2 * std::abs (lowest - previous.first);

            return bound;
        }

        int pianistCost (Notes notes) const
        {
            // Works on a copy, so the caller's notes keep their order.
            notes.sortAscending();
            notes.removeAdjacentDuplicates();
            const auto n = notes.size;
            if (n == 0 || n < minNotes || n > voicingTables::pianistModel.maxNotes)
                return rejectedCost;
            const auto lowest = notes.front();
            const auto span = notes.back() - lowest;
            // Spans over pianistLargestSpan are also refused early by admits.
            if (span > voicingTables::pianistLargestSpan)
                return rejectedCost;

            const auto voicedClasses = pitchClassesOf (notes);
            const auto voiced = intervalsAboveRoot (voicedClasses, rootPitchClass);
            const bool rootPresent = (voiced & 1u) != 0;

            int cost = 24 * std::abs (n - targetNotes);
            if (! rootPresent)
                cost += 34;
            else if (traitsOf (lowest).pitchClass == rootPitchClass)
                cost -= 8;

            if (chordHasThird)
                cost += hasAny (voiced, family::third) ? -22 : 70;
            if (chordHasSeventh)
                cost += hasAny (voiced, family::seventh) ? -18 : 56;
            if (chordHasAlteredFifth)
                cost += hasAny (voiced, family::alteredFifth) ? -14 : 42;
            if (chordHasPerfectFifth)
                cost += hasAny (voiced, family::perfectFifth) ? -4 : (chordHasThird && chordHasSeventh ? 4 : 18);

            for (auto missing = chordIntervals & ~voiced; missing != 0; missing &= missing - 1)
                cost += missingToneCost[(size_t) countBits ((missing & (0u - missing)) - 1)];

            int rootCount = 0;
            for (const auto note : notes)
                rootCount += traitsOf (note).pitchClass == rootPitchClass ? 1 : 0;
            if (rootCount == 2)
                cost += 8;

            // The ideal span grows with size: 10 semitones for up to two notes, 16 for three, 21
            // for more.
            if (n <= 2)
                cost += 2 * std::abs (span - 10);
            else if (n == 3)
                cost += 2 * std::abs (span - 16);
            else
                cost += 2 * std::abs (span - 21);
            // Four or more notes packed within an octave pay extra: span 12 adds 10, span 7 adds
            // 60.
            if (n >= 4 && span <= 12)
                cost += 130 - 10 * span;
            if (span > 26)
                cost += 8 * (span - 26);

            if (n >= 2)
            {
                const auto bottomGap = notes[1] - lowest;
                if (n >= 4 && bottomGap >= 7 && bottomGap <= 14)
                    cost -= 12;
                if (bottomGap < 5)
                    cost += lowest < low + 12 ? 90 - 18 * bottomGap : 8 * (5 - bottomGap);
            }

            for (int i = 0; i + 1 < n; ++i)
                cost += neighbourCost (notes[i], notes[i + 1]);

            cost += penaltySum (notes);

            const auto mean = notes.mean();
            if (previous.present)
            {
                cost += 2 * motionDistanceSum (notes)
                        + 3 * std::abs (notes.back() - previous.last)
                        + 2 * std::abs (lowest - previous.first)
                        + truncatedAbs (mean - previous.mean);
            }
            else
            {
                // Without a previous voicing, the mean is pulled toward low + 15, its offset
                // doubled before truncatedAbs.
                cost += truncatedAbs ((mean - (low + 15)) * 2.0);
            }

            return cost;
        }

        unsigned chordIntervals = 0;
        bool chordHasThird = false, chordHasSeventh = false, chordHasAlteredFifth = false, chordHasPerfectFifth = false;
        int targetNotes = 1;
        std::array<int, 12> missingToneCost {};
        std::array<int, 12> missingOrder {}; // the chord's intervals, cheapest missing first
        int missingOrderCount = 0;
    };

    //==============================================================================
    class JazzSearch : public KeyboardSearch<JazzSearch>
    {
    public:
        JazzSearch (const NoteList& chordNotes, int root, const NoteList* previousNotes)
            : KeyboardSearch (voicingTables::jazzModel, chordNotes, root, previousNotes)
        {
            // The chord's own families come from its intervals over its first note.
            const auto firstNote = chordNotes.front();
            // Intervals are taken over the first note and folded into one octave by pitchClass,
            // unlike the Pianist's intervals above the root.
            for (const auto note : chordNotes)
                chordIntervals |= 1u << pitchClass (note - firstNote);

            const auto chordHas = [this] (unsigned familySet) { return hasAny (chordIntervals, familySet); };
            chordHasThird = chordHas (family::third);
            chordHasSeventh = chordHas (family::seventh);
            chordHasSixth = chordHas (family::sixth);
            chordHasNinth = chordHas (family::ninth);
            chordHasAlteredFifth = chordHas (family::alteredFifth);
            chordHasPerfectFifth = chordHas (family::perfectFifth);
            // A major third, when present, is the third that the cost looks for; otherwise the
            // minor one.
            ownThird = chordHas (family::majorThird) ? family::majorThird : family::minorThird;
            // A chord counts as dominant when it has both a major third and a minor seventh.
            dominant = chordHas (family::majorThird) && chordHas (family::minorSeventh);
            shellable = chordHasThird && (chordHasSeventh || chordHasSixth);

            // Compound intervals, and altered tones of a dominant chord.
            for (const auto note : chordNotes)
            {
                const auto interval = note - firstNote;
                const auto p = pitchClass (interval);
                const bool alteredTone = p == 1 || p == 3 || p == 6 || p == 8;
                // Tones 12 or more semitones over the first note, and in a dominant chord the
                // tones at pitch classes 1, 3, 6 and 8 over it, become extensions, stored as pitch
                // classes above the root. Example: C E G Bb with D at interval 14 gives one
                // extension, root + 2.
                if (interval >= 12 || (dominant && alteredTone))
                {
                    const auto entry = pitchClassBit (rootPitchClass + p);
                    // Each extension pitch class is counted once, even if several chord notes
                    // share it.
                    if ((extensionPitchClasses & entry) == 0)
                    {
                        extensionPitchClasses |= entry;
                        ++extensionCount;
                    }
                }
            }

            // Pitch classes wrap: the ninth of A# is C.
            candidatePitchClasses = chordPitchClasses | pitchClassBit (rootPitchClass + 2);
            // A dominant chord without an altered fifth may also use the pitch class nine
            // semitones above the root.
            if (dominant && ! chordHasAlteredFifth)
                candidatePitchClasses |= pitchClassBit (rootPitchClass + 9);

            // A chord with a third and a seventh or sixth needs at least three notes; other chords
            // need up to three.
            minNotes = shellable ? 3 : std::min (pitchClassCount, 3);
            // Voicings grow past four notes only for chords with two or more extensions;
            // targetNotes equals maxNotes, so each missing note costs 18.
            maxNotes = extensionCount >= 2 ? voicingTables::jazzModel.maxNotes : 4;
            targetNotes = maxNotes;
        }

        NoteList run()
        {
            buildCandidates (candidatePitchClasses);
            if (candidateCount == 0)
                return {};

            for (int k = 0; k < candidateCount; ++k)
            {
                const auto note = candidates[(size_t) k];
                auto& t = traits[(size_t) note];
                // This assigns the penalty rather than adding to it: 34 for a lowRegisterTension
                // note in the lowest five semitones.
                if (note < low + 5 && inFamily (t.interval, family::lowRegisterTension))
                    t.penalty = 34;
            }
            // The most pitch classes any voicing here can share with the previous one; it caps the
            // sharing reward in lowestReachableCost.
            sharedPitchClassesReachable = countBits (candidatePitchClasses & previous.pitchClasses);

            search();
            return result();
        }

        //==============================================================================
        // The walk's questions

        Admit admits (int note) const noexcept
        {
            // Every pitch class is voiced at most once; with no span cap here, pruning rests on
            // the bound and maxNotes.
            return uses[(size_t) traitsOf (note).pitchClass] >= 1 ? Admit::no : Admit::yes;
        }

        int cost() const { return jazzCost (current); }

        int pairCostOnTop (int note) const noexcept { return current.size > 0 ? neighbourCost (current.back(), note) : 0; }

        int neighbourCost (int lower, int upper) const noexcept
        {
            const auto gap = upper - lower;
            // A semitone costs 36 in the lowest 8 semitones of the window and 12 above; a whole
            // tone costs 20 in the lowest 6.
            if (gap == 1)
                return lower < low + 8 ? 36 : 12;
            if (gap == 2 && lower < low + 6)
                return 20;
            // Example: a gap of 15 costs 4 * 3 = 12.
            if (gap > 12)
                return 4 * (gap - 12);
            return 0;
        }

        // A lower bound of jazzCost over the current notes and every set that
        // adds higher candidates to them, built as for the Pianist: what is
        // settled stays, every term that a further note could still win is
        // taken as won, and each free place brings in at most one extension.
        int lowestReachableCost() const noexcept
        {
            const auto n = current.size;
            const auto lowest = current.front();
            const auto top = current.back();
            const auto voiced = intervalsAboveRoot (voicedPitchClasses, rootPitchClass);
            const auto freePlaces = maxNotes - n;
            const bool canAdd = freePlaces > 0;
            const bool rootPresent = (voiced & 1u) != 0;
            const bool voicedNinth = hasAny (voiced, family::ninth);

            const auto term = [&] (unsigned familySet, int present, int absent) {
                return hasAny (voiced, familySet) || canAdd ? present : absent;
            };

            // A voiced root stays voiced in every extension, so its +34 is settled; an absent root
            // is given the -22, since the extensions may stay rootless.
            int bound = 0;
            if (shellable)
                bound += rootPresent ? 34 : -22;
            else
                bound += rootPresent || canAdd ? -20 : 90;

            if (chordHasThird)
                bound += term (ownThird, -34, 90);
            if (chordHasSeventh)
                bound += term (family::seventh, -32, 84);
            else if (chordHasSixth)
                bound += term (family::sixth, -22, 48);

            if (dominant)
                bound += term (family::ninth, -18, 26) + term (family::sixth, -22, chordHasAlteredFifth ? 0 : 34);
            else
                bound += term (family::ninth, -16, chordHasNinth ? 22 : 8);

            if (chordHasAlteredFifth)
                bound += term (family::alteredFifth, -24, 56);
            if (shellable && chordHasPerfectFifth && hasAny (voiced, family::perfectFifth) && voicedNinth)
                bound += 10;

            const auto extensionsPresent = countBits (extensionPitchClasses & voicedPitchClasses);
            const auto extensionsAbsent = extensionCount - extensionsPresent;
            const auto extensionsAddable = std::min (extensionsAbsent, freePlaces);
            // Present extensions earn -18; absent ones up to the free places are assumed added,
            // and the rest cost 38. Example: three extensions, one voiced, one free place gives
            // -36 + 38 = 2.
            bound += -18 * (extensionsPresent + extensionsAddable) + 38 * (extensionsAbsent - extensionsAddable);

            // The note-count, span, close-voicing and mean terms of jazzCost are taken as zero
            // here.
            bound += pairsSoFar + penaltiesSoFar;

            // The bass is fixed, so this term is settled only when the root is absent and no place
            // remains.
            if (! rootPresent && ! canAdd && ! inFamily (traitsOf (lowest).interval, family::guideTone))
                bound += 8;

            if (previous.present)
            {
                const auto shared = countBits (voicedPitchClasses & previous.pitchClasses);
                // The sharing reward is capped by what is reachable and by what the free places
                // can add. Example: reachable 3, shared 1, one free place gives -12.
                bound += 2 * motionSoFar + 3 * std::max (0, top - previous.last) + 2 * std::abs (lowest - previous.first)
                         - 6 * std::min (sharedPitchClassesReachable, shared + freePlaces);
            }

            return bound;
        }

        int jazzCost (Notes notes) const
        {
            notes.sortAscending();
            notes.removeAdjacentDuplicates();
            const auto n = notes.size;
            if (n == 0 || n < minNotes || n > maxNotes)
                return rejectedCost;
            const auto lowest = notes.front();
            const auto span = notes.back() - lowest;

            const auto voicedClasses = pitchClassesOf (notes);
            const auto voiced = intervalsAboveRoot (voicedClasses, rootPitchClass);
            const bool rootPresent = (voiced & 1u) != 0;
            const bool voicedNinth = hasAny (voiced, family::ninth);

            // Each note short of or beyond targetNotes costs 18.
            int cost = 18 * std::abs (n - targetNotes);
            if (shellable)
                cost += rootPresent ? 34 : -22;
            else
                cost += rootPresent ? -20 : 90;

            if (chordHasThird)
                cost += hasAny (voiced, ownThird) ? -34 : 90;
            if (chordHasSeventh)
                cost += hasAny (voiced, family::seventh) ? -32 : 84;
            else if (chordHasSixth)
                cost += hasAny (voiced, family::sixth) ? -22 : 48;

            // A dominant chord earns a voiced ninth and a voiced sixth, and pays for a missing
            // sixth only when it has no altered fifth.
            if (dominant)
            {
                cost += voicedNinth ? -18 : 26;
                if (hasAny (voiced, family::sixth))
                    cost -= 22;
                else if (! chordHasAlteredFifth)
                    cost += 34;
            }
            else
            {
                cost += voicedNinth ? -16 : (chordHasNinth ? 22 : 8);
            }

            if (chordHasAlteredFifth)
                cost += hasAny (voiced, family::alteredFifth) ? -24 : 56;
            // A shell chord voiced with both its perfect fifth and a ninth pays 10.
            if (shellable && chordHasPerfectFifth && hasAny (voiced, family::perfectFifth) && voicedNinth)
                cost += 10;

            // Each extension pitch class earns 18 when voiced and costs 38 when left out.
            cost += -18 * countBits (extensionPitchClasses & voicedClasses)
                    + 38 * countBits (extensionPitchClasses & ~voicedClasses);

            // The ideal span is 14 semitones for up to three notes and 19 beyond.
            cost += n <= 3 ? 2 * std::abs (span - 14) : 2 * std::abs (span - 19);
            // Four or more notes within less than 9 semitones pay extra; span 7 adds 20.
            if (n >= 4 && span < 9)
                cost += 90 - 10 * span;

            for (int i = 0; i + 1 < n; ++i)
                cost += neighbourCost (notes[i], notes[i + 1]);

            cost += penaltySum (notes);

            // A rootless voicing whose bass is not a guide tone pays 8.
            if (! rootPresent && ! inFamily (traitsOf (lowest).interval, family::guideTone))
                cost += 8;

            // The mean is pulled toward the anchor, the C at or below the chord's first note.
            cost += truncatedAbs ((notes.mean() - anchor) * 2.0);

            if (previous.present)
            {
                // Each pitch class shared with the previous voicing earns 6.
                cost += 2 * motionDistanceSum (notes)
                        + 3 * std::abs (notes.back() - previous.last)
                        + 2 * std::abs (lowest - previous.first)
                        - 6 * countBits (voicedClasses & previous.pitchClasses);
            }

            return cost;
        }

        unsigned chordIntervals = 0, extensionPitchClasses = 0, candidatePitchClasses = 0;
        unsigned ownThird = 0;
        int extensionCount = 0;
        bool chordHasThird = false, chordHasSeventh = false, chordHasSixth = false, chordHasNinth = false;
        bool chordHasAlteredFifth = false, chordHasPerfectFifth = false;
        bool dominant = false, shellable = false;
        int targetNotes = 4;
        int sharedPitchClassesReachable = 0;
    };
}

NoteList pianistVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous)
{
    // Required first: the search's constructor reads chordNotes.front().
    if (chordNotes.empty())
        return {};
    // One search object serves exactly one call, since its running totals and best subset are
    // never reset.
    return PianistSearch (chordNotes, rootPitchClass, previous).run();
}

NoteList jazzVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous)
{
    // Required first: the search's constructor reads chordNotes.front().
    if (chordNotes.empty())
        return {};
    return JazzSearch (chordNotes, rootPitchClass, previous).run();
}

} // namespace marovane
