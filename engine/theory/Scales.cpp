// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/Scales.h"
#include "engine/theory/PitchClasses.h"
#include "engine/theory/ScaleTable.h"

#include <algorithm>

namespace marovane
{

namespace
{
    // Rows are kept in table order, so each definition's index matches its position in scaleNames.
    std::vector<ScaleDefinition> buildScaleDefinitions()
    {
        std::vector<ScaleDefinition> definitions;
        for (const auto& row : tables::scales)
        {
            ScaleDefinition definition { row.name, {} };
            for (const auto& token : juce::StringArray::fromTokens (row.intervals, " ", ""))
                definition.intervals.push_back (token.getIntValue());
            definitions.push_back (std::move (definition));
        }
        return definitions;
    }

    bool contains (const Intervals& intervals, int value)
    {
        return std::find (intervals.begin(), intervals.end(), value) != intervals.end();
    }

    // The triad from stacking the scale's own thirds on a seven-note scale;
    // nullptr when the stack is none of the four plain triads.
    const char* stackedTriad (const Intervals& p, int degree)
    {
        // Requires seven entries. The third and fifth indices wrap modulo 7, so upper degrees
        // borrow tones from the start of the scale. For Major degree 6 (11), p[1] = 2 gives a
        // third of 3, and p[3] = 5 gives a fifth of 6, so the result is "dim".
        const auto a = p[(size_t) degree];
        const auto third = intervalAbove (p[(size_t) ((degree + 2) % 7)], a);
        const auto fifth = intervalAbove (p[(size_t) ((degree + 4) % 7)], a);

        if (third == 4 && fifth == 7)
            return "";
        if (third == 4 && fifth == 8)
            return "aug";
        if (third == 3 && fifth == 7)
            return "m";
        if (third == 3 && fifth == 6)
            return "dim";
        return nullptr;
    }
}

const std::vector<ScaleDefinition>& scaleDefinitions()
{
    static const auto definitions = buildScaleDefinitions();
    return definitions;
}

const juce::StringArray& scaleNames()
{
    static const auto names = [] {
        juce::StringArray list;
        for (const auto& row : tables::scales)
            list.add (row.name);
        return list;
    }();
    return names;
}

juce::String canonicalScaleName (const juce::String& text)
{
    const auto trimmed = text.trim();

    // Long spellings are matched first, exactly and after trimming. Their results are themselves
    // table names.
    for (const auto& alias : tables::scaleAliases)
        if (trimmed == alias.input)
            return alias.name;

    if (scaleNames().contains (trimmed, false))
        return trimmed;

    // Unknown text falls back to the first table row.
    return scaleNames()[0];
}

const ScaleDefinition& findScale (const juce::String& text)
{
    const auto& definitions = scaleDefinitions();
    const auto index = scaleNames().indexOf (canonicalScaleName (text), false);
    // canonicalScaleName only returns names from the list, so index is normally at least 0.
    // std::max still keeps a negative index from reaching the vector.
    return definitions[(size_t) std::max (0, index)];
}

bool isNoteInScale (const juce::String& scaleRoot, const juce::String& scaleName, int midiNote)
{
    const auto r = noteIndex (scaleRoot);
    if (r < 0 || midiNote < 0)
        return false;

    // Only the pitch class relative to the root matters. With root "D" (2) in Major, note 61 gives
    // (61 - 2) mod 12 = 11, which is in the scale.
    return contains (findScale (scaleName).intervals, intervalAbove (midiNote, r));
}

bool chordFitsScale (const juce::String& scaleRoot, const juce::String& scaleName,
                     const juce::String& chordRoot, const juce::String& quality)
{
    const auto c = noteIndex (chordRoot);
    if (c < 0)
        return false;

    // Each offset is added to the chord root and measured from the scale root. Offsets {0, 4, 7}
    // on chord root G (7) give 7, 11 and 2, which are all in C Major.
    const auto offsets = qualityIntervals (quality);
    if (offsets.empty())
        return false;

    const auto r = noteIndex (scaleRoot);
    if (r < 0)
        return false;

    const auto& scale = findScale (scaleName).intervals;
    return std::all_of (offsets.begin(), offsets.end(),
                        [&] (int o) { return contains (scale, intervalAbove (o + c, r)); });
}

juce::String scaleDegreeQuality (const Intervals& p, int degree)
{
    if (degree < 0 || (size_t) degree >= p.size())
        return noDegreeTriad;

    // Seven-note scales try the stacked thirds first. When the stack is none of the four plain
    // triads, it falls through to the search below.
    if (p.size() == 7)
        if (const auto* triad = stackedTriad (p, degree))
            return triad;

    // Scales of other sizes (and odd stacks) take the best triad that the
    // scale's tones allow above the degree.
    const auto a = p[(size_t) degree];
    // present marks each scale tone's interval above the degree tone. For Pent. Minor degree 1
    // (tone 3), the tones 0, 3, 5, 7 and 10 mark 9, 0, 2, 4 and 7, so the result is major.
    bool present[12] = {};
    for (const auto t : p)
        present[intervalAbove (t, a)] = true;

    // When both fifths exist, the perfect fifth wins and gives major rather than "aug".
    if (present[4] && (present[7] || present[8]))
        return present[7] ? "" : "aug";
    if (present[3] && present[7])
        return "m";
    // With a fifth but no third, any perfect fourth gives "sus4", even when a second is also
    // present.
    if (present[7] && ! present[5])
        return present[2] ? "sus2" : "5";
    if (present[7])
        return "sus4";
    return noDegreeTriad;
}

juce::String romanNumeral (int degree, const juce::String& quality)
{
    static const juce::StringArray numerals { "I", "II", "III", "IV", "V", "VI", "VII" };

    // Degrees outside 0..6 are clamped, so a negative degree gives "I" and 7 or more gives "VII".
    auto numeral = numerals[std::clamp (degree, 0, numerals.size() - 1)];

    // "maj7" keeps upper case, while "m7" or any quality containing "dim" turns lower.
    if ((quality.startsWith ("m") && ! quality.startsWith ("maj")) || quality.contains ("dim"))
        numeral = numeral.toLowerCase();

    // Only the bare "dim" gets the suffix, so degree 6 gives "viidim".
    if (quality == "dim")
        numeral << "dim";

    return numeral;
}

std::vector<DiatonicChord> diatonicChords (const juce::String& root, const juce::String& scaleName, int count)
{
    std::vector<DiatonicChord> chords;

    const auto r = noteIndex (root);
    if (r < 0 || count <= 0)
        return chords;

    const auto& p = findScale (scaleName).intervals;
    // count is capped at the scale's length, so a five-note scale yields at most five chords.
    const auto degrees = std::min ((size_t) count, p.size());

    for (size_t i = 0; i < degrees; ++i)
    {
        const auto quality = scaleDegreeQuality (p, (int) i);
        if (quality == noDegreeTriad)
            continue;

        // Roots use sharp names. For root "A" (9) in Minor, degree 2 (offset 3) gives pitch class
        // 0, "C", with the label "III C".
        const auto chordRoot = noteNames()[pitchClass (r + p[i])];
        chords.push_back ({ romanNumeral ((int) i, quality) + " " + chordRoot + quality, chordRoot, quality });
    }

    return chords;
}

} // namespace marovane
