// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/SectionRowGeometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace SectionRowGeometry;

namespace
{
// Only the name is set; the index passed beside it decides letters and captions.
SectionData named (const juce::String& name)
{
    SectionData section;
    section.name = name;
    return section;
}
} // namespace

// Five 53.2-pixel tabs, a 34-pixel more tab and a 26-pixel add tab with six 4-pixel gaps fill 350
// exactly: 266 + 34 + 26 + 24 = 350.
TEST (SectionRowGeometry, SevenSectionsIn350Pixels)
{
    auto layout = computeTabLayout (7, 0, 350);
    EXPECT_EQ (layout.visibleTabs, (std::vector<int> { 0, 1, 2, 3, 4 }));
    EXPECT_TRUE (layout.moreShown);
    EXPECT_FLOAT_EQ (layout.tabWidth, 53.2f);
    EXPECT_EQ (hiddenSections (layout, 7), (std::vector<int> { 5, 6 }));

    // The active sixth section keeps a tab in the last place.
    layout = computeTabLayout (7, 5, 350);
    // The active section 5 takes the last visible place from section 4, which moves behind the
    // more tab.
    EXPECT_EQ (layout.visibleTabs, (std::vector<int> { 0, 1, 2, 3, 5 }));
    EXPECT_EQ (hiddenSections (layout, 7), (std::vector<int> { 4, 6 }));

    // Positions: tabs, then the more tab, then the add tab, 4 apart.
    EXPECT_FLOAT_EQ (tabBounds (layout, 1, 27).getX(), 57.2f);
    EXPECT_FLOAT_EQ (moreTabBounds (layout, 27).getX(), 5 * 57.2f);
    // The add tab starts at 286 + 38, the 34-pixel more tab plus a 4-pixel gap.
    EXPECT_FLOAT_EQ (addTabBounds (layout, 27).getX(), 5 * 57.2f + 38.0f);
    EXPECT_FLOAT_EQ (addTabBounds (layout, 27).getRight(), 350.0f);
}

// Sweeps widths, counts from 0 to 32, and active indices that include the out-of-range -1 and
// count + 3.
TEST (SectionRowGeometry, TabLayoutsForEveryCount)
{
    for (const auto width : { 60, 120, 200, 330, 350, 500 })
    {
        for (int count = 0; count <= 32; ++count)
        {
            for (const auto active : { -1, 0, count / 2, count - 1, count + 3 })
            {
                const auto layout = computeTabLayout (count, active, width);
                const auto visible = (int) layout.visibleTabs.size();
                SCOPED_TRACE (juce::String (width) + " px, " + juce::String (count) + " sections, active " + juce::String (active));

                EXPECT_LE (visible, juce::jmin (count, maxVisibleTabs));
                // The more tab is shown exactly when some section has no tab of its own.
                EXPECT_EQ (layout.moreShown, visible < count);
                EXPECT_GE (layout.tabWidth, minTabWidth);
                EXPECT_LE (layout.tabWidth, maxTabWidth);
                if (count > 0)
                {
                    EXPECT_GE (visible, 1);
                }

                // Every section has a tab or is listed behind the more tab, once.
                auto all = layout.visibleTabs;
                for (const auto hidden : hiddenSections (layout, count))
                    all.push_back (hidden);
                std::sort (all.begin(), all.end());
                // The expected result is 0 to count - 1, so each section appears once, with none
                // missing and none repeated.
                std::vector<int> expected ((size_t) count);
                std::iota (expected.begin(), expected.end(), 0);
                EXPECT_EQ (all, expected);

                // The active section is shown whenever two tabs fit.
                if (count > 0 && visible >= 2)
                {
                    // Out-of-range active indices are clamped first: -1 expects section 0 and
                    // count + 3 expects the last section.
                    const auto shown = juce::jlimit (0, count - 1, active);
                    EXPECT_NE (std::find (layout.visibleTabs.begin(), layout.visibleTabs.end(), shown), layout.visibleTabs.end());
                }

                // Whatever fits lies inside the row; only a single tab may overflow.
                const auto end = count < maxSections ? addTabBounds (layout, 27).getRight()
                                                     : (layout.moreShown ? moreTabBounds (layout, 27).getRight()
                                                                         : tabBounds (layout, visible - 1, 27).getRight());
                // With one visible tab overflow is allowed; otherwise the rightmost element may
                // pass the width only by the 0.01 float tolerance.
                if (visible > 1)
                {
                    EXPECT_LE (end, (float) width + 0.01f);
                }
            }
        }
    }
}

TEST (SectionRowGeometry, FullListAndNarrowRow)
{
    // 32 sections: no add tab, its room goes to the tabs.
    const auto full = computeTabLayout (32, 0, 350);
    const auto withAdd = computeTabLayout (31, 0, 350);
    // With 32 sections there is no add tab, so x 345 hits nothing there but hits the add tab with
    // 31.
    EXPECT_GT (full.tabWidth, withAdd.tabWidth);
    EXPECT_EQ (hitTest (full, 32, { 345, 10 }, 27), hitNothing);
    EXPECT_EQ (hitTest (withAdd, 31, { 345, 10 }, 27), hitAddTab);

    // A very narrow row shows the first section and the more tab.
    const auto narrow = computeTabLayout (7, 4, 60);
    // Only one tab fits in 60 pixels, so the active section 4 is not shown and the active rule
    // above does not apply.
    EXPECT_EQ (narrow.visibleTabs, (std::vector<int> { 0 }));
    EXPECT_TRUE (narrow.moreShown);
    EXPECT_EQ (hiddenSections (narrow, 7).size(), 6u);

    // No sections: only the add tab, at x 0.
    const auto empty = computeTabLayout (0, -1, 350);
    EXPECT_TRUE (empty.visibleTabs.empty());
    // With no sections the add tab starts at x 0, and the point 5, 5 hits it.
    EXPECT_EQ (addTabBounds (empty, 27).getX(), 0.0f);
    EXPECT_EQ (hitTest (empty, 0, { 5, 5 }, 27), hitAddTab);
}

TEST (SectionRowGeometry, HitTesting)
{
    // With 53.2-pixel tabs, x 53 lies in tab 0 and x 54 lies in the gap until 57.2; the more tab
    // spans 286 to 320 and the add tab 324 to 350.
    const auto layout = computeTabLayout (7, 0, 350); // tabs 53.2 wide
    const struct
    {
        int x, y, expected;
    } cases[] = {
        { 0, 0, 0 },
        { 53, 26, 0 },
        { 54, 10, hitNothing }, // the gap between tabs
        { 58, 10, 1 },
        { 286, 10, hitMoreTab },
        { 319, 10, hitMoreTab },
        { 321, 10, hitNothing },
        { 324, 10, hitAddTab },
        { 349, 10, hitAddTab },
        { 10, 27, hitNothing }, // the bottom edge is outside
        { 10, 28, hitNothing },
    };
    for (const auto& c : cases)
        EXPECT_EQ (hitTest (layout, 7, { c.x, c.y }, 27), c.expected) << c.x << "," << c.y;

    // The tab height does not grow with the row: a 50-pixel row gives 26 while a 27-pixel row
    // gives 27.
    EXPECT_EQ (tabHeight (27), 27);
    EXPECT_EQ (tabHeight (60), 36);
    EXPECT_EQ (tabHeight (50), 26);
}

// A name with a separator gives the letter of its first word, uppercased; a one-character name is
// its own letter whatever the index; other names take the index as a letter, or from index 26 on
// the index plus one as a number.
TEST (SectionRowGeometry, LettersAndCaptions)
{
    const struct
    {
        const char* name;
        int index;
        const char* letter;
        const char* caption;
    } cases[] = {
        { "A", 0, "A", "A" },
        { "b", 5, "b", "b" },
        { "Verse", 0, "A", "A - Verse" },
        { "Verse", 1, "B", "B - Verse" },
        { "verse - Intro", 3, "V", "V - Intro" },
        { "  Chorus - Big Lift  ", 0, "C", "C - Big Lift" },
        { "A - A", 2, "A", "A" },                           // letter and rest alike: the letter alone
        { "Bridge \xe2\x80\x93 Soft", 0, "B", "B - Soft" }, // an en dash separates too
        { "- Outro", 4, "E", "E - - Outro" },               // a separator at the start is none
        { "Outro", 26, "27", "27 - Outro" },
        { "", 31, "32", "32 - " },
        { "Z", 40, "Z", "Z" },
    };
    for (const auto& c : cases)
    {
        // The names and captions are built with fromUTF8 because some cases hold multi-byte
        // characters.
        const auto section = named (juce::String::fromUTF8 (c.name));
        EXPECT_EQ (sectionTabLetter (section, c.index), juce::String::fromUTF8 (c.letter)) << c.name;
        EXPECT_EQ (sectionCaption (section, c.index), juce::String::fromUTF8 (c.caption)) << c.name;
    }
}

TEST (SectionRowGeometry, CaptionsFitTheMoreMenu)
{
    const juce::Font font (17.0f);
    // The cut text ends in the single ellipsis character, not three dots.
    const auto ellipsis = juce::String::charToString ((juce::juce_wchar) 0x2026);
    const struct
    {
        const char* text;
        bool cut;
        const char* start; // what a cut text keeps
    } cases[] = {
        { "G - Outro", false, "" },
        { "F - Second verse after the long instrumental break where the strings come in", true, "F - Second verse" },
        { "O - Fade out      over everything and everything and everything", true, "O - Fade out" },
        { "E - \xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c\xc3\x9c",
          true, "E - \xc3\x9c" },
        { "D - Bridge \xf0\x9f\x8e\xb8\xf0\x9f\x8e\xb8 with the guitars doubled an octave up and the bass walking", true, "D - Bridge \xf0\x9f\x8e\xb8" },
    };
    for (const auto& c : cases)
    {
        const auto text = juce::String::fromUTF8 (c.text);
        // Every fitted text must fit moreMenuTextWidth at the 17-pixel font, whether it was cut or
        // not.
        const auto fitted = fitToWidth (text, font, moreMenuTextWidth);
        EXPECT_LE (font.getStringWidthFloat (fitted), moreMenuTextWidth) << c.text;
        if (! c.cut)
        {
            EXPECT_EQ (fitted, text);
            continue;
        }
        EXPECT_TRUE (fitted.endsWith (ellipsis)) << c.text;
        EXPECT_TRUE (fitted.startsWith (juce::String::fromUTF8 (c.start))) << c.text;
        EXPECT_FALSE (fitted.dropLastCharacters (1).endsWithChar (' ')) << c.text; // no space before the ellipsis
        // The fitted text without its ellipsis must be a prefix of the original, so a cut never
        // falls inside a character.
        EXPECT_TRUE (text.startsWith (fitted.dropLastCharacters (1))) << c.text;   // cut between characters
        // A cut text must keep more than 80% of the available width, so it is not cut far shorter
        // than needed.
        EXPECT_GT (font.getStringWidthFloat (fitted), moreMenuTextWidth * 0.8f) << c.text; // not cut far too short
    }
}
