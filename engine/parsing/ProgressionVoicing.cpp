// SPDX-License-Identifier: GPL-3.0-or-later
// The voicing styles of the parse and the bass line that follows it.
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/voicings/FretboardVoicings.h"
#include "engine/voicings/KeyboardVoicings.h"
#include "engine/theory/PitchClasses.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace marovane
{

namespace
{
    // Starting cost for the smoothVoicing search, above every cost toInt does not saturate, so the
    // first candidate normally replaces the unsorted chordNotes that best starts as.
    constexpr int noCostYet = std::numeric_limits<int>::max();

    // Clamps a 64-bit result into int instead of letting it wrap: 3000000000 becomes 2147483647,
    // and -3000000000 becomes the int minimum.
    int toInt (long long value) noexcept
    {
        return (int) std::clamp<long long> (value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    }

    NoteList sorted (NoteList notes)
    {
        std::sort (notes.begin(), notes.end());
        return notes;
    }

    bool contains (const NoteList& notes, int note)
    {
        return std::find (notes.begin(), notes.end(), note) != notes.end();
    }

    // The next inversion of ascending notes: the lowest note goes up an
    // octave, into its place among the others.
    void raiseLowestNote (NoteList& ascending)
    {
        // Needs at least one note. Example: {60, 64, 67} gives {64, 67, 72}; upper_bound puts the
        // raised note after any equal note, so {60, 72} gives {72, 72} and the list stays
        // ascending.
        const auto raised = ascending.front() + 12;
        ascending.erase (ascending.begin());
        ascending.insert (std::upper_bound (ascending.begin(), ascending.end(), raised), raised);
    }

    // voiceLeadingCost of two ascending lists.
    int leadingCostOfAscending (const NoteList& p, const NoteList& c)
    {
        // Voices are paired by index from the bottom, so both lists must be ascending. Only the
        // lowest min(a, b) voices are compared, and each note one list has beyond the other costs
        // 10 (three notes against four: 10).
        const auto a = (int) p.size();
        const auto b = (int) c.size();
        const auto k = std::min (a, b);

        long long cost = 10LL * (std::max (a, b) - k);

        if (k > 0)
        {
            // Each voice's move: steps are cheap, leaps grow fast.
            for (int i = 0; i < k; ++i)
            {
                const long long d = std::llabs ((long long) p[(std::size_t) i] - c[(std::size_t) i]);
                // A move of d up to 5 costs d; from 6 it is 7d - 30, so 5 costs 5 but 6 costs 12
                // and 7 costs 19. Past 9 another 10d - 90 comes on top, so 10 costs 50 and 12
                // costs 84.
                cost += d < 6 ? d : 7 * d - 30;
                if (d > 9)
                    cost += 10 * d - 90;
            }

            // The outer voices are heard most.
            const long long bassMove = std::llabs ((long long) c.front() - p.front());
            const long long topMove = std::llabs ((long long) p[(std::size_t) k - 1] - c[(std::size_t) k - 1]);
            // The bass is the lowest note of each list; the top is the k-th voice, which is not
            // the candidate's highest note when it has more notes. A bass move below 8 costs
            // itself, and from 8 it costs 6b - 35 (7 costs 7, 8 costs 13). The top move counts
            // double, and from 5 up adds another 9t - 36 (5 adds 9).
            cost += bassMove < 8 ? bassMove + 2 * topMove : 6 * bassMove + 2 * topMove - 35;
            if (topMove >= 5)
                cost += 9 * topMove - 36;
        }

        // Checks every adjacent pair of the candidate, whatever the previous voicing. A semitone
        // whose lower note is below 48 adds 15; a gap wider than 14 adds 4g - 56 (15 adds 4, 19
        // adds 20).
        for (int i = 0; i + 1 < b; ++i)
        {
            const long long gap = (long long) c[(std::size_t) i + 1] - c[(std::size_t) i];
            if (gap == 1 && c[(std::size_t) i] <= 47)
                cost += 15; // semitone cluster in the low register
            if (gap > 14)
                cost += 4 * gap - 56; // wide hole in the voicing
        }

        // Each candidate note farther than 12 semitones from the candidate's own meanOfNotes adds
        // 50, and farther than 18 adds 120, so voicings spread too wide lose.
        const auto centre = meanOfNotes (c);
        for (const auto note : c)
        {
            const auto spread = std::abs (note - centre);
            if (spread > 18.0)
                cost += 120;
            else if (spread > 12.0)
                cost += 50;
        }

        return toInt (cost);
    }

    // Octaves up until the note reaches low, then octaves down until it is
    // no higher than high (low..high spans more than an octave).
    int foldIntoRange (int note, int low, int high)
    {
        // The 64-bit copy and the rounded-up division move by as many octaves as needed in one
        // step. With low 40 and high 76, 30 becomes 42, and 90 becomes 66 (two octaves, since 78
        // is still above 76).
        long long n = note;
        if (n < low)
            n += 12 * ((low - n + 11) / 12);
        if (n > high)
            n -= 12 * ((n - high + 11) / 12);
        return toInt (n);
    }

    // Fold into the range, sort, drop duplicates, then thin out from the
    // middle until at most maxNotes remain.
    NoteList foldAndThin (const NoteList& chordNotes, int low, int high, std::size_t maxNotes)
    {
        NoteList notes;
        for (const auto note : chordNotes)
            notes.push_back (foldIntoRange (note, low, high));

        std::sort (notes.begin(), notes.end());
        notes.erase (std::unique (notes.begin(), notes.end()), notes.end());

        // Dropping the note at index size / 2 keeps the lowest and highest notes; seven notes with
        // a limit of six lose index 3.
        while (notes.size() > maxNotes)
            notes.erase (notes.begin() + (std::ptrdiff_t) (notes.size() / 2));
        return notes;
    }

    // Lower score is better. A repeated note costs more the longer it has
    // been held; "Moving" likes steps and dislikes repeats more.
    long long bassMoveScore (long long distance, bool moving, int repeatCount)
    {
        // Worked values with repeatCount 0: a repeat scores 12 (18 moving), a step of 2 scores 4
        // (0 moving), a fifth of 7 scores 21 (18 moving), an octave 36. So outside moving a leap
        // of 5 (13) loses to a first repeat (12), but each further repeat adds another 12 or 18.
        if (distance == 0)
            return (moving ? 18LL : 12LL) * ((long long) repeatCount + 1);
        if (distance <= 5)
            return 3 * distance - (moving ? 6 : 2);
        if (distance <= 8)
            return 3 * distance - (moving ? 3 : 0);
        if (distance <= 12)
            return 3 * distance;
        return moving ? 4 * distance - 12 : 5 * distance - 24;
    }
}

//==============================================================================
NoteList ProgressionCompiler::voiceChord (const NoteList& chordNotes, int rootNote, VoicingStyle style, int baseOctave,
                                          const NoteList* previous)
{
    // With fewer than two notes there is nothing to invert or search, so the inversion and search
    // styles return such input unchanged.
    const bool severalNotes = chordNotes.size() >= 2;
    const auto rootPitchClass = pitchClass (rootNote);

    // A non-empty search result is played as it is; an empty one means the
    // search found nothing and the style's fallback plays.
    const auto searchOr = [&] (NoteList found, auto&& fallback) -> NoteList {
        // The fallback is a lambda so it is only built when the search comes back empty.
        return found.empty() ? fallback() : found;
    };

    switch (style)
    {
        // Example: {60, 64, 67} becomes {64, 67, 72}; chordNotes is sorted first, so unsorted
        // input still lifts its lowest note.
        case VoicingStyle::firstInversion:
        {
            if (! severalNotes)
                return chordNotes;
            auto notes = sorted (chordNotes);
            const auto lowest = notes.front();
            notes.erase (notes.begin());
            notes.push_back (lowest + 12);
            return sorted (std::move (notes));
        }

        // Without a non-empty previous voicing (first chord, after a rest or an unread token)
        // there is nothing to lead from, so smooth only recentres.
        case VoicingStyle::smooth:
            if (severalNotes && previous != nullptr && ! previous->empty())
                return smoothVoicing (chordNotes, *previous);
            return recentreVoicing (chordNotes, baseOctave);

        // Each search style hands its search the root's pitch class and the previous voicing,
        // which may be nullptr; its fallback plays only when the search returns no notes.
        case VoicingStyle::guitarist:
            if (! severalNotes)
                return chordNotes;
            return searchOr (guitaristVoicing (chordNotes, rootPitchClass, previous),
                             [&] { return guitaristFallback (chordNotes); });

        case VoicingStyle::pianist:
            if (! severalNotes)
                return chordNotes;
            return searchOr (pianistVoicing (chordNotes, rootPitchClass, previous),
                             [&] { return pianistFallback (chordNotes, baseOctave); });

        case VoicingStyle::bassist:
            if (! severalNotes)
                return chordNotes;
            return searchOr (bassistVoicing (chordNotes, rootPitchClass, previous),
                             [&] { return bassistFallback (chordNotes); });

        case VoicingStyle::jazz:
            if (! severalNotes)
                return chordNotes;
            return searchOr (jazzVoicing (chordNotes, rootPitchClass, previous),
                             [&] { return jazzFallback (chordNotes, rootNote, baseOctave); });

        case VoicingStyle::none:
        default:
            return recentreVoicing (chordNotes, baseOctave);
    }
}

// Tries three candidates per inversion: the whole-octave shift that best matches the previous
// mean, and one octave either side. Example: previous {60, 64, 67} (mean 63.67) and chord {65, 69,
// 72} (mean 68.67) give base round(-5 / 12) = 0, so shifts -1, 0 and +1.
NoteList ProgressionCompiler::smoothVoicing (const NoteList& chordNotes, const NoteList& previous)
{
    const auto from = sorted (previous);
    const auto previousMean = meanOfNotes (from);

    NoteList best = chordNotes;
    int bestCost = noCostYet;

    // The inversions in order (see voicingInversions), each moved by whole
    // octaves. Moving keeps the notes ascending (the saturation of toInt
    // too), so every candidate is ascending as built.
    auto inversion = sorted (chordNotes);
    // One buffer of the chord's size is reused for every candidate; best takes a copy only when
    // the cost improves.
    NoteList candidate (inversion.size());
    for (std::size_t i = 0; i < chordNotes.size(); ++i)
    {
        if (i > 0)
            raiseLowestNote (inversion);

        const auto base = (long long) std::round ((previousMean - meanOfNotes (inversion)) / 12.0);
        for (const auto shift : { base - 1, base, base + 1 })
        {
            for (std::size_t j = 0; j < inversion.size(); ++j)
                candidate[j] = toInt (inversion[j] + 12 * shift);

            const auto cost = leadingCostOfAscending (from, candidate);
            // Strict less-than: on equal cost the earlier candidate stays, so the lower inversion
            // wins, and within one inversion the lower shift.
            if (cost < bestCost)
            {
                bestCost = cost;
                best = candidate;
            }
        }
    }
    return best;
}

NoteList ProgressionCompiler::guitaristFallback (const NoteList& chordNotes)
{
    // Folds every note into 40..76 and keeps at most six.
    return foldAndThin (chordNotes, 40, 76, 6);
}

NoteList ProgressionCompiler::bassistFallback (const NoteList& chordNotes)
{
    // Folds into 28..60 and keeps at most three: {48, 52, 55, 58} loses index 2 and gives {48, 52,
    // 58}.
    return foldAndThin (chordNotes, 28, 60, 3);
}

NoteList ProgressionCompiler::pianistFallback (const NoteList& chordNotes, int baseOctave)
{
    // Example: {60, 64, 67} becomes {60, 52, 67}. recentreVoicing then sorts it to {52, 60, 67},
    // and moves it by octaves when its mean is far from C of baseOctave.
    auto notes = sorted (chordNotes);
    if (notes.size() >= 2)
        notes[notes.size() - 2] -= 12; // open the voicing: second-highest note down an octave
    return recentreVoicing (notes, baseOctave);
}

NoteList ProgressionCompiler::jazzFallback (const NoteList& chordNotes, int rootNote, int baseOctave)
{
    auto notes = chordNotes;
    // The ninth is compared by pitch class, so a second in any octave counts: with root 60, 74 is
    // added only when no note of pitch class 2 is present.
    const auto ninth = rootNote + 14;
    const bool hasNinth = std::any_of (notes.begin(), notes.end(),
                                       [&] (int note) { return pitchClass (note) == pitchClass (ninth); });
    if (! hasNinth)
        notes.push_back (ninth);
    return recentreVoicing (notes, baseOctave);
}

// Same inversion order that smoothVoicing builds; empty notes give no inversions.
std::vector<NoteList> ProgressionCompiler::voicingInversions (const NoteList& notes)
{
    std::vector<NoteList> inversions;
    auto current = sorted (notes);
    for (std::size_t i = 0; i < notes.size(); ++i)
    {
        if (i > 0)
            raiseLowestNote (current);
        inversions.push_back (current);
    }
    return inversions;
}

int ProgressionCompiler::voiceLeadingCost (const NoteList& previous, const NoteList& candidate)
{
    // Sorts both lists, so callers may pass notes in any order.
    return leadingCostOfAscending (sorted (previous), sorted (candidate));
}

NoteList ProgressionCompiler::recentreVoicing (const NoteList& notes, int baseOctave)
{
    if (notes.empty())
        return {};

    // C of baseOctave, 60 for octave 3; 0 when the lookup finds nothing.
    const auto referenceC = findNoteNumber ("C", baseOctave).value_or (0);
    const auto distance = meanOfNotes (notes) - referenceC;

    // Example at octave 3 (reference 60): {72, 76, 79} has mean 75.67 and distance 15.67, which
    // rounds to one octave and gives {60, 64, 67}. A mean within 6 semitones of the reference is
    // only sorted.
    if (std::abs (distance) > 6.0)
    {
        const auto octaves = (long long) std::round (distance / 12.0);
        if (octaves != 0)
        {
            NoteList moved;
            bool inMidiRange = true;
            for (const auto note : notes)
            {
                const auto n = (long long) note - 12 * octaves;
                inMidiRange = inMidiRange && n >= 0 && n <= 127;
                moved.push_back (toInt (n));
            }
            // If any moved note would leave 0..127, the whole move is dropped and the notes come
            // back only sorted, so a voicing is never split across octaves.
            if (inMidiRange)
                return sorted (std::move (moved));
        }
    }
    return sorted (notes);
}

//==============================================================================
int ProgressionCompiler::bassRangeLow (int baseOctave)
{
    // baseOctave - 1, kept to 0..8, sets the register: low is 12 × (octave + 1) and high is 20
    // above it, clamped to 127. baseOctave 3 gives 36..56; any baseOctave up to 1 gives 12..32; 9
    // and up give 108..127.
    const auto octave = std::clamp<long long> ((long long) baseOctave - 1, 0, 8);
    return (int) std::clamp<long long> (12 * (octave + 2) - 12, 0, 127);
}

int ProgressionCompiler::bassRangeHigh (int baseOctave)
{
    const auto octave = std::clamp<long long> ((long long) baseOctave - 1, 0, 8);
    return (int) std::clamp<long long> (12 * (octave + 2) + 8, 0, 127);
}

NoteList ProgressionCompiler::bassCandidates (const juce::String& noteName, int baseOctave)
{
    const auto low = bassRangeLow (baseOctave);
    const auto high = bassRangeHigh (baseOctave);

    // The name is looked up once; the octaves -2..6 only add multiples of 12.
    const auto lowest = findNoteNumber (noteName, -2);
    // Example: E at octave -2 is 4, so with baseOctave 3 the steps 4, 16, ... 100 leave 40 and 52
    // inside 36..56.
    if (! lowest.has_value())
        return {};

    NoteList candidates;
    for (int octave = 0; octave <= 8; ++octave)
    {
        const auto note = *lowest + 12 * octave;
        if (note >= low && note <= high)
            candidates.push_back (note);
    }
    return candidates;
}

std::optional<int> ProgressionCompiler::nearestNote (const NoteList& candidates, int target)
{
    std::optional<int> best;
    long long bestDistance = 0;
    for (const auto candidate : candidates)
    {
        const auto distance = std::llabs ((long long) candidate - target);
        // Ties go to the lower candidate: candidates {40, 52} and target 46 give 40. Empty
        // candidates give nothing.
        if (! best.has_value() || distance < bestDistance || (distance == bestDistance && candidate < *best))
        {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::optional<int> ProgressionCompiler::chooseBassNote (const NoteList& candidates, int previousBass, BassMotion bassMotion,
                                                        int repeatCount)
{
    if (candidates.empty())
        return std::nullopt;
    // Strict takes the candidate nearest the previous bass, which is that same note when it is a
    // candidate, with no repeat penalty.
    if (bassMotion == BassMotion::strict)
        return nearestNote (candidates, previousBass);

    // Any motion other than strict or moving is scored with the non-moving values. Example, moving
    // from 43 with {40, 52}: distance 3 scores 3 and distance 9 scores 27, so 40 wins.
    const bool moving = bassMotion == BassMotion::moving;
    std::optional<int> best;
    long long bestScore = 0;
    for (const auto candidate : candidates)
    {
        const auto score = bassMoveScore (std::llabs ((long long) candidate - previousBass), moving, repeatCount);
        if (! best.has_value() || score < bestScore || (score == bestScore && candidate < *best))
        {
            best = candidate;
            bestScore = score;
        }
    }
    return best;
}

std::optional<int> ProgressionCompiler::chooseRootBass (const ParsedChord& chord, int baseOctave, BassMotion bassMotion,
                                                        std::optional<int> previousBass)
{
    if (! chord.playable || chord.rootName.isEmpty())
        return std::nullopt;

    const auto candidates = bassCandidates (chord.rootName, baseOctave);
    if (candidates.empty())
        return std::nullopt;

    std::optional<int> chosen;
    if (previousBass.has_value())
    {
        // No repeat count here: a repeated root costs the same however long it was held.
        chosen = chooseBassNote (candidates, *previousBass, bassMotion, 0);
    }
    else
    {
        // The first bass aims at the root one octave below baseOctave, clamped into the bass
        // register; the max keeps the subtraction from overflowing. Example: E at baseOctave 3
        // aims at 52, a candidate, and gets 52.
        const auto octaveBelow = std::max (baseOctave, std::numeric_limits<int>::min() + 1) - 1;
        const auto target = std::clamp (findNoteNumber (chord.rootName, octaveBelow).value_or (0),
                                        bassRangeLow (baseOctave), bassRangeHigh (baseOctave));
        chosen = nearestNote (candidates, target);
    }

    // Keep the bass out of the chord's own notes when a lower candidate allows it.
    if (chosen.has_value() && contains (chord.voicedNotes, *chosen))
        for (auto it = candidates.rbegin(); it != candidates.rend(); ++it)
            if (*it < *chosen && ! contains (chord.voicedNotes, *it))
                return *it;

    // When the choice was one of the voiced notes, the highest lower candidate outside them
    // replaces it; with no such candidate the voiced note stays.
    return chosen;
}

// Walks the chords once, carrying the previous bass and how many times in a row it repeated.
void ProgressionCompiler::assignBassLine (ParsedChordList& chords, int baseOctave, BassMotion bassMotion)
{
    std::optional<int> previousBass;
    int repeatCount = 0;

    for (auto& chord : chords)
    {
        // Skipped chords keep whatever bassNote they had and leave previousBass and repeatCount
        // untouched, so the line runs across them.
        if (! chord.playable || chord.voicedNotes.empty())
            continue;

        std::optional<int> bass;
        if (chord.bassName.isNotEmpty())
        {
            const auto candidates = bassCandidates (chord.bassName, baseOctave);
            if (! candidates.empty())
            {
                if (previousBass.has_value())
                    bass = chooseBassNote (candidates, *previousBass, bassMotion, repeatCount);
                // With no previous bass, the slash bass goes nearest an octave below the lowest
                // voiced note: voiced {60, 64, 67} aim at 48.
                if (! bass.has_value())
                {
                    const auto lowest = *std::min_element (chord.voicedNotes.begin(), chord.voicedNotes.end());
                    bass = nearestNote (candidates, toInt ((long long) lowest - 12));
                }
            }
        }
        else
        {
            bass = chooseRootBass (chord, baseOctave, bassMotion, previousBass);
        }

        // Overwritten even when empty, so a slash bass whose name gives no candidates leaves the
        // chord without a bass note.
        chord.bassNote = bass;
        // Example: basses 40, 40, 40 give repeat counts 0, 1, 2 for the following choice; any
        // change or missing bass resets it to 0.
        repeatCount = (bass.has_value() && previousBass.has_value() && *bass == *previousBass) ? repeatCount + 1 : 0;
        // An empty bass is carried too, so the chord after one without a bass note starts afresh,
        // like the first chord.
        previousBass = bass;
    }
}

} // namespace marovane
