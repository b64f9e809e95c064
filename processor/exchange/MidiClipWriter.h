// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/compile/CompiledSnapshot.h"
#include "engine/theory/Styles.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <memory>

// Standard MIDI clip files of one pass through a compiled section: the whole
// output as it sounds on channels 1 to 4 ("progression.mid"), or one layer on
// its own channel ("bass.mid", "body.mid", "shimmer.mid"). Type 1, 128 ticks
// per quarter note, one track of note-ons (velocity 110) and note-offs
// (velocity 0), the times being the compiled chord times. Pure functions of
// their arguments, so they can run without a processor.
namespace marovane::MidiClip
{
constexpr int ticksPerQuarterNote = 128;
constexpr int noteOnVelocity = 110;

// Notes that are not held end this many ticks before their chord ends, so
// that a repeated note is heard to be struck again. The gap never takes a
// note's last tick: a chord shorter than the gap keeps its notes for one
// tick, and a chord with no whole tick in the file has none there.
constexpr double releaseGapTicks = 4.0;

// "progression.mid" for layer 0, "bass.mid", "body.mid", "shimmer.mid"
// for layers 1..3, empty otherwise.
juce::String fileNameFor (int layer);

// The clip's single track: the output map of each chord with the channel-1
// mode, or the map of one layer (1 Bass, 2 Body, 3 Shimmer; any other
// layer gives an empty track). Held (legato) notes are tied across the
// chords that keep holding them and end at the first chord that does not.
// The events are at the whole ticks the file holds (the compiled times
// rounded), in the order the file holds them.
juce::MidiMessageSequence makeProgressionSequence (const marovane::CompiledSnapshot& snapshot, OutputLayerMode outputLayerMode);
juce::MidiMessageSequence makeLayerSequence (const marovane::CompiledSnapshot& snapshot, int layer);

// A type-1 MIDI file at 128 ticks per quarter note with the sequence as its
// only track, as the bytes that go into the file.
juce::MemoryBlock toMidiFileBytes (const juce::MidiMessageSequence& track);

// Replaces the target with the bytes in one step. Returns the target, or an
// empty file when not every byte could be written (a folder in the way, no
// permission, a full disk): the old file, if any, then stays as it was.
juce::File writeFile (const juce::MemoryBlock& bytes, const juce::File& target);

// Write "progression.mid" / the layer's file into the folder. An empty file
// when there is no snapshot, the layer is outside 1..3, the folder is not
// an existing folder or the write failed.
juce::File writeProgressionFile (const std::shared_ptr<const marovane::CompiledSnapshot>& snapshot,
                                 OutputLayerMode outputLayerMode, const juce::File& folder);
juce::File writeLayerFile (const std::shared_ptr<const marovane::CompiledSnapshot>& snapshot,
                           int layer, const juce::File& folder);
}
