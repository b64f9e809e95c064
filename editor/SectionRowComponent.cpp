// SPDX-License-Identifier: GPL-3.0-or-later
#include "SectionRowComponent.h"

#include "EditorFonts.h"
#include "EditorPalette.h"

using namespace SectionRowGeometry;

SectionRowComponent::SectionRowComponent()
{
    // The component repaints on enter, exit and move so the hover look follows the pointer.
    setRepaintsOnMouseActivity (true);
}

SectionRowComponent::~SectionRowComponent() = default;

int SectionRowComponent::tabHeight() const
{
    // Painting, hit tests and the menu all use these helpers, so they share one layout built from
    // the section count, active index and width.
    return SectionRowGeometry::tabHeight (getHeight());
}

SectionTabLayout SectionRowComponent::computeTabLayout() const
{
    return SectionRowGeometry::computeTabLayout ((int) sections.size(), activeIndex, getWidth());
}

int SectionRowComponent::hitTest (juce::Point<int> point) const
{
    // Gives a section index of 0 or more, or one of hitAddTab, hitMoreTab or hitNothing.
    return SectionRowGeometry::hitTest (computeTabLayout(), (int) sections.size(), point, tabHeight());
}

juce::String SectionRowComponent::getTooltip()
{
    // The upper bound guards a hover code left over after the list has shrunk.
    if (hoverCode >= 0)
        return hoverCode < (int) sections.size() ? sectionCaption (sections[(size_t) hoverCode], hoverCode) : juce::String();
    if (hoverCode == hitAddTab)
        return "Add empty section";
    if (hoverCode == hitMoreTab)
        return "More sections";
    return {};
}

//==============================================================================
void SectionRowComponent::paint (juce::Graphics& g)
{
    g.setColour (juce::Colour (EditorPalette::panel).withAlpha (0.22f));
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 6.0f);

    const auto layout = computeTabLayout();
    const auto height = tabHeight();
    const auto count = (int) sections.size();

    // layout.visibleTabs holds section indices, while position is the slot the tab is drawn in.
    for (size_t position = 0; position < layout.visibleTabs.size(); ++position)
    {
        const auto section = layout.visibleTabs[position];
        const auto tab = tabBounds (layout, (int) position, height);
        // The half-pixel inset centres 1-pixel strokes on pixels. The jmax calls keep very narrow
        // tabs from getting negative sizes.
        const auto inset = juce::Rectangle<float> (tab.getX() + 0.5f, 0.5f, juce::jmax (layout.tabWidth - 1.0f, 0.0f),
                                                   juce::jmax ((float) height - 1.0f, 0.0f));
        const auto active = section == activeIndex;
        const auto hovered = section == hoverCode;

        // Later fills draw over earlier ones. The playing tint comes after the outline, so it
        // lightens the outline too, on active and inactive tabs alike.
        g.setColour (juce::Colour (active ? 0xff263346 : 0xff20222e));
        g.fillRoundedRectangle (tab, 6.0f);

        if (hovered)
        {
            g.setColour (juce::Colour (0xff292d3e).withAlpha (0.72f));
            g.fillRoundedRectangle (inset, 6.0f);
        }

        if (active)
        {
            g.setColour (juce::Colour (EditorPalette::accent).withAlpha (0.82f));
            g.drawRoundedRectangle (inset, 6.0f, 1.0f);
            g.setColour (juce::Colour (0xff00ddeb));
            // The active marker is a 24 by 2 pixel bar centred on the tab, 4 pixels above the
            // bottom.
            g.fillRoundedRectangle ({ tab.getX() + layout.tabWidth / 2.0f - 12.0f, (float) height - 4.0f, 24.0f, 2.0f }, 1.0f);
        }
        else
        {
            g.setColour (juce::Colour (0xff363a4f).withAlpha (hovered ? 0.7f : 0.46f));
            g.drawRoundedRectangle (inset, 6.0f, 1.0f);
        }

        if (section == playingIndex)
        {
            g.setColour (juce::Colour (EditorPalette::lightText).withAlpha (0.12f));
            g.fillRoundedRectangle (tab, 6.0f);
        }

        g.setColour (juce::Colour (active ? 0xffe0fffb : hovered ? EditorPalette::lightText
                                                                 : EditorPalette::dimText));
        g.setFont (editorFont (12.0f, true));
        const auto letter = section < count ? sectionTabLetter (sections[(size_t) section], section) : juce::String();
        // The letter is drawn on one line, starting 7 pixels down and inset 3 pixels each side; it
        // may squeeze to 72% width before it is cut.
        g.drawFittedText (letter,
                          juce::Rectangle<int> (juce::roundToInt (tab.getX()) + 3, 7,
                                                juce::jmax (juce::roundToInt (layout.tabWidth) - 6, 0),
                                                juce::roundToInt (juce::jmax ((float) height - 7.0f, 0.0f))),
                          juce::Justification::centred, 1, 0.72f);
    }

    if (layout.moreShown)
        drawButtonTab (g, moreTabBounds (layout, height),
                       "+" + juce::String ((int) hiddenSections (layout, count).size()), hoverCode == hitMoreTab);

    // The add tab is drawn only while another section can still be added.
    if (count < maxSections)
        drawButtonTab (g, addTabBounds (layout, height), "+", hoverCode == hitAddTab);
}

// Button tabs sit under a dim accent outline, which brightens with a faint fill when highlighted.
void SectionRowComponent::drawButtonTab (juce::Graphics& g, juce::Rectangle<float> area, const juce::String& text, bool highlighted)
{
    g.setColour (juce::Colour (0xff20222e));
    g.fillRoundedRectangle (area, 6.0f);

    const juce::Rectangle<float> inset (area.getX() + 0.5f, area.getY() + 0.5f,
                                        juce::jmax (area.getWidth() - 1.0f, 0.0f), juce::jmax (area.getHeight() - 1.0f, 0.0f));
    const juce::Colour accent (EditorPalette::accent);
    if (highlighted)
    {
        g.setColour (accent.withAlpha (0.1f));
        g.fillRoundedRectangle (inset, 6.0f);
    }
    g.setColour (accent.withAlpha (highlighted ? 0.6f : 0.2f));
    g.drawRoundedRectangle (inset, 6.0f, 1.0f);

    g.setColour (accent.withAlpha (highlighted ? 1.0f : 0.6f));
    g.setFont (editorFont (14.0f, true));
    g.drawText (text,
                juce::Rectangle<int> (juce::roundToInt (area.getX()) + 2, juce::roundToInt (area.getY()),
                                      juce::jmax (juce::roundToInt (area.getWidth()) - 4, 0), juce::jmax (juce::roundToInt (area.getHeight()), 0)),
                juce::Justification::centred, false);
}

//==============================================================================
void SectionRowComponent::showMoreSectionsMenu()
{
    // The layout is recomputed now, so the menu lists the sections hidden at this moment; with
    // none hidden, no menu opens.
    const auto layout = computeTabLayout();
    const auto hidden = hiddenSections (layout, (int) sections.size());
    if (hidden.empty())
        return;

    // Long names are cut to keep the menu inside the window; the hover line
    // and the caption under the tabs show them whole.
    juce::PopupMenu menu;
    const auto font = getLookAndFeel().getPopupMenuFont();
    for (size_t i = 0; i < hidden.size(); ++i)
    {
        const auto section = hidden[i];
        // Item ids are 1-based positions in hidden, because a result of 0 means the menu was
        // dismissed. The active section is shown ticked.
        menu.addItem ((int) i + 1, fitToWidth (sectionCaption (sections[(size_t) section], section), font, moreMenuTextWidth), true,
                      section == activeIndex);
    }

    // The pick comes later, when the list may have changed under the menu
    // (an outside tool's insert): it is the section listed, wherever it
    // stands then; gone, nothing is picked.
    std::vector<SectionId> listed;
    for (const auto place : hidden)
        listed.push_back (sections[(size_t) place].id);

    const auto target = localAreaToGlobal (moreTabBounds (layout, tabHeight()).toNearestInt());
    // The SafePointer turns the pick into a no-op if the row is deleted before the menu returns.
    juce::Component::SafePointer<SectionRowComponent> safeThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this).withTargetScreenArea (target),
                        [safeThis, hidden, listed] (int result) {
                            if (safeThis == nullptr || result < 1 || result > (int) hidden.size())
                                return;
                            // listed and hidden run in parallel, so the same result index finds
                            // both the id and the old place.
                            const auto section = safeThis->placeNow (listed[(size_t) (result - 1)], hidden[(size_t) (result - 1)]);
                            if (section < 0)
                                return;
                            // onSectionSelected fires even when the picked section was already
                            // active.
                            if (section != safeThis->activeIndex)
                            {
                                safeThis->activeIndex = section;
                                safeThis->repaint();
                            }
                            if (safeThis->onSectionSelected)
                                safeThis->onSectionSelected (section);
                        });
}

int SectionRowComponent::placeNow (SectionId section, int place) const
{
    // A valid id is looked up where it stands now, and callers treat a negative result as gone.
    // Without an id, the old place is used only if it is still inside the list.
    if (section.isValid())
        return SectionMode::indexOfSection (sections, section);
    return juce::isPositiveAndBelow (place, (int) sections.size()) ? place : -1;
}

void SectionRowComponent::setHoverCode (int code)
{
    // Unchanged codes return early, so mouse moves within one tab cause no repaint or callback.
    if (code == hoverCode)
        return;
    hoverCode = code;
    repaint();
    if (onHoverChanged)
        onHoverChanged();
}

void SectionRowComponent::mouseMove (const juce::MouseEvent& e)
{
    const auto code = hitTest (e.getPosition());
    setMouseCursor (code == hitNothing ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor);
    setHoverCode (code);
}

void SectionRowComponent::mouseEnter (const juce::MouseEvent& e)
{
    // Entering acts as a move, so the hover look appears before the pointer moves again.
    mouseMove (e);
}

void SectionRowComponent::mouseExit (const juce::MouseEvent&)
{
    // This is set directly rather than through setHoverCode, so the repaint and callback run even
    // when the code is already hitNothing.
    hoverCode = hitNothing;
    setMouseCursor (juce::MouseCursor::NormalCursor);
    repaint();
    if (onHoverChanged)
        onHoverChanged();
}

void SectionRowComponent::mouseDown (const juce::MouseEvent& e)
{
    const auto code = hitTest (e.getPosition());
    const auto right = e.mods.isRightButtonDown();

    if (code == hitAddTab)
    {
        // Only a left press adds a section; the more tab opens its menu for any button.
        if (e.mods.isLeftButtonDown() && onAddSection)
            onAddSection();
    }
    else if (code == hitMoreTab)
    {
        showMoreSectionsMenu();
    }
    else if (code >= 0 && code < (int) sections.size())
    {
        // A right press on a tab asks the owner for a context menu without selecting the tab or
        // arming a drag.
        if (right)
        {
            if (onSectionContextMenu)
                onSectionContextMenu (code, this, e.getScreenPosition());
            return;
        }

        // Both the index and the id are recorded, so later drag events can find the section after
        // the list changes.
        dragIndex = code;
        dragSection = sections[(size_t) code].id;
        if (activeIndex != code)
        {
            activeIndex = code;
            repaint();
        }
        // Selection is reported on every press, even on the active tab.
        if (onSectionSelected)
            onSectionSelected (code);
    }
}

void SectionRowComponent::mouseDrag (const juce::MouseEvent& e)
{
    // A drag only acts if the press began on a section tab.
    if (dragIndex < 0)
        return;
    dragIndex = placeNow (dragSection, dragIndex);
    if (dragIndex < 0)
        return; // gone while the button was down

    const auto code = hitTest (e.getPosition());
    // Nothing moves unless the pointer is over a different section's tab.
    if (code < 0 || code >= (int) sections.size() || code == dragIndex)
        return;

    // The pressed section alone moves, from where it stands now to the tab
    // under the pointer; the others keep their order, whatever stands where
    // it was pressed. Shown at once; the owner moves the stored section and
    // keeps it selected, as its press selected it.
    const auto from = std::exchange (dragIndex, code);
    // Erasing and then inserting at code leaves the section at code. For example, dragging A onto
    // C in ABCD gives BCD and then BCAD.
    auto moved = std::move (sections[(size_t) from]);
    sections.erase (sections.begin() + from);
    sections.insert (sections.begin() + code, std::move (moved));
    activeIndex = code;
    repaint();
    // The owner gets the moved section's id and its new index.
    if (onSectionsReordered)
        onSectionsReordered (sections[(size_t) code].id, code);
}

void SectionRowComponent::mouseUp (const juce::MouseEvent&)
{
    // Clearing both fields stops later mouse drags from moving anything until the next press on a
    // tab.
    dragIndex = -1;
    dragSection = {};
}
