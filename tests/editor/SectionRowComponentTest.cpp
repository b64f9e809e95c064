// SPDX-License-Identifier: GPL-3.0-or-later
#include "MouseEvents.h"
#include "editor/SectionRowComponent.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace
{
struct SectionRowFixture : ::testing::Test
{
    SectionRowComponent row;
    std::vector<int> selected;
    std::vector<std::pair<std::uint64_t, int>> moves; // the section's identity, to
    int adds = 0, hovers = 0;
    std::vector<int> contextMenus;

    void SetUp() override
    {
        row.setBounds (0, 0, 330, 27);
        for (const auto* name : { "A", "B", "C", "D" })
        {
            SectionData section;
            section.name = name;
            section.progression = juce::String (name) + "m";
            section.id.value = row.sections.size() + 1;
            row.sections.push_back (section);
        }
        row.activeIndex = 0;
        row.onSectionSelected = [this] (int index) { selected.push_back (index); };
        row.onSectionsReordered = [this] (SectionId section, int to) { moves.emplace_back (section.value, to); };
        row.onAddSection = [this] { ++adds; };
        row.onHoverChanged = [this] { ++hovers; };
        row.onSectionContextMenu = [this] (int index, juce::Component*, juce::Point<int>) { contextMenus.push_back (index); };
    }

    // The centre of the tab in display position p.
    juce::Point<int> tabCentre (int position)
    {
        const auto layout = row.computeTabLayout();
        return SectionRowGeometry::tabBounds (layout, position, 27).getCentre().toInt();
    }

    juce::StringArray names() const
    {
        juce::StringArray result;
        for (const auto& section : row.sections)
            result.add (section.name);
        return result;
    }
};
} // namespace

TEST_F (SectionRowFixture, DragMovesOncePerCrossingAndTheSelectionFollows)
{
    row.mouseDown (mouseEventAt (row, tabCentre (0)));
    EXPECT_EQ (selected, (std::vector<int> { 0 }));

    // Moving inside the same tab changes nothing.
    row.mouseDrag (mouseEventAt (row, tabCentre (0) + juce::Point<int> (5, 0)));
    EXPECT_TRUE (moves.empty());

    row.mouseDrag (mouseEventAt (row, tabCentre (1)));
    EXPECT_EQ (moves, (std::vector<std::pair<std::uint64_t, int>> { { 1, 1 } }));
    EXPECT_EQ (names(), juce::StringArray ("B", "A", "C", "D"));
    EXPECT_EQ (row.activeIndex, 1);

    // Staying over the new place does not move it again; the next crossing does.
    row.mouseDrag (mouseEventAt (row, tabCentre (1) + juce::Point<int> (3, 0)));
    EXPECT_EQ (moves, (std::vector<std::pair<std::uint64_t, int>> { { 1, 1 } }));
    row.mouseDrag (mouseEventAt (row, tabCentre (2)));
    EXPECT_EQ (moves, (std::vector<std::pair<std::uint64_t, int>> { { 1, 1 }, { 1, 2 } }));
    EXPECT_EQ (names(), juce::StringArray ("B", "C", "A", "D"));
    EXPECT_EQ (row.activeIndex, 2);
    EXPECT_EQ (row.sections[2].progression, "Am");

    row.mouseUp (mouseEventAt (row, tabCentre (2)));
    row.mouseDrag (mouseEventAt (row, tabCentre (3)));
    EXPECT_EQ (moves, (std::vector<std::pair<std::uint64_t, int>> { { 1, 1 }, { 1, 2 } }));
    EXPECT_EQ (selected, (std::vector<int> { 0 }));
}

TEST_F (SectionRowFixture, PressesByElement)
{
    // Pressing the active section reports it again.
    row.mouseDown (mouseEventAt (row, tabCentre (0)));
    row.mouseDown (mouseEventAt (row, tabCentre (2)));
    EXPECT_EQ (selected, (std::vector<int> { 0, 2 }));
    EXPECT_EQ (row.activeIndex, 2);

    // The right button asks for the context menu and selects nothing.
    row.mouseDown (mouseEventAt (row, tabCentre (3), rightButton));
    EXPECT_EQ (contextMenus, (std::vector<int> { 3 }));
    EXPECT_EQ (row.activeIndex, 2);

    // The add tab sits after the four tabs.
    const auto add = SectionRowGeometry::addTabBounds (row.computeTabLayout(), 27).getCentre().toInt();
    row.mouseDown (mouseEventAt (row, add));
    EXPECT_EQ (adds, 1);
    row.mouseDown (mouseEventAt (row, add, rightButton));
    EXPECT_EQ (adds, 1);

    // Beside everything nothing happens.
    row.mouseDown (mouseEventAt (row, { 320, 10 }));
    EXPECT_EQ (selected.size(), 2u);
}

TEST_F (SectionRowFixture, HoverTexts)
{
    row.sections[1].name = "Chorus - Lift";
    row.mouseMove (mouseEventAt (row, tabCentre (1)));
    EXPECT_EQ (row.getTooltip(), "C - Lift");
    EXPECT_EQ (hovers, 1);
    row.mouseMove (mouseEventAt (row, tabCentre (1) + juce::Point<int> (2, 0)));
    EXPECT_EQ (hovers, 1);

    row.mouseMove (mouseEventAt (row, SectionRowGeometry::addTabBounds (row.computeTabLayout(), 27).getCentre().toInt()));
    EXPECT_EQ (row.getTooltip(), "Add empty section");
    row.mouseExit (mouseEventAt (row, { 0, 0 }));
    EXPECT_EQ (row.getTooltip(), "");
    EXPECT_EQ (hovers, 3);
}

// The section pressed for a drag is held by identity: the owner may show a
// new list while the button is down (an outside tool inserts a section in
// front), and the drag still moves the section pressed, or nothing when it
// is gone. Before, the drag moved whatever stood at the pressed place.
TEST_F (SectionRowFixture, ADragMovesThePressedSectionThroughAListShownAnew)
{
    SectionData intro;
    intro.name = "Intro";
    intro.id.value = 9;

    row.mouseDown (mouseEventAt (row, tabCentre (1)));
    row.sections.insert (row.sections.begin(), intro);
    row.activeIndex = 2;
    row.mouseDrag (mouseEventAt (row, tabCentre (4)));
    EXPECT_EQ (moves, (std::vector<std::pair<std::uint64_t, int>> { { 2, 4 } }));
    EXPECT_EQ (names(), juce::StringArray ("Intro", "A", "C", "D", "B"));
    row.mouseUp (mouseEventAt (row, tabCentre (4)));

    // Gone while the button is down: the drag moves nothing.
    row.mouseDown (mouseEventAt (row, tabCentre (1)));
    row.sections.erase (row.sections.begin() + 1);
    row.mouseDrag (mouseEventAt (row, tabCentre (0)));
    row.mouseDrag (mouseEventAt (row, tabCentre (3)));
    EXPECT_EQ (moves.size(), 1u);
    EXPECT_EQ (names(), juce::StringArray ("Intro", "C", "D", "B"));
}

// Pressed, then shown elsewhere by the owner (an outside tool moved it to the
// end): each tab the pointer crosses takes the pressed section alone, from
// where it stands, and the others keep their order. Before, the drag swapped
// it with whatever stood under the pointer, so C went to the end.
TEST_F (SectionRowFixture, ADragOfASectionMovedElsewhereMovesItAlone)
{
    row.mouseDown (mouseEventAt (row, tabCentre (1)));
    std::rotate (row.sections.begin() + 1, row.sections.begin() + 2, row.sections.end());
    row.activeIndex = 3;
    ASSERT_EQ (names(), juce::StringArray ("A", "C", "D", "B"));

    const std::pair<int, juce::StringArray> steps[] = {
        { 1, { "A", "B", "C", "D" } },
        { 2, { "A", "C", "B", "D" } },
        { 3, { "A", "C", "D", "B" } },
    };
    for (const auto& [tab, expected] : steps)
    {
        row.mouseDrag (mouseEventAt (row, tabCentre (tab)));
        EXPECT_EQ (names(), expected) << "over tab " << tab;
        EXPECT_EQ (moves.back(), (std::pair<std::uint64_t, int> { 2, tab }));
        EXPECT_EQ (row.activeIndex, tab);
    }
    EXPECT_EQ (moves.size(), 3u);
}
