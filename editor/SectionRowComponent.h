// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "SectionRowGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The row of section tabs: up to five lettered tabs, a "+N" tab listing the
// sections that do not fit, and an add tab. It marks the active and the
// playing section, reports picks, reorders by dragging a tab and reports the
// context-menu gesture; what those do to the project is the owner's business.
class SectionRowComponent : public juce::Component
    , public juce::TooltipClient
{
public:
    SectionRowComponent();
    ~SectionRowComponent() override;

    // The owner's copy of the section list, and what it shows; the owner
    // assigns them and repaints.
    SectionList sections;
    int activeIndex = -1;
    int playingIndex = -1;

    int getHoverCode() const noexcept { return hoverCode; }
    juce::String getTooltip() override;

    SectionRowGeometry::SectionTabLayout computeTabLayout() const;
    int hitTest (juce::Point<int>) const;
    void showMoreSectionsMenu();

    void paint (juce::Graphics&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;

    std::function<void (int index)> onSectionSelected;
    // A drag moved the pressed section to this place (already shown there).
    std::function<void (SectionId section, int to)> onSectionsReordered;
    std::function<void()> onAddSection;
    std::function<void()> onHoverChanged;
    std::function<void (int index, juce::Component* source, juce::Point<int> screenPosition)> onSectionContextMenu;

private:
    int hoverCode = SectionRowGeometry::hitNothing;
    // The section pressed for a drag: held by identity, since the owner may
    // show a changed list (an outside tool's insert) while the button is down.
    SectionId dragSection;
    int dragIndex = -1;

    // Where a section the row named at `place` stands in `sections` now, or
    // -1 when it is gone. A list without identities (not yet stored) is
    // taken by place.
    int placeNow (SectionId section, int place) const;

    int tabHeight() const;
    void setHoverCode (int code);
    void drawButtonTab (juce::Graphics&, juce::Rectangle<float> area, const juce::String& text, bool highlighted);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SectionRowComponent)
};
