// SPDX-License-Identifier: GPL-3.0-or-later
#include "MoodTestSupport.h"

#include "mood/MoodRandom.h"
#include "mood/MoodTokens.h"

#include <gtest/gtest.h>

using namespace marovane;

TEST (MoodTokens, LengthTexts)
{
    const std::vector<std::pair<float, const char*>> cases {
        { 2.0f, "2" },
        { 16.0f, "16" },
        { 0.0f, "0" },
        { 2.0004f, "2" },
        { 1.9995f, "2" },
        { 0.25f, "0.25" },
        { 0.5f, "0.5" },
        { 0.75f, "0.75" },
        { 1.5f, "1.5" },
        { 0.2509f, "0.25" },
        { 1.25f, "1.25" },
        { 2.5f, "2.5" },
        { 6.25f, "6.25" },
        { 31.75f, "31.75" },
        { 1.1f, "1.1" },
        { 3.5f, "3.5" },
        { 0.123f, "0.12" },
        { 7.999f, "8" },
    };
    for (const auto& [bars, text] : cases)
        EXPECT_EQ (formatMoodLength (bars), text) << bars;
}

TEST (MoodTokens, NoteNamesOfKeysDegreesAndSemitones)
{
    const std::vector<std::pair<const char*, int>> names {
        { "C", 0 },
        { "c#", 1 },
        { "Db", 1 },
        { "DB", 1 },
        { "eb", 3 },
        { "Gb", 6 },
        { "ab", 8 },
        { "Bb", 10 },
        { "B", 11 },
        { "Cb", 0 },
        { "E#", 0 },
        { "H", 0 },
        { "", 0 },
        { " D", 0 },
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

TEST (MoodRandom, IndexIsTheHighHalfOfOutputTimesCountAndRejectsLowHalvesBelowTwoToTheThirtyTwoModCount)
{
    struct Case
    {
        int count;
        std::vector<std::uint32_t> outputs;
        int index;
        size_t draws;
    };
    const std::vector<Case> cases {
        // 2^32 mod 3 = 1: only a low half of 0 is rejected, which only 0 gives.
        // 2^31 x 3 = 1.5 x 2^32: index 1, where the output modulo 3 would be 2.
        { 3, { 0u, 0x80000000u }, 1, 2 },
        { 3, { 0xffffffffu }, 2, 1 },
        // 2^32 mod 14 = 4: low halves 0 and 2 are rejected, 4 (still below
        // 14) is kept. 0x36db6db7 x 14 = 3 x 2^32 + 2, 0x6db6db6e x 14 = 6 x 2^32 + 4.
        { 14, { 0x80000000u, 0x36db6db7u, 0x6db6db6eu }, 6, 3 },
        { 14, { 0xfffffffbu }, 13, 1 },
        // Powers of two and 1 reject nothing, not even a low half of 0.
        { 4, { 0u }, 0, 1 },
        { 4, { 0xffffffffu }, 3, 1 },
        { 1, { 0u }, 0, 1 },
        { 1, { 0xffffffffu }, 0, 1 },
    };
    for (const auto& c : cases)
    {
        ScriptedEngine engine { c.outputs };
        EXPECT_EQ (uniformIndex (engine, c.count), c.index) << c.count << " " << c.outputs.front();
        EXPECT_EQ (engine.next, c.draws) << c.count << " " << c.outputs.front();
    }
}

TEST (MoodRandom, IndexMatchesTheStandardLibrarysUniformIntDistribution)
{
#if (defined(_GLIBCXX_RELEASE) && _GLIBCXX_RELEASE >= 11) || defined(_MSVC_STL_VERSION)
    // The large counts leave a big remainder of 2^32, so a third or a quarter
    // of their draws are rejected and drawn again.
    const std::vector<int> counts { 1, 2, 3, 4, 5, 6, 7, 12, 14, 100, 1000003,
                                    (1 << 30) + 1, 1431655766, 2147483647 };
    int rejected = 0;
    for (std::uint32_t seed = 0; seed < 200; ++seed)
    {
        MoodRandomEngine engine (seed);
        for (int round = 0; round < 10; ++round)
        {
            for (const auto count : counts)
            {
                auto standard = engine;
                std::uniform_int_distribution<int> distribution (0, count - 1);
                const auto expected = distribution (standard);

                auto once = engine;
                once.discard (1);
                EXPECT_EQ (uniformIndex (engine, count), expected) << "seed " << seed << " count " << count;
                EXPECT_TRUE (engine == standard) << "seed " << seed << " count " << count; // same outputs used
                rejected += engine == once ? 0 : 1;
            }
        }
    }
    EXPECT_GT (rejected, 500);
#else
    GTEST_SKIP() << "this standard library draws uniform integers another way";
#endif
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
