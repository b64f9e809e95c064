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

// What deleting the only section leaves: an empty "A" with the edited
// state's settings.
SectionData emptySectionFromEditedState (const MarovaneProcessor& processor)
{
    auto section = processor.getCurrentSection();
    section.name = "A";
    section.progression = {};
    return section;
}
} // namespace

//==============================================================================
void MarovaneEditor::editShownSection (const std::function<void (SectionData&)>& change)
{
    // By identity: a section replaced under the window (a restored project
    // it has not shown yet) takes nothing meant for the one it shows.
    const auto shown = shownSectionId (sectionRow.activeIndex);
    const auto changed = shown.isValid() ? processor.editSection (shown, change) : processor.editStateWithoutSection (change);
    if (changed)
    {
        showSectionsAsStored();
        return;
    }
    sayGone (shownSectionName (shown), ": nothing was changed.");
    refreshFromProcessor (true);
}

void MarovaneEditor::showSectionsAsStored()
{
    sectionRow.sections = processor.getSections();
    sectionRow.repaint();
    updateSectionLabels();
}

void MarovaneEditor::guardSectionList()
{
    // An empty list, or no section selected, is settled by the processor in
    // one step that keeps the chords the state plays.
    processor.settleSectionList();
    const auto [list, selected] = processor.getSectionsAndSelection();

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
// The row reports places in the list it shows; what the user pointed at is the
// section shown there, wherever the stored list has it by now.
SectionId MarovaneEditor::shownSectionId (int index) const
{
    return sectionIdAt (sectionRow.sections, index);
}

juce::String MarovaneEditor::shownSectionName (SectionId section) const
{
    const auto place = SectionMode::indexOfSection (sectionRow.sections, section);
    return place >= 0 ? sectionRow.sections[(size_t) place].name.trim() : juce::String();
}

void MarovaneEditor::sayGone (const juce::String& name, const juce::String& what)
{
    showHintMessage ((name.isNotEmpty() ? "Section " + name + " is gone" : juce::String ("That section is gone")) + what);
}

void MarovaneEditor::selectSection (int index)
{
    if (isSyncFollower())
        return;
    if (processor.selectSection (shownSectionId (index)))
        refreshFromProcessor (true);
    else
        refreshSectionRow();
}

void MarovaneEditor::moveSection (SectionId section, int to)
{
    if (isSyncFollower())
        return;
    // The dragged section alone moves, from where it stands in the list as
    // stored now (an outside tool may have moved it since the row showed it)
    // to the place it was dropped on; the others keep their order. It stays
    // selected, as its press selected it, also when something else selected
    // another section meanwhile.
    SectionId selectedBefore;
    const auto moved = processor.changeSectionsAt (section, [to, &selectedBefore] (SectionList& list, int& selected, int place) {
        selectedBefore = sectionIdAt (list, selected);
        const auto target = juce::jlimit (0, (int) list.size() - 1, to);
        auto dragged = std::move (list[(size_t) place]);
        list.erase (list.begin() + place);
        list.insert (list.begin() + target, std::move (dragged));
        selected = target;
    });
    if (! moved)
    {
        sayGone (shownSectionName (section), ": nothing was moved.");
        refreshSectionRow();
        return;
    }
    if (selectedBefore != section)
        refreshFromProcessor (true); // the controls show the section their edits go to
    else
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
    const auto section = shownSectionId (index);
    if (! section.isValid())
        return;

    auto options = juce::PopupMenu::Options().withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });
    if (target != nullptr)
        options = options.withTargetComponent (target).withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });

    // The choice comes later and acts on the section the menu was opened on,
    // wherever that stands then; gone, nothing happens but a word.
    makeSectionMenu ((int) sectionRow.sections.size())
        .showMenuAsync (options, [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), section,
                                  name = shownSectionName (section)] (int result) {
            if (safeThis == nullptr || result == 0)
                return;
            if (result == 1 && ! safeThis->openRenameDialog (section))
                safeThis->sayGone (name, ".");
            else if (result == 2 && ! safeThis->copySection (section))
                safeThis->sayGone (name, ": nothing was copied.");
            else if (result == 3 && ! safeThis->askDeleteSection (section))
                safeThis->sayGone (name, ".");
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

bool MarovaneEditor::openRenameDialog (SectionId section)
{
    if (isSyncFollower())
        return true;
    const auto stored = processor.getSection (section);
    if (! stored.has_value())
        return false;

    sectionRenameDialog.section = section;
    sectionRenameDialog.sectionName = stored->name.trim();
    sectionRenameDialog.nameEditor.setText (stored->name, false);
    sectionRenameDialog.setVisible (true);
    sectionRenameDialog.toFront (true);
    if (sectionRenameDialog.nameEditor.isShowing()) // a window painted off screen has no focus to give
        sectionRenameDialog.nameEditor.grabKeyboardFocus();
    sectionRenameDialog.nameEditor.selectAll();
    updateLayout();
    return true;
}

bool MarovaneEditor::renameSection (SectionId section, const juce::String& name)
{
    if (isSyncFollower())
        return true;
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return true;

    // Gone meanwhile (an outside tool, a restored project), no other
    // section takes the name.
    const auto renamed = processor.editSection (section, [&trimmed] (SectionData& s) { s.name = trimmed; });
    guardSectionList();
    updateLayout();
    return renamed;
}

bool MarovaneEditor::copySection (SectionId section)
{
    if (isSyncFollower())
        return true;

    auto full = false;
    const auto found = processor.changeSectionsAt (section, [&full] (SectionList& list, int& selected, int place) {
        full = (int) list.size() >= maxSections;
        if (full)
            return;
        list.push_back (list[(size_t) place]);
        selected = (int) list.size() - 1;
    });
    if (! found)
        return false;
    if (full)
    {
        // Filled up while the menu was open (the host, a tool, sync).
        showHintMessage ("The project has no room for another section: nothing was copied.");
        refreshSectionRow();
        return true;
    }
    refreshSectionRow();
    refreshFromProcessor (true);
    updateLayout();
    return true;
}

bool MarovaneEditor::askDeleteSection (SectionId section)
{
    if (isSyncFollower())
        return true;
    const auto [list, selected] = processor.getSectionsAndSelection();
    const auto place = SectionMode::indexOfSection (list, section);
    if (place < 0)
        return false;

    // The answer deletes the section named here, wherever it stands then.
    const auto name = list[(size_t) place].name;
    const auto question = list.size() >= 2 ? "Delete section \"" + name + "\"? Its chords and settings will be removed."
                                           : juce::String ("Delete the only section? It will reset to an empty A section.");
    confirmationDialog.ask ("Delete Section", question, "Delete",
                            [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), section, name] {
                                if (safeThis != nullptr && ! safeThis->deleteSection (section))
                                    safeThis->sayGone (name.trim(), ": nothing was deleted.");
                            });
    updateLayout();
    return true;
}

bool MarovaneEditor::deleteSection (SectionId section)
{
    if (isSyncFollower())
        return true;

    const auto baseline = captureHistorySnapshot();
    const auto reset = emptySectionFromEditedState (processor);
    const auto deleted = processor.changeSectionsAt (section, [&reset] (SectionList& list, int& selected, int place) {
        if (list.size() < 2)
        {
            list = { reset };
            selected = 0;
            return;
        }
        // Another section than the selected one goes: the selected one stays
        // selected. The selected one goes: the one after it takes its place.
        const auto selectedId = sectionIdAt (list, selected);
        list.erase (list.begin() + place);
        const auto kept = SectionMode::indexOfSection (list, selectedId);
        selected = kept >= 0 ? kept : juce::jmin (place, (int) list.size() - 1);
    });
    if (! deleted)
        return false;

    history.setBaseline (baseline);
    refreshSectionRow();
    {
        const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);
        refreshFromProcessor (true);
    }
    commitHistoryStep();
    updateLayout();
    return true;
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
    refreshSectionRow();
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
