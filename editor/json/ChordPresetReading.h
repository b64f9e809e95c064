// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/EditorEngine.h"
#include "processor/exchange/ChordPreset.h"

#include <vector>

// Chord presets as the JSON overlay takes them: text that a user pastes or
// types, usually written by a chat assistant, read into presets, and presets
// turned into sections.
namespace ChordPresetReading
{
// The largest text read, in UTF-8 bytes: a palette of 32 presets needs a
// small fraction of it.
constexpr std::size_t maxTextBytes = 1024 * 1024;

// What a text holds: one preset (an object), a palette (an array, each item
// a preset; it may be empty), or nothing usable, with the message the
// overlay shows.
struct Reading
{
    enum class Kind
    {
        preset,
        palette,
        refused
    };

    Kind kind = Kind::refused;
    std::vector<ChordPreset> presets; // one for a preset, every item for a palette
    juce::String error;               // set when refused
};

// Reads text as APPLY does. Messages: "Invalid JSON syntax." (no JSON, or
// null), "JSON must be an object or array.", "Error in array item " + index
// from 0 + ": " + the preset reader's message, the preset reader's message for
// an object, and "JSON text is too large." beyond maxTextBytes.
Reading readPresets (const juce::String& text);

// Whether Paste takes the text: one preset, or a palette of at least one.
bool isRecognised (const juce::String& text);

// The section a preset becomes. The name is kept as it is (also when empty);
// the progression is normalised; the preset's body voicing is the section's
// general voicing; octaves are held to the section's -5..5; a tempo above 0
// becomes "N BPM". A scale text whose first word is a note name (A to G with
// an optional # or b) gives that root key, as the key list names it ("Bb" is
// "A#"), and the trimmed rest as the scale;
// any other text is the scale as it stands, with no root key, so scale names
// of two words ("Whole Tone", "Pent. Minor") survive.
SectionData sectionFromPreset (const ChordPreset& preset);

// The section a preset becomes in place of a section the overlay showed: what
// the preset says, and from `replaced` all that its text leaves as it was
// shown (keepWhatThePortableFormLeavesOut: the bass motion, the base octave,
// a tempo range behind its number, ...). A progression or scale text left as
// shown also keeps the section's own spelling, which the preset alone would
// write in canonical form ("CM7" as "Cmaj7", the key "Bb" as "A#"). So APPLY
// on the text as opened changes nothing.
SectionData sectionFromPreset (const ChordPreset& preset, const SectionData& replaced);
} // namespace ChordPresetReading
