// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/SectionData.h"

#include <algorithm>

namespace marovane::SectionMode
{

bool isSameContent (const SectionData& a, const SectionData& b)
{
    // SectionIdentity's == always returns true, so the defaulted comparison ignores ids. This
    // friend is the only outside path to the private operator.
    return a == b;
}

bool isSameContent (const SectionList& a, const SectionList& b)
{
    // The four-iterator std::equal also returns false when the lists differ in length.
    return std::equal (a.begin(), a.end(), b.begin(), b.end(), [] (const SectionData& x, const SectionData& y) { return isSameContent (x, y); });
}

bool isSameCompileInput (const SectionData& a, const SectionData& b)
{
    // Copying b and giving it a's name leaves only the name out of the comparison; ids are already
    // ignored by isSameContent.
    auto renamed = b;
    renamed.name = a.name;
    return isSameContent (a, renamed);
}

int indexOfSection (const SectionList& sections, SectionId id)
{
    // Id 0 means none. Returning early keeps it from matching unstored sections, which also carry
    // 0.
    if (! id.isValid())
        return -1;
    for (size_t i = 0; i < sections.size(); ++i)
        if (sections[i].id == id)
            return (int) i;
    return -1;
}

namespace
{
    // The part of a section name that identifies it in the default sequence:
    // "B - Chorus" and "B – Chorus" both count as "B".
    juce::String defaultNameKey (const juce::String& name)
    {
        auto key = name.trim();
        const juce::String hyphen (" - ");
        // The en dash is built from its code point, U+2013, with a blank on each side.
        const auto enDash = juce::String (" ") + juce::String::charToString (juce::juce_wchar (0x2013)) + " ";

        if (key.contains (hyphen))
            return key.upToFirstOccurrenceOf (hyphen, false, false).trim();
        if (key.contains (enDash))
            return key.upToFirstOccurrenceOf (enDash, false, false).trim();
        return key;
    }
}

juce::String nextSectionName (const SectionList& sections)
{
    juce::StringArray keys;
    for (const auto& section : sections)
        keys.add (defaultNameKey (section.name));

    auto isTaken = [&keys] (const juce::String& candidate) {
        for (const auto& key : keys)
            if (key.equalsIgnoreCase (candidate))
                return true;
        return false;
    };

    // For example, sections named "A" and "b - Verse" give the keys A and b, so "C" is returned.
    for (juce::juce_wchar letter = 'A'; letter <= 'Z'; ++letter)
    {
        const auto candidate = juce::String::charToString (letter);
        if (! isTaken (candidate))
            return candidate;
    }

    // After the 26 letters, numbering goes on from 27 through 32, which equals maxSections.
    for (int number = 27; number <= 32; ++number)
    {
        const auto candidate = juce::String (number);
        if (! isTaken (candidate))
            return candidate;
    }

    // For example, 32 sections that take every letter and 27..32 give "Section 33".
    return "Section " + juce::String ((int) sections.size() + 1);
}

} // namespace marovane::SectionMode
