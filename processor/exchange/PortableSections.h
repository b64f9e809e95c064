// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/SectionData.h"

#include <vector>

namespace marovane
{

// The portable section object: the exchange form of one section that the
// project library, the MCP bridge, the sync payload and "copy section as
// JSON" carry. Keys are in snake case; voicings, shimmer mode and scale are
// names; the base octave is folded into the layer octaves.
//
// {
//   "name": "Verse", "progression": "Am F C G", "scale": "A Minor", "bpm": 90,
//   "bass_voicing": "Smooth", "body_voicing": "Pianist", "shimmer_voicing": "Smooth",
//   "arrangement": { "bass_octave": 0, "body_octave": 0, "shimmer_octave": 1,
//                    "bass_legato": false, "body_legato": true, "shimmer_legato": true,
//                    "bass_add_octave": false, "bass_add_fifth": false,
//                    "body_add_root": true, "body_add_fifth": true,
//                    "body_with_shimmer": false, "shimmer_mode": "Top" }
// }

// The most sections a project or a sections document holds.
constexpr int maxPortableSections = 32;

// The section object of a section. "progression", "scale" and "bpm" are left
// out when there is nothing to say; "shimmer_octave" is left out when the
// shimmer mode is Off. Never fails.
juce::var writePortableSection (const SectionMode::SectionData& section);

// Reads a section object over the record the caller passes in: absent keys
// leave their fields alone. Names match without regard to case. Layer octaves
// are clamped to -5..5; the base octave is not touched. On failure returns
// false with the error set; the record may be partly changed and is to be
// discarded.
bool readPortableSection (const juce::var& json, SectionMode::SectionData& section, juce::String& error);

// The section that an imported section object makes of the one it replaces:
// it exports (writePortableSection) exactly as `incoming` does, and holds
// everything else that `replaced` holds. For each key whose exported value is
// the same for both, the fields behind it stay those of `replaced`, so a
// "bpm" 90 keeps the text "90-100 BPM" and an unchanged layer octave keeps the
// base octave it is folded with. What the form does not carry at all (bass
// motion, base octave, the older single voicing while the body voicing is the
// same, a shimmer octave while shimmer is off) stays too. A changed layer
// octave is stored against `replaced`'s base octave; where that cannot give
// the same export (a base octave at its ends), the base and layer octaves are
// `incoming`'s. `incoming` is a section read over the defaults.
SectionMode::SectionData keepWhatThePortableFormLeavesOut (const SectionMode::SectionData& replaced,
                                                          const SectionMode::SectionData& incoming);

// Which held section each incoming section is, where a list comes back from
// outside without identities (an MCP tool's project, the JSON overlay's
// text): for each incoming section the place of the held section it stands
// for, or -1 for a new one. A section is found by its name (trimmed, case
// kept), wherever it stands. Where a name repeats, the sections of that name
// pair in their order, unless pairing each with one that holds the same
// (equal portable forms) holds more of them the same (two of them swapped);
// where the one side has more of them than the other, those left over are
// the ones that let the most pairs hold the same, then the ones that pair
// the incoming selection with the held one (with no incoming selection, -1:
// that keep the held selection), then the later ones. An incoming section
// that finds none takes the held section at its place when that one's name
// is gone from the incoming list, or when the incoming one's name is new and
// the held one is one too many of its name (a renamed section, also one of
// two of a name).
std::vector<int> pairWithHeldSections (const SectionMode::SectionList& held, int heldSelected,
                                       const SectionMode::SectionList& incoming, int incomingSelected);

// The tempo number of a suggested-tempo text ("60-80 BPM" -> 60,
// "120 BPM" -> 120); 0 when the text has no leading number.
int portableTempoNumber (const juce::String& suggestedBpm);

// Reads a sections document (the JSON that older states and outside tools
// carry: an object with a "sections" array) into a list of at most 32
// sections; later entries are ignored. Each section is read over `base`
// (what an entry leaves out keeps base's value). Returns false with an error
// text when the document cannot be read; the list is then left alone.
bool readSectionsDocument (const juce::String& json, SectionMode::SectionList& sections, juce::String& error,
                           const SectionMode::SectionData& base = {});

// The same for a document already parsed.
bool readSectionsValue (const juce::var& document, SectionMode::SectionList& sections, juce::String& error,
                        const SectionMode::SectionData& base = {});

} // namespace marovane
