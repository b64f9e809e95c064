// SPDX-License-Identifier: GPL-3.0-or-later
// Chord editing in the window: the chord-edit draft behind the chord edit
// popover, the pointer gestures on the piano roll's chords (click to edit,
// hold to audition, hover, context menu) and the progression typed as text.
#include "MarovaneEditor.h"

#include "processor/MarovaneProcessor.h"

namespace
{
const juce::String chordHoverHint ("Click to edit; hold to preview");
constexpr int holdDelayMs = 250, typingDelayMs = 500, holdSlopPixels = 5;
constexpr int auditionVelocity = 100;
} // namespace

//==============================================================================
// What the draft needs of the window: the popover's live token, reopening a
// chord after an undo, and the piano roll showing the draft.
class MarovaneEditor::DraftSurface : public ChordEditDraft::Surface
{
public:
    explicit DraftSurface (MarovaneEditor& e)
        : editor (e)
    {}

    ChordEditDraft::OpenChord openChord() const override
    {
        const auto& popover = editor.chordEditPopover;
        return { popover.isVisible(), popover.chordIndex, popover.hasChord ? popover.composeToken() : juce::String() };
    }

    void reopenChord (int index, const ChordToken& token) override
    {
        editor.chordEditPopover.setKeyAndScale (editor.processor.getCurrentRootKey(), editor.processor.getCurrentScaleName());
        editor.chordEditPopover.openForChord (index, token);
    }

    void showNoChord() override { editor.chordEditPopover.showNoChord(); }

    void showPreview (const ProgressionPreview& preview, const std::vector<ChordToken>& tokens) override
    {
        editor.pianoRoll.setPreview (preview);
        editor.applyChordLabels (tokens);
    }

    void markChord (int selected, int hovered) override
    {
        if (editor.pianoRoll.selectedIndex != selected)
        {
            editor.pianoRoll.selectedIndex = selected;
            editor.pianoRoll.repaint();
        }
        editor.updateChordHover (hovered);
    }

private:
    MarovaneEditor& editor;
};

void MarovaneEditor::connectChordDraft()
{
    draftSurface = std::make_unique<DraftSurface> (*this);
    chordDraft.connect ([this] (const juce::String& text) { return processor.previewProgression (text); }, draftSurface.get());
}

//==============================================================================
// Opening chords
void MarovaneEditor::prepareChordOpening()
{
    if (moodPanel.isVisible())
    {
        moodPanel.setVisible (false);
        processor.setMoodVisible (false);
    }
    if (chordDraft.active)
        commitPopoverEdit();
}

MarovaneEditor::DraftSource MarovaneEditor::draftOrStoredTokens() const
{
    if (chordDraft.active)
        return { chordDraft.tokens, chordDraft.section, chordDraft.sectionChords };
    const auto [section, progression] = selectedChords();
    return { marovane::parseChordTokens (progression), section, progression };
}

std::pair<SectionId, juce::String> MarovaneEditor::selectedChords() const
{
    const auto [sections, selected] = processor.getSectionsAndSelection();
    if (selected >= 0)
        return { sections[(size_t) selected].id, sections[(size_t) selected].progression };
    return { SectionId(), processor.getProgression() };
}

void MarovaneEditor::openChordForEdit (int index)
{
    if (isSyncFollower())
        return;
    if (chordDraft.active && chordDraft.hasSelection && chordDraft.insertAnchor < 0 && chordDraft.selectedIndex == index)
        return;

    prepareChordOpening();
    chordDraft.insertAnchor = -1;
    openChordOf (draftOrStoredTokens(), index);
}

void MarovaneEditor::openChordOf (const DraftSource& source, int index)
{
    const auto& tokens = source.tokens;
    if (index < 0 || index >= (int) tokens.size())
        return;

    const auto token = tokens[(size_t) index];
    if (! token.isChord)
    {
        // Text the chord controls cannot show is edited as text.
        openProgressionTextEditor();
        return;
    }

    chordEditPopover.setKeyAndScale (processor.getCurrentRootKey(), processor.getCurrentScaleName());
    chordEditPopover.openForChord (index, token);
    beginDraft (source, index, token.text);
    updateLayout();
}

void MarovaneEditor::openChordInsert (int index, bool before)
{
    if (isSyncFollower())
        return;

    prepareChordOpening();
    const auto source = draftOrStoredTokens();
    if (index < 0 || index >= (int) source.tokens.size())
    {
        addChordAtEnd();
        return;
    }

    chordDraft.insertAnchor = index;
    chordDraft.insertBefore = before;
    const auto token = makeNewChordToken();
    chordEditPopover.setKeyAndScale (processor.getCurrentRootKey(), processor.getCurrentScaleName());
    chordEditPopover.openForChord (index, token);
    beginDraft (source, index, token.text);
    updateLayout();
}

void MarovaneEditor::addChordAtEnd()
{
    if (isSyncFollower())
        return;

    prepareChordOpening();
    chordDraft.insertAnchor = -1;

    const auto token = makeNewChordToken();
    const auto source = draftOrStoredTokens();
    const auto end = (int) source.tokens.size();
    chordEditPopover.setKeyAndScale (processor.getCurrentRootKey(), processor.getCurrentScaleName());
    chordEditPopover.openForChord (end, token);
    beginDraft (source, end, token.text);
    updateLayout();
}

MarovaneEditor::ChordsShown MarovaneEditor::chordsShown() const
{
    ChordsShown shown;
    if (chordDraft.active)
    {
        shown.section = chordDraft.section;
        shown.chords = chordDraft.text();
        shown.draft = true;
    }
    else
    {
        const auto [section, chords] = selectedChords();
        shown.section = section;
        shown.chords = chords;
    }
    if (const auto stored = processor.getSection (shown.section))
        shown.name = stored->name.trim();
    return shown;
}

void MarovaneEditor::openChordShownAs (const ChordsShown& shown, int index)
{
    if (isSyncFollower())
        return;
    if (chordsShown() == shown)
    {
        openChordForEdit (index);
        return;
    }

    // Another section is on show now (the host chose it), and the section
    // the chord was shown for still has those chords: the chord opens as a
    // draft of that section, which only Apply & Close writes, into it.
    if (! shown.draft && ! chordDraft.active && chordsOf (shown.section) == shown.chords)
    {
        const auto tokens = marovane::parseChordTokens (shown.chords);
        if (! juce::isPositiveAndBelow (index, (int) tokens.size()) || ! tokens[(size_t) index].isChord)
            return; // its text would open for the section on show
        prepareChordOpening();
        chordDraft.insertAnchor = -1;
        openChordOf ({ tokens, shown.section, shown.chords }, index);
        if (shown.name.isNotEmpty())
            showHintMessage ("Your chord edit is for section " + shown.name + ".");
        return;
    }
    sayChordsGone (shown);
}

void MarovaneEditor::sayChordsGone (const ChordsShown& shown)
{
    if (shown.draft)
        return;
    if (shown.section.isValid() && ! processor.getSection (shown.section).has_value())
        sayGone (shown.name, ": nothing was done.");
    else
        showHintMessage ((shown.name.isNotEmpty() ? "Section " + shown.name + " was" : juce::String ("The chords were"))
                         + " changed elsewhere: nothing was done.");
}

ChordToken MarovaneEditor::makeNewChordToken() const
{
    auto key = processor.getCurrentRootKey().trim();
    if (marovane::noteIndex (key) < 0)
        key = "C";

    // The tonic triad of the key and scale: Am in A Minor.
    const auto tonic = marovane::diatonicChords (key, processor.getCurrentScaleName(), 1);
    return marovane::parseChordToken (tonic.empty() ? key : tonic.front().root + tonic.front().quality);
}

void MarovaneEditor::beginDraft (const DraftSource& source, int index, const juce::String& text)
{
    // A draft belongs to the section whose chords it began from.
    if (! chordDraft.active)
    {
        chordDraft.section = source.section;
        chordDraft.sectionChords = source.chords;
    }
    chordDraft.begin (source.tokens, index, text);
    refreshPianoRollLayerMode();
    showDraftEdit (index, text);
}

//==============================================================================
// Editing inside the draft
void MarovaneEditor::showDraftEdit (int index, const juce::String& tokenText)
{
    if (isSyncFollower())
        return;
    chordDraft.showEdit (index, tokenText);
}

bool MarovaneEditor::commitPopoverEdit()
{
    return chordDraft.commit();
}

void MarovaneEditor::deleteDraftChord (int index)
{
    if (isSyncFollower() || ! chordDraft.active)
        return;
    chordDraft.deleteChord (index);
    updateLayout();
}

void MarovaneEditor::removeAllDraftChords()
{
    if (isSyncFollower() || ! chordDraft.active)
        return;
    chordDraft.removeAll();
    updateLayout();
}

void MarovaneEditor::rebuildDraftPreview()
{
    chordDraft.rebuildPreview();
}

void MarovaneEditor::resetChordSelection()
{
    chordDraft.resetSelection();
}

bool MarovaneEditor::undoDraftEdit() { return undoOrRedoDraft (false); }
bool MarovaneEditor::redoDraftEdit() { return undoOrRedoDraft (true); }

bool MarovaneEditor::undoOrRedoDraft (bool redo)
{
    if (isSyncFollower() || ! (redo ? chordDraft.redo() : chordDraft.undo()))
        return false;
    refreshPianoRollLayerMode();
    updateLayout();
    return true;
}

//==============================================================================
// Apply, cancel and discard
bool MarovaneEditor::applyDraft()
{
    if (isSyncFollower() || ! chordDraft.active)
        return false;

    commitPopoverEdit();
    if (! chordDraft.changed)
    {
        clearChordDraft (false);
        return false;
    }

    writeDraftToProcessor (chordDraft.tokens);
    return true;
}

bool MarovaneEditor::writeDraftToProcessor (std::vector<ChordToken> tokens)
{
    // Into the section the draft began on, which may no longer be the
    // selected one (the host chose another meanwhile), and over the chords
    // it began from.
    const auto section = chordDraft.section;
    const auto takenFrom = chordDraft.sectionChords;
    clearChordDraft (false);

    const auto text = marovane::formatChordTokens (tokens);
    const auto stored = storeHeldChords (section, text, takenFrom);
    if (! progressionPanel.isVisible())
        progressionEditor.setText (processor.getProgression(), false);
    showSectionsAsStored();
    showProgressionTokens (processor.getProgression());
    commitHistoryStep();

    chordEditPopover.setVisible (false);
    modalScrim.setVisible (false);
    refreshPianoRollLayerMode();
    return stored;
}

void MarovaneEditor::applyChordDraftFromPopover()
{
    applyDraft();
    chordEditPopover.setVisible (false);
    modalScrim.setVisible (false);
    refreshPianoRollLayerMode();
    if (std::exchange (pianoRoll.selectedIndex, -1) != -1)
        pianoRoll.repaint();
    updateChordHover (-1);
    updateLayout();
}

void MarovaneEditor::cancelChordDraftFromPopover()
{
    clearChordDraft (true);
    modalScrim.setVisible (false);
    updateLayout();
}

bool MarovaneEditor::isChordEditing() const
{
    return progressionPanel.isVisible() || chordEditPopover.isVisible() || chordDraft.active;
}

void MarovaneEditor::clearChordDraft (bool refresh)
{
    const auto wasActive = chordDraft.active;
    chordDraft.clear (refresh);

    if (std::exchange (pianoRoll.selectedIndex, -1) != -1)
        pianoRoll.repaint();
    refreshPianoRollLayerMode();

    if (refresh && wasActive)
    {
        showProgressionTokens (processor.getProgression());
        pianoRoll.setCompiled (processor.getActiveSnapshot());
        pianoRoll.updateNoteRange();
        pianoRoll.repaint();
        updateChordHover (-1);
    }
}

void MarovaneEditor::discardChordEdit()
{
    cancelHold();
    processor.stopPreview();

    // Text typed but not applied yet belongs to what is dropped: applied
    // later, it would overwrite the content that replaced it.
    stopTimer (typingTimer);
    progressionPanel.setVisible (false);
    chordEditPopover.setVisible (false);
    modalScrim.setVisible (false);
    clearChordDraft (true);

    if (std::exchange (pianoRoll.selectedIndex, -1) != -1)
        pianoRoll.repaint();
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
                            [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), action = std::move (action)] {
                                if (safeThis == nullptr)
                                    return;
                                safeThis->discardChordEdit();
                                action();
                            });
    updateLayout();
}

//==============================================================================
// Pointer actions on the piano roll's chords
void MarovaneEditor::beginChordPress (int index, juce::Component* source, juce::Point<int> position)
{
    if (index < 0 || isSyncFollower())
        return;

    cancelHold();
    holdStart = position;
    holdChordIndex = index;
    holdChords = chordsShown();
    holdSource = source;
    pressActive = true;
    previewSounding = holdMoved = false;
    updateChordHover (index);
    startTimer (holdTimer, holdDelayMs);
}

void MarovaneEditor::trackChordPress (int, juce::Component* source, juce::Point<int> position)
{
    if (! pressActive || source != holdSource)
        return;

    const auto distance = (int) position.getDistanceFrom (holdStart);
    if (distance > holdSlopPixels)
    {
        holdMoved = true;
        if (! previewSounding)
            stopTimer (holdTimer);
    }
}

void MarovaneEditor::endChordPress (int, juce::Component* source, juce::Point<int>)
{
    // A short press that stayed put is a click; every other release ends the
    // press and whatever it made sound.
    if (pressActive && source == holdSource && ! previewSounding && ! holdMoved)
    {
        const auto chord = holdChordIndex;
        const auto shown = holdChords;
        cancelHold();
        openChordShownAs (shown, chord);
        return;
    }
    cancelHold();
}

void MarovaneEditor::holdTimerExpired()
{
    stopTimer (holdTimer);
    if (isSyncFollower())
    {
        cancelHold();
        return;
    }
    if (pressActive && ! holdMoved && holdChordIndex >= 0)
    {
        previewSounding = true;
        // The chord pressed sounds; once other chords are on show (the
        // host's "Section", a tool's change), nothing does, and when the
        // section pressed is gone or its chords changed, that is said, as
        // a click says it.
        if (chordsShown() == holdChords)
        {
            auditionChord (holdChordIndex);
        }
        else
        {
            processor.stopPreview();
            if (chordsOf (holdChords.section) != holdChords.chords)
                sayChordsGone (holdChords);
        }
    }
}

void MarovaneEditor::auditionChord (int index)
{
    updateChordHover (index);

    if (chordDraft.active)
    {
        // The draft's own notes, so an edit that is not committed sounds as edited.
        const auto& preview = chordDraft.preview;
        if (index >= 0 && index < (int) preview.chords.size() && index < (int) preview.layerNotes.size()
            && preview.chords[(size_t) index].playable)
        {
            const auto& layers = preview.layerNotes[(size_t) index];
            processor.previewLayerNotes (layers[0], layers[1], layers[2], auditionVelocity);
        }
        else
        {
            processor.stopPreview();
        }
        return;
    }

    const auto chords = processor.getParsedChords();
    if (index >= 0 && index < (int) chords.size() && chords[(size_t) index].playable)
        processor.previewCompiledChord (index, auditionVelocity);
    else
        processor.stopPreview();
}

void MarovaneEditor::cancelHold()
{
    stopTimer (holdTimer);
    if (previewSounding)
        processor.stopPreview();
    holdChordIndex = -1;
    holdChords = {};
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
        showHoverHint (chordHoverHint);
    else if (index < 0 && hintLabel.getText().contains (chordHoverHint))
        hintLabel.setText ({}, juce::dontSendNotification);
}

//==============================================================================
// The chord context menu
juce::PopupMenu MarovaneEditor::makeChordMenu (int index, bool draftActive, bool draftEmpty)
{
    juce::PopupMenu menu;
    if (draftActive && index >= 0)
    {
        menu.addItem (1, "Add chord before");
        menu.addItem (2, "Add chord after");
        menu.addItem (3, "Edit chord");
        menu.addItem (5, "Delete chord");
        menu.addSeparator();
        menu.addItem (6, "Remove all chords");
    }
    else if (draftActive)
    {
        menu.addItem (4, "Add chord");
        if (! draftEmpty)
        {
            menu.addSeparator();
            menu.addItem (6, "Remove all chords");
        }
    }
    else
    {
        if (index >= 0)
            menu.addItem (3, "Edit chord");
        menu.addItem (7, "Edit progression");
    }
    return menu;
}

void MarovaneEditor::showChordContextMenu (int index, juce::Component* source, juce::Point<int> screenPosition)
{
    if (isSyncFollower())
        return;

    cancelHold();
    if (index >= 0)
        updateChordHover (index);

    auto options = juce::PopupMenu::Options();
    if (source != nullptr)
        options = options.withTargetComponent (source);
    options = options.withTargetScreenArea ({ screenPosition.x, screenPosition.y, 1, 1 });

    makeChordMenu (index, chordDraft.active, chordDraft.tokens.empty()).showMenuAsync (options, chordMenuResultHandler (index));
}

std::function<void (int)> MarovaneEditor::chordMenuResultHandler (int index)
{
    // The pick comes later: the chord named is the one at `index` of the
    // chords on show now, which the host's "Section" or a tool's change may
    // have replaced by then.
    return [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), index, shown = chordsShown()] (int result) {
        if (safeThis == nullptr || result == 0)
            return;
        // "Edit progression" names no chord: it opens the text of the
        // section on show.
        if (result == 7 || safeThis->chordsShown() == shown)
            safeThis->handleChordMenuResult (index, result);
        else if (result == 3)
            safeThis->openChordShownAs (shown, index);
        else if (! safeThis->isSyncFollower())
            safeThis->sayChordsGone (shown);
    };
}

void MarovaneEditor::handleChordMenuResult (int index, int result)
{
    if (isSyncFollower())
        return;

    if (! chordDraft.active)
    {
        if (result == 3)
            openChordForEdit (index);
        else if (result == 7)
            openProgressionTextEditor();
        return;
    }

    switch (result)
    {
        case 1:
        case 2:
            commitPopoverEdit();
            openChordInsert (index, result == 1);
            break;
        case 3:
            commitPopoverEdit();
            openChordForEdit (index);
            break;
        case 4:
            commitPopoverEdit();
            addChordAtEnd();
            break;
        case 5:
            deleteDraftChord (index);
            break;
        case 6:
            removeAllDraftChords();
            break;
        default:
            break;
    }
}

//==============================================================================
// The progression typed as text, applied 500 ms after the last keystroke, on
// Return and when its panel closes.
void MarovaneEditor::openProgressionTextEditor()
{
    if (isSyncFollower())
        return;

    // With a draft open the panel shows the draft, so what is typed there
    // starts from the chords on screen and nothing of the draft is lost.
    // What is typed belongs to the section those chords are, and goes in
    // only over the chords they were taken from, as the draft would.
    commitPopoverEdit();
    if (chordDraft.active)
    {
        showTypedSection (chordDraft.section, chordDraft.sectionChords, chordDraft.text());
    }
    else
    {
        const auto [section, progression] = selectedChords();
        showTypedSection (section, progression, progression);
    }
    progressionPanel.setVisible (true);
    updateLayout();
    if (progressionEditor.isShowing()) // a window painted off screen has no focus to give
        progressionEditor.grabKeyboardFocus();
}

void MarovaneEditor::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == &progressionEditor && ! isSyncFollower())
        startTimer (typingTimer, typingDelayMs);
}

void MarovaneEditor::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (&editor == &progressionEditor)
        applyTypedProgression (true);
}

void MarovaneEditor::textEditorFocusLost (juce::TextEditor& editor)
{
    // Left for another part of the window (a dialog, a panel over it), the
    // field shows its text as stored. The window losing the focus to the
    // host, or a click elsewhere that the window hands straight back to the
    // field, is no leaving: the caret comes back to the text as typed.
    if (&editor != &progressionEditor || isSyncFollower() || ! progressionPanel.isVisible())
        return;
    const auto* focused = juce::Component::getCurrentlyFocusedComponent();
    if (focused == nullptr || focused == this || focused == &progressionEditor)
        return;
    stopTimer (typingTimer);
    applyTypedProgression (true);
}

void MarovaneEditor::showTypedSection (SectionId section, const juce::String& chords, const juce::String& text)
{
    typedFor = section;
    typedTakenFrom = chords;
    typedShown = marovane::normaliseProgressionText (text);
    if (progressionEditor.getText() != text)
        progressionEditor.setText (text, false);
}

bool MarovaneEditor::typingHasTheKeys()
{
    return progressionEditor.hasKeyboardFocus (false) || keyboardFocusOwner() == &progressionEditor;
}

bool MarovaneEditor::keepsTypedText (SectionId selected)
{
    if (! progressionPanel.isVisible() || ! typedTakenFrom.has_value())
        return false;
    // Under the caret nothing changes, whatever changed elsewhere: the text
    // as it stands goes into its section only over the chords it was typed
    // over, or is kept aside when it is stored. Shown anew here, the keys
    // typed on would run into another party's chords.
    if (typingHasTheKeys())
        return true;
    // Otherwise another section chosen since the last look shows its own
    // chords; so does a section whose chords were changed elsewhere (or that
    // is gone).
    return seenProcessorValues.valid && selected == seenProcessorValues.selectedId && chordsOf (typedFor) == typedTakenFrom;
}

bool MarovaneEditor::applyTypedProgression (bool leavingField)
{
    if (isSyncFollower())
        return false;

    // The text stays as typed while the caret is in it (a space or a colon
    // that the normal form drops would go from under the next key); leaving
    // the field shows the normal form.
    const auto text = marovane::normaliseProgressionText (progressionEditor.getText());
    if (leavingField && progressionEditor.getText() != text)
        progressionEditor.setText (text, false);

    // Nothing typed since the field was filled or last stored: nothing to
    // store, least of all over a change made elsewhere meanwhile. Left so,
    // the field shows what its section holds now. What the field showed
    // counts, not the section's chords: the section's own chords typed back
    // over a draft are typed, and end the draft.
    if (typedTakenFrom.has_value() && text == typedShown)
    {
        if (leavingField && ! chordDraft.active)
            if (const auto now = chordsOf (typedFor); now.has_value() && now != typedTakenFrom)
                showTypedSection (typedFor, *now, *now);
        return true;
    }

    // Into the section the text was typed for, also when another one was
    // selected since (the host's choice, taken in by a save on its own
    // thread) or it moved, and only over the chords this window last showed
    // or stored there. Gone, or changed elsewhere, the text is kept aside,
    // and what is typed on goes to where it was kept.
    // With no room to keep it aside, the text is stored nowhere: it stays
    // for its section, still over the chords it was typed over, so the next
    // store (Return included) tries again and says so again, and never goes
    // in over the other party's chords or takes theirs into the field.
    SectionId keptAside;
    const auto stored = storeHeldChords (typedFor, text, typedTakenFrom, &keptAside);
    if (stored || keptAside.isValid())
    {
        if (! stored)
            typedFor = keptAside;
        typedTakenFrom = chordsOf (typedFor).value_or (text);
        typedShown = text;
    }
    else
    {
        typedShown = {};
    }
    showSectionsAsStored();
    if (chordDraft.active || chordEditPopover.isVisible())
    {
        // The typed text now is the progression; a draft applied later would
        // silently overwrite it.
        chordEditPopover.setVisible (false);
        clearChordDraft (true);
        updateLayout();
    }
    showProgressionTokens (processor.getProgression());
    commitHistoryStep();
    return stored;
}

void MarovaneEditor::closeProgressionPanel()
{
    applyTypedProgression (true);
    progressionPanel.setVisible (false);
    updateLayout();
}
