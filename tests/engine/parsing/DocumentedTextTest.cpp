// SPDX-License-Identifier: GPL-3.0-or-later
// What the README and docs/progression-text.md tell musicians to type is what
// the parser reads: every example of the README's table, and every quality of
// the reference with the chord tones it lists, no more and no fewer.
#include "engine/parsing/ProgressionCompiler.h"
#include "engine/theory/ChordVocabulary.h"

#include <gtest/gtest.h>

#include <set>

using namespace marovane;

namespace
{
// Reads the README and the progression-text reference from the source tree, takes the first
// Markdown table under a given heading, and runs every backquoted example or quality in it through
// the progression parser. tableUnder finds the section and returns its rows as trimmed cells,
// quoted pulls the backquoted texts out of a cell, and parse calls
// ProgressionCompiler::parseProgression with fixed settings: base octave 3, smooth voicing, a
// one-bar default and balanced bass. The tests fail when a documented example leaves unread
// tokens, when a listed quality's tones differ from findQualityIntervals, or when the parser knows
// a quality the table omits.
juce::String readPage (const char* relativePath)
{
    // Paths are relative to MAROVANE_SOURCE_DIR. A missing file fails this check, and the empty
    // text it yields gives tableUnder no rows, so the callers' size assertions stop the test.
    const auto file = juce::File (MAROVANE_SOURCE_DIR).getChildFile (relativePath);
    EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();
    return file.loadFileAsString();
}

// The rows of the first table under the heading, each as its cells (trimmed);
// the header row first, the separator row left out.
std::vector<juce::StringArray> tableUnder (const juce::String& page, const juce::String& heading)
{
    std::vector<juce::StringArray> rows;
    // inSection turns true only on a heading line equal to the wanted heading after trimming; any
    // heading seen after that ends the search.
    auto inSection = false;
    for (const auto& line : juce::StringArray::fromLines (page))
    {
        if (line.startsWith ("#"))
        {
            if (inSection)
                break;
            inSection = line.trim() == heading;
            continue;
        }
        if (! inSection)
            continue;
        // Before the table starts, other lines of the section such as prose are skipped. Once rows
        // exist, the first non-table line ends the table, so only the first table is returned.
        if (! line.startsWith ("|"))
        {
            if (! rows.empty())
                break;
            continue;
        }
        // Markdown separator rows start with "|---" and carry no cells.
        if (line.startsWith ("|---"))
            continue;

        // The outer pipes are cut off first, so "| a | b |" splits into "a" and "b" with no empty
        // cell at either end. The empty quote-character string means a pipe inside backquotes
        // still splits a cell.
        auto cells = juce::StringArray::fromTokens (line.trim().substring (1).dropLastCharacters (1), "|", "");
        cells.trim();
        rows.push_back (cells);
    }
    return rows;
}

// The texts between backquotes in a cell.
juce::StringArray quoted (const juce::String& cell)
{
    juce::StringArray texts;
    // Backquotes are paired from the left. A final unpaired backquote is ignored, and an empty
    // pair adds an empty text.
    for (auto open = cell.indexOfChar ('`'); open >= 0;)
    {
        const auto close = cell.indexOfChar (open + 1, '`');
        if (close < 0)
            break;
        texts.add (cell.substring (open + 1, close));
        open = cell.indexOfChar (close + 1, '`');
    }
    return texts;
}

ProgressionParse parse (const juce::String& text)
{
    return ProgressionCompiler::parseProgression (text, 3, VoicingStyle::smooth, "1", BassMotion::balanced);
}
} // namespace

TEST (DocumentedProgressionText, EveryExampleOfTheReadmeTableIsRead)
{
    // At least eight rows are needed: the header plus the seven parts checked at the end.
    const auto rows = tableUnder (readPage ("README.md"), "## A quick tour");
    ASSERT_GE (rows.size(), 8u) << "the README's table of the progression text";
    // The examples column is found by its header name, not by position.
    const auto column = rows.front().indexOf ("examples");
    ASSERT_GE (column, 0);

    std::set<juce::String> parts;
    for (size_t row = 1; row < rows.size(); ++row)
    {
        const auto& cells = rows[row];
        // Each row's first cell names one part of the syntax. The collected names must equal the
        // expected set exactly, so a row added to or dropped from the README fails.
        parts.insert (cells[0]);
        const auto examples = quoted (cells[column]);
        EXPECT_FALSE (examples.isEmpty()) << cells[0];
        for (const auto& example : examples)
        {
            const auto read = parse (example);
            EXPECT_FALSE (read.chords.empty()) << example;
            EXPECT_TRUE (read.invalidTokens.isEmpty()) << cells[0] << ": " << example << " leaves "
                                                       << read.invalidTokens.joinIntoString (" ");
        }
    }

    const std::set<juce::String> expected { "root", "quality", "slash bass", "length", "rest", "ticks", "markers" };
    EXPECT_EQ (parts, expected);
}

TEST (DocumentedProgressionText, TheReferenceListsEveryQualityWithItsChordTones)
{
    // Row one is the header. Each later row has chord tones as blank-separated integers in its
    // first cell and one or more backquoted qualities in its second.
    const auto rows = tableUnder (readPage ("docs/progression-text.md"), "## Qualities");
    ASSERT_GE (rows.size(), 2u) << "the reference's table of qualities";

    std::set<juce::String> listed;
    for (size_t row = 1; row < rows.size(); ++row)
    {
        Intervals tones;
        for (const auto& tone : juce::StringArray::fromTokens (rows[row][0], " ", ""))
            tones.push_back (tone.getIntValue());

        for (const auto& quality : quoted (rows[row][1]))
        {
            // insert reports false for a quality already seen, which catches a quality listed in
            // two rows.
            EXPECT_TRUE (listed.insert (quality).second) << quality << " is listed twice";
            const auto* intervals = findQualityIntervals (quality);
            ASSERT_NE (intervals, nullptr) << quality << " is listed but not read";
            EXPECT_EQ (*intervals, tones) << quality;

            // Besides matching the interval table, each quality must parse after a root and give
            // one playable chord.
            const auto read = parse ("C" + quality);
            ASSERT_EQ (read.chords.size(), 1u) << quality;
            EXPECT_TRUE (read.chords.front().playable) << "C" << quality;
        }
    }

    juce::StringArray unlisted;
    // This is the reverse direction: every quality the vocabulary knows must appear in the table,
    // and the size check after it then requires the two sets to be equal.
    for (const auto& [quality, intervals] : chordQualityIntervals())
        if (listed.count (quality) == 0)
            unlisted.add (quality);
    EXPECT_TRUE (unlisted.isEmpty()) << "read by the parser but not listed: " << unlisted.joinIntoString (" ");
    EXPECT_EQ (listed.size(), chordQualityIntervals().size());
}
