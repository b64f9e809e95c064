// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "engine/theory/NoteLists.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace marovane::testing
{

using SearchVoicing = NoteList (*) (const NoteList&, int, const NoteList*);

// One chord handed to a search voicing, and the notes it must choose.
struct VoicingCase
{
    const char* label;
    NoteList chordNotes;
    int rootPitchClass;
    std::optional<NoteList> previous;
    NoteList expected;
};

inline void expectVoicings (SearchVoicing search, const std::vector<VoicingCase>& cases)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        const auto* previous = c.previous.has_value() ? &*c.previous : nullptr;
        EXPECT_EQ (search (c.chordNotes, c.rootPitchClass, previous), c.expected);
    }
}

} // namespace marovane::testing
