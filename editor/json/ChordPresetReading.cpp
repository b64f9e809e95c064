// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordPresetReading.h"

#include "editor/EditorText.h"
#include "kit/json/JsonReader.h"

namespace ChordPresetReading
{
namespace
{
    // A preset nests two deep (an array of objects, each with its arrangement);
    // this leaves room for whatever else an assistant adds.
    constexpr int maxDepth = 64;

    Reading refused (const juce::String& error)
    {
        // The kind stays at its default, refused, and the preset list stays empty.
        Reading reading;
        reading.error = error;
        return reading;
    }

    bool isNoteName (const juce::String& word)
    {
        const auto letter = word[0];
        // Only capitals A to G count, alone or followed by '#' or 'b'. "Bb" and "C#" pass; "c",
        // "H" and an empty word fail on the length or letter test.
        return (word.length() == 1 || (word.length() == 2 && (word[1] == '#' || word[1] == 'b'))) && letter >= 'A' && letter <= 'G';
    }
} // namespace

Reading readPresets (const juce::String& text)
{
    // Checked before parsing, in UTF-8 bytes, so oversized text is never parsed.
    if (text.getNumBytesAsUTF8() > maxTextBytes)
        return refused ("JSON text is too large.");

    juce::var json;
    // The parser is bounded by the same byte limit and by maxDepth. A result with no value also
    // counts as invalid syntax.
    if (tulvex::JsonReader::parse (text, json, { maxTextBytes, maxDepth }).failed() || json.isVoid())
        return refused ("Invalid JSON syntax.");

    Reading reading;
    juce::String error;

    // The first item that fails refuses the whole text, naming its index from 0. An empty array
    // still reads as a palette, with no presets.
    if (const auto* items = json.getArray())
    {
        for (int i = 0; i < items->size(); ++i)
        {
            ChordPreset preset;
            if (! readChordPreset (items->getReference (i), preset, error))
                return refused ("Error in array item " + juce::String (i) + ": " + error);
            reading.presets.push_back (std::move (preset));
        }
        reading.kind = Reading::Kind::palette;
        return reading;
    }

    // Numbers, strings and other non-object values fall through to the refusal below.
    if (json.isObject() && json.getDynamicObject() != nullptr)
    {
        ChordPreset preset;
        if (! readChordPreset (json, preset, error))
            return refused (error);
        reading.presets.push_back (std::move (preset));
        reading.kind = Reading::Kind::preset;
        return reading;
    }

    return refused ("JSON must be an object or array.");
}

bool isRecognised (const juce::String& text)
{
    const auto reading = readPresets (text);
    // Reads the text fully; an empty palette is not taken.
    return reading.kind == Reading::Kind::preset || (reading.kind == Reading::Kind::palette && ! reading.presets.empty());
}

SectionData sectionFromPreset (const ChordPreset& preset)
{
    SectionData section;
    section.name = preset.name;
    section.progression = marovane::normaliseProgressionText (preset.progression);
    // The preset's body voicing fills both the general voicing and the body voicing.
    section.voicing = preset.bodyVoicing;
    section.bassVoicing = preset.bassVoicing;
    section.bodyVoicing = preset.bodyVoicing;
    section.shimmerVoicing = preset.shimmerVoicing;

    section.arrangeBassLegato = preset.bassLegato;
    section.arrangeBodyLegato = preset.bodyLegato;
    section.arrangeShimmerLegato = preset.shimmerLegato;
    section.arrangeBassAddOctave = preset.bassAddOctave;
    section.arrangeBassAddFifth = preset.bassAddFifth;
    section.arrangeBodyAddRoot = preset.bodyAddRoot;
    section.arrangeBodyAddFifth = preset.bodyAddFifth;
    section.arrangeBodyWithShimmer = preset.bodyWithShimmer;
    section.arrangeShimmerTopNoteEnabled = preset.shimmerTopNote;
    section.arrangeShimmerColorNotesEnabled = preset.shimmerColorNotes;

    // Octaves out of range are clamped: 7 becomes 5 and -9 becomes -5.
    section.bassOctave = juce::jlimit (-5, 5, preset.bassOctave);
    section.bodyOctave = juce::jlimit (-5, 5, preset.bodyOctave);
    section.shimmerOctave = juce::jlimit (-5, 5, preset.shimmerOctave);

    // A tempo of 0 or less leaves the suggested tempo empty.
    section.suggestedBpm = preset.bpm > 0 ? juce::String (preset.bpm) + " BPM" : juce::String();

    const auto blank = preset.scale.indexOfChar (' ');
    // The scale text is untrimmed, so a leading space puts the blank at 0 and the whole text
    // becomes the scale. "Whole Tone" fails the note test and stays whole.
    if (blank > 0 && isNoteName (preset.scale.substring (0, blank)))
    {
        // Kept as the key list names it, so that "Bb Mixolydian" gets the
        // key A#, which the key box shows and the chord analysis reads.
        section.rootKey = keyListName (preset.scale.substring (0, blank));
        // "Bb Mixolydian" gives scale "Mixolydian".
        section.scale = preset.scale.substring (blank + 1).trim();
    }
    else
    {
        // No root key is set, so the section keeps its default root key.
        section.scale = preset.scale;
    }
    return section;
}

SectionData sectionFromPreset (const ChordPreset& preset, const SectionData& replaced)
{
    auto section = sectionFromPreset (preset);

    // Compares against the replaced section in its portable form: the progression trimmed, the
    // scale exactly as written.
    const auto shown = writePortableSection (replaced);
    if (preset.progression == shown.getProperty ("progression", {}).toString().trim())
        section.progression = replaced.progression;
    if (preset.scale == shown.getProperty ("scale", {}).toString())
    {
        section.rootKey = replaced.rootKey;
        section.scale = replaced.scale;
    }
    // The merged section comes from keepWhatThePortableFormLeavesOut, given the replaced section
    // and the one built from the preset.
    return marovane::keepWhatThePortableFormLeavesOut (replaced, section);
}
} // namespace ChordPresetReading
