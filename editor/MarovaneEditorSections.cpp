// SPDX-License-Identifier: GPL-3.0-or-later
// Sections. The processor keeps the selected section and the edited state as
// one: selecting a section makes it the edited state, and an edit of the
// window changes the section it shows (and the edited state with it, when
// that section is the selected one) in one step of the processor's.
#include "MarovaneEditor.h"
#include "EditorText.h"

#include "SectionRowGeometry.h"
#include "processor/MarovaneProcessor.h"

namespace
{
constexpr int maxSections = SectionRowGeometry::maxSections;

// The edited state as the one section "A" of a list that has none.
SectionData sectionFromEditedState (const MarovaneProcessor& processor, bool keepProgression)
{
    auto section = processor.getCurrentSection();
    section.name = "A";
    if (! keepProgression)
        section.progression = {};
    return section;
}
} // namespace

//==============================================================================
void MarovaneEditor::editShownSection (const std::function<void (SectionData&)>& change)
{
    processor.editSection (sectionRow.activeIndex, change);
    showSectionsAsStored();
}

void MarovaneEditor::showSectionsAsStored()
{
    sectionRow.sections = processor.getSections();
    sectionRow.repaint();
    updateSectionLabels();
}

void MarovaneEditor::guardSectionList()
{
    auto [list, selected] = processor.getSectionsAndSelection();

    // Each fix of the list or the selection is one step of the processor's,
    // which makes the selected section the edited state with it.
    if (list.empty())
    {
        // A state without sections (the older flat format, say) keeps the
        // chords it shows: they become section "A" (applying it, with its
        // selection, leaves them as they are).
        list.push_back (sectionFromEditedState (processor, true));
        processor.setSectionsAndSelect (list, 0);
        selected = 0;
    }
    else if (selected < 0)
    {
        selected = 0;
        processor.selectSection (selected);
    }

    sectionRow.sections = list;
    sectionRow.repaint();
    if (sectionRow.activeIndex != selected)
    {
        sectionRow.activeIndex = selected;
        sectionRow.repaint();
    }
    updateSectionLabels();
}

void MarovaneEditor::updateSectionLabels()
{
    sectionHoverLabel.setText (sectionRow.getTooltip(), juce::dontSendNotification);
    const auto active = sectionRow.activeIndex;
    const auto caption = active >= 0 && active < (int) sectionRow.sections.size()
                             ? SectionRowGeometry::sectionCaption (sectionRow.sections[(size_t) active], active)
                             : juce::String();
    activeSectionLabel.setText (caption, juce::dontSendNotification);
}

void MarovaneEditor::refreshSectionRow()
{
    sectionRow.sections = processor.getSections();
    sectionRow.activeIndex = processor.getSelectedSectionViewIndex();
    sectionRow.repaint();
    updateSectionLabels();
}

//==============================================================================
void MarovaneEditor::selectSection (int index)
{
    if (isSyncFollower())
        return;
    if (index < 0 || index >= processor.getNumSections())
        return;

    processor.selectSection (index);
    refreshFromProcessor (true);
}

void MarovaneEditor::swapSections (int from, int to)
{
    if (isSyncFollower())
        return;
    processor.changeSections ([from, to] (SectionList& list, int& selected) {
        const auto count = (int) list.size();
        if (! juce::isPositiveAndBelow (from, count) || ! juce::isPositiveAndBelow (to, count))
            return;
        std::swap (list[(size_t) from], list[(size_t) to]);
        if (selected == from || selected == to)
            selected = selected == from ? to : from;
    });
    guardSectionList();
}

void MarovaneEditor::addEmptySection()
{
    if (isSyncFollower())
        return;

    guardSectionList();
    if (processor.getNumSections() >= maxSections)
        return;
    processor.changeSections ([] (SectionList& list, int& selected) {
        if ((int) list.size() >= maxSections)
            return;
        SectionData section;
        section.name = SectionMode::nextSectionName (list);
        list.push_back (section);
        selected = (int) list.size() - 1;
    });
    refreshSectionRow();
    refreshFromProcessor (true);
}

//==============================================================================
void MarovaneEditor::showSectionMenu (int index, juce::Component* target, juce::Point<int> screenPosition)
{
    const auto count = (int) processor.getSections().size();
    if (index < 0 || index >= count)
        return;

    auto options = juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });
    if (target != nullptr)
        options = options.withTargetComponent (target).withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });

    makeSectionMenu (count).showMenuAsync (options, [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), index] (int result) {
        if (safeThis == nullptr || result == 0)
            return;
        if (result == 1)
            safeThis->openRenameDialog (index);
        else if (result == 2)
            safeThis->copySection (index);
        else if (result == 3)
            safeThis->askDeleteSection (index);
    });
}

juce::PopupMenu MarovaneEditor::makeSectionMenu (int sectionCount)
{
    juce::PopupMenu menu;
    menu.addItem (1, "Rename section...");
    menu.addItem (2, "Copy section", sectionCount < maxSections);
    menu.addItem (3, "Delete section...");
    return menu;
}

void MarovaneEditor::openRenameDialog (int index)
{
    if (isSyncFollower())
        return;
    const auto list = processor.getSections();
    if (index < 0 || index >= (int) list.size())
        return;

    sectionRenameDialog.sectionIndex = index;
    sectionRenameDialog.nameEditor.setText (list[(size_t) index].name, false);
    sectionRenameDialog.setVisible (true);
    sectionRenameDialog.toFront (true);
    if (sectionRenameDialog.nameEditor.isShowing()) // a window painted off screen has no focus to give
        sectionRenameDialog.nameEditor.grabKeyboardFocus();
    sectionRenameDialog.nameEditor.selectAll();
    updateLayout();
}

void MarovaneEditor::renameSection (int index, const juce::String& name)
{
    if (isSyncFollower())
        return;
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return;

    processor.editSection (index, [&trimmed] (SectionData& section) { section.name = trimmed; });
    guardSectionList();
    updateLayout();
}

void MarovaneEditor::copySection (int index)
{
    if (isSyncFollower())
        return;

    const auto count = processor.getNumSections();
    if (! juce::isPositiveAndBelow (index, count) || count >= maxSections)
        return;
    processor.changeSections ([index] (SectionList& list, int& selected) {
        if (! juce::isPositiveAndBelow (index, (int) list.size()) || (int) list.size() >= maxSections)
            return;
        list.push_back (list[(size_t) index]);
        selected = (int) list.size() - 1;
    });
    refreshSectionRow();
    refreshFromProcessor (true);
    updateLayout();
}

void MarovaneEditor::askDeleteSection (int index)
{
    if (isSyncFollower())
        return;
    const auto list = processor.getSections();
    if (index < 0 || index >= (int) list.size())
        return;

    const auto question = list.size() >= 2
                              ? "Delete section \"" + list[(size_t) index].name + "\"? Its chords and settings will be removed."
                              : juce::String ("Delete the only section? It will reset to an empty A section.");
    confirmationDialog.ask ("Delete Section", question, "Delete",
                            [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), index] {
                                if (safeThis != nullptr)
                                    safeThis->deleteSection (index);
                            });
    updateLayout();
}

void MarovaneEditor::deleteSection (int index)
{
    if (isSyncFollower())
        return;

    if (! juce::isPositiveAndBelow (index, processor.getNumSections()))
        return;

    history.setBaseline (captureHistorySnapshot());
    // Deleting the only section is a reset: an empty "A" with the edited
    // state's settings.
    const auto reset = sectionFromEditedState (processor, false);
    processor.changeSections ([index, &reset] (SectionList& list, int& selected) {
        if (! juce::isPositiveAndBelow (index, (int) list.size()))
            return;
        if (list.size() >= 2)
        {
            list.erase (list.begin() + index);
            selected = juce::jmin (index, (int) list.size() - 1);
        }
        else
        {
            list = { reset };
            selected = 0;
        }
    });

    refreshSectionRow();
    {
        const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);
        refreshFromProcessor (true);
    }
    commitHistoryStep();
    updateLayout();
}

void MarovaneEditor::applyGeneratedSections (const SectionList& generated)
{
    if (isSyncFollower())
        return;

    // The generator's own names are replaced: the new list is "A", "B", ...
    SectionList list;
    for (const auto& section : generated)
    {
        if ((int) list.size() >= maxSections)
            break;
        auto named = section;
        named.name = SectionMode::nextSectionName (list);
        list.push_back (std::move (named));
    }
    if (! list.empty())
        replaceSectionList (list);
}

void MarovaneEditor::replaceSectionList (const SectionList& list)
{
    history.setBaseline (captureHistorySnapshot());

    processor.setSectionsAndSelect (list, 0); // nothing to select in an empty list

    sectionRow.sections = list;
    sectionRow.repaint();
    if (const auto active = list.empty() ? sectionRow.activeIndex : 0; sectionRow.activeIndex != active)
    {
        sectionRow.activeIndex = active;
        sectionRow.repaint();
    }
    discardChordEdit();

    // The refresh must not start a new history: this change is one step of it.
    const auto wasRestoring = restoringHistory;
    {
        const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);
        refreshFromProcessor (! list.empty());
    }
    if (! wasRestoring)
        history.push (captureHistorySnapshot());
}

//==============================================================================
// The global key, scale and tempo hint, written into the edited state and
// into every section.
void MarovaneEditor::applyKeyAndScaleBoxes()
{
    if (isSyncFollower())
    {
        refreshMusicRow (true); // the shared key and scale stay on show
        return;
    }
    applyGlobalScale (keyBox.getText().trim(), scaleBox.getText().trim(), processor.getCurrentSuggestedBpm());
}

void MarovaneEditor::applyGlobalScale (const juce::String& root, const juce::String& scale, const juce::String& bpm)
{
    if (isSyncFollower())
        return;

    // Flat and lower-case spellings keep their pitch ("Bb" is "A#"); only
    // text that names no note becomes "C".
    auto r = keyListName (root);
    if (r.isEmpty())
        r = "C";
    const auto s = marovane::canonicalScaleName (scale);

    // The edited state and every section, in one step.
    processor.setGlobalScale (s, r, bpm);

    const auto [list, selected] = processor.getSectionsAndSelection();
    sectionRow.sections = list;
    sectionRow.repaint();
    if (selected != sectionRow.activeIndex)
    {
        sectionRow.activeIndex = selected;
        sectionRow.repaint();
    }

    if (chordEditPopover.isVisible())
        chordEditPopover.setKeyAndScale (r, s);

    if (! chordDraft.active)
        showProgressionTokens (processor.getProgression());
    else if (chordDraft.hasSelection && chordEditPopover.isVisible())
        showDraftEdit (chordEditPopover.chordIndex, chordEditPopover.hasChord ? chordEditPopover.composeToken() : juce::String());
    else
        rebuildDraftPreview();

    refreshMusicRow (true);
    updateLayout();
}
