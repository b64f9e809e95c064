// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/EditorStyling.h"
#include "editor/EditorText.h"

#include <gtest/gtest.h>

#include <limits>

// Whole counts show no decimals and 1 takes the singular. Fractions keep at most two places, so
// 0.333 gives 0.33 and 1.0004 rounds to 1 bar. Zero and negatives both read 0 bars.
TEST (EditorText, BarCounts)
{
    const std::pair<double, const char*> cases[] = {
        { 10.0, "10 bars" },
        { 1.0, "1 bar" },
        { 0.5, "0.5 bars" },
        { 1.25, "1.25 bars" },
        { 0.0, "0 bars" },
        { -2.0, "0 bars" },
        { 1.0004, "1 bar" },
        { 2.1, "2.1 bars" },
        { 0.333, "0.33 bars" },
        { 12.75, "12.75 bars" },
    };
    for (const auto& [bars, text] : cases)
        EXPECT_EQ (formatBarCount (bars), text) << bars;
}

// The lower number always comes first, an equal pair collapses to one value, and text with no
// usable number or only zeros yields the given fallback. A run of digits too long to hold is
// dropped rather than overflowing, so only the 80 remains.
TEST (EditorText, TempoRanges)
{
    const std::pair<const char*, const char*> cases[] = {
        { "80-60 BPM", "60-80" },
        { "100 to 120", "100-120" },
        { "90", "90" },
        { "70-70", "70" },
        { "slow", "-" },
        { "", "-" },
        { "90 bpm", "90" },
        { "60\xe2\x80\x93"
          "80",
          "60-80" },                // en dash
        { "1a2", "12" },            // every digit of a piece counts
        { "80-100-140", "80-100" }, // later numbers are ignored
        { "0-0", "-" },
        // Hostile texts from imports, MCP or the sync file never overflow.
        { "99999999999999999999999-80", "80" },
        { "12345678901234567890", "-" },
        { "00120", "120" },
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ (formatBpmRange (juce::String::fromUTF8 (text), "-"), expected) << text;
}

TEST (EditorText, KnobLabelsAndTabs)
{
    EXPECT_EQ (formatOctaveLabel (2), "+2");
    EXPECT_EQ (formatOctaveLabel (0), "0");
    EXPECT_EQ (formatOctaveLabel (-3), "-3");

    // Ids 0, 3 and 8 all show "Smooth".
    const char* const names[] = { "Smooth", "None", "1st Inv", "Smooth", "Guitar", "Piano", "Bass", "Jazz", "Smooth" };
    for (int id = 0; id <= 8; ++id)
        EXPECT_EQ (voicingShortName (id), names[id]) << id;

    EXPECT_EQ (normaliseRoleTab (0), 0);
    EXPECT_EQ (normaliseRoleTab (2), 2);
    // Any tab outside 0 to 2 falls back to 1, as 5 and -1 show.
    EXPECT_EQ (normaliseRoleTab (5), 1);
    EXPECT_EQ (normaliseRoleTab (-1), 1);
}

TEST (EditorText, StoredScaleAsTheWindowOpensWithIt)
{
    // Stored scales from 0.5 to 2 are kept, values above 2 clamp to 2, and anything below 0.5 or
    // non-finite opens at 1, so 0.3 gives 1 and not 0.5.
    const std::pair<double, float> cases[] = {
        { 1.0, 1.0f },
        { 1.5, 1.5f },
        { 0.5, 0.5f },
        { 0.3, 1.0f },
        { 0.0, 1.0f },
        { -2.0, 1.0f },
        { 2.0, 2.0f },
        { 50.0, 2.0f },
        { std::numeric_limits<double>::quiet_NaN(), 1.0f },
        { std::numeric_limits<double>::infinity(), 1.0f },
        { -std::numeric_limits<double>::infinity(), 1.0f },
    };
    for (const auto& [stored, scale] : cases)
        EXPECT_EQ (windowScaleFromSetting (stored), scale) << stored;
}
