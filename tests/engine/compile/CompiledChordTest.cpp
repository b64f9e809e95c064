// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/CompiledChord.h"

#include <gtest/gtest.h>

#include <limits>
#include <numeric>

using namespace marovane;

namespace
{
ParsedChord parsedChord (NoteList notes)
{
    ParsedChord p;
    p.text = "Cmaj7";
    p.start = 512.0;
    p.length = 256.0;
    p.notes = notes;
    p.voicedNotes = std::move (notes);
    p.rootName = "C";
    p.playable = true;
    p.bassNote = 36;
    p.bassName = "E";
    p.marker = markerTritoneSubstitute;
    return p;
}
}

// A compiled chord keeps its six note lists packed, one byte per note when
// they fit; every list must read back exactly as it went in, whatever the
// notes (a parse may voice notes outside 0..127, and nothing bounds a list's
// length).
TEST (CompiledChord, EveryNoteListReadsBackAsItWentIn)
{
    NoteList long300 (300);
    std::iota (long300.begin(), long300.end(), 0);

    const struct
    {
        const char* what;
        NoteList notes;
        std::array<NoteList, 3> layers;
        NoteList all;
    } cases[] = {
        { "typical", { 48, 52, 55, 59 }, { NoteList { 36 }, NoteList { 52, 55, 59 }, NoteList { 74, 83 } }, { 36, 52, 55, 59, 74, 83 } },
        { "all empty", {}, {}, {} },
        { "some empty", { 60 }, { NoteList {}, NoteList { 0, 127 }, NoteList {} }, { 0, 127 } },
        { "above a byte", { 120, 300 }, { NoteList { 255 }, NoteList { 256 }, NoteList {} }, { 127 } },
        { "negative", { -12, 0 }, { NoteList { -1 }, NoteList {}, NoteList { 5 } }, { 5 } },
        { "longer than 255", long300, { NoteList { 1 }, NoteList { 2 }, NoteList { 3 } }, { 1, 2, 3 } },
        { "extreme", { std::numeric_limits<int>::min(), std::numeric_limits<int>::max() }, {}, {} },
    };

    for (const auto& c : cases)
    {
        const auto parsed = parsedChord (c.notes);
        const CompiledChord chord (parsed, c.layers, c.all);

        EXPECT_EQ (chord.parsed(), parsed) << c.what;
        EXPECT_EQ (chord.layers(), c.layers) << c.what;
        EXPECT_EQ (chord.allNotes(), c.all) << c.what;
        EXPECT_EQ (chord.notes(), c.notes) << c.what;
        EXPECT_EQ (chord.voicedNotes().toList(), c.notes) << c.what;
        for (int layer = 0; layer < 3; ++layer)
        {
            const auto view = chord.layerNotes (layer);
            EXPECT_EQ (NoteList (view.begin(), view.end()), c.layers[(size_t) layer]) << c.what << " layer " << layer;
            EXPECT_EQ (view.size(), c.layers[(size_t) layer].size()) << c.what;
        }

        // Copies are deep and equal; a changed layer is a different chord.
        auto copy = chord;
        EXPECT_EQ (copy, chord) << c.what;
        EXPECT_EQ (copy.layers(), c.layers) << c.what;
        auto otherLayers = c.layers;
        otherLayers[2].push_back (99);
        EXPECT_FALSE (CompiledChord (parsed, otherLayers, c.all) == chord) << c.what;
    }
}
