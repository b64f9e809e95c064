// SPDX-License-Identifier: GPL-3.0-or-later
#include "MoodTestSupport.h"

#include "mood/MoodRandom.h"
#include "mood/MoodTokens.h"

#include <gtest/gtest.h>

using namespace marovane;

TEST (MoodTokens, LengthTexts)
{
    const std::vector<std::pair<float, const char*>> cases {
        { 2.0f, "2" },       { 16.0f, "16" },     { 0.0f, "0" },       { 2.0004f, "2" },   { 1.9995f, "2" },
        { 0.25f, "0.25" },   { 0.5f, "0.5" },     { 0.75f, "0.75" },   { 1.5f, "1.5" },    { 0.2509f, "0.25" },
        { 1.25f, "1.25" },   { 2.5f, "2.5" },     { 6.25f, "6.25" },   { 31.75f, "31.75" }, { 1.1f, "1.1" },
        { 3.5f, "3.5" },     { 0.123f, "0.12" },  { 7.999f, "8" },
    };
    for (const auto& [bars, text] : cases)
        EXPECT_EQ (formatMoodLength (bars), text) << bars;
}

TEST (MoodTokens, NoteNamesOfKeysDegreesAndSemitones)
{
    const std::vector<std::pair<const char*, int>> names {
        { "C", 0 }, { "c#", 1 }, { "Db", 1 }, { "DB", 1 }, { "eb", 3 }, { "Gb", 6 }, { "ab", 8 }, { "Bb", 10 }, { "B", 11 },
        { "Cb", 0 }, { "E#", 0 }, { "H", 0 }, { "", 0 }, { " D", 0 },
    };
    for (const auto& [name, index] : names)
        EXPECT_EQ (moodNoteIndex (name), index) << name;

    EXPECT_EQ (moodNoteName (0), "C");
    EXPECT_EQ (moodNoteName (13), "C#");
    EXPECT_EQ (moodNoteName (-1), "B");
    EXPECT_EQ (moodNoteName (-13), "B");

    // D Dorian; degrees past the scale wrap around it.
    const std::vector<int> dorian { 0, 2, 3, 5, 7, 9, 10 };
    EXPECT_EQ (degreeNoteName ("D", dorian, 0), "D");
    EXPECT_EQ (degreeNoteName ("D", dorian, 2), "F");
    EXPECT_EQ (degreeNoteName ("D", dorian, 6), "C");
    EXPECT_EQ (degreeNoteName ("D", dorian, 9), "F");
    EXPECT_EQ (degreeNoteName ("Bb", { 0, 2, 4, 6, 8, 10 }, 5), "G#");
}

namespace
{
    // Hands out fixed 32-bit outputs in turn.
    struct ScriptedEngine
    {
        std::vector<std::uint32_t> outputs;
        size_t next = 0;

        std::uint32_t operator()() { return outputs.at (next++); }
    };
}

TEST (MoodRandom, IndexIsTheOutputModuloTheCountBelowTheLastFullBucket)
{
    // 2^32 = 3 x 1431655765 + 1: only the very last output is rejected for 3.
    ScriptedEngine three { { 0xffffffffu, 0xfffffffeu } };
    EXPECT_EQ (uniformIndex (three, 3), 0xfffffffeu % 3);
    EXPECT_EQ (three.next, 2u);

    // 2^32 = 14 x 306783378 + 4: the last four outputs are rejected for 14.
    ScriptedEngine fourteen { { 0xffffffffu, 0xfffffffcu, 0xfffffffbu } };
    EXPECT_EQ (uniformIndex (fourteen, 14), (int) (0xfffffffbu % 14));
    EXPECT_EQ (fourteen.next, 3u);

    // Powers of two reject nothing.
    ScriptedEngine four { { 0xffffffffu } };
    EXPECT_EQ (uniformIndex (four, 4), 3);

    ScriptedEngine one { { 123456789u } };
    EXPECT_EQ (uniformIndex (one, 1), 0);
}

TEST (MoodRandom, RealIsTheUpperTwentyFourBitsOfOneOutput)
{
    ScriptedEngine engine { { 0u, 0xffu, 0x100u, 0xffffffffu, 0x80000000u } };
    EXPECT_EQ (uniformReal (engine), 0.0f);
    EXPECT_EQ (uniformReal (engine), 0.0f);
    EXPECT_EQ (uniformReal (engine), 1.0f / 16777216.0f);
    EXPECT_EQ (uniformReal (engine), 16777215.0f / 16777216.0f);
    EXPECT_EQ (uniformReal (engine), 0.5f);

    // The standard engine's first output for its default seed, 3499211612.
    MoodRandomEngine standard;
    EXPECT_EQ (uniformReal (standard), (float) (3499211612u >> 8) / 16777216.0f);
}
