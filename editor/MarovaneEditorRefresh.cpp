// SPDX-License-Identifier: GPL-3.0-or-later
// The poll timer and the refreshes that copy processor state into the
// controls. Refreshes never send change notifications, so no handler runs.
#include "MarovaneEditor.h"

#include "EditorPalette.h"
#include "EditorStyling.h"
#include "EditorText.h"
#include "OutputLayerControls.h"
#include "processor/MarovaneProcessor.h"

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
    if (timerID != pollTimer)
    {
        // Typing and hold timers belong to chord pointer actions and the
        // progression text; they are one-shot.
        stopTimer (timerID);
        return;
    }

    if (std::exchange (needsInitialRefresh, false))
        refreshFromProcessor (false);

    if (const auto imports = processor.portableImportCount.load(); imports != lastImportCount)
    {
        lastImportCount = imports;
        refreshFromProcessor (true);
    }

    const auto playback = processor.getPlaybackInfo();
    refreshMusicRow();

    if (! chordDraft.active)
        pianoRoll.setChords (processor.getParsedChords());
    pianoRoll.setPlayback (playback.loopPositionBars, playback.isPlaying);
    pianoRoll.repaint();

    refreshShimmerAndClipControls();

    if (! isSyncFollower() && pianoRoll.hoveredIndex >= 0)
    {
        chordInfoLabel.setText (pianoRoll.getHoverText(), juce::dontSendNotification);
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

void MarovaneEditor::refreshFromProcessor (bool useEditedState)
{
    const auto sections = processor.getSections();
    auto shown = processor.getCurrentSection();
    if (! useEditedState)
        if (const auto active = processor.getActiveSectionIndex(); active >= 0 && active < (int) sections.size())
            shown = sections[(size_t) active];

    if (progressionEditor.getText() != shown.progression)
        progressionEditor.setText (shown.progression, false);
    showProgressionTokens (shown.progression);

    selectId (bodyVoicingBox, SectionMode::voicingIndex (shown.bodyVoicing) + 1);
    selectId (shimmerVoicingBox, SectionMode::voicingIndex (shown.shimmerVoicing) + 1);

    refreshOutputControls (processor.getOutputLayerMode(), false);
    updateSyncButtons (processor.getSyncMode());

    setToggle (bassAddOctaveToggle, shown.arrangeBassAddOctave);
    pianoRoll.setBassAddOctave (shown.arrangeBassAddOctave);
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
    refreshSectionRow();
    applyFollowerLock();

    seenProcessorValues = { processor.getSyncMode(),     processor.isOtherLeaderActive(),  processor.getOutputLayerMode(),
                            processor.isBassLegato(),    processor.isBodyLegato(),         processor.isShimmerLegato(),
                            processor.getBodyVoicing(),  processor.getShimmerVoicing(),    processor.getSelectedSectionViewIndex(),
                            true };

    if (! restoringHistory)
        history.reset (captureHistorySnapshot());
}

void MarovaneEditor::refreshMusicRow()
{
    auto root = processor.getCurrentRootKey().trim();
    if (root.isEmpty())
        root = "C";
    auto scale = processor.getCurrentScaleName().trim();
    if (scale.isEmpty())
        scale = "Major";

    selectComboItemByText (keyBox, root);
    selectComboItemByText (scaleBox, marovane::canonicalScaleName (scale));

    const auto tempo = formatBpmRange (processor.getCurrentSuggestedBpm(), {});
    if (bpmLabel.getText() != tempo)
        bpmLabel.setText (tempo, juce::dontSendNotification);
    if (bpmLabel.isVisible() != tempo.isNotEmpty())
        updateLayout();
}

void MarovaneEditor::refreshUpdateNotice()
{
    // Until the processor owns an update checker there is never an update.
    helpButton.setButtonText ("?");
    helpButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::baseFill));
    helpButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorPalette::hoverFill));
    helpButton.setColour (juce::TextButton::textColourOnId, juce::Colour (EditorPalette::lightText));
    helpButton.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::lightText));
    helpPanel.setUpdateInfo ({}, {});
}

void MarovaneEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUpdateNotice();
}

//==============================================================================
void MarovaneEditor::refreshSectionRow()
{
    sectionRow.sections = processor.getSections();
    sectionRow.activeIndex = processor.getSelectedSectionViewIndex();
    sectionRow.repaint();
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

void MarovaneEditor::updateRoleTabButtons()
{
    styleRoleTab (roleTabBass, juce::Colour (EditorPalette::bassAccent));
    styleRoleTab (roleTabBody, juce::Colour (EditorPalette::bodyAccent));
    styleRoleTab (roleTabShimmer, juce::Colour (EditorPalette::shimmerAccent));
    roleTabBass.setToggleState (selectedRoleTab == 0, juce::dontSendNotification);
    roleTabBody.setToggleState (selectedRoleTab == 1, juce::dontSendNotification);
    roleTabShimmer.setToggleState (selectedRoleTab == 2, juce::dontSendNotification);
}

void MarovaneEditor::updateLegatoToggle (const SectionData& section)
{
    styleAccentButton (legatoToggle, EditorPalette::roleAccent (selectedRoleTab));
    const auto on = selectedRoleTab == 0 ? section.arrangeBassLegato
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

void MarovaneEditor::updateSyncButtons (int mode)
{
    static const juce::uint32 roles[] = { 0xff8bd5ca, 0xffc6a0f6, 0xffa6da95 };
    for (size_t i = 0; i < syncButtons.size(); ++i)
    {
        styleSyncButton (syncButtons[i], juce::Colour (roles[i]));
        syncButtons[i].setToggleState (mode == (int) i, juce::dontSendNotification);
    }
}

bool MarovaneEditor::isSyncFollower() const
{
    return processor.getSyncMode() == 2;
}

void MarovaneEditor::applyFollowerLock()
{
    const auto follower = isSyncFollower();
    const auto usable = ! follower;
    const auto pointer = usable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;

    const auto readOnly = follower || processor.isLocked();
    progressionEditor.setReadOnly (readOnly);
    progressionEditor.setEnabled (! readOnly);
    progressionCloseButton.setEnabled (usable);
    pianoRoll.setEditable (usable);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &keyLabel, &keyBox, &scaleLabel, &scaleBox, &bpmCaption, &bpmLabel })
        c->setEnabled (usable);
    for (auto& button : syncButtons)
        button.setEnabled (true);

    juce::Component* editing[] = { &bodyVoicingLabel, &bodyVoicingBox, &bodyVoicingKnob, &shimmerVoicingLabel, &shimmerVoicingBox,
                                   &shimmerVoicingKnob, &bassAddOctaveToggle, &bassAddFifthToggle, &bassOctaveLabel, &bassOctaveBox,
                                   &bassOctaveKnob, &bodyAddRootToggle, &bodyAddFifthToggle, &bodyWithShimmerToggle, &bodyOctaveLabel,
                                   &bodyOctaveBox, &bodyOctaveKnob, &shimmerOctaveLabel, &shimmerOctaveBox, &shimmerOctaveKnob,
                                   &legatoToggle, &moodButton, &jsonButton, &projectsButton, &sectionsLabel };
    for (auto* c : editing)
        c->setEnabled (usable);
    for (auto& button : shimmerModeButtons)
        button.setEnabled (usable);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &keyBox, &scaleBox, &bassAddOctaveToggle, &bassAddFifthToggle,
                                                                        &bodyAddRootToggle, &bodyAddFifthToggle, &bodyWithShimmerToggle,
                                                                        &legatoToggle, &moodButton, &jsonButton, &projectsButton,
                                                                        &bodyVoicingKnob, &shimmerVoicingKnob, &bassOctaveKnob,
                                                                        &bodyOctaveKnob, &shimmerOctaveKnob })
        c->setMouseCursor (pointer);
    for (auto& button : shimmerModeButtons)
        button.setMouseCursor (pointer);

    sectionRow.setEnabled (usable);
    sectionRow.setInterceptsMouseClicks (usable, usable);
    sectionRow.setAlpha (follower ? 0.55f : 1.0f);
}

//==============================================================================
bool MarovaneEditor::hasShimmerNotes() const
{
    const auto chords = processor.getParsedChords();
    for (size_t i = 0; i < chords.size(); ++i)
        if (chords[i].playable && ! processor.getCompiledLayerNotes ((int) i, 3).empty())
            return true;
    return false;
}

void MarovaneEditor::refreshOutputControls (int mode, bool apply)
{
    const auto shimmerNotes = hasShimmerNotes();
    const auto effective = OutputLayers::effectiveMode (mode, shimmerNotes);
    if (apply)
    {
        if (effective != processor.getOutputLayerMode())
        {
            processor.setOutputLayerMode (effective);
            refreshPianoRollLayerMode();
        }
        mode = effective;
    }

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
    const auto chords = processor.getParsedChords();
    const auto anyPlayable = std::any_of (chords.begin(), chords.end(), [] (const ParsedChord& c) { return c.playable; });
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

    auto setClip = [] (juce::Component* button, bool enabled)
    {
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
    const auto key = processor.getCurrentRootKey().trim();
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
            const auto bassPasses = [&]
            {
                if (token.bass.isEmpty() || token.bass.equalsIgnoreCase ("None"))
                    return true;
                const auto bassIndex = marovane::noteIndex (token.bass);
                if (bassIndex < 0)
                    return false;
                const auto offset = ((bassIndex - keyIndex) % 12 + 12) % 12;
                return std::find (scale->intervals.begin(), scale->intervals.end(), offset) != scale->intervals.end();
            }();

            const auto rootIndex = marovane::noteIndex (token.root);
            const auto inScale = rootIndex >= 0 && bassPasses && marovane::chordFitsScale (key, scaleText, token.root, token.quality);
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

HistorySnapshot MarovaneEditor::captureHistorySnapshot() const
{
    return { processor.getSections(), processor.getSelectedSectionViewIndex() };
}
