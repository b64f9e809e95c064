// SPDX-License-Identifier: GPL-3.0-or-later
#include "CompiledSnapshot.h"

namespace marovane
{

// Interim compile until the layer passes are in: every section compiles to
// an empty snapshot, so nothing plays yet.
SectionCompileResult compileSection (const SectionMode::SectionData& section, const juce::String& defaultDuration,
                                     std::uint64_t version, SnapshotPtr, const CompileControl&)
{
    auto snapshot = std::make_shared<CompiledSnapshot>();
    snapshot->section = section;
    snapshot->version = version;
    snapshot->defaultDuration = defaultDuration;
    return { snapshot, {}, false };
}

int countPlayableChords (const ParsedChordList& chords)
{
    int count = 0;
    for (const auto& chord : chords)
        count += chord.playable ? 1 : 0;
    return count;
}

} // namespace marovane
