// SPDX-License-Identifier: GPL-3.0-or-later
// Undo and redo of the section list with the window's keys.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

HistorySnapshot MarovaneEditor::captureHistorySnapshot() const
{
    // The list and the selection as one read: the selected section holds
    // every edit of the window already.
    auto [sections, selected] = processor.getSectionsAndSelection();
    return { std::move (sections), selected };
}

void MarovaneEditor::commitHistoryStep()
{
    if (! restoringHistory)
        history.push (captureHistorySnapshot());
}

void MarovaneEditor::restoreHistorySnapshot (const HistorySnapshot& snapshot)
{
    const juce::ScopedValueSetter<bool> restoring (restoringHistory, true);

    // Text typed but not applied yet is dropped with the rest of the moment:
    // the field shows the restored chords.
    stopTimer (typingTimer);
    typedTakenFrom.reset();
    clearChordDraft (false);

    const auto& list = snapshot.sections;
    const auto count = (int) list.size();
    const auto selected = count == 0 ? -1 : snapshot.activeSectionIndex < 0 ? 0
                                                                            : juce::jmin (snapshot.activeSectionIndex, count - 1);

    processor.setSectionsAndSelect (list, selected);

    sectionRow.sections = list;
    sectionRow.repaint();
    if (sectionRow.activeIndex != selected)
    {
        sectionRow.activeIndex = selected;
        sectionRow.repaint();
    }

    refreshFromProcessor (selected >= 0);
    refreshPianoRollLayerMode();
}

bool MarovaneEditor::keyPressed (const juce::KeyPress& key)
{
    if (welcomeDialog != nullptr && welcomeDialog->isVisible())
        return true;

    // The space bar belongs to the host's transport.
    if (key.getKeyCode() == juce::KeyPress::spaceKey)
    {
        giveAwayKeyboardFocus();
        return false;
    }

    if (key.getKeyCode() != 'Z' && key.getKeyCode() != 'z')
        return false;
    const auto modifiers = key.getModifiers();
    if (! modifiers.isCtrlDown() || modifiers.isAltDown())
        return false;
    const auto redo = modifiers.isShiftDown();

    if (isSyncFollower())
        return true;

    if (chordEditPopover.isVisible() && chordDraft.active)
    {
        undoOrRedoDraft (redo);
        return true;
    }

    const auto current = captureHistorySnapshot();
    HistorySnapshot restored;
    if (redo ? history.redo (current, restored) : history.undo (current, restored))
    {
        restoreHistorySnapshot (restored);
        history.setBaseline (restored);
    }
    return true;
}
