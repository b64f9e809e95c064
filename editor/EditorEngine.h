// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The one place where the editor includes the harmony engine's headers, so a
// later move of those headers changes a single file. The names the editor uses
// are brought in here too.

#include "ChordToken.h"
#include "ChordVocabulary.h"
#include "CompiledSectionBank.h"
#include "NameLists.h"
#include "ParsedChord.h"
#include "ProgressionCompiler.h"
#include "Scales.h"
#include "SectionData.h"

using SectionData = SectionMode::SectionData;
using SectionList = SectionMode::SectionList;
using marovane::ChordToken;
using marovane::NoteList;
using marovane::ParsedChord;
using marovane::ParsedChordList;
using marovane::ProgressionPreview;
