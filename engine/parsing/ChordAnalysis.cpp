// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/theory/ChordVocabulary.h"
#include "engine/theory/PitchClasses.h"

#include <algorithm>
#include <string>

namespace marovane
{

namespace
{
    // Sorts ascending and drops repeats, so an offset that both the quality and the shimmer extras
    // supply (say a ninth, 14) is listed once.
    void sortUnique (std::vector<int>& values)
    {
        std::sort (values.begin(), values.end());
        values.erase (std::unique (values.begin(), values.end()), values.end());
    }

    // What the quality's spelling says about the chord, read by plain
    // substring search on the lower-cased text. The quality is a key of the
    // chord-quality table (or empty), so it is plain ASCII.
    struct QualityFlags
    {
        // "6/9" and "m6" set this flag; a quality containing "13" never does, even when it also
        // contains a "6".
        bool sixth;       // a sixth chord ("6", but not a thirteenth)
        bool addedSecond; // an added or suspended second
        bool suspendedFourth;
        bool flatFifth;
        bool augmented;

        // Each flag is a plain substring test, so "+" anywhere means augmented and "b5" anywhere
        // means a flat fifth, whatever surrounds them.
        explicit QualityFlags (const juce::String& quality)
        {
            // Only A-Z are lowered by hand, so "Sus4" and "sus4" set the same flag.
            std::string text (quality.toRawUTF8());
            for (auto& c : text)
                if (c >= 'A' && c <= 'Z')
                    c = (char) (c - 'A' + 'a');
            const auto contains = [&text] (const char* word) { return text.find (word) != std::string::npos; };

            sixth = contains ("6") && ! contains ("13");
            addedSecond = contains ("add") || contains ("6/9") || contains ("sus2");
            suspendedFourth = contains ("sus4");
            flatFifth = contains ("dim") || contains ("b5");
            augmented = contains ("aug") || contains ("#5") || contains ("+");
        }
    };

    // Whether an offset of the quality is part of the chord's frame (body)
    // or a colour tone.
    bool isBodyTone (int offset, const QualityFlags& flags)
    {
        // Offsets 0-11 are written inside the octave, and 12 or more are compound. Traced: 2 is
        // body but 14 is colour. 5 is body, and 17 is body only in a sus4 quality. 6 is body only
        // with a flat fifth, otherwise colour. 8 is body only below 12 and augmented, so 20 is
        // always colour. 9 is body only in a sixth chord. 10 and 11 are always colour.
        const bool below = offset < 12;
        switch (pitchClass (offset))
        {
            case 0:
            case 4:
            case 7: return true;
            case 1:
            case 2:
            case 3: return below;
            case 5: return below || flags.suspendedFourth;
            case 6: return flags.flatFifth;
            case 8: return below && flags.augmented;
            case 9: return flags.sixth;
            default: return false; // sevenths
        }
    }

    // A tension written inside the octave (a sharp eleventh as 6, a flat
    // thirteenth as 8, ...) sounds as its compound interval; sevenths stay.
    int compoundColourOffset (int offset)
    {
        // Examples: 6 becomes 18, 8 becomes 20 and 9 becomes 21. 10 and 11 stay as sevenths. An
        // offset of 12 or more, such as 15, is returned unchanged.
        if (offset >= 12)
            return offset;
        switch (pitchClass (offset))
        {
            case 1:
            case 2:
            case 5:
            case 6:
            case 8:
            case 9: return offset + 12;
            default: return offset;
        }
    }

    // A perfect fifth anywhere wins. Otherwise the first 6 or 8 in table order is used, else 7. So
    // [0,3,6] gives 6, [0,4,8] gives 8, and a quality with no fifth at all gives 7.
    int fifthOfQuality (const std::vector<int>& offsets)
    {
        for (const auto offset : offsets)
            if (pitchClass (offset) == 7)
                return 7;
        for (const auto offset : offsets)
        {
            const auto pc = pitchClass (offset);
            if (pc == 6 || pc == 8)
                return pc;
        }
        return 7;
    }

    // Takes a long long so a root near the int limit plus an offset is range-checked before any
    // narrowing to int.
    bool inMidiRange (long long note) noexcept { return note >= 0 && note <= 127; }
}

//==============================================================================
ProgressionCompiler::ChordAnalysis ProgressionCompiler::analyseChord (const ParsedChord& chord, int octave,
                                                                      bool bodyWithShimmer)
{
    // The default analysis has valid unset; every early return hands it back that way.
    ChordAnalysis analysis;
    if (! chord.playable || chord.rootName.isEmpty())
        return analysis;

    const auto parts = splitChordSymbol (chord);
    // An empty quality plays as "maj", as in the parser. An unknown, non-empty quality leaves
    // offsets null, and the analysis stays invalid.
    const auto* offsets = findQualityIntervals (parts.quality);
    if (offsets == nullptr && parts.quality.isEmpty())
        offsets = findQualityIntervals ("maj");
    if (offsets == nullptr)
        return analysis;

    // The first note sounds at the requested octave. The octave-0 lookup serves only to get the
    // pitch class.
    const auto rootNote = findNoteNumber (chord.rootName, octave);
    const auto rootAtZero = findNoteNumber (chord.rootName, 0);
    if (! rootNote.has_value() || ! rootAtZero.has_value())
        return analysis;

    analysis.rootNote = *rootNote;
    analysis.rootPitchClass = pitchClass (*rootAtZero);
    analysis.offsets = *offsets;

    // Over a slash bass the fifth is always the perfect one.
    const bool hasSlashBass = chord.bassName.isNotEmpty() || parts.bass.isNotEmpty();
    // Both the stored bass name and the bass split from the text are checked, since either may be
    // the only one filled in.
    analysis.fifth = hasSlashBass ? 7 : fifthOfQuality (analysis.offsets);

    const QualityFlags flags (parts.quality);

    // With bodyWithShimmer, a colour tone also joins the body at its compound height. For example,
    // a plain 6 in a quality without a flat fifth adds 18 to both lists.
    for (const auto offset : analysis.offsets)
    {
        if (isBodyTone (offset, flags))
        {
            analysis.bodyOffsets.push_back (offset);
            continue;
        }

        const auto colour = compoundColourOffset (offset);
        analysis.colourOffsets.push_back (colour);
        if (bodyWithShimmer)
            analysis.bodyOffsets.push_back (colour);
    }

    // The shimmer body gains a ninth (14) and a thirteenth (21), unless the quality already has an
    // added second or a sixth of that pitch class.
    if (bodyWithShimmer)
    {
        if (! flags.addedSecond)
            analysis.bodyOffsets.push_back (14);
        if (! flags.sixth)
            analysis.bodyOffsets.push_back (21);
    }

    sortUnique (analysis.bodyOffsets);
    sortUnique (analysis.colourOffsets);
    // Set only after both lists are sorted and deduplicated, so a valid analysis always has
    // ordered, unique offsets.
    analysis.valid = true;
    return analysis;
}

// Analyses at the base octave, then delegates to the overload that takes a prepared analysis.
NoteList ProgressionCompiler::buildLayerNotes (const ParsedChord& chord, int layer, int baseOctave, bool bassAddFifth,
                                               bool bodyAddRoot, bool bodyAddFifth, bool bodyWithShimmer)
{
    if (! chord.playable)
        return {};
    return buildLayerNotes (chord, analyseChord (chord, baseOctave, bodyWithShimmer), layer, baseOctave, bassAddFifth,
                            bodyAddRoot, bodyAddFifth);
}

// Takes a ready analysis so callers can reuse one for several layers. The bass layer also works
// with an invalid analysis by looking names up again.
NoteList ProgressionCompiler::buildLayerNotes (const ParsedChord& chord, const ChordAnalysis& analysis, int layer,
                                               int baseOctave, bool bassAddFifth, bool bodyAddRoot, bool bodyAddFifth)
{
    if (! chord.playable)
        return {};

    // A valid analysis has found the root; otherwise it is looked up here.
    std::optional<int> rootPitchClass;
    if (analysis.valid)
        rootPitchClass = analysis.rootPitchClass;
    else if (const auto rootAtZero = findNoteNumber (chord.rootName, 0))
        rootPitchClass = pitchClass (*rootAtZero);
    if (! rootPitchClass.has_value())
        return {};

    NoteList notes;

    switch (layer)
    {
        case bassLayerNumber:
        {
            // A slash bass that is no note name cannot sound; the chord then
            // plays its root in the bass. (The parser does not let such a
            // chord through, so this only guards hand-made chords.)
            auto slashBass = chord.bassName;
            // A chord built without bassName still gets its slash bass from its text. A name
            // findNoteNumber rejects falls through to the root.
            if (slashBass.isEmpty())
                slashBass = splitChordSymbol (chord).bass;

            std::optional<int> bass;
            if (slashBass.isNotEmpty())
                bass = findNoteNumber (slashBass, baseOctave);
            if (! bass.has_value())
                bass = analysis.valid ? std::optional<int> (analysis.rootNote) : findNoteNumber (chord.rootName, baseOctave);
            if (! bass.has_value())
                return {};

            // Widened to long long because findNoteNumber saturates to the int range, so b + fifth
            // could overflow an int.
            const long long b = *bass;
            if (inMidiRange (b))
                notes.push_back ((int) b);

            if (bassAddFifth)
            {
                // Without a valid analysis, the fifth is read from the voiced notes instead,
                // perfect first and then 6 or 8.
                const auto fifth = analysis.valid ? analysis.fifth : fifthInterval (chord, *rootPitchClass);
                if (inMidiRange (b + fifth))
                    notes.push_back ((int) (b + fifth));
            }
            break;
        }

        case bodyLayerNumber:
        {
            // Only voiced notes whose pitch class matches root plus some body offset are kept.
            // Example: root C with fifth 7 drops every G when bodyAddFifth is false. Body offset
            // 14 keeps a voiced D.
            if (! analysis.valid)
                return {};

            const auto rootClass = analysis.rootPitchClass;
            const auto fifthClass = pitchClass (rootClass + analysis.fifth);

            for (const auto note : chord.voicedNotes)
            {
                const auto pc = pitchClass (note);
                if (! bodyAddRoot && pc == rootClass)
                    continue;
                if (! bodyAddFifth && pc == fifthClass)
                    continue;

                const bool isBody = std::any_of (analysis.bodyOffsets.begin(), analysis.bodyOffsets.end(),
                                                 [&] (int q) { return pitchClass (rootClass + q) == pc; });
                if (isBody)
                    notes.push_back (note);
            }
            break;
        }

        case shimmerLayerNumber:
        {
            // Only the single highest voiced note is used.
            if (analysis.valid && ! chord.voicedNotes.empty())
                notes.push_back (*std::max_element (chord.voicedNotes.begin(), chord.voicedNotes.end()));
            break;
        }

        // An unknown layer number yields no notes.
        default:
            return {};
    }

    return normaliseNotes (std::move (notes));
}

std::vector<int> ProgressionCompiler::colourIntervals (const ParsedChord& chord, int octave)
{
    // The offsets are relative to the root, not notes. The shimmer flag does not change
    // colourOffsets.
    const auto analysis = analyseChord (chord, octave, false);
    return analysis.valid ? analysis.colourOffsets : std::vector<int> {};
}

NoteList ProgressionCompiler::colourNotes (const ParsedChord& chord, int octave)
{
    const auto analysis = analyseChord (chord, octave, false);
    // The analysis's own root note at the given octave is used. An invalid analysis yields an
    // empty list in the overload.
    return colourNotes (analysis, analysis.rootNote);
}

NoteList ProgressionCompiler::colourNotes (const ChordAnalysis& analysis, int rootNote)
{
    if (! analysis.valid)
        return {};

    NoteList notes;
    for (const auto offset : analysis.colourOffsets)
    {
        // Notes outside 0-127 are dropped one by one: a root of 120 keeps a colour offset of 6
        // (126) but loses 21 (141).
        const auto note = (long long) rootNote + offset;
        if (inMidiRange (note))
            notes.push_back ((int) note);
    }
    return normaliseNotes (std::move (notes));
}

} // namespace marovane
