// SPDX-License-Identifier: GPL-3.0-or-later
//
// Feeds arbitrary text to every reader and validator of outside JSON. Besides
// "no crash, no undefined behaviour" it checks the promises that callers rely
// on: a read section holds layer octaves the compile can handle, a sections
// document yields at most 32 sections, and a project that passes validation
// reads without error (the import applies it without checking again).

#include "FuzzCheck.h"
#include "processor/exchange/ChordPreset.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableSections.h"
#include "processor/exchange/PortableValidation.h"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace marovane;

namespace
{
bool octavesInRange (const SectionMode::SectionData& section)
{
    const auto inRange = [] (int octave) { return octave >= -5 && octave <= 5; };
    return inRange (section.bassOctave) && inRange (section.bodyOctave) && inRange (section.shimmerOctave);
}

void readSection (const juce::var& value)
{
    SectionMode::SectionData section;
    juce::String error;
    if (readPortableSection (value, section, error))
    {
        FUZZ_REQUIRE (octavesInRange (section));
        SectionMode::SectionData again;
        FUZZ_REQUIRE (readPortableSection (writePortableSection (section), again, error));
    }
    else
    {
        FUZZ_REQUIRE (error.isNotEmpty());
    }
}

void readPreset (const juce::var& value)
{
    ChordPreset preset;
    juce::String error;
    if (readChordPreset (value, preset, error))
    {
        FUZZ_REQUIRE (preset.progression.isNotEmpty());
        for (auto octave : { preset.bassOctave, preset.bodyOctave, preset.shimmerOctave })
            FUZZ_REQUIRE (octave >= -4 && octave <= 4);
    }
    else
    {
        FUZZ_REQUIRE (error.isNotEmpty());
    }
}

juce::String reencode (const juce::String& text)
{
    std::vector<juce::juce_wchar> characters;
    for (auto p = text.getCharPointer(); ! p.isEmpty();)
        characters.push_back (p.getAndAdvance());
    characters.push_back (0);
    return juce::String (juce::CharPointer_UTF32 (characters.data()));
}

void validateProject (const juce::var& value)
{
    if (validatePortableProject (value).failed())
        return;

    const auto& entries = *value.getDynamicObject()->getProperty ("sections").getArray();
    FUZZ_REQUIRE (! entries.isEmpty() && entries.size() <= maxPortableSections);

    for (const auto& entry : entries)
    {
        SectionMode::SectionData section;
        juce::String error;
        FUZZ_REQUIRE (readPortableSection (entry, section, error));
        FUZZ_REQUIRE (section.name == section.name.trim());
        validateProgression (section, "1");
    }
}
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 65536 || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (data), (int) size))
        return 0;

    const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);

    SectionMode::SectionList sections;
    juce::String error;
    if (readSectionsDocument (text, sections, error))
    {
        FUZZ_REQUIRE (sections.size() <= (size_t) maxPortableSections);
        for (const auto& section : sections)
            FUZZ_REQUIRE (octavesInRange (section));
    }
    else
    {
        FUZZ_REQUIRE (error.isNotEmpty());
    }

    // Everything else only ever sees text that went through JUCE's JSON
    // parser, which writes every string it returns as well-formed UTF-8.
    // Raw bytes can hold overlong forms, which JUCE's own String operations
    // (substring among them) mis-measure, so they are re-encoded first.
    const auto wellFormed = reencode (text);
    validateScaleText (wellFormed);

    // The value readers get what a caller's parse would hand them: the
    // reader of outside JSON. (JUCE's own parser is not for outside text: it
    // overflows a signed int on long exponents, which that reader accepts.)
    juce::var value;
    if (PortableJson::parseDocument (wellFormed, value).failed())
        return 0;
    readSection (value);
    readPreset (value);
    validateArrangement (value);
    validateProject (value);

    // The entries of a "sections" array, one by one, as a sync merge or a
    // preset array would read them.
    if (const auto* entries = value["sections"].getArray())
        for (const auto& entry : *entries)
        {
            readSection (entry);
            readPreset (entry);
            validateArrangement (entry["arrangement"]);
        }

    return 0;
}
