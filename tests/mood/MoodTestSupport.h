// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The engine services that the mood tests check against, included in one
// place.
#include "engine/theory/ChordVocabulary.h"
#include "engine/records/NameLists.h"
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/theory/Scales.h"
#include "engine/records/SectionData.h"
#include "tests/support/SectionContent.h"

#include <ostream>
#include <vector>

namespace marovane::SectionMode
{
// Every field, so that a failed comparison shows which one differs.
inline void PrintTo (const SectionData& s, std::ostream* os)
{
    *os << "{ name \"" << s.name << "\", progression \"" << s.progression << "\", voicing \"" << s.voicing
        << "\", bass \"" << s.bassVoicing << "\", body \"" << s.bodyVoicing << "\", shimmer \"" << s.shimmerVoicing
        << "\", bassMotion \"" << s.bassMotion << "\", baseOctave " << s.baseOctave
        << ", legato " << s.arrangeBassLegato << s.arrangeBodyLegato << s.arrangeShimmerLegato
        << ", bassAddOctave " << s.arrangeBassAddOctave << ", bassAddFifth " << s.arrangeBassAddFifth
        << ", bodyAddRoot " << s.arrangeBodyAddRoot << ", bodyAddFifth " << s.arrangeBodyAddFifth
        << ", bodyWithShimmer " << s.arrangeBodyWithShimmer << ", topNote " << s.arrangeShimmerTopNoteEnabled
        << ", colourNotes " << s.arrangeShimmerColorNotesEnabled << ", octaves " << s.bassOctave << "/"
        << s.bodyOctave << "/" << s.shimmerOctave << ", scale \"" << s.scale << "\", rootKey \"" << s.rootKey
        << "\", suggestedBpm \"" << s.suggestedBpm << "\" }";
}
}

// One generated token taken apart, without the engine's help: the parts as
// written, so a test sees exactly what the generator wrote.
struct GeneratedToken
{
    juce::String text;
    juce::String root;    // letter and optional "#"
    juce::String quality; // as written; empty for a major triad
    juce::String bass;    // after "/", empty for none
    juce::String marker;  // "{V/V}", "{TT}", "{CM}" or empty
    juce::String length;  // the text after ":"
    double bars = 0.0;
};

inline std::vector<GeneratedToken> splitProgression (const juce::String& progression)
{
    std::vector<GeneratedToken> tokens;
    for (const auto& text : juce::StringArray::fromTokens (progression, " ", ""))
    {
        GeneratedToken t;
        t.text = text;
        auto symbol = text.upToFirstOccurrenceOf (":", false, false);
        t.length = text.fromFirstOccurrenceOf (":", false, false);
        t.bars = t.length.getDoubleValue();

        for (const auto* marker : { "{V/V}", "{TT}", "{CM}" })
        {
            if (symbol.contains (marker))
            {
                t.marker = marker;
                symbol = symbol.replace (marker, "");
            }
        }

        t.root = symbol.substring (0, symbol.substring (1, 2) == "#" ? 2 : 1);
        const auto rest = symbol.substring (t.root.length());
        t.quality = rest.upToFirstOccurrenceOf ("/", false, false);
        t.bass = rest.fromFirstOccurrenceOf ("/", false, false);
        tokens.push_back (t);
    }
    return tokens;
}
