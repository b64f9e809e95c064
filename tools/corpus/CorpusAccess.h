// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The corpus reaches the engine and the processor's readers through these
// few functions only: when code moves, this is the one file to follow it.

#include "engine/compile/CompiledSnapshot.h"
#include "engine/records/NameLists.h"
#include "processor/exchange/ChordPreset.h"
#include "processor/exchange/PortableSections.h"
#include "processor/exchange/PortableValidation.h"

#include <juce_core/juce_core.h>

namespace CorpusAccess
{
using namespace marovane;

// Flattens what compileSection returns into the three values the corpus looks at, so callers need
// not know its result type.
struct Compiled
{
    int status = 0;
    juce::StringArray invalidTokens;
    marovane::SnapshotPtr snapshot;
};

inline const juce::StringArray& voicingNames() { return SectionMode::voicingNames(); }

// The fallback snapshot is moved into compileSection, and the 7 is passed on every compile through
// this wrapper; only status, invalid tokens and the snapshot come back.
inline Compiled compileWithFallback (const SectionMode::SectionData& section, marovane::SnapshotPtr fallback,
                                     const juce::String& defaultDuration = "1")
{
    const auto r = marovane::compileSection (section, defaultDuration, 7, std::move (fallback));
    return { r.result.status, r.result.invalidTokens, r.snapshot };
}

// Same as compileWithFallback with no fallback snapshot.
inline Compiled compile (const SectionMode::SectionData& section, const juce::String& defaultDuration)
{
    return compileWithFallback (section, nullptr, defaultDuration);
}

inline juce::var writeSection (const SectionMode::SectionData& section) { return writePortableSection (section); }

inline bool readSection (const juce::var& json, SectionMode::SectionData& section, juce::String& error)
{
    return readPortableSection (json, section, error);
}

// Reduces a preset read to one comparable line: "ok error fields", where the fields are joined by
// '|', each flag is written as 1 or 0 in the fixed order below, and the three octaves come last.
// The fields are written even when the read fails, so they show whatever the preset holds then; an
// empty error leaves two spaces, as in "1  name|…".
inline juce::String readPreset (const juce::var& json)
{
    ChordPreset preset;
    juce::String error;
    const auto ok = readChordPreset (json, preset, error);
    juce::StringArray f { preset.name, preset.scale, juce::String (preset.bpm), preset.progression, preset.voicing,
                          preset.bassVoicing, preset.bodyVoicing, preset.shimmerVoicing };
    for (auto flag : { preset.bassLegato, preset.bodyLegato, preset.shimmerLegato, preset.bassAddOctave, preset.bassAddFifth,
                       preset.bodyAddRoot, preset.bodyAddFifth, preset.bodyWithShimmer, preset.shimmerTopNote, preset.shimmerColorNotes })
        f.add (flag ? "1" : "0");
    for (auto octave : { preset.bassOctave, preset.bodyOctave, preset.shimmerOctave })
        f.add (juce::String (octave));
    return juce::String ((int) ok) + " " + error + " " + f.joinIntoString ("|");
}

// Same "ok error list" form, with the list holding name:progression for each section read, joined
// by commas.
inline juce::String readDocument (const juce::String& text)
{
    SectionMode::SectionList sections;
    juce::String error;
    const auto ok = readSectionsDocument (text, sections, error);
    juce::StringArray names;
    for (const auto& s : sections)
        names.add (s.name + ":" + s.progression);
    return juce::String ((int) ok) + " " + error + " " + names.joinIntoString (",");
}

inline juce::String validateScale (const juce::String& text) { return validateScaleText (text).getErrorMessage(); }

// Returns the source directory the build defines as MAROVANE_SOURCE_DIR.
inline const char* sourceDir() { return MAROVANE_SOURCE_DIR; }
} // namespace CorpusAccess
