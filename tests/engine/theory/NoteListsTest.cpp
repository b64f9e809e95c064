// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/NoteLists.h"

#include <gtest/gtest.h>

using namespace marovane;

TEST (NoteLists, NormaliseDropsOutOfRangeSortsAndDeduplicates)
{
    EXPECT_EQ (normaliseNotes ({ 130, 64, 60, 64, -1 }), (NoteList { 60, 64 }));
    EXPECT_EQ (normaliseNotes ({}), NoteList {});
}

TEST (NoteLists, FoldIntoOctaveKeepsPitchClasses)
{
    EXPECT_EQ (foldIntoOctave ({ 43, 76 }, 60), (NoteList { 64, 67 }));
    EXPECT_EQ (foldIntoOctave ({ 76, 43, 200 }, -1), (NoteList { 43, 76 }));
    // At the top of the range the octave below keeps the pitch class.
    EXPECT_EQ (foldIntoOctave ({ 60, 67, 71 }, 120), (NoteList { 119, 120, 127 }));
}

TEST (NoteLists, PlaceInWindowMovesByOctaves)
{
    EXPECT_EQ (placeInWindow ({ 40, 90, 50 }, 48, 24), (NoteList { 50, 52, 66 }));
    EXPECT_EQ (placeInWindow ({ 40, 90, 50 }, 48, 12), foldIntoOctave ({ 40, 90, 50 }, 48));
    EXPECT_EQ (placeInWindow ({ 90, 12 }, -1, 24), (NoteList { 12, 90 }));
    EXPECT_EQ (placeInWindow ({ -5, 128, 60 }, 48, 24), (NoteList { 60 }));
    // The window excludes its upper end; notes far away move by as many
    // octaves as they need.
    EXPECT_EQ (placeInWindow ({ 72, 48, 71, 0, 127 }, 48, 24), (NoteList { 48, 60, 67, 71 }));
    // Window reaching past 127: notes that cannot be raised into it take the
    // pitch class inside the window's reach.
    EXPECT_EQ (placeInWindow ({ 10 }, 120, 24), (NoteList { 118 }));
}

TEST (NoteLists, BassOctaveAndOctaveOffsets)
{
    EXPECT_EQ (addBassOctave ({ 64, 60 }, true), (NoteList { 48, 60, 64 }));
    EXPECT_EQ (addBassOctave ({ 11, 40 }, true), (NoteList { 11, 40 }));
    EXPECT_EQ (addBassOctave ({ 64, 60, 60 }, false), (NoteList { 60, 64 }));

    NoteList high { 120, 125 };
    applyOctaveOffset (high, 1);
    EXPECT_EQ (high, (NoteList { 127, 127 }));

    NoteList low { 5, 64 };
    applyOctaveOffset (low, -1);
    EXPECT_EQ (low, (NoteList { 0, 52 }));

    EXPECT_EQ (removeOctaveOffset ({ 72, 76 }, 1), (NoteList { 60, 64 }));
    EXPECT_EQ (removeOctaveOffset ({ 72, 76 }, 0), (NoteList { 72, 76 }));
    EXPECT_EQ (removeOctaveOffset ({ 5, 125 }, 1), (NoteList { 0, 113 }));
    EXPECT_EQ (removeOctaveOffset ({ 5, 125 }, -1), (NoteList { 17, 127 }));

    // Without an offset the notes stay exactly as given.
    NoteList unsorted { 64, 60, 64 };
    applyOctaveOffset (unsorted, 0);
    EXPECT_EQ (unsorted, (NoteList { 64, 60, 64 }));
}

TEST (NoteLists, MeanOfNotes)
{
    EXPECT_EQ (meanOfNotes ({}), 0.0);
    EXPECT_DOUBLE_EQ (meanOfNotes ({ 60, 64, 67 }), 191.0 / 3.0);
}
