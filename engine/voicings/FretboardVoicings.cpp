// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/voicings/FretboardVoicings.h"
#include "engine/voicings/VoicingSearchSupport.h"
#include "engine/voicings/VoicingTables.h"

#include <algorithm>
#include <cstdint>
#include <optional>

namespace marovane
{

namespace
{
    using namespace voicingSearch;
    using voicingTables::FretboardModel;
    namespace family = voicingTables::family;

    // One choice for one string: muted (fret -1, note -1) or stopped at a fret.
    struct FretOption
    {
        int fret;
        int note;
    };

    constexpr int maxFrets = 18; // 0..17 on the bass
    constexpr int mutedFret = -1;
    constexpr int maxStrings = FretboardModel::maxStrings;

    using Frets = std::array<int, maxStrings>;
    using Notes = NoteBuffer<maxStrings>;

    // What the costs read from the frets of a complete assignment.
    struct ShapeMeasures
    {
        int span = 0;            // highest minus lowest fret over fretted strings
        int lowestPosition = 0;  // lowest fret over fretted strings
        int innerMutes = 0;      // muted strings between the outer sounding strings
        int lowestSounding = -1; // index of the sounding string with the lowest open note
        bool anyOpen = false;
    };

    // The shape of the strings decided so far, extended one string at a time.
    // Strings are decided from the lowest up, so a muted string only becomes
    // an inner mute once a higher string sounds.
    struct PartialShape
    {
        bool fretted = false;
        int lowestFret = 0;
        int highestFret = 0;
        int innerMutes = 0;
        int firstSounding = -1;
        int lastSounding = -1;
        bool anyOpen = false;

        int span() const noexcept { return fretted ? highestFret - lowestFret : 0; }

        PartialShape with (int stringIndex, int fret) const noexcept
        {
            auto next = *this;
            if (fret < 0)
                return next;
            if (next.firstSounding < 0)
                next.firstSounding = stringIndex;
            else
                next.innerMutes += stringIndex - next.lastSounding - 1;
            next.lastSounding = stringIndex;
            if (fret == 0)
                next.anyOpen = true;
            if (fret >= 1)
            {
                next.lowestFret = next.fretted ? std::min (next.lowestFret, fret) : fret;
                next.highestFret = next.fretted ? std::max (next.highestFret, fret) : fret;
                next.fretted = true;
            }
            return next;
        }
    };

    // A chord-tone term of a cost: what it gives at best when the voicing has
    // one of its intervals, and at least when it has none.
    struct ToneTerm
    {
        unsigned intervals;
        int bestWhenPresent;
        int leastWhenAbsent;
        bool canBeAdded; // the chord has such a tone
        int gain = 0;    // what adding such a tone saves (set by ToneTerms::add)
    };

    // The chord-tone terms of a cost, sorted by what adding a tone gains.
    template <size_t N>
    struct ToneTerms
    {
        std::array<ToneTerm, N> terms {};
        int count = 0;

        void add (ToneTerm term)
        {
            term.gain = gain (term);
            auto i = count++;
            for (; i > 0 && terms[(size_t) i - 1].gain < term.gain; --i)
                terms[(size_t) i] = terms[(size_t) i - 1];
            terms[(size_t) i] = term;
        }

        static int gain (const ToneTerm& t) noexcept { return t.canBeAdded ? t.leastWhenAbsent - t.bestWhenPresent : 0; }

        // The least the terms can add up to when at most `notesLeft` further
        // notes, all with intervals in `reachable`, may join the voicing. A
        // note adds one pitch class, so it brings in at most one term (their
        // interval sets do not overlap). The first `freeNotes` of them join
        // anyway; each one more costs at least `extraNoteCost` elsewhere, and
        // that is counted here. The largest gains are taken first, and an
        // extra note only while it gains more than it costs.
        int least (unsigned voiced, unsigned reachable, int notesLeft, int freeNotes, int extraNoteCost) const noexcept
        {
            int total = 0;
            for (int t = 0; t < count; ++t)
            {
                const auto& term = terms[(size_t) t];
                if (hasAny (voiced, term.intervals))
                {
                    total += term.bestWhenPresent;
                }
                else if (notesLeft > 0 && hasAny (reachable, term.intervals)
                         && term.gain > (freeNotes > 0 ? 0 : extraNoteCost))
                {
                    total += term.bestWhenPresent + (freeNotes > 0 ? 0 : extraNoteCost);
                    --notesLeft;
                    --freeNotes;
                }
                else
                {
                    total += term.leastWhenAbsent;
                }
            }
            return total;
        }
    };

    //==============================================================================
    // The state and the rules both fretboard styles share: the option list of
    // every string, the current assignment with running totals of its notes,
    // and the best assignment found so far. One object lives for one call; the
    // instrument is fixed at compile time.
    //
    // Besides the rule-based pruning, each style cuts a branch when a lower
    // bound of its cost over every completion shows that nothing in it could
    // replace the best so far, so the result is that of the full search.
    template <const FretboardModel& instrument, typename Style>
    class FretboardSearch
    {
    public:
        //==============================================================================
        // The walk (searchCheapestFirst): a node is the index of the next
        // string to decide, a choice an index into that string's options.
        // The style says which options a string may take (admits), what a
        // whole assignment costs (cost) and how low the cost of any
        // completion can go (lowestReachableCost).

        template <typename Add>
        void forEachChild (int index, Add&& add)
        {
            auto& style = static_cast<Style&> (*this);
            const auto lastString = index == model.stringCount - 1;
            const auto& list = options[(size_t) index];

            for (int k = 0; k < optionCounts[(size_t) index]; ++k)
            {
                const auto option = list[(size_t) k];
                const auto shape = shapes[(size_t) index].with (index, option.fret);
                if (! style.admits (index, option, shape))
                    continue;

                path[(size_t) index] = k;
                setString (index, option, shape);
                if (lastString)
                    offer (style.cost());
                else
                    add (style.lowestReachableCost (index + 1), k);
                clearString (index, option);
            }
        }

        void enter (int index, int k)
        {
            path[(size_t) index] = k;
            const auto option = options[(size_t) index][(size_t) k];
            setString (index, option, shapes[(size_t) index].with (index, option.fret));
        }

        void leave (int index, int k) { clearString (index, options[(size_t) index][(size_t) k]); }

        static int child (int index, int) noexcept { return index + 1; }

        // Whether a branch (its option index already in path[index]) whose
        // cost is at least `bound` may still hold a replacement of the best.
        bool mayHoldBetter (int bound, int index) const noexcept
        {
            if (bound != bestCost)
                return bound < bestCost;
            return ! std::lexicographical_compare (bestPath.begin(), bestPath.begin() + index + 1, path.begin(), path.begin() + index + 1);
        }

        int bestCost = rejectedCost;

    protected:
        static constexpr const FretboardModel& model = instrument;

        NoteList run()
        {
            buildOptions();
            searchCheapestFirst<maxFrets + 1> (*this, 0);
            return result();
        }

        FretboardSearch (const NoteList& chordNotes, int root, const NoteList* previousNotes)
            : rootPitchClass (pitchClass (root))
            , previous (previousNotes)
        {
            for (const auto note : chordNotes)
                chordPitchClasses |= pitchClassBit (note);
            chordIntervals = intervalsAboveRoot (chordPitchClasses, rootPitchClass);
            chordHasRoot = (chordIntervals & 1u) != 0;

            // Both climb by one per semitone and wrap after 11.
            for (int note = 0, pitch = 0, above = intervalAbove (0, rootPitchClass); note < 128; ++note)
            {
                pitchClassOf[(size_t) note] = (std::uint8_t) pitch;
                intervalOf[(size_t) note] = (std::uint8_t) above;
                pitch = pitch == 11 ? 0 : pitch + 1;
                above = above == 11 ? 0 : above + 1;
            }

            frets.fill (mutedFret);
            bestFrets.fill (mutedFret);
            for (auto& byLow : reachableByWindow)
                for (auto& byHigh : byLow)
                    byHigh.fill (unknownReach);
        }

        // Every note on the instrument lies in 0..127.
        int pc (int note) const noexcept { return pitchClassOf[(size_t) note]; }
        int interval (int note) const noexcept { return intervalOf[(size_t) note]; }
        unsigned intervalBit (int note) const noexcept { return 1u << intervalOf[(size_t) note]; }

        // Muted first, then every fret from 0 up whose note is a chord tone.
        void buildOptions()
        {
            for (int s = 0; s < model.stringCount; ++s)
            {
                auto& list = options[(size_t) s];
                auto& count = optionCounts[(size_t) s];
                list[0] = { mutedFret, -1 };
                count = 1;
                for (int fret = 0; fret <= model.highestFret; ++fret)
                {
                    const auto note = model.openStrings[(size_t) s] + fret;
                    if ((chordPitchClasses & (1u << pc (note))) != 0)
                        list[(size_t) count++] = { fret, note };
                }
            }

            // What the strings from each index upward can offer at best.
            for (int s = model.stringCount - 1; s >= 0; --s)
            {
                auto& reach = reachFrom[(size_t) s];
                reach = reachFrom[(size_t) s + 1];
                for (int k = 1; k < optionCounts[(size_t) s]; ++k)
                {
                    const auto [fret, note] = options[(size_t) s][(size_t) k];
                    reach.fretsByInterval[(size_t) interval (note)] |= 1u << fret;
                    reach.lowestNote = std::min (reach.lowestNote, note);
                    reach.highestNote = std::max (reach.highestNote, note);
                    reach.nearest = std::min (reach.nearest, previous.present ? previous.nearest (note) : 0);
                    if (pc (note) == rootPitchClass)
                        reach.lowestRootNote = std::min (reach.lowestRootNote, note);
                }
            }
        }

        // Frets still to come can lower the lowest position only down to the
        // highest fret minus the largest span.
        static int lowestPositionReachable (const PartialShape& shape) noexcept
        {
            return shape.fretted ? std::max (1, shape.highestFret - model.largestSpan) : 0;
        }

        // The intervals that the strings from `decided` upward can still
        // sound: open, or within the largest span of the frets so far.
        unsigned reachableIntervals (const PartialShape& shape, int decided) noexcept
        {
            const auto lowFret = shape.fretted ? std::max (1, shape.highestFret - model.largestSpan) : 1;
            const auto highFret = shape.fretted ? std::min (model.highestFret, shape.lowestFret + model.largestSpan) : model.highestFret;

            auto& known = reachableByWindow[(size_t) decided][(size_t) lowFret][(size_t) highFret];
            if (known != unknownReach)
                return known;

            const auto window = (((2u << highFret) - 1u) & ~((1u << lowFret) - 1u)) | 1u;
            const auto& reach = reachFrom[(size_t) decided];
            unsigned reachable = 0;
            for (int i = 0; i < 12; ++i)
                if ((reach.fretsByInterval[(size_t) i] & window) != 0)
                    reachable |= 1u << i;
            known = (std::uint16_t) reachable;
            return reachable;
        }

        // The least the motion terms' distance sum can reach: the current
        // notes' share plus the notes that must still join.
        int motionSumReachable (int decided, int notesStillNeeded) const noexcept
        {
            return previous.present ? 2 * (motionSoFar + notesStillNeeded * reachFrom[(size_t) decided].nearest) : 0;
        }

        // The least motion a note adds beyond those counted there.
        int extraNoteMotion (int decided) const noexcept
        {
            return previous.present ? 2 * reachFrom[(size_t) decided].nearest : 0;
        }

        // The least distance of the final lowest note from the previous
        // voicing's first note: that note lies between the lowest note the
        // remaining strings can sound and the current lowest note.
        int lowestDistanceReachable (int decided) const noexcept
        {
            if (! previous.present)
                return 0;
            const auto& reach = reachFrom[(size_t) decided];
            int lowestLow = reach.lowestNote, lowestHigh = reach.highestNote;
            if (notes.size > 0)
            {
                lowestLow = std::min (lowestLow, currentLowest());
                lowestHigh = currentLowest();
            }
            else if (lowestLow > lowestHigh)
            {
                return 0; // nothing can sound: every completion is rejected anyway
            }
            const auto first = previous.first;
            return first < lowestLow ? lowestLow - first : (first > lowestHigh ? first - lowestHigh : 0);
        }

        // Whether the lowest note can still end up with the root's pitch
        // class: it does now, or a lower root note can still join.
        bool rootInBassReachable (int decided) const noexcept
        {
            const auto lowestRoot = reachFrom[(size_t) decided].lowestRootNote;
            if (notes.size == 0)
                return lowestRoot < 128;
            const auto lowest = currentLowest();
            return pc (lowest) == rootPitchClass || lowestRoot < lowest;
        }

        // The root-in-the-bass term at its least: the bonus when it can still
        // be won; otherwise the charge for a root above the bass once the
        // root sounds, or nothing (a missing root is charged elsewhere).
        int rootBassTermReachable (int decided, int bonus, int rootAbove) const noexcept
        {
            if (chordHasRoot && rootInBassReachable (decided))
                return bonus;
            return (voicedPitchClasses & (1u << rootPitchClass)) != 0 ? rootAbove : 0;
        }

        // The least |mean - register centre| (truncated) over the completions
        // when there is no previous voicing. They add between `fewest` and
        // `most` notes of the remaining strings to the current ones, each
        // between the lowest and the highest note those strings can sound. For a number
        // of added notes the mean lies in a range whose ends move
        // monotonically with that number, so the ranges for the two extreme
        // numbers span all of them.
        int registerReachable (int decided, int fewest, int most) const noexcept
        {
            if (previous.present)
                return 0;
            const auto& reach = reachFrom[(size_t) decided];
            fewest = std::max (fewest, notes.size == 0 ? 1 : 0);
            if (fewest > most)
                return 0; // every completion is rejected anyway
            if (most > 0 && reach.lowestNote > reach.highestNote)
                return 0;

            double lowestMean = 1.0e9, highestMean = -1.0e9;
            for (const auto added : { fewest, most })
            {
                const auto count = (double) (notes.size + added);
                lowestMean = std::min (lowestMean, (notesSum + added * reach.lowestNote) / count);
                highestMean = std::max (highestMean, (notesSum + added * reach.highestNote) / count);
            }
            const auto centre = model.registerCentre;
            return truncatedAbs (centre < lowestMean ? lowestMean - centre : (centre > highestMean ? centre - highestMean : 0.0));
        }

        // The root-on-a-low-string bonus, when it may still be won: the lowest
        // sounding string is the first sounding one.
        int lowStringBonusReachable (const PartialShape& shape, int decided, int bonus) const noexcept
        {
            if (shape.firstSounding >= 0)
                return soundsRootOnLowString (frets, shape.firstSounding) ? bonus : 0;
            return chordHasRoot && decided < model.lowStringCount ? bonus : 0;
        }

        bool soundsRootOnLowString (const Frets& f, int stringIndex) const noexcept
        {
            return stringIndex >= 0 && stringIndex < model.lowStringCount
                   && pc (model.openStrings[(size_t) stringIndex] + f[(size_t) stringIndex]) == rootPitchClass;
        }

        // What the costs read from the notes: the lowest note, the sum, the
        // pitch classes, the doublings (each sounding of a pitch class beyond
        // its first costs its weight) and the distances to the previous
        // voicing.
        struct NotesSummary
        {
            int lowest = 0, sum = 0, doubling = 0, nearestSum = 0;
            unsigned pitchClasses = 0;
        };

        // What both players' costs start from: the notes' summary, the
        // shape, and the chord tones voiced.
        struct Admitted
        {
            NotesSummary summary;
            ShapeMeasures shape;
            unsigned voiced = 0;
            bool rootPresent = false;
        };

        // The measures of the current, complete assignment with at least one
        // note, read off the running totals that the walk keeps; nothing when
        // the hand cannot stretch that far. No note repeats: admits never
        // lets a string sound a note that already sounds. The open strings
        // rise from the lowest string up, so the lowest sounding string is
        // the first one that sounds.
        std::optional<Admitted> admitCurrent() const noexcept
        {
            static_assert (std::is_sorted (model.openStrings.begin(), model.openStrings.begin() + model.stringCount));

            const auto& complete = shapes[(size_t) model.stringCount];
            if (complete.span() > model.largestSpan)
                return std::nullopt;

            Admitted admitted;
            admitted.summary = { currentLowest(), notesSum, doublingSoFar, motionSoFar, voicedPitchClasses };
            admitted.shape = { complete.span(), complete.fretted ? complete.lowestFret : 0, complete.innerMutes,
                               complete.firstSounding, complete.anyOpen };
            admitted.voiced = intervalsAboveRoot (voicedPitchClasses, rootPitchClass);
            admitted.rootPresent = (admitted.voiced & 1u) != 0;
            return admitted;
        }

        bool sounds (int note) const noexcept { return timesSounding[(size_t) note] > 0; }

        int currentLowest() const noexcept { return *std::min_element (notes.begin(), notes.end()); }

        void setString (int index, FretOption option, const PartialShape& shape)
        {
            frets[(size_t) index] = option.fret;
            shapes[(size_t) index + 1] = shape;
            if (option.fret >= 0)
                addNote (option.note);
        }

        void clearString (int index, FretOption option)
        {
            if (option.fret >= 0)
                removeLastNote();
            frets[(size_t) index] = mutedFret;
        }

        // Running totals of the current notes, read by the bounds.
        void addNote (int note)
        {
            const auto p = pc (note);
            if (pitchClassCounts[(size_t) p]++ > 0)
                doublingSoFar += doublingWeight[(size_t) interval (note)];
            voicedPitchClasses |= 1u << p;
            motionSoFar += previous.present ? previous.nearest (note) : 0;
            notesSum += note;
            notes.push (note);
            ++timesSounding[(size_t) note];
        }

        void removeLastNote()
        {
            const auto note = notes.back();
            notes.pop();
            --timesSounding[(size_t) note];
            const auto p = pc (note);
            if (--pitchClassCounts[(size_t) p] > 0)
                doublingSoFar -= doublingWeight[(size_t) interval (note)];
            else
                voicedPitchClasses &= ~(1u << p);
            motionSoFar -= previous.present ? previous.nearest (note) : 0;
            notesSum -= note;
        }

        // The walk visits the branches of a string cheapest bound first, not
        // in list order. The result stays the one of the list-order walk: the
        // enumeration position of an assignment is its list of option
        // indices, string by string, and among equal costs the one with the
        // smaller position (the one the list-order walk reaches first) is
        // kept.
        bool positionBeforeBest (int decided) const noexcept
        {
            return std::lexicographical_compare (path.begin(), path.begin() + decided, bestPath.begin(), bestPath.begin() + decided);
        }

        // A lower cost replaces the best; an equal one only when the list-order
        // walk reaches it first. A rejected assignment is never taken.
        void offer (int cost)
        {
            if (cost == rejectedCost || cost > bestCost || (cost == bestCost && ! positionBeforeBest (model.stringCount)))
                return;
            bestCost = cost;
            bestPath = path;
            bestFrets = frets;
            bestNotes = notes;
            bestNotes.sortAscending();
            bestNotes.removeAdjacentDuplicates();
        }

        NoteList result() const { return bestCost == rejectedCost ? NoteList {} : bestNotes.toNoteList(); }

        const int rootPitchClass;
        const PreviousVoicing previous;
        unsigned chordPitchClasses = 0;
        unsigned chordIntervals = 0;
        bool chordHasRoot = false;
        std::array<std::uint8_t, 128> pitchClassOf {}, intervalOf {};
        std::array<int, 12> doublingWeight {}; // by interval above the root, set by each style

        std::array<std::array<FretOption, maxFrets + 1>, maxStrings> options {};
        std::array<int, maxStrings> optionCounts {};

        struct Reach
        {
            std::array<unsigned, 12> fretsByInterval {}; // frets (as bits) that sound each interval
            int lowestNote = 127, highestNote = 0, nearest = 127;
            int lowestRootNote = 128;
        };
        std::array<Reach, maxStrings + 1> reachFrom {};

        // reachableIntervals by decided strings and fret window, filled on demand.
        static constexpr std::uint16_t unknownReach = 0xffff;
        std::array<std::array<std::array<std::uint16_t, maxFrets>, maxFrets>, maxStrings + 1> reachableByWindow {};

        Frets frets {};
        std::array<int, maxStrings> path {};                // option index per decided string
        std::array<PartialShape, maxStrings + 1> shapes {}; // shapes[i]: strings 0..i-1 decided
        Notes notes;
        std::array<std::uint8_t, 128> timesSounding {}; // of each note among the current notes
        std::array<int, 12> pitchClassCounts {};
        unsigned voicedPitchClasses = 0;
        int doublingSoFar = 0;
        int motionSoFar = 0;
        int notesSum = 0;

        std::array<int, maxStrings> bestPath {};
        Frets bestFrets {};
        Notes bestNotes;
    };

    //==============================================================================
    class GuitaristSearch : public FretboardSearch<voicingTables::guitarModel, GuitaristSearch>
    {
    public:
        GuitaristSearch (const NoteList& chordNotes, int root, const NoteList* previousNotes)
            : FretboardSearch (chordNotes, root, previousNotes)
        {
            chordHasThird = hasAny (chordIntervals, family::third);
            chordHasAnyFifth = hasAny (chordIntervals, family::anyFifth);
            chordHasSeventh = hasAny (chordIntervals, family::seventh);
            minNotes = std::min (countBits (chordPitchClasses), 3);

            for (int i = 0; i < 12; ++i)
                doublingWeight[(size_t) i] = i == 0 ? 2 : (hasAny (1u << i, family::anyFifth) ? 5 : 14);

            // The missing-tone charges; each is 0 when the tone sounds.
            const auto addTerm = [this] (unsigned intervals, int charge) { toneTerms.add ({ intervals, 0, charge, true }); };
            if (chordHasRoot)
                addTerm (1u, 45);
            if (chordHasThird)
                addTerm (family::third, 55);
            if (chordHasSeventh)
                addTerm (family::seventh, 28);
            if (chordHasAnyFifth)
                addTerm (family::anyFifth, chordHasThird ? 8 : 18);
            for (int i = 0; i < 12; ++i)
                if (hasAny (chordIntervals & family::tension, 1u << i))
                    addTerm (1u << i, 10);
        }

        using FretboardSearch::run;

        //==============================================================================
        // The walk's questions

        bool admits (int index, FretOption option, const PartialShape& shape) const noexcept
        {
            const bool sounding = option.fret >= 0;

            // No unisons between strings.
            if (sounding && sounds (option.note))
                return false;

            // Too few notes or too wide a span stays so further down, and
            // the cost would reject every assignment below.
            const auto stringsLeftAfterThis = model.stringCount - 1 - index;
            return shape.span() <= model.largestSpan && notes.size + (sounding ? 1 : 0) + stringsLeftAfterThis >= minNotes;
        }

        int cost() const { return guitaristCost(); }

        // A lower bound of guitaristCost over every completion of the first
        // `decided` strings. Span, inner mutes, doublings and the current
        // notes' motion only grow as strings are added; the lowest position,
        // the register and the bass terms are taken at the best the remaining
        // strings allow; each further string can bring in at most one missing
        // chord tone.
        int lowestReachableCost (int decided) noexcept
        {
            const auto& shape = shapes[(size_t) decided];
            const auto span = shape.span();
            const auto lowestPosition = lowestPositionReachable (shape);
            const auto stringsLeft = model.stringCount - decided;
            const auto notesStillNeeded = std::max (0, minNotes - notes.size);

            int bound = 12 * span + 24 * std::max (0, span - model.comfortableSpan)
                        + 14 * shape.innerMutes
                        + 2 * lowestPosition + 6 * std::max (0, lowestPosition - 7)
                        + doublingSoFar
                        + motionSumReachable (decided, notesStillNeeded)
                        + lowestDistanceReachable (decided)
                        + registerReachable (decided, notesStillNeeded, stringsLeft);

            bound += toneTerms.least (intervalsAboveRoot (voicedPitchClasses, rootPitchClass),
                                      reachableIntervals (shape, decided), stringsLeft,
                                      notesStillNeeded, extraNoteMotion (decided));
            bound += rootBassTermReachable (decided, -14, 8);
            bound += lowStringBonusReachable (shape, decided, -8);
            if (lowestPosition <= 3)
                bound -= 4;
            return bound;
        }

        // The cost of the current, complete assignment.
        int guitaristCost() const
        {
            const auto& f = frets;
            const auto n = notes.size;
            if (n == 0 || n < minNotes)
                return rejectedCost;

            const auto admitted = admitCurrent();
            if (! admitted)
                return rejectedCost;
            const auto& [summary, shape, voiced, rootPresent] = *admitted;

            int cost = 12 * shape.span;
            if (shape.span > model.comfortableSpan)
                cost += 24 * (shape.span - model.comfortableSpan);
            cost += 14 * shape.innerMutes;
            cost += 2 * shape.lowestPosition;
            if (n == 6)
                cost += 22;

            if (chordHasRoot && ! rootPresent)
                cost += 45;
            if (chordHasThird && ! hasAny (voiced, family::third))
                cost += 55;
            if (chordHasSeventh && ! hasAny (voiced, family::seventh))
                cost += 28;
            if (chordHasAnyFifth && ! hasAny (voiced, family::anyFifth))
                cost += chordHasThird ? 8 : 18;
            cost += 10 * countBits (chordIntervals & family::tension & ~voiced);
            cost += summary.doubling;

            if (pc (summary.lowest) == rootPitchClass)
                cost -= 14;
            else if (rootPresent)
                cost += 8;

            if (soundsRootOnLowString (f, shape.lowestSounding))
                cost -= 8;
            if (shape.anyOpen && shape.lowestPosition <= 3)
                cost -= 4;
            if (shape.lowestPosition > 7)
                cost += 6 * (shape.lowestPosition - 7);

            if (previous.present)
                cost += 2 * summary.nearestSum + std::abs (summary.lowest - previous.first);
            else
                cost += truncatedAbs ((double) summary.sum / (double) n - model.registerCentre);

            return cost;
        }

        bool chordHasThird = false, chordHasAnyFifth = false, chordHasSeventh = false;
        int minNotes = 1;
        ToneTerms<12> toneTerms;
    };

    //==============================================================================
    class BassistSearch : public FretboardSearch<voicingTables::bassModel, BassistSearch>
    {
    public:
        BassistSearch (const NoteList& chordNotes, int root, const NoteList* previousNotes)
            : FretboardSearch (chordNotes, root, previousNotes)
        {
            chordHasThird = hasAny (chordIntervals, family::third);
            chordHasPerfectFifth = hasAny (chordIntervals, family::perfectFifth);
            chordHasAlteredFifth = hasAny (chordIntervals, family::alteredFifth);
            chordHasSeventh = hasAny (chordIntervals, family::seventh);

            for (int i = 0; i < 12; ++i)
                doublingWeight[(size_t) i] = i == 0 ? 2 : (hasAny (1u << i, family::perfectFifth) ? 8 : 18);

            // The chord-tone terms at their best and least (see bassistCost);
            // the root-in-the-bass terms are bounded apart.
            toneTerms.add ({ 1u, 0, 115, chordHasRoot });
            toneTerms.add ({ family::perfectFifth, -12, 0, chordHasPerfectFifth });
            if (chordHasThird)
                toneTerms.add ({ family::third, -12, chordHasSeventh ? 20 : 0, true });
            if (chordHasSeventh)
                toneTerms.add ({ family::seventh, -10, 18, true });
            if (chordHasAlteredFifth)
                toneTerms.add ({ family::alteredFifth, -18, 24, true });
        }

        using FretboardSearch::run;

        //==============================================================================
        // The walk's questions

        bool admits (int, FretOption option, const PartialShape& shape) const noexcept
        {
            // A repeated note, a fourth note or a fretted span above the
            // limit stays in every completion and the cost rejects each of
            // them, so such branches hold nothing to find.
            const bool sounding = option.fret >= 0;
            if (sounding && (sounds (option.note) || notes.size == model.maxNotes))
                return false;
            return shape.span() <= model.largestSpan;
        }

        int cost() const { return bassistCost(); }

        // A lower bound of bassistCost over every completion of the first
        // `decided` strings, built as for the Guitarist.
        int lowestReachableCost (int decided) noexcept
        {
            const auto& shape = shapes[(size_t) decided];
            const auto span = shape.span();
            const auto lowestPosition = lowestPositionReachable (shape);
            const auto notesLeft = std::min (model.maxNotes - notes.size, model.stringCount - decided);

            int bound = 10 * span + 24 * std::max (0, span - model.comfortableSpan)
                        + 10 * shape.innerMutes
                        + 5 * std::max (0, lowestPosition - 12)
                        + doublingSoFar + tensionsSoFar()
                        + motionSumReachable (decided, notes.size == 0 ? 1 : 0)
                        + registerReachable (decided, 0, notesLeft);

            const auto m = lowestDistanceReachable (decided);
            bound += 2 * m + std::max (0, 4 * m - 48);

            bound += toneTerms.least (intervalsAboveRoot (voicedPitchClasses, rootPitchClass),
                                      reachableIntervals (shape, decided), notesLeft,
                                      notes.size == 0 ? 1 : 0, extraNoteMotion (decided));
            bound += rootBassTermReachable (decided, -46, 8);
            bound += lowStringBonusReachable (shape, decided, -18);
            return bound;
        }

        int tensionsSoFar() const noexcept { return tensionCost (notes); }

        int tensionCost (const Notes& sounding) const noexcept
        {
            int cost = 0;
            for (const auto note : sounding)
                cost += hasAny (intervalBit (note), family::tension) ? 18 : 0;
            return cost;
        }

        // The cost of the current, complete assignment.
        int bassistCost() const
        {
            const auto& f = frets;
            auto sounding = notes;
            sounding.sortAscending();
            const auto n = sounding.size;
            if (n == 0 || n > model.maxNotes)
                return rejectedCost;

            const auto admitted = admitCurrent();
            if (! admitted)
                return rejectedCost;
            const auto& [summary, shape, voiced, rootPresent] = *admitted;
            const bool voicedThird = hasAny (voiced, family::third);
            const bool voicedSeventh = hasAny (voiced, family::seventh);
            const bool voicedPerfectFifth = hasAny (voiced, family::perfectFifth);
            const auto lowest = sounding.front();
            const bool rootInBass = pc (lowest) == rootPitchClass;

            int cost = 10 * shape.span + 10 * shape.innerMutes;
            if (shape.span > model.comfortableSpan)
                cost += 24 * (shape.span - model.comfortableSpan);
            if (shape.lowestPosition > 12)
                cost += 5 * (shape.lowestPosition - 12);
            if (n == 1)
                cost += 10;
            if (n == 3)
                cost += lowest >= 48 ? 14 : 55;

            if (n >= 2 && lowest < 43)
            {
                const auto gap = sounding[1] - lowest;
                if (gap < 7)
                    cost += 45;
                else if (gap <= 11 && ! rootInBass)
                    cost += 24;
            }

            if (rootInBass)
                cost -= 46;
            else if (rootPresent)
                cost += 8;
            if (! rootPresent)
                cost += 115;
            if (soundsRootOnLowString (f, shape.lowestSounding))
                cost -= 18;

            if (voicedPerfectFifth)
                cost -= 12;
            else if (chordHasPerfectFifth && ! (n >= 2 && (voicedThird || voicedSeventh)))
                cost += 10;

            if (chordHasThird && voicedThird)
            {
                cost -= 12;
                for (const auto note : sounding)
                    if (hasAny (intervalBit (note), family::third) && note - lowest < 12)
                        cost += 18;
            }
            else if (chordHasThird && ! (! chordHasSeventh && voicedPerfectFifth))
            {
                cost += 20;
            }

            if (chordHasSeventh)
                cost += voicedSeventh ? -10 : 18;
            if (chordHasAlteredFifth)
                cost += hasAny (voiced, family::alteredFifth) ? -18 : 24;

            cost += summary.doubling;
            cost += tensionCost (sounding);

            if (previous.present)
            {
                const auto m = std::abs (lowest - previous.first);
                cost += 2 * summary.nearestSum + 2 * m;
                if (m > 12)
                    cost += 4 * m - 48;
            }
            else
            {
                cost += truncatedAbs ((double) summary.sum / (double) n - model.registerCentre);
            }

            return cost;
        }

        bool chordHasThird = false, chordHasPerfectFifth = false, chordHasAlteredFifth = false, chordHasSeventh = false;
        ToneTerms<5> toneTerms;
    };
}

NoteList guitaristVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous)
{
    if (chordNotes.empty())
        return {};
    return GuitaristSearch (chordNotes, rootPitchClass, previous).run();
}

NoteList bassistVoicing (const NoteList& chordNotes, int rootPitchClass, const NoteList* previous)
{
    if (chordNotes.empty())
        return {};
    return BassistSearch (chordNotes, rootPitchClass, previous).run();
}

} // namespace marovane
