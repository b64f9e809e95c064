// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <vector>

namespace marovane::SectionMode
{

// One named section of a project. A plain value: copies are deep and
// independent.
struct SectionData
{
    juce::String name { "A" };
    juce::String progression;
    juce::String voicing { "Smooth" }; // older single voicing name; mirrors bodyVoicing
    juce::String bassVoicing { "Smooth" };
    juce::String bodyVoicing { "Smooth" };
    juce::String shimmerVoicing { "Smooth" };
    juce::String bassMotion { "Balanced" };
    int baseOctave = 3;
    bool arrangeBassLegato = false;
    bool arrangeBodyLegato = true;
    bool arrangeShimmerLegato = true;
    bool arrangeBassAddOctave = false;
    bool arrangeBassAddFifth = false;
    bool arrangeBodyAddRoot = true;
    bool arrangeBodyAddFifth = true;
    bool arrangeBodyWithShimmer = false;
    bool arrangeShimmerTopNoteEnabled = false;
    bool arrangeShimmerColorNotesEnabled = false;
    int bassOctave = 0;
    int bodyOctave = 0;
    int shimmerOctave = 1;
    juce::String scale;
    juce::String rootKey;
    juce::String suggestedBpm;

    bool operator== (const SectionData&) const = default;
};

using SectionList = std::vector<SectionData>;

// True when the two sections compile to the same result: every field but the
// name is equal (texts compared exactly, with case).
bool isSameCompileInput (const SectionData& a, const SectionData& b);

// The first free default section name: "A".."Z", then "27".."32", then
// "Section <count + 1>". A name is cut at the first " - " or " – " and
// compared without regard to case.
juce::String nextSectionName (const SectionList& sections);

} // namespace marovane::SectionMode

// The section record keeps the name that the plug-in's design gives its
// namespace, also outside the engine.
namespace SectionMode = marovane::SectionMode;
