// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one place where the editor includes the harmony engine's headers and
// the processor's exchange records, so a later move of those headers changes
// a single file. The names the editor uses are brought in here too.

#include "engine/parsing/ChordToken.h"
#include "engine/theory/ChordVocabulary.h"
#include "engine/compile/CompiledSectionBank.h"
#include "engine/records/NameLists.h"
#include "engine/parsing/ParsedChord.h"
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/theory/Scales.h"
#include "engine/records/SectionData.h"
#include "processor/exchange/ChordPreset.h"
#include "processor/exchange/PortableJson.h"
#include "processor/exchange/PortableSections.h"

using SectionData = SectionMode::SectionData;
using SectionId = SectionMode::SectionId;
using SectionList = SectionMode::SectionList;
using marovane::ChordPreset;
using marovane::ChordToken;
using marovane::maxPortableSections;
using marovane::NoteList;
using marovane::ParsedChord;
using marovane::ParsedChordList;
using marovane::ProgressionPreview;
using marovane::readChordPreset;
using marovane::writePortableSection;
namespace PortableJson = marovane::PortableJson;

// The identity of the section at a place of a list; none past its ends
// (-1: no section selected).
inline SectionId sectionIdAt (const SectionList& sections, int place)
{
    return juce::isPositiveAndBelow (place, (int) sections.size()) ? sections[(size_t) place].id : SectionId();
}
