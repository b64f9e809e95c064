// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/ChordVocabulary.h"
#include "engine/theory/ChordQualityTable.h"

namespace marovane
{

namespace
{
    // Each blank-separated token becomes one offset through getIntValue, in text order, so "0 4 7"
    // gives {0, 4, 7}. Nothing is sorted, so the table's own order reaches the map.
    Intervals parseOffsets (const char* text)
    {
        Intervals offsets;
        for (const auto& token : juce::StringArray::fromTokens (text, " ", ""))
            offsets.push_back (token.getIntValue());
        return offsets;
    }

    std::map<juce::String, Intervals> buildQualityMap()
    {
        std::map<juce::String, Intervals> map;
        // Every non-null suffix of a row gets its own parsed copy of that row's offsets. emplace
        // keeps the first row for a suffix that appears twice, so later rows cannot override it.
        for (const auto& row : tables::chordQualities)
            for (const auto* suffix : row.suffixes)
                if (suffix != nullptr)
                    map.emplace (juce::String (suffix), parseOffsets (row.offsets));
        return map;
    }

    // The scale-fit list in test order, with its offsets reduced to one octave.
    std::vector<std::pair<juce::String, Intervals>> buildScaleFitList()
    {
        std::vector<std::pair<juce::String, Intervals>> list;
        for (const auto* name : tables::scaleFitQualityNames)
        {
            const juce::String key (name);
            // An empty name stands for the plain major triad, because the empty suffix is not a
            // key of the quality map. Any other name is dereferenced without a check, so every
            // non-empty scale-fit name has to be a key of chordQualities.
            auto offsets = key.isEmpty() ? Intervals { 0, 4, 7 } : *findQualityIntervals (key);
            // Offsets above the octave fold down, so 14 becomes 2, and entries compare as pitch
            // classes.
            for (auto& offset : offsets)
                offset %= 12;
            list.emplace_back (key, std::move (offsets));
        }
        return list;
    }

    // Empty text when the trimmed quality is no alias input.
    const char* aliasResult (const juce::String& trimmed)
    {
        // Rows and inputs are tried in table order and the first match wins. The comparison is
        // exact and case-sensitive.
        for (const auto& row : tables::qualityAliases)
            for (const auto* input : row.inputs)
                if (input != nullptr && trimmed == input)
                    return row.result;
        return nullptr;
    }
}

const juce::StringArray& noteNames()
{
    static const juce::StringArray names { "C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B" };
    return names;
}

int noteIndex (const juce::String& name)
{
    return noteNames().indexOf (name.trim(), false);
}

const std::map<juce::String, Intervals>& chordQualityIntervals()
{
    // Built on the first call and only read afterwards; C++ initialises the local static once,
    // even with concurrent callers.
    static const auto map = buildQualityMap();
    return map;
}

const Intervals* findQualityIntervals (const juce::String& suffix)
{
    const auto& map = chordQualityIntervals();
    const auto found = map.find (suffix);
    return found != map.end() ? &found->second : nullptr;
}

juce::String canonicalQualityName (const juce::String& quality)
{
    const auto trimmed = quality.trim();
    if (const auto* result = aliasResult (trimmed))
        return result;
    return trimmed;
}

juce::String canonicalQualitySuffix (const juce::String& quality)
{
    const auto canonical = canonicalQualityName (quality);
    return canonical == "major" ? juce::String() : canonical;
}

Intervals qualityIntervals (const juce::String& quality)
{
    // Building this list calls findQualityIntervals, so the first call here also builds the
    // quality map.
    static const auto scaleFitList = buildScaleFitList();

    // "major" becomes the empty key that the scale-fit list uses for the plain triad. The list is
    // searched in test order and the first equal key wins.
    auto name = canonicalQualityName (quality);
    if (name == "major")
        name = {};

    for (const auto& [key, offsets] : scaleFitList)
        if (key == name)
            return offsets;
    return {};
}

} // namespace marovane
