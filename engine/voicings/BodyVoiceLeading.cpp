// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/BodyVoiceLeading.h"
#include "engine/voicings/VoiceLeading.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace marovane
{

namespace
{
    // Octave choices of each note in the arrangement search.
    constexpr int arrangementOctaves[] = { -2, -1, 0, 1, 2 };

    // Twelve notes with two choices each: the most a two-octave window can
    // ask for. Anything larger (no window, or a much wider one) is not
    // searched, so a bad call cannot run away.
    constexpr long long maxArrangements = 4096;
    // Sizes the fixed option arrays in searchBodyVoicing; a folded base with more notes than this
    // is returned unsearched.
    constexpr size_t maxBaseNotes = 12;

    // Arrangement cost.
    constexpr double belowBaseWeight = 1.5;
    // A note below the folded base's lowest note costs 1.5 per semitone, but one above its highest
    // only 0.3, so the search leans toward spreading upward.
    constexpr double aboveBaseWeight = 0.3;
    // Spans over 26 semitones pay 5 per extra semitone, on top of the comfortable-span terms
    // below.
    constexpr int spanCeiling = 26;
    constexpr double overSpanCeilingWeight = 5.0;
    constexpr double meanShiftWeight = 1.5;
    constexpr double firstChordMeanShiftWeight = 0.25;
    constexpr double previousMeanWeight = 2.0;
    constexpr double previousTopWeight = 1.1;
    // The lowest and top notes move linearly for free up to these ranges; for example, a lowest
    // note moving 11 semitones costs 11 + 5 × 3 = 26.
    constexpr int lowMoveFreeRange = 8;
    constexpr double lowMoveExcessWeight = 5.0;
    constexpr int topMoveFreeRange = 10;
    constexpr double topMoveExcessWeight = 5.5;
    constexpr double semitonePairPenalty = 14.0;
    constexpr double wholeTonePairPenalty = 6.0;
    // Span terms together: a span of 10 costs 2 × 6 + 10 × 2 = 32, and a span of 22 costs 2 × 6 +
    // 6 × 3 = 30.
    constexpr int idealSpan = 16;
    constexpr double offIdealSpanWeight = 2.0;
    constexpr int minComfortableSpan = 12;
    constexpr double underComfortableSpanWeight = 10.0;
    constexpr int maxComfortableSpan = 19;
    constexpr double overComfortableSpanWeight = 6.0;
    constexpr double rootTargetWeight = 3.0;

    // Spreading.
    constexpr int crowdedGap = 3;
    // Caps the greedy passes of spreadCrowdedNotes; each pass moves exactly one note an octave.
    constexpr int maxSpreadMoves = 8;
    constexpr int spreadMoves[] = { -12, 12 };
    constexpr double spreadMeanWeight = 4.0;
    constexpr double spreadWideningWeight = 2.0;
    constexpr double spreadRootTargetWeight = 0.25;

    constexpr bool isMidiNote (int note) { return note >= 0 && note <= 127; }

    bool inWindow (int note, int anchor, int span)
    {
        // A negative anchor means no window; a span below 1 is treated as 1, so the window still
        // holds the anchor itself.
        return anchor < 0 || (note >= anchor && note < anchor + std::max (span, 1));
    }

    // Needs a non-empty, ascending list.
    int spanOf (const NoteList& ascending) { return ascending.back() - ascending.front(); }

    // Sum over close pairs: a semitone adds 2, a whole tone 1.
    int crowding (const NoteList& ascending)
    {
        // Example: 60, 61, 63 gives 2 for 60–61 and 1 for 61–63, which is 3; the inner loop stops
        // at the first pair at least 3 apart, which relies on ascending order.
        int total = 0;
        for (size_t i = 0; i < ascending.size(); ++i)
            for (size_t j = i + 1; j < ascending.size() && ascending[j] - ascending[i] < crowdedGap; ++j)
                total += crowdedGap - (ascending[j] - ascending[i]);
        return total;
    }

    // Both c and base are ascending and non-empty; every term is in semitones, and a lower total
    // is better.
    double arrangementCost (const NoteList& c, const NoteList& base, double baseMean, const NoteList& previous,
                            int rootTarget)
    {
        const auto lo = c.front();
        const auto hi = c.back();
        const auto span = hi - lo;
        const auto mean = meanOfNotes (c);

        double cost = belowBaseWeight * std::max (0, base.front() - lo) + aboveBaseWeight * std::max (0, hi - base.back());
        if (span > spanCeiling)
            cost += overSpanCeilingWeight * (span - spanCeiling);

        const auto z = std::abs (mean - baseMean);
        cost += meanShiftWeight * z;

        if (previous.empty())
        {
            // With no previous chord, the pull toward the base mean rises from 1.5 to 1.75 per
            // semitone.
            cost += firstChordMeanShiftWeight * z;
        }
        else
        {
            const auto low = std::abs (lo - previous.front());
            const auto top = std::abs (hi - previous.back());
            // Motion against the previous body: the mean counts twice, the lowest note once and
            // the top note 1.1 times.
            cost = cost + previousMeanWeight * std::abs (mean - meanOfNotes (previous)) + low + previousTopWeight * top;
            if (low > lowMoveFreeRange)
                cost += lowMoveExcessWeight * (low - lowMoveFreeRange);
            if (top > topMoveFreeRange)
                cost += topMoveExcessWeight * (top - topMoveFreeRange);
        }

        // Only neighbours in sorted order are checked, so 60, 61, 62 pays two semitone penalties.
        for (size_t i = 1; i < c.size(); ++i)
        {
            const auto gap = c[i] - c[i - 1];
            if (gap == 1)
                cost += semitonePairPenalty;
            else if (gap == 2)
                cost += wholeTonePairPenalty;
        }

        cost = cost + offIdealSpanWeight * std::abs (span - idealSpan)
               + underComfortableSpanWeight * std::max (0, minComfortableSpan - span)
               + overComfortableSpanWeight * std::max (0, span - maxComfortableSpan);

        // A negative rootTarget drops this term.
        if (rootTarget >= 0)
            cost += rootTargetWeight * std::abs (mean - (double) rootTarget);

        return cost;
    }
}

// bodyVoicing is not read; every style is searched the same way.
NoteList searchBodyVoicing (const NoteList& notes, const NoteList& previousBody, [[maybe_unused]] VoicingStyle bodyVoicing,
                            int rootTarget, int anchor, int span)
{
    if (notes.empty())
        return notes;

    const auto base = foldIntoOctave (notes, anchor);
    if (base.empty())
        return base;

    // Every note of Base has at most five options. No more than
    // maxBaseNotes notes get through the count of arrangements: a window
    // folds Base into one octave, and without one every note has at least
    // three options, so that the count passes maxArrangements by the eighth.
    std::array<std::array<int, std::size (arrangementOctaves)>, maxBaseNotes> options {};
    std::array<size_t, maxBaseNotes> optionCounts {};
    long long arrangements = 1;
    for (size_t i = 0; i < base.size(); ++i)
    {
        // More than maxBaseNotes notes returns the folded notes unsearched.
        if (i == maxBaseNotes)
            return base;
        const auto b = base[i];
        // Candidates run from two octaves below to two above in ascending order; only MIDI notes
        // inside the window are kept.
        for (const auto k : arrangementOctaves)
            if (isMidiNote (b + 12 * k) && inWindow (b + 12 * k, anchor, span))
                options[i][optionCounts[i]++] = b + 12 * k;
        // A note with no place in the window makes every arrangement impossible, so the fold is
        // returned.
        if (optionCounts[i] == 0)
            return base;
        arrangements *= (long long) optionCounts[i];
        // Checked after each note, so the product never grows past 5 × maxArrangements and cannot
        // overflow.
        if (arrangements > maxArrangements)
            return base;
    }

    // Every option is a MIDI note, so an arrangement's normal form is only
    // sorted and without repeats.
    NoteList arrangement (base.size());
    // Fills the shared arrangement from one option index per note; it returns false when two notes
    // land on the same pitch, so such arrangements are skipped rather than costed.
    const auto arrange = [&] (const std::array<size_t, maxBaseNotes>& choice) {
        arrangement.resize (base.size());
        for (size_t i = 0; i < base.size(); ++i)
            arrangement[i] = options[i][choice[i]];
        std::sort (arrangement.begin(), arrangement.end());
        arrangement.erase (std::unique (arrangement.begin(), arrangement.end()), arrangement.end());
        return arrangement.size() == base.size();
    };

    // Each entry indexes options[i]; all zeros is the first arrangement.
    std::array<size_t, maxBaseNotes> odometer {};

    // A single arrangement (every note has one place in the window) is the
    // result whatever it costs.
    if (arrangements == 1)
        return arrange (odometer) ? arrangement : base;

    const auto previous = normaliseNotes (previousBody);
    const auto baseMean = meanOfNotes (base);

    NoteList best = base;
    auto bestCost = std::numeric_limits<double>::infinity();
    bool found = false;

    for (;;)
    {
        if (arrange (odometer))
        {
            const auto cost = arrangementCost (arrangement, base, baseMean, previous, rootTarget);
            // The strict comparison keeps the earliest arrangement in odometer order among equal
            // costs; if none is valid, the fold stays the result.
            if (! found || cost < bestCost)
            {
                best = arrangement;
                bestCost = cost;
                found = true;
            }
        }

        // Advance: the last note's option moves fastest.
        size_t position = base.size();
        // With counts {2, 3} the order is (0,0), (0,1), (0,2), (1,0) and so on; the walk ends when
        // the first position wraps, after every combination has been seen.
        while (position > 0)
        {
            --position;
            if (++odometer[position] < optionCounts[position])
                break;
            odometer[position] = 0;
            if (position == 0)
                return best;
        }
    }
}

NoteList spreadCrowdedNotes (const NoteList& notes, const NoteList& previousBody, int anchor, int span, int rootTarget)
{
    auto current = placeInWindow (notes, anchor, span);
    if (current.size() < 2)
        return current;

    // The mean and span after window placement stay the baseline for every pass, so drift is
    // measured from the start, not from the previous move.
    const auto origMean = meanOfNotes (current);
    const auto origSpan = spanOf (current);
    auto crowd = crowding (current);
    if (crowd == 0)
        return current;

    for (int move = 0; move < maxSpreadMoves; ++move)
    {
        // Starting at the current crowding means only strictly less crowded attempts can be taken.
        auto bestCrowd = crowd;
        auto bestCost = std::numeric_limits<double>::max();
        NoteList best;
        bool found = false;

        const auto tryMove = [&] (size_t index, int by) {
            const auto moved = current[index] + by;
            if (! isMidiNote (moved) || ! inWindow (moved, anchor, span))
                return;

            auto attempt = current;
            attempt[index] = moved;
            attempt = normaliseNotes (std::move (attempt));
            // A move that merges the moved note into an existing one is dropped, so notes are
            // never lost.
            if (attempt.size() < current.size())
                return;

            const auto attemptCrowd = crowding (attempt);
            // Requiring strictly less crowding, together with maxSpreadMoves, makes the loop end.
            if (attemptCrowd >= crowd)
                return;

            const auto mean = meanOfNotes (attempt);
            auto cost = spreadMeanWeight * std::abs (mean - origMean)
                        + spreadWideningWeight * std::max (0, spanOf (attempt) - origSpan)
                        + voiceDistance (attempt, previousBody, false);
            if (rootTarget >= 0)
                cost += spreadRootTargetWeight * std::abs (mean - (double) rootTarget);

            // Less crowding always wins; cost only breaks ties between equally crowded attempts.
            if (attemptCrowd < bestCrowd || (attemptCrowd == bestCrowd && cost < bestCost))
            {
                bestCrowd = attemptCrowd;
                bestCost = cost;
                best = std::move (attempt);
                found = true;
            }
        };

        // Only notes in crowded pairs are tried, each an octave down and up; a note in two pairs
        // is tried twice and yields the same attempt.
        for (size_t i = 0; i < current.size(); ++i)
            for (size_t j = i + 1; j < current.size() && current[j] - current[i] < crowdedGap; ++j)
                for (const auto index : { i, j })
                    for (const auto by : spreadMoves)
                        tryMove (index, by);

        // When no move lowers the crowding, the notes are kept as they are.
        if (! found)
            break;

        current = std::move (best);
        crowd = bestCrowd;
        if (crowd == 0)
            break;
    }

    // The result may still hold close pairs when the window or the move cap blocks further
    // spreading.
    return current;
}

} // namespace marovane
