// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/ColourTones.h"
#include "engine/theory/PitchClasses.h"
#include "engine/parsing/ProgressionCompiler.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace marovane
{

namespace
{
    // Interval classes above the root.
    constexpr bool isSeventhClass (int c) { return c == 10 || c == 11; }
    // A minor or major third above the root.
    constexpr bool isThirdClass (int c) { return c == 3 || c == 4; }
    // Interval classes 6 to 8 all count as the fifth, so a diminished or augmented fifth qualifies
    // as well.
    constexpr bool isFifthClass (int c) { return c >= 6 && c <= 8; }
    constexpr int rootClass = 0;
    // Intervals of an octave or more are compound; hasExtension counts them as extensions unless
    // their class is a seventh.
    constexpr int compoundFrom = 12;

    // Merging colour into the Body.
    constexpr int mergeOctaves[] = { -1, 0, 1, 2, 3 };
    // Distance used when the Body is empty: at 2 or more it is never a clash, so every candidate
    // counts as far and only the octave move is scored.
    constexpr int noBodyDistance = 128;
    // Semitones a candidate may sit below the Body's bottom, or above its top on the next line,
    // before it is penalised.
    constexpr int belowBodyFreeRange = 7;
    constexpr int aboveBodyFreeRange = 12;
    // Large enough that a unison or semitone neighbour scores worse than any non-clashing
    // placement. It only matters for the fallback choice, since far candidates exclude such
    // clashes.
    constexpr int semitoneClash = 1000;
    constexpr int wholeToneClash = 12;
    constexpr int belowBodyWeight = 5;
    constexpr int aboveBodyWeight = 4;
    constexpr int octaveMoveWeight = 9;

    // Halo anchor.
    constexpr int haloTiers = 3;
    constexpr int haloOctaveReach = 3;
    constexpr double haloOctaveMoveWeight = 0.25;
    constexpr double haloRightSideWeight = 0.25;
    constexpr double haloWrongSideWeight = 10.0;
    constexpr double haloBelowShimmerWeight = 2.0;
    constexpr double haloAboveShimmerWeight = 1.5;
    constexpr double haloAboveColourWeight = 1.5;
    constexpr int haloRange = 12;
    constexpr double haloSemitoneNeighbourPenalty = 12.0;
    constexpr double haloWholeToneNeighbourPenalty = 4.0;

    constexpr bool isMidiNote (int note) { return note >= 0 && note <= 127; }

    // A negative anchor means no window. A span below 1 counts as 1, so anchor 60, span 0 admits
    // only 60, and anchor 60, span 12 admits 60 to 71.
    bool inWindow (int note, int anchor, int span)
    {
        return anchor < 0 || (note >= anchor && note < anchor + std::max (span, 1));
    }

    int intervalClass (int interval) { return pitchClass (interval); }

    // Compound sevenths count too: interval 22 has class 10.
    bool hasSeventh (const std::vector<int>& intervals)
    {
        return std::any_of (intervals.begin(), intervals.end(), [] (int i) { return isSeventhClass (intervalClass (i)); });
    }

    // Some interval above the octave that is not a seventh: a ninth, eleventh
    // or thirteenth.
    bool hasExtension (const std::vector<int>& intervals)
    {
        // For example, 14 (a ninth) counts, but 22 (a compound seventh) does not.
        return std::any_of (intervals.begin(), intervals.end(),
                            [] (int i) { return i >= compoundFrom && ! isSeventhClass (intervalClass (i)); });
    }

    bool hasPitchClass (const NoteList& notes, int pc)
    {
        return std::any_of (notes.begin(), notes.end(), [pc] (int n) { return pitchClass (n) == pc; });
    }

    // Smallest absolute distance from note to any listed note. An empty list gives INT_MAX, so
    // both callers check for emptiness first.
    int nearestTo (int note, const NoteList& notes)
    {
        auto best = std::numeric_limits<int>::max();
        for (const auto n : notes)
            best = std::min (best, std::abs (n - note));
        return best;
    }

    // Pitch class of a written root ("Bb", "c#", ...), or -1 when it is no note name.
    int rootPitchClassOf (const juce::String& rootName)
    {
        const auto note = ProgressionCompiler::findNoteNumber (rootName, 0);
        return note.has_value() ? pitchClass (*note) : -1;
    }
}

NoteList placeColourNotes (const NoteList& colourNotes, const std::vector<int>& colourIntervals,
                           int rootPitchClass, int anchor, int span)
{
    auto notes = colourNotes;

    // Only a colour that is a seventh without any extension is moved; otherwise the notes pass
    // through unchanged apart from normalising.
    if (hasSeventh (colourIntervals) && ! hasExtension (colourIntervals))
    {
        for (auto& note : notes)
        {
            const auto above = intervalAbove (pitchClass (note), rootPitchClass);
            // Only a note whose interval above the root is a seventh named in colourIntervals
            // drops, not every colour note. Example: root C, Bb 70, window 55 to 66: 58 fits and
            // is taken. With window 60 to 71, 58 falls outside and 70 stays.
            const auto isListedSeventh = isSeventhClass (above)
                                         && std::any_of (colourIntervals.begin(), colourIntervals.end(),
                                                         [above] (int i) { return intervalClass (i) == above; });
            const auto lowered = note - 12;
            if (isListedSeventh && lowered >= 0 && inWindow (lowered, anchor, span))
                note = lowered;
        }
    }

    return normaliseNotes (std::move (notes));
}

NoteList mergeColourIntoBody (const NoteList& bodyNotes, const NoteList& colourNotes)
{
    // The scores below read front() and back() as the Body's bottom and top.
    auto body = normaliseNotes (bodyNotes);

    auto colour = colourNotes;
    // Colour tones are placed from low to high, and each one placed joins the Body, so later tones
    // are scored against it and skipped if their pitch class is now present.
    std::sort (colour.begin(), colour.end());

    for (const auto c : colour)
    {
        if (hasPitchClass (body, pitchClass (c)))
            continue;

        // "Far" is the best candidate with no unison or semitone neighbour. "Any" is the best of
        // all, used only when no far one exists.
        bool haveFar = false, haveAny = false;
        int farNote = 0, farScore = 0, anyNote = 0, anyScore = 0;

        for (const auto k : mergeOctaves)
        {
            const auto g = c + 12 * k;
            if (! isMidiNote (g))
                continue;

            // Example: Body 48, 55, 64 and colour 62. At k=0, 62 is 2 from 64 and scores 12. At
            // k=-1, 50 scores 12+9=21. At k=1, 74 is 10 away and scores 9. At k=2, 86 is 10 above
            // the free range and scores 40+18=58. So 74 is chosen.
            const auto near = body.empty() ? noBodyDistance : nearestTo (g, body);
            const auto below = body.empty() ? 0 : std::max (0, body.front() - g - belowBodyFreeRange);
            const auto above = body.empty() ? 0 : std::max (0, g - body.back() - aboveBodyFreeRange);
            const auto clash = near <= 1 ? semitoneClash : (near == 2 ? wholeToneClash : 0);
            const auto score = clash + belowBodyWeight * below + aboveBodyWeight * above + octaveMoveWeight * std::abs (k);

            if (near >= 2 && (! haveFar || score < farScore))
            {
                haveFar = true;
                farNote = g;
                farScore = score;
            }
            if (! haveAny || score < anyScore)
            {
                haveAny = true;
                anyNote = g;
                anyScore = score;
            }
        }

        // When c is a MIDI note, k=0 always yields a candidate; the clamp is reached only for a
        // colour note outside 0..127 whose every octave is too.
        body.push_back (haveFar ? farNote : (haveAny ? anyNote : std::clamp (c, 0, 127)));
        // Renormalised after each addition so front() and back() remain the bounds for the next
        // colour tone.
        body = normaliseNotes (std::move (body));
    }

    return body;
}

int chooseHaloAnchor (const ParsedChord& chord, const NoteList& shimmerNotes, const NoteList& colourNotes,
                      const std::vector<int>& colourIntervals)
{
    if (! chord.playable || chord.voicedNotes.empty() || colourNotes.empty())
        return -1;

    // Voiced notes sharing a colour tone's pitch class are never chosen, so the anchor does not
    // double a colour tone.
    NoteList colourClasses;
    for (const auto c : colourNotes)
        colourClasses.push_back (pitchClass (c));

    const auto seventh = hasSeventh (colourIntervals);
    const auto extended = hasExtension (colourIntervals);
    const auto seventhOnly = seventh && ! extended;

    // A seventh together with an extension counts as seventh, not seventhOnly: it keeps the
    // third-first tier order but uses the below-the-colour side rule.
    if (! seventh && ! extended)
        return -1;

    const auto root = rootPitchClassOf (chord.rootName);
    if (root < 0)
        return -1;

    const auto cur = normaliseNotes (shimmerNotes);
    const auto col = normaliseNotes (colourNotes);
    if (col.empty())
        return -1;
    const auto colLow = col.front();
    const auto colHigh = col.back();
    // The anchor is pulled toward the middle of the current Shimmer, or toward the voiced chord
    // when the Shimmer is empty.
    const auto centre = cur.empty() ? meanOfNotes (chord.voicedNotes) : meanOfNotes (cur);

    // Seventh colour: third, fifth, root. Extensions alone: fifth, third, root.
    const auto tierOf = [&] (int note) {
        if (std::find (colourClasses.begin(), colourClasses.end(), pitchClass (note)) != colourClasses.end())
            return -1;
        const auto r = intervalAbove (pitchClass (note), root);
        if (isThirdClass (r))
            return seventh ? 0 : 1;
        if (isFifthClass (r))
            return seventh ? 1 : 0;
        if (r == rootClass)
            return 2;
        return -1;
    };

    // Cost of candidate s, reached by shifting a voiced note j octaves. A seventh alone wants s
    // above the lowest colour note; otherwise it wants s below. Example: colLow 70 with a seventh
    // alone: 72 costs 0.5 for side, 67 costs 40, and 70 itself costs 10 on either rule.
    const auto costOf = [&] (int s, int j) {
        auto cost = haloOctaveMoveWeight * std::abs (j) + std::abs ((double) s - centre);

        if (seventhOnly)
            cost += s > colLow ? haloRightSideWeight * (s - colLow) : haloWrongSideWeight * (colLow - s + 1);
        else
            cost += s < colLow ? haloRightSideWeight * (colLow - s) : haloWrongSideWeight * (s - colLow + 1);

        // The register and neighbour terms apply only when there is a Shimmer to compare with.
        if (! cur.empty())
        {
            if (s < cur.front() - haloRange)
                cost += haloBelowShimmerWeight * (cur.front() - haloRange - s);
            if (s > cur.back() + haloRange)
                cost += haloAboveShimmerWeight * (s - cur.back() - haloRange);
            if (s > colHigh + haloRange)
                cost += haloAboveColourWeight * (s - colHigh - haloRange);
            const auto near = nearestTo (s, cur);
            if (near == 1)
                cost += haloSemitoneNeighbourPenalty;
            else if (near == 2)
                cost += haloWholeToneNeighbourPenalty;
        }
        return cost;
    };

    // Tiers are tried in order, and the first tier with any candidate wins, even if a later tier
    // holds a cheaper note.
    for (int tier = 0; tier < haloTiers; ++tier)
    {
        bool found = false;
        int bestNote = -1;
        double bestCost = 0.0;

        for (const auto note : chord.voicedNotes)
        {
            if (tierOf (note) != tier)
                continue;

            for (int j = -haloOctaveReach; j <= haloOctaveReach; ++j)
            {
                const auto s = note + 12 * j;
                // A candidate equal to a note already in the Shimmer is skipped, as is one outside
                // 0..127.
                if (! isMidiNote (s) || std::find (cur.begin(), cur.end(), s) != cur.end())
                    continue;

                const auto cost = costOf (s, j);
                // The strict comparison keeps the first of equal costs: the earlier voiced note,
                // then the lower octave.
                if (! found || cost < bestCost)
                {
                    found = true;
                    bestNote = s;
                    bestCost = cost;
                }
            }
        }

        if (found)
            return bestNote;
    }

    return -1;
}

NoteList applyColourPlacement (const NoteList& notes, const NoteList& placedColourNotes)
{
    if (notes.empty() || placedColourNotes.empty())
        return notes;

    auto result = notes;
    // The match is searched in the updated result, so two placed notes of one pitch class both
    // move the same note, and the later one wins. A placed note with no match adds nothing.
    for (const auto p : placedColourNotes)
    {
        const auto pc = pitchClass (p);
        const auto match = std::find_if (result.begin(), result.end(), [pc] (int n) { return pitchClass (n) == pc; });
        if (match != result.end())
            *match = p;
    }
    return normaliseNotes (std::move (result));
}

} // namespace marovane
