// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/NameLists.h"

namespace marovane::SectionMode
{

const juce::StringArray& voicingNames()
{
    // The order is load-bearing. Positions 0..6 are the stored voicing indices, and
    // bodyVoicingStyleOf casts them straight to VoicingStyle. Inserting or reordering a name
    // shifts the meaning of every stored index.
    static const juce::StringArray names { "None", "First Inversion", "Smooth", "Guitarist", "Pianist", "Bassist", "Jazz" };
    return names;
}

const juce::StringArray& bassMotionNames()
{
    // Positions are cast straight to BassMotion by bassMotionOf, so this order must follow that
    // enum's order.
    static const juce::StringArray names { "Strict", "Balanced", "Moving" };
    return names;
}

const juce::StringArray& shimmerModeNames()
{
    // Positions equal the ShimmerMode values 0..3. parseShimmerMode returns them, and
    // shimmerModeToFlags switches on them.
    static const juce::StringArray names { "Off", "Top", "Color", "Halo" };
    return names;
}

const juce::StringArray& outputLayerModeNames()
{
    // Seven names make 0..6 the valid range for outputLayerModeAt. It is the same range that the
    // outputLayerMode field keeps.
    static const juce::StringArray names { "All", "Bass", "Body", "Shimmer", "Bass + Body", "Bass + Shimmer", "Body + Shimmer" };
    return names;
}

namespace
{
    // The first case-insensitive match wins. The fallback is returned unchanged, so each caller
    // picks either a default position or -1 as its "not found" answer.
    int indexIgnoringCase (const juce::StringArray& list, const juce::String& name, int fallback)
    {
        for (int i = 0; i < list.size(); ++i)
            if (list[i].equalsIgnoreCase (name))
                return i;
        return fallback;
    }
}

int voicingIndex (const juce::String& name)
{
    // For example, "jazz" gives 6, while " Jazz" with a leading blank gives 2 because nothing is
    // trimmed.
    return indexIgnoringCase (voicingNames(), name, defaultVoicingIndex);
}

int bodyVoicingIndexOf (const SectionData& section) { return voicingIndex (section.bodyVoicing); }
int shimmerVoicingIndexOf (const SectionData& section) { return voicingIndex (section.shimmerVoicing); }

int bassMotionIndexOf (const SectionData& section)
{
    return indexIgnoringCase (bassMotionNames(), section.bassMotion, defaultBassMotionIndex);
}

// The casts stay in range because an unknown name has already fallen back to a valid position.
VoicingStyle bodyVoicingStyleOf (const SectionData& section) { return (VoicingStyle) bodyVoicingIndexOf (section); }
VoicingStyle shimmerVoicingStyleOf (const SectionData& section) { return (VoicingStyle) shimmerVoicingIndexOf (section); }
BassMotion bassMotionOf (const SectionData& section) { return (BassMotion) bassMotionIndexOf (section); }

juce::String voicingName (int index)
{
    const auto& names = voicingNames();
    // isPositiveAndBelow accepts 0..size-1 only. For example, -1 and 7 both give "Smooth".
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : names[defaultVoicingIndex];
}

juce::String bassMotionName (int index)
{
    const auto& names = bassMotionNames();
    return juce::isPositiveAndBelow (index, names.size()) ? names[index] : names[defaultBassMotionIndex];
}

OutputLayerMode outputLayerModeAt (int index)
{
    // The list has 7 names, so index 6 gives the last mode and index 7 gives OutputLayerMode::all.
    return juce::isPositiveAndBelow (index, outputLayerModeNames().size()) ? (OutputLayerMode) index : OutputLayerMode::all;
}

bool parseShimmerMode (const juce::String& text, int& mode)
{
    // The -1 fallback can never equal a real position, so it works as the "no match" answer.
    // Unlike voicingIndex, this lookup trims first.
    const auto found = indexIgnoringCase (shimmerModeNames(), text.trim(), -1);
    if (found < 0)
        return false;
    mode = found;
    return true;
}

void shimmerModeToFlags (int mode, bool& topNote, bool& colourNotes)
{
    // Each named case sets both flags, so the caller always gets a consistent pair for modes 0..3.
    switch (mode)
    {
        case shimmerOff:
            topNote = false;
            colourNotes = false;
            break;
        case shimmerTop:
            topNote = true;
            colourNotes = false;
            break;
        case shimmerColor:
            topNote = false;
            colourNotes = true;
            break;
        case shimmerHalo:
            topNote = true;
            colourNotes = true;
            break;
        default: break;
    }
}

int shimmerFlagsToMode (bool topNote, bool colourNotes)
{
    // Top is bit 0 and colour is bit 1. For example, true/false gives 1 (shimmerTop) and true/true
    // gives 3 (shimmerHalo), which is the inverse of shimmerModeToFlags.
    return (topNote ? 1 : 0) + (colourNotes ? 2 : 0);
}

bool readVoicingField (const juce::var& object, const juce::String& key, juce::String& value, juce::String& error)
{
    auto* dynamicObject = object.getDynamicObject();
    // A var that is not an object also lands here and passes, with value left as it was.
    if (dynamicObject == nullptr || ! dynamicObject->hasProperty (key))
        return true;

    const auto& property = dynamicObject->getProperty (key);
    if (property.isMethod())
        return true;

    value = property.toString();
    // The match ignores case but value keeps the text as written, for example "jazz". Later
    // lookups through voicingIndex also ignore case.
    if (voicingNames().contains (value, true))
        return true;

    // On failure, value already holds the rejected text, so callers must check the result before
    // using it.
    error = "Unknown " + key + ": \"" + value + "\". Valid: " + voicingNames().joinIntoString (", ");
    return false;
}

} // namespace marovane::SectionMode
