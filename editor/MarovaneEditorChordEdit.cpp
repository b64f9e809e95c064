// SPDX-License-Identifier: GPL-3.0-or-later
// What the rest of the window needs of chord editing: ending a draft, asking
// before another panel abandons one, the hover line, and the progression
// text applied as typed. Opening chords in the popover and editing them come
// with the chord editor; until then those handlers change nothing.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

namespace
{
const juce::String chordHoverHint ("Click to edit; hold to preview");
} // namespace

bool MarovaneEditor::isChordEditing() const
{
    return progressionPanel.isVisible() || chordEditPopover.isVisible() || chordDraft.active;
}

void MarovaneEditor::clearChordDraft (bool refresh)
{
    const auto wasActive = chordDraft.active;
    chordDraft = ChordEditDraft();

    pianoRoll.selectedIndex = -1;
    refreshPianoRollLayerMode();

    if (! refresh)
        return;

    insertAnchor = -1;
    insertBefore = false;
    if (wasActive)
    {
        showProgressionTokens (processor.getProgression());
        pianoRoll.setChords (processor.getParsedChords());
        pianoRoll.updateNoteRange();
        pianoRoll.repaint();
        updateChordHover (-1);
    }
}

void MarovaneEditor::discardChordEdit()
{
    cancelHold();
    processor.stopPreview();

    progressionPanel.setVisible (false);
    chordEditPopover.setVisible (false);
    modalScrim.setVisible (false);
    clearChordDraft (true);

    pianoRoll.selectedIndex = -1;
    updateChordHover (-1);
}

void MarovaneEditor::runAfterAbandoningChordEdit (std::function<void()> action)
{
    if (! isChordEditing())
    {
        action();
        return;
    }

    confirmationDialog.ask ("Abandon Chord Edit", "Opening this dialog will abandon your current chord editor changes.", "Abandon",
                            [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), action = std::move (action)]
                            {
                                if (safeThis == nullptr)
                                    return;
                                safeThis->discardChordEdit();
                                action();
                            });
    updateLayout();
}

void MarovaneEditor::rebuildDraftPreview()
{
    chordDraft.preview = processor.previewProgression (marovane::formatChordTokens (chordDraft.tokens));
    pianoRoll.setPreview (chordDraft.preview);
    applyChordLabels (chordDraft.tokens);
}

void MarovaneEditor::cancelHold()
{
    stopTimer (holdTimer);
    if (previewSounding)
        processor.stopPreview();
    holdChordIndex = -1;
    holdSource = nullptr;
    pressActive = previewSounding = holdMoved = false;
}

void MarovaneEditor::updateChordHover (int index)
{
    if (pianoRoll.hoveredIndex != index)
    {
        pianoRoll.hoveredIndex = index;
        pianoRoll.repaint();
    }

    const auto follower = isSyncFollower();
    chordInfoLabel.setText (index < 0 || follower ? juce::String() : pianoRoll.getHoverText(), juce::dontSendNotification);

    if (index >= 0 && ! follower)
        hintLabel.setText (chordHoverHint, juce::dontSendNotification);
    else if (index < 0 && hintLabel.getText().contains (chordHoverHint))
        hintLabel.setText ({}, juce::dontSendNotification);
}

//==============================================================================
// The progression typed as text, applied 500 ms after the last keystroke, on
// Return and when its panel closes.
void MarovaneEditor::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == &progressionEditor && ! isSyncFollower())
        startTimer (typingTimer, 500);
}

void MarovaneEditor::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &progressionEditor)
        applyTypedProgression();
}

void MarovaneEditor::applyTypedProgression()
{
    if (isSyncFollower())
        return;

    const auto text = marovane::normaliseProgressionText (progressionEditor.getText());
    if (progressionEditor.getText().trim() != text)
        progressionEditor.setText (text, false);

    processor.setProgression (text);
    showProgressionTokens (text);
    writeBackSelectedSection();
    commitHistoryStep();
}

void MarovaneEditor::closeProgressionPanel()
{
    applyTypedProgression();
    progressionPanel.setVisible (false);
    updateLayout();
}

//==============================================================================
void MarovaneEditor::beginChordPress (int, juce::Component*, juce::Point<int>) {}
void MarovaneEditor::trackChordPress (int, juce::Component*, juce::Point<int>) {}

void MarovaneEditor::endChordPress (int, juce::Component*, juce::Point<int>)
{
    cancelHold();
    // Whatever started sounding under a press ends with its release.
    processor.stopPreview();
}

void MarovaneEditor::showChordContextMenu (int, juce::Component*, juce::Point<int>) {}
void MarovaneEditor::addChordAtEnd() {}
void MarovaneEditor::applyChordDraftFromPopover() {}
void MarovaneEditor::cancelChordDraftFromPopover() {}
void MarovaneEditor::showDraftEdit (int, const juce::String&) {}
void MarovaneEditor::undoOrRedoDraft (bool) {}
