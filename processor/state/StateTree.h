// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/records/PersistentState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The tree form of the state that the host saves, and its readers. Readers
// start from the records' defaults, understand the older keys and clamp
// out-of-range values, so any tree (even one from another product) reads.
namespace marovane::StateTree
{

extern const juce::Identifier rootType;            // "MarovaneState"
extern const juce::Identifier persistentStateType; // "PersistentState"

constexpr int maxSections = marovane::maxSections;

juce::ValueTree makePersistentStateTree (const marovane::PersistentState& state);

// Removes every "PersistentState" child of the root tree (a chunk written
// elsewhere may hold more than one).
void removePersistentStates (juce::ValueTree& root);

// Replaces every "PersistentState" child of the root tree by one written
// from the record, as its last child.
void replacePersistentState (juce::ValueTree& root, const marovane::PersistentState& state);

// The "PersistentState" child a root tree's record is read from: the last
// one (older versions appended the current record after a stale one that a
// chunk brought in), or an invalid tree.
juce::ValueTree findPersistentState (const juce::ValueTree& root);

// Reads a "PersistentState" tree. At most 32 sections are read; when a tree
// holds more, a line saying so is added to dropped (when given).
marovane::PersistentState readPersistentState (const juce::ValueTree& tree, juce::StringArray* dropped = nullptr);

juce::ValueTree writeSectionTree (const SectionMode::SectionData& section);
SectionMode::SectionData readSectionTree (const juce::ValueTree& tree);

// The older flat format: an element "Marovane" whose attributes hold the state.
// sectionsReader reads the JSON payload of its "SectionChain" child, each
// section over the given one; when it fails the section list stays empty.
// Its sections carried little more than their names, chords and scales: the
// rest (voicings, bass motion, octaves, switches, tempo) was the element's
// own, and is what they take. The progression it holds is the user's last
// edit of the selected section, which keeps it.
using SectionsDocumentReader = std::function<bool (const juce::String& json, SectionMode::SectionList& sections, juce::String& error,
                                                   const SectionMode::SectionData& base)>;
marovane::PersistentState readLegacyXmlState (const juce::XmlElement& xml, const SectionsDocumentReader& sectionsReader,
                                              juce::StringArray* dropped = nullptr);

//==============================================================================
// The host chunk is outside input: a host hands back whatever it stored, and
// a damaged project file can hold anything.

constexpr std::size_t maxChunkBytes = 16 << 20; // far above 32 sections of the longest progressions, twice over
constexpr int maxChunkDepth = 16;               // the state nests 7 deep
constexpr int maxChunkElements = 512;           // the state holds about a hundred elements
constexpr int maxElementAttributes = 256;       // a section has about thirty fields, the state forty
constexpr int maxChunkAttributes = 8192;        // two records of 32 sections (a follower's backup) hold about 1700

// The XML of a chunk in the framework's binary XML block, read safely: text
// larger than maxChunkBytes, nested deeper than maxChunkDepth, with more than
// maxChunkElements elements or more attributes than maxElementAttributes in
// one element or maxChunkAttributes in all (the framework's reader and its
// identifier pool slow down with the square of their number), declaring a
// document type (whose entities the framework's reader expands without
// bounds), holding processing instructions after the declaration or broken
// character references is refused before any parser sees it, and bytes that
// are not well-formed UTF-8 are replaced. Character references in attribute
// values are decoded here, in time linear in the text; a number that is no
// character reads as U+FFFD. Null when there is nothing to read; the reason
// is then in problem.
std::unique_ptr<juce::XmlElement> readChunkXml (const void* data, std::size_t size, juce::String& problem);

} // namespace marovane::StateTree
