// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/VoiceLeading.h"
#include "engine/theory/PitchClasses.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace marovane
{

namespace
{
    // Candidate generation.
    constexpr int maxCandidates = 64;
    constexpr int maxEnumeratedNotes = 4; // larger chords only move as a whole
    // Each placed note may move by up to three octaves either way; with four notes this allows at
    // most 7^4 = 2401 choices before pruning.
    constexpr int octaveChoices[] = { -3, -2, -1, 0, 1, 2, 3 };
    // Zero is left out because the unshifted chord is offered on its own before these shifts are
    // tried.
    constexpr int wholeChordShifts[] = { -3, -2, -1, 1, 2, 3 };
    constexpr int minNeighbourGap = 2; // a semitone between neighbours is never a candidate

    // Own cost of a candidate.
    constexpr double meanShiftWeight = 1.5;
    // Pulls the candidate's mean pitch toward lowerRootTarget; it applies only when that target is
    // non-negative.
    constexpr double rootPullWeight = 0.35;
    constexpr int twoNoteSpanLimit = 7;
    constexpr int wideSpanLimit = 10;
    constexpr int octaveSpan = 12;
    // The four shape weights apply only to the smooth and jazz styles, and they add to the
    // over-limit weights below rather than replacing them.
    constexpr double shapeOverLimitWeight = 4.0;
    constexpr double shapeOverOctaveWeight = 8.0;
    constexpr double shapeWiderThanPlacedWeight = 2.0;
    constexpr double shapeNarrowerThanPlacedWeight = 1.25;
    constexpr double keyboardOverLimitWeight = 2.0; // Pianist and Bassist
    constexpr double defaultOverLimitWeight = 4.0;
    constexpr double overOctaveWeight = 10.0;
    // Charged once for each pair of neighbouring entries exactly two semitones apart, so [60, 62,
    // 67] adds 18.
    constexpr double wholeTonePairPenalty = 18.0;

    // Voice distance.
    constexpr int unmatchedVoicePenalty = 18;
    constexpr double topCheckWeight = 14.0;
    // Subtracted once for each exact note the two voicings share, which lets held common tones
    // outweigh most movement costs.
    constexpr double commonNoteReward = 48.0;

    // Transition cost.
    constexpr double outerMoveWeight = 0.5;
    // An outer voice may move up to this many semitones at the base rate; each further semitone
    // adds outerMoveExcessWeight. A top voice moving 7 costs 0.5*7 + 8*2 = 19.5.
    constexpr int outerMoveFreeRange = 5;
    constexpr double outerMoveExcessWeight = 8.0;
    constexpr double exactNoteReward = 24.0;
    constexpr double sharedClassReward = 8.0;

    // A half-open pitch range [anchor, anchor + width); a negative anchor makes it unbounded.
    struct Window
    {
        int anchor;
        int width;

        bool contains (int note) const { return anchor < 0 || (note >= anchor && note < anchor + width); }
    };

    // Raises the width to at least 1, so a window with a non-negative anchor always admits the
    // anchor note itself.
    Window makeWindow (int anchor, int span) { return { anchor, std::max (span, 1) }; }

    constexpr bool isMidiNote (int note) { return note >= 0 && note <= 127; }

    bool contains (const NoteList& notes, int note)
    {
        return std::find (notes.begin(), notes.end(), note) != notes.end();
    }

    bool containsPitchClass (const NoteList& notes, int pc)
    {
        return std::any_of (notes.begin(), notes.end(), [pc] (int n) { return pitchClass (n) == pc; });
    }

    // Penalty for one voice moving by d semitones: gentle up to a fourth,
    // steeper for larger leaps, steepest from a minor seventh on.
    int movePenalty (int d)
    {
        // The three slopes are 1, 5 and 13, with jumps where the pieces meet: 5 costs 5 but 6
        // costs 10, and 9 costs 25 but 10 costs 38. A fifth (7) costs 15 and an octave costs 64.
        // Callers pass absolute distances.
        if (d <= 5)
            return d;
        if (d <= 9)
            return 5 * d - 20;
        return 13 * d - 92;
    }

    // Checks a choice and appends it as a candidate when it is admissible.
    // No choice repeats an earlier one, so none is listed twice: a choice
    // takes one option per placed note (or one shift of the whole chord),
    // and the options of a note (the shifts) all differ, so two choices
    // differ at the first note where their options do.
    void acceptCandidate (std::vector<VoicingCandidate>& candidates, const NoteList& choice, const NoteList& placed,
                          const Window& window, VoicingStyle shimmerVoicing, int lowerRootTarget)
    {
        if (choice.size() != placed.size())
            return;
        for (const auto note : choice)
            if (! window.contains (note))
                return;
        // A falling pair gives a negative difference and is rejected too, so every accepted choice
        // rises by at least two semitones per step.
        for (size_t i = 1; i < choice.size(); ++i)
            if (choice[i] - choice[i - 1] < minNeighbourGap)
                return;

        // The cost is measured against the unshifted placed notes, so moving away from them is
        // charged.
        candidates.push_back ({ choice, candidateCost (choice, placed, shimmerVoicing, lowerRootTarget) });
    }

    // The octave options of the placed notes, when there are few enough of
    // them to enumerate every choice.
    struct OctaveOptions
    {
        // notes[i][k] is the k-th valid option of placed note i, taken in octaveChoices order from
        // lowest to highest; counts[i] says how many of those options are valid.
        std::array<std::array<int, std::size (octaveChoices)>, maxEnumeratedNotes> notes {};
        std::array<int, maxEnumeratedNotes> counts {};
        int noteCount = 0;
    };

    using Choice = std::array<int, maxEnumeratedNotes>;

    // Calls accept for every choice of one option per note, depth first in
    // option order, that rises note by note with neighbours at least
    // minNeighbourGap apart. The options lie in the window, so these are the
    // choices that acceptCandidate would take; a choice is dropped as soon as
    // a note comes too close to the one before, since no later note mends it.
    template <typename Accept>
    void enumerateChoices (const OctaveOptions& options, int index, Choice& choice, Accept&& accept)
    {
        // Every note has an option now, so accept reads the first noteCount entries of choice.
        if (index == options.noteCount)
        {
            accept();
            return;
        }

        for (int k = 0; k < options.counts[(size_t) index]; ++k)
        {
            const auto option = options.notes[(size_t) index][(size_t) k];
            // Prunes the branch here, because later notes cannot widen the gap to the note before.
            if (index > 0 && option - choice[(size_t) index - 1] < minNeighbourGap)
                continue;
            choice[(size_t) index] = option;
            enumerateChoices (options, index + 1, choice, accept);
        }
    }
}

// Orders candidates by cost and breaks ties by comparing their notes lexicographically, so the
// order is fixed even though std::sort is not stable, and truncating to maxCandidates always keeps
// the same set.
bool candidateLess (const VoicingCandidate& a, const VoicingCandidate& b)
{
    if (a.cost != b.cost)
        return a.cost < b.cost;
    return std::lexicographical_compare (a.notes.begin(), a.notes.end(), b.notes.begin(), b.notes.end());
}

std::vector<VoicingCandidate> generateVoicingCandidates (const NoteList& notes, VoicingStyle shimmerVoicing,
                                                         int lowerRootTarget, int anchor, int span)
{
    const auto placed = placeInWindow (notes, anchor, span);
    const auto window = makeWindow (anchor, span);

    // Each chord must produce at least one candidate, because voiceLeadSequence indexes candidates
    // of every chord when it traces paths back.
    if (placed.empty())
        return { VoicingCandidate {} };

    // Fallback that returns the placed notes as the only candidate, scored against themselves; it
    // is not checked against the gap rule.
    const auto placedAlone = [&] {
        return std::vector<VoicingCandidate> { { placed, candidateCost (placed, placed, shimmerVoicing, lowerRootTarget) } };
    };

    std::vector<VoicingCandidate> candidates;
    candidates.reserve ((size_t) maxCandidates);

    // Chords with up to maxEnumeratedNotes notes try every combination of octaves; larger chords
    // only shift as a whole.
    if ((int) placed.size() <= maxEnumeratedNotes)
    {
        OctaveOptions options;
        for (const auto note : placed)
        {
            auto& count = options.counts[(size_t) options.noteCount];
            for (const auto k : octaveChoices)
            {
                // For example, note 64 with k = -1 gives 52.
                const auto option = note + 12 * k;
                if (isMidiNote (option) && window.contains (option))
                    options.notes[(size_t) options.noteCount][(size_t) count++] = option;
            }
            // If one note has no option inside both the MIDI range and the window, enumeration is
            // abandoned and only the placed voicing is returned.
            if (count == 0)
                return placedAlone();
            ++options.noteCount;
        }

        Choice choice {};
        enumerateChoices (options, 0, choice, [&] {
            NoteList chosen (choice.begin(), choice.begin() + options.noteCount);
            const auto cost = candidateCost (chosen, placed, shimmerVoicing, lowerRootTarget);
            candidates.push_back ({ std::move (chosen), cost });
        });
    }
    else
    {
        // The unshifted chord goes through the same window and gap checks, so it can be rejected
        // if two of its notes are a semitone apart.
        acceptCandidate (candidates, placed, placed, window, shimmerVoicing, lowerRootTarget);
        for (const auto k : wholeChordShifts)
        {
            auto shifted = placed;
            bool admissible = true;
            for (auto& note : shifted)
            {
                note += 12 * k;
                // A shift counts only if every note stays inside the MIDI range and the window.
                admissible = admissible && isMidiNote (note) && window.contains (note);
            }
            if (admissible)
                acceptCandidate (candidates, shifted, placed, window, shimmerVoicing, lowerRootTarget);
        }
    }

    if (candidates.empty())
        return placedAlone();

    // Keeps the maxCandidates cheapest candidates, in the order candidateLess gives.
    std::sort (candidates.begin(), candidates.end(), candidateLess);
    if ((int) candidates.size() > maxCandidates)
        candidates.resize ((size_t) maxCandidates);
    return candidates;
}

double candidateCost (const NoteList& candidate, const NoteList& placed, VoicingStyle shimmerVoicing, int lowerRootTarget)
{
    if (candidate.empty())
        return 0.0;

    const auto mean = meanOfNotes (candidate);
    // Penalises moving the average pitch: a placed mean of 64 and a candidate mean of 52 add
    // 1.5*12 = 18.
    auto base = meanShiftWeight * std::abs (mean - meanOfNotes (placed));
    if (lowerRootTarget >= 0)
        base += rootPullWeight * std::abs (mean - (double) lowerRootTarget);

    // A single note has no span, so only the mean terms apply.
    if (candidate.size() == 1)
        return base;

    const auto [lowest, highest] = std::minmax_element (candidate.begin(), candidate.end());
    const auto span = *highest - *lowest;
    // Example: three notes spanning 14 semitones are 4 over the limit of 10 and 2 over the octave.
    const auto limit = candidate.size() == 2 ? twoNoteSpanLimit : wideSpanLimit;
    int placedSpan = 0;
    // placedSpan stays 0 when fewer than two notes are placed, which turns off the comparison with
    // the placed shape.
    if (placed.size() >= 2)
    {
        const auto [placedLowest, placedHighest] = std::minmax_element (placed.begin(), placed.end());
        placedSpan = *placedHighest - *placedLowest;
    }

    const auto overLimit = (double) std::max (0, span - limit);
    const auto overOctave = (double) std::max (0, span - octaveSpan);

    double cost = 0.0;
    if (shimmerVoicing == VoicingStyle::smooth || shimmerVoicing == VoicingStyle::jazz)
    {
        // With span 14, placedSpan 10 and limit 10, shape is 4*4 + 8*2 + 2*4 = 40. A candidate
        // narrower than the placed notes lowers the cost instead.
        auto shape = shapeOverLimitWeight * overLimit + shapeOverOctaveWeight * overOctave;
        if (placedSpan > 0)
            shape += shapeWiderThanPlacedWeight * std::max (0, span - placedSpan)
                     - shapeNarrowerThanPlacedWeight * std::max (0, placedSpan - span);
        cost = shape + base;
    }
    else
    {
        cost = base;
    }

    const auto overLimitWeight = (shimmerVoicing == VoicingStyle::pianist || shimmerVoicing == VoicingStyle::bassist)
                                     ? keyboardOverLimitWeight
                                     : defaultOverLimitWeight;
    // Applies to every style. For smooth and jazz each semitone over the limit therefore costs 4 +
    // 4 = 8, and each semitone over the octave adds a further 8 + 10.
    cost += overLimitWeight * overLimit + overOctaveWeight * overOctave;

    for (size_t i = 1; i < candidate.size(); ++i)
        if (candidate[i] - candidate[i - 1] == 2)
            cost += wholeTonePairPenalty;

    return cost;
}

namespace
{
    // Sets one bit for each pitch class returned by pitchClass.
    unsigned pitchClassMask (const NoteList& notes)
    {
        unsigned mask = 0;
        for (const auto note : notes)
            mask |= 1u << pitchClass (note);
        return mask;
    }

    // A voicing in normal form (ascending, no duplicates, within 0..127)
    // with its pitch classes, as the distances below read it.
    struct NormalVoicing
    {
        // Holds a reference only, so the list must outlive this view; has() uses a binary search
        // and relies on the ascending order.
        const NoteList& notes;
        unsigned pitchClasses;

        bool has (int note) const { return std::binary_search (notes.begin(), notes.end(), note); }
        bool hasPitchClass (int note) const { return (pitchClasses & (1u << pitchClass (note))) != 0; }
    };

    // How many notes of p also occur in q.
    int commonNotes (const NoteList& p, const NoteList& q)
    {
        // A merge walk over two ascending lists, so it runs in linear time. Normal form has no
        // duplicates, so a note is never counted twice.
        int common = 0;
        for (auto a = p.begin(), b = q.begin(); a != p.end() && b != q.end();)
        {
            if (*a < *b)
                ++a;
            else if (*b < *a)
                ++b;
            else
            {
                ++common;
                ++a;
                ++b;
            }
        }
        return common;
    }

    // voiceDistance of voicings in normal form, given how many notes they
    // share.
    double distanceOfNormal (const NormalVoicing& p, const NormalVoicing& q, int common, bool topCheck)
    {
        if (p.notes.empty() || q.notes.empty())
            return 0.0;

        // When the sizes are equal, p is treated as the shorter voicing.
        const auto& shorter = p.notes.size() <= q.notes.size() ? p.notes : q.notes;
        const auto& longer = p.notes.size() <= q.notes.size() ? q.notes : p.notes;
        const auto countDifference = (int) (longer.size() - shorter.size());

        auto align = std::numeric_limits<int>::max();
        // Slides the shorter voicing across the longer one at every offset while keeping voice
        // order; 3 notes against 4 try offsets 0 and 1. The unmatched penalty is the same at every
        // offset, so it never changes which offset wins.
        for (int s = 0; s <= countDifference; ++s)
        {
            int sum = 0;
            for (size_t j = 0; j < shorter.size(); ++j)
                sum += movePenalty (std::abs (shorter[j] - longer[(size_t) s + j]));
            sum += unmatchedVoicePenalty * countDifference;
            align = std::min (align, sum);
        }

        // The drops are whole semitones, so their sum is the same however
        // it is added up.
        double extra = 0.0;
        const auto top = q.notes.back();
        // Applies only when the current voicing keeps the previous top note exactly and shares at
        // least one note with it.
        if (topCheck && common > 0 && p.has (top))
        {
            int drops = 0, smallestDrop = 0;
            bool anyDrop = false;
            for (const auto note : p.notes) // ascending: the last drop is the smallest
            {
                // Counts each note of the current voicing that lies below the previous top note
                // and whose pitch class the previous voicing lacks.
                if (note < top && ! q.hasPitchClass (note))
                {
                    drops += top - note;
                    smallestDrop = top - note;
                    anyDrop = true;
                }
            }

            // With top 72 and new classes at 60 and 67, the drops total 12 + 5 = 17. A previous
            // voicing with fewer notes costs 17*14 = 238; otherwise the smallest drop is forgiven,
            // giving 12*14 = 168.
            if (q.notes.size() < p.notes.size())
                extra = (double) drops;
            else if (anyDrop)
                extra = (double) (drops - smallestDrop);
            extra *= topCheckWeight;
        }

        // The common-note reward can make the distance negative.
        return (double) align + extra - commonNoteReward * common;
    }

    double transitionFrom (double distance, int low, int top, int exact, int shared)
    {
        return distance
               + outerMoveWeight * (low + top)
               + outerMoveExcessWeight * std::max (0, low - outerMoveFreeRange)
               + outerMoveExcessWeight * std::max (0, top - outerMoveFreeRange)
               - exactNoteReward * exact
               - sharedClassReward * shared;
    }

    // transitionCost of two candidates, whose notes are in normal form.
    double transitionOfNormal (const NormalVoicing& current, const NormalVoicing& previous)
    {
        // An empty side has nothing to move, so the transition costs nothing.
        if (current.notes.empty() || previous.notes.empty())
            return 0.0;

        const auto low = std::abs (current.notes.front() - previous.notes.front());
        const auto top = std::abs (current.notes.back() - previous.notes.back());

        const auto exact = commonNotes (current.notes, previous.notes);
        int shared = 0;
        for (const auto note : current.notes)
            if (previous.hasPitchClass (note))
                ++shared;
        // Exact matches also matched by pitch class in the loop above, so removing them leaves
        // notes that share only their class.
        shared -= exact; // the exact notes share their class too

        return transitionFrom (distanceOfNormal (current, previous, exact, true), low, top, exact, shared);
    }
}

double voiceDistance (const NoteList& current, const NoteList& previous, bool topCheck)
{
    const auto p = normaliseNotes (current);
    const auto q = normaliseNotes (previous);
    // Both voicings are normalised first, so input order and repeated notes do not affect the
    // distance.
    return distanceOfNormal ({ p, pitchClassMask (p) }, { q, pitchClassMask (q) }, commonNotes (p, q), topCheck);
}

double transitionCost (const NoteList& current, const NoteList& previous)
{
    // Works on the lists as given: a note repeated in current is counted once for each occurrence
    // in exact or shared.
    if (current.empty() || previous.empty())
        return 0.0;

    const auto [curLowest, curHighest] = std::minmax_element (current.begin(), current.end());
    const auto [prevLowest, prevHighest] = std::minmax_element (previous.begin(), previous.end());
    const auto low = std::abs (*curLowest - *prevLowest);
    const auto top = std::abs (*curHighest - *prevHighest);

    int exact = 0;
    int shared = 0;
    for (const auto note : current)
    {
        if (contains (previous, note))
            ++exact;
        else if (containsPitchClass (previous, pitchClass (note)))
            ++shared;
    }

    return transitionFrom (voiceDistance (current, previous, true), low, top, exact, shared);
}

std::vector<NoteList> voiceLeadSequence (const std::vector<NoteList>& chords, VoicingStyle shimmerVoicing,
                                         int lowerRootTarget, int anchor, int span)
{
    if (chords.empty())
        return {};

    const auto n = chords.size();
    std::vector<std::vector<VoicingCandidate>> candidates;
    // Computes the pitch-class masks once per candidate, so the inner loop below does not
    // recompute them for every pair.
    std::vector<std::vector<unsigned>> pitchClasses (n);
    candidates.reserve (n);
    for (size_t i = 0; i < n; ++i)
    {
        candidates.push_back (generateVoicingCandidates (chords[i], shimmerVoicing, lowerRootTarget, anchor, span));
        for (const auto& c : candidates[i])
            pitchClasses[i].push_back (pitchClassMask (c.notes));
    }

    // total[i][k] is the cheapest cost of any path that ends at candidate k of chord i, including
    // both own costs and transitions; back[i][k] records the predecessor on that path.
    std::vector<std::vector<double>> total (n);
    std::vector<std::vector<size_t>> back (n);

    // The first chord has no predecessor, so only its own costs count.
    for (const auto& c : candidates[0])
        total[0].push_back (c.cost);

    for (size_t i = 1; i < n; ++i)
    {
        const auto& here = candidates[i];
        const auto& before = candidates[i - 1];
        total[i].resize (here.size());
        back[i].resize (here.size());

        for (size_t k = 0; k < here.size(); ++k)
        {
            auto best = std::numeric_limits<double>::infinity();
            size_t bestIndex = 0;
            const NormalVoicing current { here[k].notes, pitchClasses[i][k] };
            for (size_t j = 0; j < before.size(); ++j)
            {
                const auto path = transitionOfNormal (current, { before[j].notes, pitchClasses[i - 1][j] }) + total[i - 1][j];
                // Taking j == 0 unconditionally fills best even if a path cost is infinite. Ties
                // keep the earliest j, which comes first in candidateLess order.
                if (j == 0 || path < best)
                {
                    best = path;
                    bestIndex = j;
                }
            }
            total[i][k] = here[k].cost + best;
            back[i][k] = bestIndex;
        }
    }

    const auto& last = total[n - 1];
    size_t k = 0;
    // The strict comparison keeps the earliest candidate when final totals tie.
    for (size_t c = 1; c < last.size(); ++c)
        if (last[c] < last[k])
            k = c;

    std::vector<NoteList> result (n);
    // Traces the predecessors back from the cheapest final candidate; the i-- > 0 condition stops
    // at index 0 without wrapping the unsigned counter.
    for (size_t i = n; i-- > 0;)
    {
        result[i] = candidates[i][k].notes;
        if (i > 0)
            k = back[i][k];
    }
    return result;
}

} // namespace marovane
