// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/theory/ChordVocabulary.h"
#include "engine/theory/ChordQualityTable.h"

#include <gtest/gtest.h>

using namespace marovane;

// noteIndex trims the text and then accepts only the twelve upper-case sharp spellings, giving C
// through B as 0 through 11. Flat names, lower case, letters outside C to B and empty text all
// give -1, so " G# " reads 8 but "Db" does not read 1.
TEST (ChordVocabulary, NoteIndexIsExactAfterTrimming)
{
    const std::vector<std::pair<juce::String, int>> cases {
        { "C", 0 },
        { " G# ", 8 },
        { "B", 11 },
        { "Db", -1 },
        { "Ab", -1 },
        { "c", -1 },
        { "H", -1 },
        { "", -1 },
    };
    for (const auto& [name, index] : cases)
        EXPECT_EQ (noteIndex (name), index) << name;
}

// The table holds 137 suffixes looked up by exact, case-sensitive text: "maj7" and "M7" are keys,
// while "Maj7" and the empty suffix are not. Offsets stay in table order and may pass 12, so
// "add2" lists 2 after 7.
TEST (ChordVocabulary, QualityTableHasEverySuffixWithOrderedOffsets)
{
    EXPECT_EQ (chordQualityIntervals().size(), 137u);
    EXPECT_EQ (findQualityIntervals (""), nullptr);
    EXPECT_EQ (findQualityIntervals ("Maj7"), nullptr);

    const std::vector<std::pair<juce::String, Intervals>> cases {
        { "1", { 0 } },
        { "5", { 0, 7 } },
        { "m5", { 0, 7 } },
        { "maj7", { 0, 4, 7, 11 } },
        { "M7", { 0, 4, 7, 11 } },
        { "add2", { 0, 4, 7, 2 } },
        { "7alt", { 0, 4, 10, 13, 8 } },
        { "maj13(#11)", { 0, 4, 7, 11, 14, 6, 21 } },
        { "m13add11", { 0, 3, 7, 10, 14, 17, 21 } },
        { "M13#5", { 0, 4, 8, 11, 14, 21 } },
        { "(#11)", { 0, 4, 7, 10, 6 } },
        { "7b13", { 0, 4, 7, 10, 20 } },
    };
    for (const auto& [suffix, offsets] : cases)
    {
        const auto* found = findQualityIntervals (suffix);
        // ASSERT ends the test on a missing suffix, so the next line never dereferences a null
        // pointer.
        ASSERT_NE (found, nullptr) << suffix;
        EXPECT_EQ (*found, offsets) << suffix;
    }
}

// Counts the non-null input spellings across every alias row and requires 49 of them. Each row's
// result must also be a quality-table key, except "major", whose canonical suffix is empty (see
// the next test).
TEST (ChordVocabulary, AliasesAreFortyNineAndLeadToTableKeys)
{
    int inputs = 0;
    for (const auto& row : tables::qualityAliases)
    {
        for (const auto* input : row.inputs)
            if (input != nullptr)
                ++inputs;
        // Wrapping row.result in juce::String makes this a comparison of text rather than of
        // pointers.
        if (juce::String (row.result) != "major")
        {
            EXPECT_NE (findQualityIntervals (row.result), nullptr) << row.result;
        }
    }
    EXPECT_EQ (inputs, 49);
}

// Both functions trim and apply the aliases. In these cases they differ only for the major
// spellings, where the name is "major" and the suffix is empty. Text that matches no alias, such
// as "Maj7" or "M7sus", passes through unchanged.
TEST (ChordVocabulary, CanonicalNamesAndSuffixes)
{
    const std::vector<std::tuple<juce::String, juce::String, juce::String>> cases {
        // input, canonicalQualityName, canonicalQualitySuffix
        { " min7 ", "m7", "m7" },
        { "Maj7", "Maj7", "Maj7" },
        { "M", "major", "" },
        { "Major", "major", "" },
        { "maj", "major", "" },
        { "major", "major", "" },
        { "m", "m", "m" },
        { "mMaj9", "m(maj9)", "m(maj9)" },
        { "M13#11", "maj13(#11)", "maj13(#11)" },
        { "M7sus", "M7sus", "M7sus" },
        { "+", "aug", "aug" },
        { "", "", "" },
        { "7(#11)", "7#11", "7#11" },
    };
    for (const auto& [input, name, suffix] : cases)
    {
        EXPECT_EQ (canonicalQualityName (input), name) << input;
        EXPECT_EQ (canonicalQualitySuffix (input), suffix) << input;
    }
}

// qualityIntervals folds offsets into one octave, so a 14 becomes 2 and a 21 becomes 9. Empty text
// and the major spellings give the plain triad. An empty list means no scale-fit offsets, and that
// holds even for some table keys such as "1" and "M13#5".
TEST (ChordVocabulary, ScaleFitIntervalsAreOctaveReduced)
{
    const std::vector<std::pair<juce::String, Intervals>> cases {
        { "", { 0, 4, 7 } },
        { "M", { 0, 4, 7 } },
        { "major", { 0, 4, 7 } },
        { "min9", { 0, 3, 7, 10, 2 } },
        { "M9", { 0, 4, 7, 11, 2 } },
        { "9", { 0, 4, 7, 10, 2 } },
        { "13#11", { 0, 4, 7, 10, 2, 6, 9 } },
        { "min13add11", {} },
        { "M13#5", {} },
        { "1", {} },
        { "sus2add9", {} },
        { "M9#5", {} },
        { "nonsense", {} },
        { "m7(#11)", {} },
        { "m7#11", { 0, 3, 7, 10, 6 } },
    };
    for (const auto& [quality, offsets] : cases)
        EXPECT_EQ (qualityIntervals (quality), offsets) << quality;
}

// Each row is its table entry folded modulo 12 in place; for example "7b13", with table offsets 0
// 4 7 10 20, becomes 0 4 7 10 8.
TEST (ChordVocabulary, ScaleFitIntervalsKeepTheTableOrder)
{
    // Reduced to one octave but not sorted: a flat ninth folds to 1 and stays
    // where the table has it.
    const std::vector<std::pair<juce::String, Intervals>> cases {
        { "7alt", { 0, 4, 10, 1, 8 } },
        { "maj13(#5)", { 0, 4, 8, 11, 2, 9 } },
        { " maj ", { 0, 4, 7 } },
        { "6/9", { 0, 4, 7, 9, 2 } },
        { "7b13", { 0, 4, 7, 10, 8 } },
        { "madd9", { 0, 3, 7, 2 } },
        { "13sus", { 0, 5, 7, 10, 2, 9 } },
        { "maj13#11", { 0, 4, 7, 11, 2, 6, 9 } },
        { "7(#11)", { 0, 4, 7, 10, 6 } },
        { "Maj7", {} },
        { "#11", {} },
        { "M7sus", {} },
    };
    for (const auto& [quality, offsets] : cases)
        EXPECT_EQ (qualityIntervals (quality), offsets) << quality;
}

// Of the 137 table suffixes, 25 give an empty scale-fit list, so 112 reach one; adding or
// remapping a row can move this count.
TEST (ChordVocabulary, TwentyFiveSuffixesReachNoScaleFitName)
{
    int empty = 0;
    for (const auto& [suffix, offsets] : chordQualityIntervals())
        if (qualityIntervals (suffix).empty())
            ++empty;
    EXPECT_EQ (empty, 25);
}
