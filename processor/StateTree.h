// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PersistentState.h"

#include <juce_data_structures/juce_data_structures.h>

#include <functional>

// The tree form of the state that the host saves, and its readers. Readers
// start from the records' defaults, understand the older keys and clamp
// out-of-range values, so any tree (even one from another product) reads.
namespace StateTree
{

extern const juce::Identifier rootType;             // "MarovaneState"
extern const juce::Identifier persistentStateType;  // "PersistentState"

constexpr int maxSections = 32;

juce::ValueTree makePersistentStateTree (const marovane::PersistentState& state);

// Removes every "PersistentState" child of the root tree (a chunk written
// elsewhere may hold more than one).
void removePersistentStates (juce::ValueTree& root);

// Replaces every "PersistentState" child of the root tree by one written
// from the record, as its last child.
void replacePersistentState (juce::ValueTree& root, const marovane::PersistentState& state);
marovane::PersistentState readPersistentState (const juce::ValueTree& tree);

juce::ValueTree writeSectionTree (const SectionMode::SectionData& section);
SectionMode::SectionData readSectionTree (const juce::ValueTree& tree);

// The older flat format: an element "Marovane" whose attributes hold the state.
// sectionsReader reads the JSON payload of its "SectionChain" child; when it
// fails the section list stays empty.
using SectionsDocumentReader = std::function<bool (const juce::String& json, SectionMode::SectionList& sections, juce::String& error)>;
marovane::PersistentState readLegacyXmlState (const juce::XmlElement& xml, const SectionsDocumentReader& sectionsReader);

} // namespace StateTree
