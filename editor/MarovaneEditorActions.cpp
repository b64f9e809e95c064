// SPDX-License-Identifier: GPL-3.0-or-later
// What the window's header and arrangement controls do when they are used,
// and the hover hints of the bottom line.
#include "MarovaneEditor.h"

#include "EditorPalette.h"
#include "processor/MarovaneProcessor.h"

//==============================================================================
// Buttons
void MarovaneEditor::buttonClicked (juce::Button* button)
{
    if (button == &helpButton)
    {
        toggleHelpPanel();
    }
    else if (button == &jsonButton)
    {
        runAfterAbandoningChordEdit ([this] { openSectionJsonOverlay(); });
    }
    else if (button == &projectsButton)
    {
        runAfterAbandoningChordEdit ([this] { openProjectLibrary(); });
    }
    else if (button == &moodButton)
    {
        runAfterAbandoningChordEdit ([this] { toggleMoodPanel(); });
    }
    else if (button == &progressionCloseButton)
    {
        closeProgressionPanel();
    }
    else if (button == &roleTabBass || button == &roleTabBody || button == &roleTabShimmer)
    {
        selectArrangementTab (button == &roleTabBass ? 0 : button == &roleTabShimmer ? 2
                                                                                     : 1);
    }
    else if (button == &bassAddOctaveToggle)
    {
        // The octave flag also goes straight to the piano roll, so the roll shows the extra bass
        // octave at once; the other arrangement toggles below only edit the shown section.
        const auto on = bassAddOctaveToggle.getToggleState();
        editShownSection ([on] (SectionData& s) { s.arrangeBassAddOctave = on; });
        pianoRoll.setBassAddOctave (on);
    }
    else if (button == &bassAddFifthToggle)
    {
        // The init-capture reads the toggle's state when the click arrives, so the lambda writes
        // the state the button has just taken.
        editShownSection ([on = bassAddFifthToggle.getToggleState()] (SectionData& s) { s.arrangeBassAddFifth = on; });
    }
    else if (button == &bodyAddRootToggle)
    {
        editShownSection ([on = bodyAddRootToggle.getToggleState()] (SectionData& s) { s.arrangeBodyAddRoot = on; });
    }
    else if (button == &bodyAddFifthToggle)
    {
        editShownSection ([on = bodyAddFifthToggle.getToggleState()] (SectionData& s) { s.arrangeBodyAddFifth = on; });
    }
    else if (button == &bodyWithShimmerToggle)
    {
        editShownSection ([on = bodyWithShimmerToggle.getToggleState()] (SectionData& s) { s.arrangeBodyWithShimmer = on; });
        // This runs after the section edit, so whatever it reads of the shown section already
        // carries the new flag.
        refreshBodyWithShimmerToggle();
    }
    else if (button == &legatoToggle)
    {
        // The field written depends on selectedRoleTab. updateLegatoToggle then re-shows the
        // toggle from the processor's current section rather than from the click.
        setLegatoForSelectedTab (legatoToggle.getToggleState());
        updateLegatoToggle (processor.getCurrentSection());
    }
    else if (button == &outputPills[0])
    {
        // Pill 0 sets a whole output layer mode; pills 1 and up toggle single layers in the loop
        // below.
        setOutputLayerMode (0);
    }
    else
    {
        // The loops start where the branches above leave off: pill 0 is handled already. They do
        // not break, but a button matches at most one element of each array.
        for (size_t i = 1; i < outputPills.size(); ++i)
            if (button == &outputPills[i])
                toggleOutputLayer ((int) i);
        for (size_t i = 0; i < shimmerModeButtons.size(); ++i)
            if (button == &shimmerModeButtons[i])
                setShimmerMode ((int) i);
        for (size_t i = 0; i < syncButtons.size(); ++i)
            if (button == &syncButtons[i])
                requestSyncMode ((int) i, false);
    }
}

//==============================================================================
// Combo boxes: the value boxes behind the knobs, and the music row.
void MarovaneEditor::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &bodyVoicingBox || box == &shimmerVoicingBox)
    {
        const auto id = box->getSelectedId();
        // Voicing box ids are 1-based: id 3 gives voicing index 2. Id 0 (nothing selected) or any
        // id above 7 falls back to SectionMode::defaultVoicingIndex.
        const auto name = SectionMode::voicingName (id >= 1 && id <= 7 ? id - 1 : SectionMode::defaultVoicingIndex);
        if (box == &bodyVoicingBox)
            editShownSection ([name] (SectionData& s) { s.bodyVoicing = s.voicing = name; }); // the older single voicing follows
        else
            editShownSection ([name] (SectionData& s) { s.shimmerVoicing = name; });
        // After the section edit, the knobs are brought back in line with their boxes.
        syncKnobsFromBoxes();
    }
    else if (box == &bassOctaveBox || box == &bodyOctaveBox || box == &shimmerOctaveBox)
    {
        // Octave box ids are offset by 5: id 5 gives octave 0, id 8 gives +3 and id 1 gives -4.
        // The clamp keeps the range -5..5, so id 0 (nothing selected) gives -5.
        const auto octave = juce::jlimit (-5, 5, box->getSelectedId() - 5);
        // A pointer to member picks the field, so one lambda serves all three octave boxes.
        const auto field = box == &bassOctaveBox ? &SectionData::bassOctave
                           : box == &bodyOctaveBox ? &SectionData::bodyOctave
                                                   : &SectionData::shimmerOctave;
        editShownSection ([field, octave] (SectionData& s) { s.*field = octave; });
        syncKnobsFromBoxes();
    }
    else if (box == &keyBox || box == &scaleBox)
    {
        applyKeyAndScaleBoxes();
    }
}

//==============================================================================
// Knobs: each mirrors a hidden value box, which carries the value to the
// processor. A drag commits once, at its end; keyboard, wheel and double
// click commit at once.
MarovaneEditor::ArrangementKnob* MarovaneEditor::knobFor (juce::Slider* slider)
{
    // Only the five arrangement knobs match. Any other slider gives nullptr, and the slider
    // callbacks below ignore it.
    for (auto* knob : { &bassOctaveKnob, &bodyOctaveKnob, &shimmerOctaveKnob, &bodyVoicingKnob, &shimmerVoicingKnob })
        if (slider == knob)
            return knob;
    return nullptr;
}

// Each knob maps to its hidden box. commitKnobValue returns early on nullptr.
juce::ComboBox* MarovaneEditor::boxForKnob (const juce::Slider* knob)
{
    if (knob == &bassOctaveKnob)
        return &bassOctaveBox;
    if (knob == &bodyOctaveKnob)
        return &bodyOctaveBox;
    if (knob == &shimmerOctaveKnob)
        return &shimmerOctaveBox;
    if (knob == &bodyVoicingKnob)
        return &bodyVoicingBox;
    if (knob == &shimmerVoicingKnob)
        return &shimmerVoicingBox;
    return nullptr;
}

// While the knob is held, changes from a drag are not committed; sliderDragEnded commits them
// once. The pressed flag covers the moment before the slider itself sees the button as down.
// Keyboard, wheel and double click arrive with no press and commit at once.
void MarovaneEditor::sliderValueChanged (juce::Slider* slider)
{
    auto* knob = knobFor (slider);
    if (knob != nullptr && ! knob->isPressed() && ! knob->isMouseButtonDown())
        commitKnobValue (knob);
}

// The end of a drag always commits, whether or not the value moved.
void MarovaneEditor::sliderDragEnded (juce::Slider* slider)
{
    if (knobFor (slider) != nullptr)
        commitKnobValue (slider);
}

void MarovaneEditor::commitKnobValue (juce::Slider* knob)
{
    auto* box = boxForKnob (knob);
    if (box == nullptr)
        return;

    const auto isOctave = knob == &bassOctaveKnob || knob == &bodyOctaveKnob || knob == &shimmerOctaveKnob;
    // Octave knobs hold the octave itself, so 5 is added back: a knob at -2 selects id 3. Voicing
    // knobs already hold the box id.
    const auto id = juce::roundToInt (knob->getValue()) + (isOctave ? 5 : 0);
    // An unchanged id is skipped, so no section edit is made. With sendNotificationSync,
    // comboBoxChanged writes the section before this call returns.
    if (id != box->getSelectedId())
        box->setSelectedId (id, juce::sendNotificationSync);
}

// Menu item ids are the box's own item ids, so a pick goes straight to setSelectedId. The current
// choice shows ticked.
juce::PopupMenu MarovaneEditor::makeKnobQuickChoiceMenu (const juce::ComboBox& box)
{
    juce::PopupMenu menu;
    const auto selected = box.getSelectedId();
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        const auto id = box.getItemId (i);
        menu.addItem (id, box.getItemText (i), true, id == selected);
    }
    return menu;
}

void MarovaneEditor::showKnobQuickChoices (ArrangementKnob& knob, juce::ComboBox& box)
{
    // When either the knob or its box is disabled, right-click shows nothing.
    if (! knob.isEnabled() || ! box.isEnabled())
        return;

    makeKnobQuickChoiceMenu (box).showMenuAsync (
        juce::PopupMenu::Options().withTargetComponent (&knob),
        [safeThis = juce::Component::SafePointer<MarovaneEditor> (this), safeBox = juce::Component::SafePointer<juce::ComboBox> (&box)] (int id) {
            if (safeThis != nullptr && safeBox != nullptr)
                safeThis->chooseKnobQuickChoice (*safeBox, id);
        });
}

void MarovaneEditor::chooseKnobQuickChoice (juce::ComboBox& box, int id)
{
    // A result of 0 means the menu was dismissed without a pick.
    if (id <= 0)
        return;
    // The current value changes nothing: the box only reports real changes.
    box.setSelectedId (id, juce::sendNotificationSync);
    // Knobs are re-synced even when the box did not change, so a knob moved away from its box goes
    // back to the stored value.
    syncKnobsFromBoxes();
}

void MarovaneEditor::ArrangementKnob::mouseDown (const juce::MouseEvent& e)
{
    // A right click never reaches the slider, so it neither drags nor changes the value; it only
    // runs onRightClick when one is set.
    if (e.mods.isRightButtonDown())
    {
        if (onRightClick)
            onRightClick();
        return;
    }
    // pressed is set before the base class handles the press, so a value change reported during
    // that handling is not committed early.
    pressed = true;
    juce::Slider::mouseDown (e);
}

void MarovaneEditor::ArrangementKnob::mouseUp (const juce::MouseEvent& e)
{
    // The slider reports the end of the drag from here, which commits.
    juce::Slider::mouseUp (e);
    // pressed is cleared only after the base mouseUp has reported the drag end.
    pressed = false;
}

//==============================================================================
// Role tabs and Legato
void MarovaneEditor::selectArrangementTab (int tab)
{
    // Choosing the tab already selected only refreshes the tab buttons: no processor call and no
    // relayout.
    if (tab == selectedRoleTab)
    {
        updateRoleTabButtons();
        return;
    }

    selectedRoleTab = tab;
    // Only 0 (Bass) and 2 (Shimmer) pass through unchanged; any other tab reaches the processor as
    // 1 (Body).
    processor.setSelectedArrangementVoiceTab (tab == 0 || tab == 2 ? tab : 1);
    updateRoleTabButtons();
    updateLegatoToggle (processor.getCurrentSection());
    updateLayout();
}

void MarovaneEditor::setLegatoForSelectedTab (bool on)
{
    // This uses the same tab mapping as the role tabs: 0 is Bass, 2 is Shimmer, anything else is
    // Body.
    const auto field = selectedRoleTab == 0   ? &SectionData::arrangeBassLegato
                       : selectedRoleTab == 2 ? &SectionData::arrangeShimmerLegato
                                              : &SectionData::arrangeBodyLegato;
    editShownSection ([field, on] (SectionData& s) { s.*field = on; });
}

//==============================================================================
// Header panels
void MarovaneEditor::toggleHelpPanel()
{
    refreshUpdateNotice();
    // The bridge may have started (and got its id) after the window opened.
    helpPanel.setMcpInstanceId (processor.getMcpInstanceId());
    // Each call flips the panel's visibility; updateLayout then reflows the window around it.
    helpPanel.setVisible (! helpPanel.isVisible());
    updateLayout();
}

void MarovaneEditor::toggleMoodPanel()
{
    // A sync follower cannot open or close the mood panel.
    if (isSyncFollower())
        return;
    const auto visible = ! moodPanel.isVisible();
    moodPanel.setVisible (visible);
    // Visibility is also stored in the processor, not only on the component.
    processor.setMoodVisible (visible);
    updateLayout();
}

// Each current mood panel value is copied into its processor setter; nothing here reads the values
// back.
void MarovaneEditor::storeMoodSettings()
{
    processor.setMoodId (moodPanel.getMoodId());
    processor.setMoodKeyId (moodPanel.getKeyId());
    processor.setMoodBars (moodPanel.getBars());
    processor.setMoodFifthOfFifth (moodPanel.getFifthOfFifth());
    processor.setMoodTritone (moodPanel.getTritoneSub());
    processor.setMoodChromaticMediant (moodPanel.getChromaticMediant());
    processor.setMoodSlashChords (moodPanel.getSlashChords());
}

//==============================================================================
// Hover hints on the bottom line (the output pills' on the outputs panel).
juce::String MarovaneEditor::hoverHintFor (const juce::Component* c) const
{
    // Builds the shared clip hint text: clipHint ("Bass") gives "Drag Bass MIDI clip |
    // Right-click: copy or save".
    const auto clipHint = [] (const char* role) { return "Drag " + juce::String (role) + " MIDI clip | Right-click: copy or save"; };

    if (c == &outputPills[0])
        return "All voices active";
    if (c == &outputPills[1])
        return "Bass output voice";
    if (c == &outputPills[2])
        return "Body output voice";
    // The Shimmer pill and clip hints depend on hasShimmerNotes at the moment of hovering.
    if (c == &outputPills[3])
        return hasShimmerNotes() ? "Shimmer output voice" : "Shimmer unavailable";
    if (c == progressionClipButton.get())
        return clipHint ("All");
    if (c == layerClipButtons[0].get())
        return clipHint ("Bass");
    if (c == layerClipButtons[1].get())
        return clipHint ("Body");
    if (c == layerClipButtons[2].get())
        return hasShimmerNotes() ? clipHint ("Shimmer") : juce::String ("Shimmer MIDI clip is unavailable for this progression");
    // A help button showing "!" means an update notice, so its hint changes with it.
    if (c == &helpButton)
        return helpButton.getButtonText() == "!" ? "Update available - show details" : "Show Help";
    if (c == &moodButton)
        return "Open mood-based chord generator";
    if (c == &projectsButton)
        return "Save, load, or delete local projects";
    if (c == &jsonButton)
        return "Import/export chord preset as JSON";
    if (c == &bpmLabel)
        return "Recommended range only; DAW tempo is unchanged";
    if (c == &bassAddOctaveToggle)
        return "Bass: Add a lower octave for extra weight";
    if (c == &bassAddFifthToggle)
        return "Bass: Add the fifth for power-chord or cinematic weight";
    if (c == &bodyAddRootToggle)
        return "Body: Include the root in the chord layer";
    if (c == &bodyAddFifthToggle)
        return "Body: Include the fifth in the chord layer";
    if (c == &bodyWithShimmerToggle)
        return "Body includes written Shimmer color tones";
    if (c == &bodyVoicingKnob || c == &shimmerVoicingKnob)
        return "Drag to change voicing; right-click for exact choices";
    if (c == &bassOctaveKnob || c == &bodyOctaveKnob || c == &shimmerOctaveKnob)
        return "Drag to change octave; right-click for exact choices";
    if (c == &shimmerModeButtons[0])
        return "No separate Shimmer lane";
    if (c == &shimmerModeButtons[1])
        return "One high note from the voicing.";
    if (c == &shimmerModeButtons[2])
        return "Written 7ths, 9ths, 11ths, 13ths, #11s, etc.";
    if (c == &shimmerModeButtons[3])
        return "Color notes plus an extra shimmer chord anchor.";
    if (c == &syncButtons[0])
        return "Keep this Marovane instance independent";
    // The take-over hint shows only when another leader is active and this instance is not in mode
    // 1.
    if (c == &syncButtons[1])
        return processor.isOtherLeaderActive() && processor.getSyncMode() != 1
                   ? "Another Marovane leader is active; click to take over"
                   : "Publish progression, key, scale, BPM, and sections to followers";
    if (c == &syncButtons[2])
        return "Follow the shared musical context from the active leader";
    if (c == &roleTabBass)
        return "Show Bass arrangement controls";
    if (c == &roleTabBody)
        return "Show Body arrangement controls";
    if (c == &roleTabShimmer)
        return "Show Shimmer arrangement controls";
    if (c == &legatoToggle)
        return "Tie common notes for the selected voice";
    // An empty result means the component has no hint. mouseEnter and mouseExit use that to skip
    // it.
    return {};
}

void MarovaneEditor::mouseEnter (const juce::MouseEvent& e)
{
    const auto* c = e.eventComponent;
    const auto hint = hoverHintFor (c);
    if (hint.isEmpty())
        return;

    // Output pills put their hint on outputHintLabel. Other controls go through showHoverHint, and
    // hoverHintShown is only recorded when the hint actually went up.
    const auto isPill = std::any_of (outputPills.begin(), outputPills.end(), [c] (const juce::TextButton& pill) { return &pill == c; });
    if (isPill)
        outputHintLabel.setText (hint, juce::dontSendNotification);
    else if (showHoverHint (hint))
        hoverHintShown = hint;
}

// The time is stamped so hover hints cannot cover this message for the hold period in
// showHoverHint.
void MarovaneEditor::showHintMessage (const juce::String& message)
{
    hintLabel.setText (message, juce::dontSendNotification);
    hintMessage = message;
    hintMessageShownAtMs = juce::Time::getMillisecondCounter();
}

bool MarovaneEditor::showHoverHint (const juce::String& hint)
{
    constexpr juce::uint32 messageHoldMs = 4000;
    // A hover hint is refused while the last message is still on the label and younger than 4000
    // ms. For example, a message at 10000 ms blocks a hover at 12500 but not one at 14500. The
    // uint32 subtraction stays correct across counter wrap. Once the label shows anything else,
    // hints go up at once.
    if (hintMessage.isNotEmpty() && hintLabel.getText() == hintMessage
        && juce::Time::getMillisecondCounter() - hintMessageShownAtMs < messageHoldMs)
        return false;

    hintLabel.setText (hint, juce::dontSendNotification);
    return true;
}

void MarovaneEditor::mouseExit (const juce::MouseEvent& e)
{
    const auto* c = e.eventComponent;
    // Leaving the hint label itself clears it, whatever it shows.
    if (c == &hintLabel)
    {
        hintLabel.setText ({}, juce::dontSendNotification);
        return;
    }
    // Components without a hint are not tracked here, so leaving them changes nothing.
    if (hoverHintFor (c).isEmpty())
        return;

    if (std::any_of (outputPills.begin(), outputPills.end(), [c] (const juce::TextButton& pill) { return &pill == c; }))
        outputHintLabel.setText ({}, juce::dontSendNotification);

    // Leaving a control takes the hover hint away, not a message put on the
    // line since: the take-over question covers the Leader button the moment
    // it opens, and its "already active" line must stay.
    if (hintLabel.getText() == hoverHintShown)
        hintLabel.setText ({}, juce::dontSendNotification);
}

//==============================================================================
// Usage data and support

void MarovaneEditor::setUsageDataEnabled (bool enabled)
{
    // The stored switch is re-shown from the client, and a consent now on is reported at once.
    processor.getTelemetryClient().setTelemetryEnabled (enabled);
    showStoredUsageConsent (true);
}

// The switch shows what was stored, not what was clicked: a store that failed
// leaves it as it was. A consent just given is reported at once.
void MarovaneEditor::showStoredUsageConsent (bool reportWhenEnabled)
{
    const auto enabled = processor.getTelemetryClient().isTelemetryEnabled();
    helpPanel.setUsageDataEnabled (enabled);
    // Both the enabled state and reportWhenEnabled are needed: turning usage data off never sends.
    if (enabled && reportWhenEnabled)
        processor.sendTelemetryNow();
}

void MarovaneEditor::contactSupport()
{
    helpPanel.setVisible (false);
    // The support dialog covers the whole design area, and help stays hidden until
    // returnFromSupport shows it again.
    supportDialog->setBounds (0, 0, designWidth, designHeight);
    supportDialog->open ({});
    updateLayout();
}

// The support form was opened from the help panel: closing it returns there.
void MarovaneEditor::returnFromSupport()
{
    helpPanel.setVisible (true);
    updateLayout();
}
