// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledChord.h"
#include "engine/records/SectionData.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace marovane
{

// The compiled form of one section. Immutable once made; shared by pointer.
struct CompiledSnapshot
{
    SectionMode::SectionData section;
    std::vector<CompiledChord> chords;
    double totalBeats = 0.0; // loop length in quarter notes
    std::uint64_t version = 0;
    juce::String defaultDuration;
    bool shimmerNotes = false; // a playable chord has Shimmer notes; set by the compile

    // The parse of the progression in the body voicing, chord by chord:
    // each compiled chord keeps what the parser read, so it is not kept twice.
    ParsedChordList parsedChords() const;
};

using SnapshotPtr = std::shared_ptr<const CompiledSnapshot>;

enum CompileStatus
{
    compileOk = 0,
    compilePending = 1, // reported while a compile is due; never produced by a compile
    compileUnrecognisedTokens = 2,
    compileKeptPrevious = 3 // nothing playable; the earlier snapshot keeps playing
};

struct CompileResult
{
    int status = compileOk;
    juce::StringArray invalidTokens;

    bool operator== (const CompileResult&) const = default;
};

struct SectionCompileResult
{
    SnapshotPtr snapshot;
    CompileResult result;
    bool aborted = false; // stopped early because the compile was asked to stop
};

// Lets a long compile stop early: between chords when the owner is shutting
// down, between sections when the state moved on.
struct CompileControl
{
    std::function<bool()> shouldExit;                           // may be empty
    const std::atomic<std::uint64_t>* versionCounter = nullptr; // may be null

    bool exitRequested() const { return shouldExit && shouldExit(); }
    bool versionMovedFrom (std::uint64_t version) const
    {
        return versionCounter != nullptr && versionCounter->load() != version;
    }
};

// Compiles one section into its layered chords (parse, layers, registers,
// voice leading, octave offsets) with the status of the compile. A section
// with nothing playable returns the fallback with status 3 when there is one.
SectionCompileResult compileSection (const SectionMode::SectionData& section,
                                     const juce::String& defaultDuration,
                                     std::uint64_t version,
                                     SnapshotPtr fallback,
                                     const CompileControl& control = {});

// Number of playable chords in a parse.
int countPlayableChords (const ParsedChordList& chords);

// Whether a playable chord of the snapshot has Shimmer notes: found once by
// the compile, since the audio thread asks at every chord change and a long
// section with the Shimmer off would be searched to its end each time.
inline bool hasShimmerNotes (const CompiledSnapshot& snapshot) noexcept { return snapshot.shimmerNotes; }

} // namespace marovane
