// SPDX-License-Identifier: GPL-3.0-or-later
#include "SectionRowGeometry.h"
#include "EditorText.h"

#include <algorithm>

namespace SectionRowGeometry
{
// Rows under 50 px give the tabs their full height; taller rows keep 24 px below the tabs, and the
// tab height is held to 24..36. For example, 56 gives 32, 70 gives 36 (46 clamped) and 50 gives
// 26.
int tabHeight (int rowHeight)
{
    return rowHeight < 50 ? rowHeight : juce::jlimit (24, 36, rowHeight - 24);
}

namespace
{
    // The row width that is not section tabs: the gaps between all shown elements, plus the fixed
    // widths of the more and add tabs.
    struct RowExtras
    {
        float gaps = 0.0f;
        float fixed = 0.0f;
    };

    RowExtras extrasOf (int visibleCount, bool moreShown, int sectionCount)
    {
        // The add tab is counted only while fewer than maxSections exist, matching hitTest. With 5
        // tabs, the more tab and the add tab there are 7 elements, so 6 gaps (24 px) and 60 px
        // fixed.
        const auto addShown = sectionCount < maxSections ? 1 : 0;
        const auto elements = visibleCount + (moreShown ? 1 : 0) + addShown;
        return { elements - 1 > 0 ? (float) (elements - 1) * gap : 0.0f,
                 addTabWidth * (float) addShown + (moreShown ? moreTabWidth : 0.0f) };
    }
} // namespace

float tabWidth (int visibleCount, bool moreShown, int sectionCount, int rowWidth)
{
    // No visible tabs gives the widest tab and avoids dividing by zero.
    if (visibleCount < 1)
        return maxTabWidth;

    const auto extras = extrasOf (visibleCount, moreShown, sectionCount);
    // A row width of zero or less counts as 1. The share is then clamped, so it can overflow the
    // row at 44 px. For example, 400 px with 5 tabs, more and add gives (400 - 24 - 60) / 5 =
    // 63.2, which becomes 58.
    const auto width = ((float) std::max (rowWidth, 1) - extras.gaps - extras.fixed) / (float) visibleCount;
    return juce::jlimit (minTabWidth, maxTabWidth, width);
}

SectionTabLayout computeTabLayout (int sectionCount, int activeIndex, int rowWidth)
{
    SectionTabLayout layout;
    if (sectionCount <= 0)
        return layout;

    // Drops one tab at a time until the clamped width fits. `more` is recomputed each time,
    // because hiding any section brings in the more tab. Example: 6 sections in 250 px. At k=5 the
    // tabs need 304 px, and at k=4 they need 256. At k=3 the width is 58 and the row needs exactly
    // 250, so three tabs show.
    auto k = std::min (sectionCount, maxVisibleTabs);
    auto more = k < sectionCount;
    // The loop stops at one tab even when that tab does not fit.
    while (k > 1)
    {
        const auto w = tabWidth (k, more, sectionCount, rowWidth);
        const auto extras = extrasOf (k, more, sectionCount);
        if ((float) std::max (rowWidth, 1) >= (float) k * w + extras.gaps + extras.fixed)
            break;
        --k;
        more = k < sectionCount;
    }

    layout.moreShown = more;
    layout.tabWidth = tabWidth (k, more, sectionCount, rowWidth);

    // Everything fits, so every section shows in list order.
    if (! more)
    {
        for (int i = 0; i < sectionCount; ++i)
            layout.visibleTabs.push_back (i);
        return layout;
    }

    // An active index out of range is clamped, so -1 counts as section 0.
    const auto active = juce::jlimit (0, sectionCount - 1, activeIndex);
    // An active section among the first k tabs, or a single tab, shows the first k. Otherwise the
    // active section takes the last slot: with k=3 and active 7, the tabs are 0, 1, 7.
    if (active < k || k < 2)
    {
        for (int i = 0; i < k; ++i)
            layout.visibleTabs.push_back (i);
    }
    else
    {
        for (int i = 0; i < k - 1; ++i)
            layout.visibleTabs.push_back (i);
        layout.visibleTabs.push_back (active);
    }
    return layout;
}

std::vector<int> hiddenSections (const SectionTabLayout& layout, int sectionCount)
{
    std::vector<int> hidden;
    // Linear search per section; the result comes out ascending because i counts up.
    for (int i = 0; i < sectionCount; ++i)
        if (std::find (layout.visibleTabs.begin(), layout.visibleTabs.end(), i) == layout.visibleTabs.end())
            hidden.push_back (i);
    return hidden;
}

juce::Rectangle<float> tabBounds (const SectionTabLayout& layout, int displayPosition, int height)
{
    // Slots run from x = 0 with a stride of tabWidth + gap; displayPosition is the slot, not the
    // section index.
    return { (float) displayPosition * (layout.tabWidth + gap), 0.0f, layout.tabWidth, (float) height };
}

juce::Rectangle<float> moreTabBounds (const SectionTabLayout& layout, int height)
{
    // The more tab takes the slot after the last visible tab.
    return { (float) layout.visibleTabs.size() * (layout.tabWidth + gap), 0.0f, moreTabWidth, (float) height };
}

juce::Rectangle<float> addTabBounds (const SectionTabLayout& layout, int height)
{
    // Without the more tab, the add tab stands where the next section tab would.
    const auto x = layout.moreShown ? moreTabBounds (layout, height).getX() + moreTabWidth + gap
                                    : (float) layout.visibleTabs.size() * (layout.tabWidth + gap);
    return { x, 0.0f, addTabWidth, (float) height };
}

int hitTest (const SectionTabLayout& layout, int sectionCount, juce::Point<int> point, int height)
{
    // Points below the tabs hit nothing, even though they are inside the component.
    if (point.y > height)
        return hitNothing;

    const auto p = point.toFloat();
    // Returns the section index held in the slot, not the slot position.
    for (size_t position = 0; position < layout.visibleTabs.size(); ++position)
        if (tabBounds (layout, (int) position, height).contains (p))
            return layout.visibleTabs[position];

    if (layout.moreShown && moreTabBounds (layout, height).contains (p))
        return hitMoreTab;

    // The add tab is hit only while it is shown (fewer than maxSections).
    if (sectionCount < maxSections && addTabBounds (layout, height).contains (p))
        return hitAddTab;

    return hitNothing;
}

namespace
{
    // Position of the " - " (or en-dash) separator in the trimmed name; -1 when
    // there is none.
    int separatorIndex (const juce::String& name)
    {
        const auto hyphen = name.indexOf (" - ");
        if (hyphen >= 0)
            return hyphen;
        // Both separators are three characters long, which sectionCaption relies on when it skips
        // past them.
        return name.indexOf (juce::String (" ") + juce::String::charToString ((juce::juce_wchar) 0x2013) + " ");
    }
} // namespace

juce::String sectionTabLetter (const SectionData& section, int index)
{
    const auto name = section.name.trim();
    const auto separator = separatorIndex (name);
    // A separator at 0 cannot split the name. Such a name gets its single character or the
    // position letter; from index 26 on, it gets index + 1 ("27"), and a negative index gets "A".
    if (separator <= 0)
    {
        if (name.length() == 1)
            return name;
        if (index > 25)
            return juce::String (index + 1);
        return juce::String::charToString ((juce::juce_wchar) ('A' + std::max (index, 0)));
    }

    // The trimmed name starts with a non-space, so the part before the separator gives a letter:
    // "verse - Big" gives "V".
    return name.substring (0, separator).trim().substring (0, 1).toUpperCase();
}

juce::String sectionCaption (const SectionData& section, int index)
{
    const auto letter = sectionTabLetter (section, index);
    const auto name = section.name.trim();
    const auto separator = separatorIndex (name);
    // Skips the three-character separator; a name with no split keeps the whole trimmed name as
    // the rest.
    const auto rest = separator <= 0 ? name : name.substring (separator + 3).trim();
    // "Verse - Big" gives "V - Big"; a name "a" gives letter "a" and rest "a", so just "a".
    return letter.equalsIgnoreCase (rest) ? letter : letter + " - " + rest;
}
juce::String fitToWidth (const juce::String& text, const juce::Font& font, float maxWidth)
{
    // Passes the Unicode ellipsis (U+2026) to cutToWidth as the ending it appends when cutting.
    return cutToWidth (text, font, maxWidth, juce::String::charToString ((juce::juce_wchar) 0x2026));
}
} // namespace SectionRowGeometry
