// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/NameLists.h"
#include "engine/records/SectionData.h"

// The material the processor benchmarks play: four 16-chord progressions and
// sections that use every arrangement switch.
namespace bench
{
inline const char* const progressions[] = {
    "Cmaj7 Am7 Dm7 G7 Em7 A7 Dm9 G13 Cmaj9 Am9 Dm7 G7sus4 Em7 A7b9 Dm7 G7",
    "Fmaj7 Em7 Dm7 Cmaj7 Bbmaj7 Am7 Gm7 C7 Fmaj9 Em7 A7 Dm9 Gm7 C9 Fmaj7 C7",
    "Am7 F G Em Am7 Dm7 E7 Am Fmaj7 G6 Em7 Am9 Dm11 E7#9 Am7 E7",
    "Dm9 G13 Cmaj9 A7alt Dm9 G13 Em7 A7 Dm7 Db7 Cmaj7 C6/9 Fmaj7 Bm7b5 E7 Am7",
};

// The progression repeated, whole chords only, to at most limit characters:
// a section as long as the plug-in keeps one (some 3000 chords).
inline juce::String filled (const juce::String& progression, int limit = 16384)
{
    const auto tokens = juce::StringArray::fromTokens (progression, " ", "");
    juce::String text;
    for (int i = 0;; ++i)
    {
        const auto& token = tokens[i % tokens.size()];
        if (text.length() + (text.isEmpty() ? 0 : 1) + token.length() > limit)
            return text;
        text << (text.isEmpty() ? "" : " ") << token;
    }
}

inline SectionMode::SectionData section (const juce::String& name, const juce::String& progression, int voicing)
{
    SectionMode::SectionData s;
    s.name = name;
    s.progression = progression;
    s.voicing = s.bassVoicing = s.bodyVoicing = s.shimmerVoicing = SectionMode::voicingName (voicing % 7);
    s.arrangeBassAddOctave = s.arrangeBassAddFifth = true;
    s.arrangeBodyWithShimmer = true;
    s.arrangeShimmerTopNoteEnabled = s.arrangeShimmerColorNotesEnabled = true;
    return s;
}
} // namespace bench
