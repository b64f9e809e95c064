// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"

#include <juce_graphics/juce_graphics.h>

#include <vector>

// Which section tabs the section row shows and where, as pure functions.
namespace SectionRowGeometry
{
constexpr int maxVisibleTabs = 5;
constexpr float minTabWidth = 44.0f;
constexpr float maxTabWidth = 58.0f;
constexpr float gap = 4.0f;
constexpr float moreTabWidth = 34.0f;
constexpr float addTabWidth = 26.0f;
constexpr int maxSections = 32;

// What the pointer is over besides a section index.
constexpr int hitAddTab = -1;
constexpr int hitMoreTab = -2;
constexpr int hitNothing = -99;

struct SectionTabLayout
{
    std::vector<int> visibleTabs; // section indices in display order
    bool moreShown = false;
    float tabWidth = maxTabWidth;
};

// Height of the tabs in a row of the given height.
int tabHeight (int rowHeight);

// The width of each of k visible tabs, with or without the more tab.
float tabWidth (int visibleCount, bool moreShown, int sectionCount, int rowWidth);

// As many tabs as fit (at most five); when some sections do not fit, the
// more tab lists them, and the active section keeps a tab whenever at least
// two tabs fit.
SectionTabLayout computeTabLayout (int sectionCount, int activeIndex, int rowWidth);

// The sections without a tab, ascending.
std::vector<int> hiddenSections (const SectionTabLayout& layout, int sectionCount);

juce::Rectangle<float> tabBounds (const SectionTabLayout& layout, int displayPosition, int tabHeight);
juce::Rectangle<float> moreTabBounds (const SectionTabLayout& layout, int tabHeight);
juce::Rectangle<float> addTabBounds (const SectionTabLayout& layout, int tabHeight);

// A section index, hitAddTab, hitMoreTab or hitNothing.
int hitTest (const SectionTabLayout& layout, int sectionCount, juce::Point<int> point, int tabHeight);

// The tab's text: a one-character name itself; the capital of the first word
// of a "Word - Rest" name; otherwise the letter of the position (A..Z) or,
// from the 27th section on, its number.
juce::String sectionTabLetter (const SectionData& section, int index);

// The long caption: the tab letter, " - " and the rest of the name, or the
// letter alone when the two are the same.
juce::String sectionCaption (const SectionData& section, int index);

// Widest caption text in the more menu, so that the menu, opened at the more
// tab, stays inside the 600-pixel window.
constexpr float moreMenuTextWidth = 220.0f;

// The text as it fits the width in the font: unchanged when it fits,
// otherwise cut at a character and ended with an ellipsis.
juce::String fitToWidth (const juce::String& text, const juce::Font& font, float maxWidth);
} // namespace SectionRowGeometry
