// SPDX-License-Identifier: GPL-3.0-or-later
// The poll timer and the refreshes that copy processor state into the
// controls. Refreshes never send change notifications, so no handler runs.
#include "MarovaneEditor.h"

#include "EditorPalette.h"
#include "EditorStyling.h"
#include "EditorText.h"
#include "OutputLayerControls.h"
#include "platform/HeldWindowEvents.h"
#include "processor/MarovaneProcessor.h"

#include <algorithm>

namespace
{
void setToggle (juce::Button& button, bool on)
{
    if (button.getToggleState() != on)
        button.setToggleState (on, juce::dontSendNotification);
}

void selectId (juce::ComboBox& box, int id)
{
    if (box.getSelectedId() != id)
        box.setSelectedId (id, juce::dontSendNotification);
}
} // namespace

//==============================================================================
void MarovaneEditor::timerCallback (int timerID)
{
    if (timerID == typingTimer)
    {
        stopTimer (typingTimer);
        applyTypedProgression();
        return;
    }
    if (timerID == holdTimer)
    {
        holdTimerExpired();
        return;
    }
    if (timerID != pollTimer)
    {
        stopTimer (timerID);
        return;
    }

    // Window events that Xlib read ahead of JUCE's dispatch (a button
    // release, an expose, another application's paste request) are handed on
    // first. What they do may close the window.
    const juce::Component::SafePointer<MarovaneEditor> alive (this);
    marovane::dispatchHeldWindowEvents();
    if (alive == nullptr)
        return;

    // While the JSON overlay is open the window follows nothing of the
    // processor, but for a project replaced under it.
    if (jsonOverlay != nullptr && jsonOverlay->isVisible())
    {
        endJsonOverlayIfReplaced();
        if (jsonOverlay->isVisible())
            return;
    }

    if (std::exchange (needsInitialRefresh, false))
        refreshFromProcessor (false);

    // A notice of the processor's that no window has shown yet (one made
    // while the window was closed: chords a closing window kept aside, a
    // restore that dropped sections) goes on the hint line, once. The
    // window's own words about this tick's changes come after it.
    if (const auto notices = processor.inputNoticeCount.load(); processor.inputNoticesShown.exchange (notices) != notices)
        showHintMessage (processor.getLastInputNotice().replace ("\n", " "));

    handleProcessorChange();

    // An import made elsewhere (the MCP bridge) reloads the controls; the
    // editor's own project load stores the count itself.
    if (const auto imports = processor.portableImportCount.load(); imports != lastImportCount)
    {
        lastImportCount = imports;
        // A chord edit whose section the import removed or changed ends
        // there, and what it held is kept aside (followHeldSections); one on
        // a section the import left as it was stays open.
        refreshFromProcessor (true);
    }

    const auto playback = processor.getPlaybackInfo();
    refreshMusicRow();

    // The roll repaints only what changed: a new compile's chords or notes,
    // and the strips the play line leaves and enters.
    if (! chordDraft.active)
        pianoRoll.setCompiled (processor.getActiveSnapshot());
    pianoRoll.setPlayback (playback.loopPositionBars, playback.isPlaying);

    // A compile may have taken the Shimmer notes away or brought them back:
    // the pills and the roll show the mix as it sounds. The stored mode stays
    // what the user or the host chose.
    refreshShimmerAndClipControls();
    refreshPianoRollLayerMode();

    if (! isSyncFollower() && pianoRoll.hoveredIndex >= 0)
    {
        chordInfoLabel.setText (pianoRoll.getHoverText(), juce::dontSendNotification);
        // Only on an empty line: a message put there (a clip that could not
        // be saved) stays until the pointer moves to another chord or control.
        if (hintLabel.getText().isEmpty())
            hintLabel.setText ("Click to edit; hold to preview", juce::dontSendNotification);
    }
    else
    {
        chordInfoLabel.setText ({}, juce::dontSendNotification);
    }

    const auto playing = playback.isPlaying ? processor.getActiveSectionIndex() : -1;
    if (playing != sectionRow.playingIndex)
    {
        const auto count = (int) sectionRow.sections.size();
        sectionRow.playingIndex = juce::jmin (juce::jmax (playing, -1), juce::jmax (count - 1, 0));
        sectionRow.repaint();
    }

    if (processor.getActiveSectionChangedFlag().exchange (false))
    {
        const auto active = processor.getActiveSectionIndex();
        if (active != sectionRow.activeIndex)
        {
            sectionRow.activeIndex = active;
            sectionRow.repaint();
        }
        refreshFromProcessor (false);
    }
}

void MarovaneEditor::handleProcessorChange()
{
    const auto sectionParameterChanged = processor.syncSelectionFromSectionParameter();

    auto syncMode = processor.getSyncMode();
    const auto otherLeader = processor.isOtherLeaderActive();
    const auto outputMode = processor.getOutputLayerMode();
    const auto bassLegato = processor.isBassLegato();
    const auto bodyLegato = processor.isBodyLegato();
    const auto shimmerLegato = processor.isShimmerLegato();
    const auto bodyVoicing = processor.getBodyVoicing();
    const auto shimmerVoicing = processor.getShimmerVoicing();

    // Another instance took the leadership: this one steps down to Off.
    if (syncMode == 1 && otherLeader)
    {
        processor.setSyncMode (0);
        syncMode = processor.getSyncMode();
    }

    auto& seen = seenProcessorValues;
    const auto wasValid = seen.valid;

    // Which sections the list holds, and which one is selected, by identity:
    // read again only when the state changed since the last look, so that
    // an idle tick copies nothing.
    auto selectedId = seen.selectedId;
    auto listChanged = false;
    if (const auto changes = processor.getStateChangeCount(); changes != seenStateChanges)
    {
        seenStateChanges = changes;
        const auto [list, selectedIndex] = processor.getSectionsAndSelection();
        selectedId = sectionIdAt (list, selectedIndex);
        listChanged = list.size() != sectionRow.sections.size()
                      || ! std::equal (list.begin(), list.end(), sectionRow.sections.begin(),
                                       [] (const SectionData& a, const SectionData& b) { return a.id == b.id; });
    }

    // Another section was selected from outside (the host's "Section", taken
    // in here or by a save or a host change on another thread; a leader; an
    // outside tool): chords typed or drafted for the one shown go into it,
    // and the window shows the new one.
    if (sectionParameterChanged || (wasValid && selectedId != seen.selectedId))
    {
        if (isChordEditing())
            keepUnappliedChords();
        refreshFromProcessor (! sectionParameterChanged);
        return;
    }

    // Sections added, removed or replaced elsewhere (a restored project, an
    // outside tool, sync): the window shows the list anew, and starts a new
    // undo history, as after an import; what it held for a section that is
    // gone is kept aside.
    if (wasValid && listChanged)
    {
        refreshFromProcessor (true);
        return;
    }

    if (! wasValid || syncMode != seen.syncMode || otherLeader != seen.otherLeaderActive)
    {
        updateSyncButtons (syncMode);
        applyFollowerLock();
        refreshShimmerAndClipControls();
        seen.syncMode = syncMode;
        seen.otherLeaderActive = otherLeader;
    }

    if (! wasValid || outputMode != seen.outputLayerMode)
    {
        refreshOutputControls (outputMode, false);
        refreshPianoRollLayerMode();
        seen.outputLayerMode = outputMode;
    }

    // Host automation of legato and voicings: the processor has put it into
    // the selected section already; the window shows it.
    if (! wasValid || bassLegato != seen.bassLegato || bodyLegato != seen.bodyLegato || shimmerLegato != seen.shimmerLegato)
    {
        updateLegatoToggle (processor.getCurrentSection());
        seen.bassLegato = bassLegato;
        seen.bodyLegato = bodyLegato;
        seen.shimmerLegato = shimmerLegato;
    }

    const std::pair<juce::ComboBox*, std::pair<int, int*>> voicings[] = {
        { &bodyVoicingBox, { bodyVoicing, &seen.bodyVoicing } },
        { &shimmerVoicingBox, { shimmerVoicing, &seen.shimmerVoicing } }
    };
    for (const auto& [box, values] : voicings)
    {
        const auto [voicing, seenVoicing] = values;
        if (wasValid && voicing == *seenVoicing)
            continue;
        if (box->getSelectedId() != voicing + 1)
            box->setSelectedId (voicing + 1, juce::dontSendNotification);
        syncKnobsFromBoxes();
        *seenVoicing = voicing;
    }

    seen.selectedId = selectedId;
    seen.valid = true;
}

void MarovaneEditor::refreshFromProcessor (bool useEditedState)
{
    followHeldSections();
    seenStateChanges = processor.getStateChangeCount();
    guardSectionList();

    // The controls show the section their edits go to, the selected one;
    // the roll shows what plays (unless useEditedState: the selected one
    // too), which is another section while a switch waits for its bar line.
    const auto [sections, selected] = processor.getSectionsAndSelection();
    const auto selectedId = sectionIdAt (sections, selected);
    const auto shown = processor.getCurrentSection();
    auto playing = shown;
    if (! useEditedState)
        if (const auto active = processor.getActiveSectionIndex(); active >= 0 && active < (int) sections.size())
            playing = sections[(size_t) active];

    // The text panel edits the selected section's chords, unless it shows a
    // draft's. What is being typed stays as typed while no other section was
    // chosen and the chords it is typed over are the ones it was made from:
    // a refresh (the host starting its transport, a change of another
    // section) takes no space or colon from under the caret.
    if (! chordDraft.active && ! keepsTypedText (selectedId))
        showTypedSection (selectedId, shown.progression, shown.progression);
    // While a draft is open the piano roll shows the draft, labels included.
    if (! chordDraft.active)
        showProgressionTokens (playing.progression);

    selectId (bodyVoicingBox, SectionMode::voicingIndex (shown.bodyVoicing) + 1);
    selectId (shimmerVoicingBox, SectionMode::voicingIndex (shown.shimmerVoicing) + 1);

    refreshOutputControls (processor.getOutputLayerMode(), false);
    updateSyncButtons (processor.getSyncMode());

    setToggle (bassAddOctaveToggle, shown.arrangeBassAddOctave);
    pianoRoll.setBassAddOctave (playing.arrangeBassAddOctave);

    if (moodPanel.isVisible() != processor.isMoodVisible())
    {
        moodPanel.setVisible (processor.isMoodVisible());
        updateLayout();
    }
    if (const auto moodId = processor.getMoodId(); moodPanel.getMoodId() != moodId)
        moodPanel.setMoodId (moodId);
    if (const auto keyId = processor.getMoodKeyId(); moodPanel.getKeyId() != keyId)
        moodPanel.setKeyId (keyId);

    setToggle (bassAddFifthToggle, shown.arrangeBassAddFifth);
    setToggle (bodyAddRootToggle, shown.arrangeBodyAddRoot);
    setToggle (bodyAddFifthToggle, shown.arrangeBodyAddFifth);
    refreshBodyWithShimmerToggle();

    selectId (bassOctaveBox, juce::jlimit (-4, 4, shown.bassOctave) + 5);
    selectId (bodyOctaveBox, juce::jlimit (-4, 4, shown.bodyOctave) + 5);
    selectId (shimmerOctaveBox, juce::jlimit (-4, 4, shown.shimmerOctave) + 5);
    syncKnobsFromBoxes();

    refreshShimmerAndClipControls();
    updateLegatoToggle (shown);
    pianoRoll.setLegatoFlags (playing.arrangeBassLegato, playing.arrangeBodyLegato, playing.arrangeShimmerLegato);

    sectionRow.sections = sections;
    sectionRow.repaint();
    if (sectionRow.activeIndex != selected)
    {
        sectionRow.activeIndex = selected;
        sectionRow.repaint();
    }
    updateSectionLabels();
    applyFollowerLock();

    seenProcessorValues = { processor.getSyncMode(), processor.isOtherLeaderActive(), processor.getOutputLayerMode(),
                            processor.isBassLegato(), processor.isBodyLegato(), processor.isShimmerLegato(),
                            processor.getBodyVoicing(), processor.getShimmerVoicing(), selectedId, true };

    if (! restoringHistory)
        history.reset (captureHistorySnapshot());
}

void MarovaneEditor::acknowledgeOwnImport()
{
    lastImportCount = processor.portableImportCount.load();
    processor.getActiveSectionChangedFlag().store (false);
}

void MarovaneEditor::refreshMusicRow (bool force)
{
    // Unchanged since the last look: nothing to show anew, nothing to build
    // (a tick of an idle window allocates nothing).
    const std::array<juce::String, 3> source { processor.getCurrentRootKey(), processor.getCurrentScaleName(),
                                               processor.getCurrentSuggestedBpm() };
    if (! force && source == musicRowSource)
        return;
    musicRowSource = source;

    auto root = source[0].trim();
    if (root.isEmpty())
        root = "C";
    auto scale = source[1].trim();
    if (scale.isEmpty())
        scale = "Major";
    const auto scaleName = marovane::canonicalScaleName (scale);

    // A choice from a box's list reaches the editor a message later (the box
    // reports it asynchronously). A poll tick in between that put the stored
    // value back would have the choice read as the old value, and lost: so the
    // boxes follow the processor when its value moved, and when asked to.
    if (force || root != shownMusicRow.first)
    {
        if (keyBox.getNumItems() == 0)
        {
            if (keyBox.getText() != root)
                keyBox.setText (root, juce::dontSendNotification);
        }
        else if (keyBox.getText() != root)
        {
            selectComboItemByText (keyBox, root);
        }
    }

    if ((force || scaleName != shownMusicRow.second) && scaleBox.getText() != scaleName)
        selectComboItemByText (scaleBox, scaleName);
    shownMusicRow = { root, scaleName };

    const auto tempo = formatBpmRange (source[2], {});
    if (bpmLabel.getText() != tempo)
        bpmLabel.setText (tempo, juce::dontSendNotification);
    if (bpmLabel.isVisible() != tempo.isNotEmpty())
        updateLayout();
}

void MarovaneEditor::refreshUpdateNotice()
{
    const auto& checker = processor.getUpdateChecker();
    if (checker.isUpdateAvailable())
        showUpdateNotice (true, checker.getLatestVersion(), checker.getDownloadUrl());
    else
        showUpdateNotice (false, {}, {});
}

void MarovaneEditor::showUpdateNotice (bool updateAvailable, const juce::String& latestVersion, const juce::String& downloadUrl)
{
    const auto button = updateAvailable ? EditorPalette::updateButtonColour : EditorPalette::baseFill;
    const auto buttonOn = updateAvailable ? EditorPalette::updateButtonOnColour : EditorPalette::hoverFill;
    const auto text = updateAvailable ? EditorPalette::updateButtonTextColour : EditorPalette::lightText;

    helpButton.setButtonText (updateAvailable ? "!" : "?");
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (button));
    helpButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (buttonOn));
    helpButton.setColour (juce::TextButton::textColourOnId, juce::Colour (text));
    helpButton.setColour (juce::TextButton::textColourOffId, juce::Colour (text));
    if (updateAvailable)
        helpPanel.setUpdateInfo (latestVersion, downloadUrl);
    else
        helpPanel.setUpdateInfo ({}, {});
}

void MarovaneEditor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &processor.getUpdateChecker())
        refreshUpdateNotice();
}

//==============================================================================
void MarovaneEditor::updateRoleTabButtons()
{
    styleRoleTab (roleTabBass, juce::Colour (EditorPalette::bassAccent));
    styleRoleTab (roleTabBody, juce::Colour (EditorPalette::bodyAccent));
    styleRoleTab (roleTabShimmer, juce::Colour (EditorPalette::shimmerAccent));
    setToggle (roleTabBass, selectedRoleTab == 0);
    setToggle (roleTabBody, selectedRoleTab == 1);
    setToggle (roleTabShimmer, selectedRoleTab == 2);
}

void MarovaneEditor::updateLegatoToggle (const SectionData& section)
{
    styleAccentButton (legatoToggle, EditorPalette::roleAccent (selectedRoleTab));
    const auto on = selectedRoleTab == 0   ? section.arrangeBassLegato
                    : selectedRoleTab == 2 ? section.arrangeShimmerLegato
                                           : section.arrangeBodyLegato;
    setToggle (legatoToggle, on);
    pianoRoll.setLegatoFlags (section.arrangeBassLegato, section.arrangeBodyLegato, section.arrangeShimmerLegato);
}

void MarovaneEditor::syncKnobsFromBoxes()
{
    bodyVoicingKnob.setValue (bodyVoicingBox.getSelectedId(), juce::dontSendNotification);
    shimmerVoicingKnob.setValue (shimmerVoicingBox.getSelectedId(), juce::dontSendNotification);
    bassOctaveKnob.setValue (bassOctaveBox.getSelectedId() - 5, juce::dontSendNotification);
    bodyOctaveKnob.setValue (bodyOctaveBox.getSelectedId() - 5, juce::dontSendNotification);
    shimmerOctaveKnob.setValue (shimmerOctaveBox.getSelectedId() - 5, juce::dontSendNotification);
}

//==============================================================================
bool MarovaneEditor::hasShimmerNotes() const
{
    const auto snapshot = processor.getActiveSnapshot();
    return snapshot != nullptr && marovane::hasShimmerNotes (*snapshot);
}

void MarovaneEditor::refreshOutputControls (int mode, bool apply)
{
    // The pills show the mix as channel 1 plays it; only a user's choice
    // (apply) is written to the processor.
    const auto shimmerNotes = hasShimmerNotes();
    const auto effective = OutputLayers::effectiveMode (mode, shimmerNotes);
    if (apply && effective != processor.getOutputLayerMode())
    {
        processor.setOutputLayerMode (effective);
        refreshPianoRollLayerMode();
    }
    mode = effective;

    setToggle (outputPills[0], mode == 0);
    setToggle (outputPills[1], mode == 1 || mode == 4 || mode == 5);
    setToggle (outputPills[2], mode == 2 || mode == 4 || mode == 6);
    setToggle (outputPills[3], shimmerNotes && (mode == 3 || mode == 5 || mode == 6));

    auto& shimmerPill = outputPills[3];
    shimmerPill.setEnabled (shimmerNotes);
    shimmerPill.setAlpha (shimmerNotes ? 1.0f : 0.45f);
    shimmerPill.setMouseCursor (shimmerNotes ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);

    updateRoleTabButtons();
}

void MarovaneEditor::refreshPianoRollLayerMode()
{
    const auto mode = chordEditPopover.isVisible() || chordDraft.active
                          ? 0
                          : OutputLayers::effectiveMode (processor.getOutputLayerMode(), hasShimmerNotes());
    pianoRoll.setOutputLayerMode (mode);
}

void MarovaneEditor::refreshShimmerAndClipControls()
{
    const auto follower = isSyncFollower();
    const auto snapshot = processor.getActiveSnapshot();
    const auto anyPlayable = snapshot != nullptr
                             && std::any_of (snapshot->chords.begin(), snapshot->chords.end(),
                                             [] (const marovane::CompiledChord& chord) { return chord.playable; });
    const auto top = processor.getArrangeShimmerTopNoteEnabled();
    const auto colour = processor.getArrangeShimmerColorNotesEnabled();

    const auto shownMode = OutputLayers::shimmerMode (top, colour);
    for (size_t i = 0; i < shimmerModeButtons.size(); ++i)
        setToggle (shimmerModeButtons[i], shownMode == (int) i);

    const auto shimmerNotes = hasShimmerNotes();
    const auto pointer = follower ? juce::MouseCursor::NormalCursor : juce::MouseCursor::PointingHandCursor;
    for (auto& button : shimmerModeButtons)
    {
        button.setEnabled (! follower);
        button.setMouseCursor (pointer);
    }
    for (juce::Component* c : std::initializer_list<juce::Component*> { &shimmerOctaveLabel, &shimmerOctaveBox, &shimmerOctaveKnob })
    {
        c->setEnabled (! follower);
        c->setMouseCursor (pointer);
    }

    auto setClip = [] (juce::Component* button, bool enabled) {
        // The refresh also runs while the window is built, before the clip
        // buttons exist.
        if (button == nullptr)
            return;
        button->setEnabled (enabled);
        button->setAlpha (enabled ? 1.0f : 0.3f);
        button->setMouseCursor (enabled ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
    };
    const auto clipsUsable = ! follower && anyPlayable;
    setClip (progressionClipButton.get(), clipsUsable);
    setClip (layerClipButtons[0].get(), clipsUsable);
    setClip (layerClipButtons[1].get(), clipsUsable);
    setClip (layerClipButtons[2].get(), clipsUsable && shimmerNotes && (top || colour));

    refreshOutputControls (processor.getOutputLayerMode(), false);
}

void MarovaneEditor::refreshBodyWithShimmerToggle()
{
    setToggle (bodyWithShimmerToggle, processor.getArrangeBodyWithShimmer());
}

//==============================================================================
void MarovaneEditor::showProgressionTokens (const juce::String& progression)
{
    applyChordLabels (marovane::parseChordTokens (progression));
}

void MarovaneEditor::applyChordLabels (const std::vector<ChordToken>& tokens)
{
    pianoRoll.labels = buildChordLabels (tokens);
    pianoRoll.repaint();
}

std::vector<ChordLabel> MarovaneEditor::buildChordLabels (const std::vector<ChordToken>& tokens) const
{
    // Key, chord roots and basses are compared by pitch, however they are
    // spelled ("Bb", "a#" and "A#" alike).
    const auto key = keyListName (processor.getCurrentRootKey());
    const auto keyIndex = marovane::noteIndex (key);
    const auto scaleText = processor.getCurrentScaleName().trim();
    const auto* scale = scaleText.isNotEmpty() ? &marovane::findScale (scaleText) : nullptr;
    const auto checked = keyIndex >= 0 && scale != nullptr;

    std::vector<ChordLabel> labels;
    labels.reserve (tokens.size());
    for (const auto& token : tokens)
    {
        ChordLabel label;
        label.label = token.isRest ? juce::String ("Rest") : marovane::formatChordSymbol (token);
        label.marker = marovane::markerLabel (token.marker);
        label.length = marovane::formatTokenLength (token);

        if (checked && token.isChord && ! token.isRest)
        {
            const auto bassPasses = [&] {
                if (token.bass.isEmpty() || token.bass.equalsIgnoreCase ("None"))
                    return true;
                const auto bassIndex = marovane::noteIndex (keyListName (token.bass));
                if (bassIndex < 0)
                    return false;
                const auto offset = ((bassIndex - keyIndex) % 12 + 12) % 12;
                return std::find (scale->intervals.begin(), scale->intervals.end(), offset) != scale->intervals.end();
            }();

            const auto root = keyListName (token.root);
            const auto rootIndex = marovane::noteIndex (root);
            const auto inScale = rootIndex >= 0 && bassPasses && marovane::chordFitsScale (key, scaleText, root, token.quality);
            label.fit = inScale ? 1 : 2;

            if (inScale && label.marker.isEmpty())
            {
                const auto offset = ((rootIndex - keyIndex) % 12 + 12) % 12;
                for (size_t degree = 0; degree < scale->intervals.size(); ++degree)
                {
                    if (scale->intervals[degree] != offset)
                        continue;
                    auto quality = marovane::canonicalQualityName (token.quality);
                    if (quality == "major")
                        quality = {};
                    label.marker = marovane::romanNumeral ((int) degree, quality);
                    break;
                }
            }
        }
        labels.push_back (label);
    }
    return labels;
}
