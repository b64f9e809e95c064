// SPDX-License-Identifier: GPL-3.0-or-later
// The Off / Leader / Follower buttons, the take-over question and the lock of
// a follower's editing controls.
#include "MarovaneEditor.h"

#include "EditorPalette.h"
#include "processor/MarovaneProcessor.h"

namespace
{
// The take-over prompt and a refused leader request both show this text, and applyFollowerLock
// compares the label against it so that it clears only this hint and leaves any other message
// alone.
const juce::String leaderActiveHint ("Another Marovane leader is already active somewhere");

// Indexed by sync mode, in the order of syncButtons: button i takes colour i and is lit when the
// mode equals i, so this order must match the modes.
constexpr juce::uint32 roleColours[] = { 0xff8bd5ca, 0xffc6a0f6, 0xffa6da95 }; // Off, Leader, Follower
} // namespace

// Mode 2 is the follower. Most editing entry points return early on it, so a follower's window
// never writes the processor's material.
bool MarovaneEditor::isSyncFollower() const
{
    return processor.getSyncMode() == 2;
}

// Both fills start from the palette's base fill. The on fill moves 38% of the way toward the role
// colour, and the on text moves 18% from the role colour toward light text, so a lit button
// carries its role's hue.
void MarovaneEditor::styleSyncButton (juce::Button& button, juce::Colour role)
{
    const juce::Colour baseFill (EditorPalette::baseFill);
    button.setColour (juce::TextButton::buttonColourId, baseFill);
    button.setColour (juce::TextButton::buttonOnColourId, baseFill.interpolatedWith (role, 0.38f));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::dimText));
    button.setColour (juce::TextButton::textColourOnId, role.interpolatedWith (juce::Colour (EditorPalette::lightText), 0.18f));
}

// Every button is restyled on each call, but a toggle state is set only where it differs and
// without notification, so showing the mode never re-enters requestSyncMode. Mode 1 lights only
// the second button; a mode outside 0 to 2 lights none.
void MarovaneEditor::updateSyncButtons (int mode)
{
    for (size_t i = 0; i < syncButtons.size(); ++i)
    {
        styleSyncButton (syncButtons[i], juce::Colour (roleColours[i]));
        if (syncButtons[i].getToggleState() != (mode == (int) i))
            syncButtons[i].setToggleState (mode == (int) i, juce::dontSendNotification);
    }
}

void MarovaneEditor::requestSyncMode (int mode, bool takeOver)
{
    // A plain request to lead while another leader is active changes nothing yet. It asks instead,
    // and only the dialog's confirmation comes back here with takeOver set.
    if (mode == 1 && ! takeOver && processor.isOtherLeaderActive())
    {
        showTakeOverPrompt();
        return;
    }

    // The buttons show the mode the processor reports after the call, not the one requested, so a
    // refused request leaves the former button lit.
    const auto ok = takeOver ? processor.takeOverLeadership() : processor.setSyncMode (mode);
    updateSyncButtons (processor.getSyncMode());
    // Only a refused leader request shows a hint; other refusals pass silently.
    if (! ok && mode == 1)
        hintLabel.setText (leaderActiveHint, juce::dontSendNotification);

    refreshFromProcessor (true);
}

void MarovaneEditor::showTakeOverPrompt()
{
    // Marks the open question as the take-over one, so applyFollowerLock leaves it open while this
    // instance is still a follower.
    takeOverPromptPending = true;

    confirmationDialog.ask ("Take Over Leader", "Another Marovane leader is already active. Kick it off and make this instance the leader?",
                            "Kick Off",
                            [safeThis = juce::Component::SafePointer<MarovaneEditor> (this)] {
                                // The answer may come after the editor is gone; the safe pointer
                                // then makes it do nothing.
                                if (safeThis != nullptr)
                                    safeThis->requestSyncMode (1, true);
                            });

    hintLabel.setText (leaderActiveHint, juce::dontSendNotification);
    updateLayout();
}

void MarovaneEditor::applyFollowerLock()
{
    const auto follower = isSyncFollower();
    const auto usable = ! follower;
    bool closed = false;

    // A follower's material is overwritten by the leader's next record:
    // every open editing surface closes, without running its callbacks.
    if (follower)
    {
        if (isChordEditing())
        {
            discardChordEdit();
            closed = true;
        }
        if (moodPanel.isVisible())
        {
            moodPanel.setVisible (false);
            processor.setMoodVisible (false);
            closed = true;
        }
        if (jsonOverlay != nullptr && jsonOverlay->isVisible())
        {
            jsonOverlay->setVisible (false);
            closed = true;
        }
        if (projectLibrary.isVisible())
        {
            projectLibrary.setVisible (false);
            closed = true;
        }
        if (sectionRenameDialog.isVisible())
        {
            sectionRenameDialog.setVisible (false);
            closed = true;
        }
        // The take-over question stays open, since answering it is how a follower becomes leader.
        if (confirmationDialog.isVisible() && ! takeOverPromptPending)
        {
            confirmationDialog.setVisible (false);
            confirmationDialog.onConfirm = nullptr; // a closed question keeps no action
            closed = true;
        }
    }

    // The processor's lock makes only the progression text read-only; the other controls follow
    // the sync role alone.
    const auto readOnly = follower || processor.isLocked();
    progressionEditor.setReadOnly (readOnly);
    progressionEditor.setEnabled (! readOnly);
    progressionCloseButton.setEnabled (usable);
    pianoRoll.setEditable (usable);

    for (juce::Component* c : std::initializer_list<juce::Component*> { &keyLabel, &keyBox, &scaleLabel, &scaleBox, &bpmCaption, &bpmLabel })
        c->setEnabled (usable);
    // The role buttons stay usable in every mode, so a follower can always switch back.
    for (auto& button : syncButtons)
        button.setEnabled (true);

    // The leader-active hint clears once this instance leads or no other leader remains; any other
    // hint text is kept.
    if ((processor.getSyncMode() == 1 || ! processor.isOtherLeaderActive()) && hintLabel.getText() == leaderActiveHint)
        hintLabel.setText ({}, juce::dontSendNotification);

    juce::Component* editing[] = { &bodyVoicingLabel, &bodyVoicingBox, &bodyVoicingKnob, &shimmerVoicingLabel, &shimmerVoicingBox,
                                   &shimmerVoicingKnob, &bassAddOctaveToggle, &bassAddFifthToggle, &bassOctaveLabel, &bassOctaveBox,
                                   &bassOctaveKnob, &bodyAddRootToggle, &bodyAddFifthToggle, &bodyWithShimmerToggle, &bodyOctaveLabel,
                                   &bodyOctaveBox, &bodyOctaveKnob, &shimmerOctaveLabel, &shimmerOctaveBox, &shimmerOctaveKnob,
                                   &legatoToggle, &moodButton, &jsonButton, &projectsButton, &sectionsLabel };
    for (auto* c : editing)
        c->setEnabled (usable);
    for (auto& button : shimmerModeButtons)
        button.setEnabled (usable);

    // The clip buttons also depend on the compiled chords, which the shimmer
    // and clip refresh weighs; here they only lose their use for a follower.
    if (follower)
        for (juce::Component* clip : { (juce::Component*) progressionClipButton.get(), (juce::Component*) layerClipButtons[0].get(),
                                       (juce::Component*) layerClipButtons[1].get(), (juce::Component*) layerClipButtons[2].get() })
            if (clip != nullptr)
            {
                clip->setEnabled (false);
                clip->setMouseCursor (juce::MouseCursor::NormalCursor);
            }

    sectionRow.setEnabled (usable);
    // Beyond disabling, the row and its children stop taking clicks, so a follower can neither
    // select, drag nor open a section menu.
    sectionRow.setInterceptsMouseClicks (usable, usable);
    sectionRow.setAlpha (follower ? 0.55f : 1.0f);

    const auto pointer = usable ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor;
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &progressionCloseButton, &keyBox, &scaleBox, &bodyVoicingBox, &shimmerVoicingBox, &bassOctaveBox, &bodyOctaveBox,
             &shimmerOctaveBox, &bassAddOctaveToggle, &bassAddFifthToggle, &bodyAddRootToggle, &bodyAddFifthToggle,
             &bodyWithShimmerToggle, &legatoToggle, &moodButton, &jsonButton, &projectsButton, &bodyVoicingKnob,
             &shimmerVoicingKnob, &bassOctaveKnob, &bodyOctaveKnob, &shimmerOctaveKnob })
        c->setMouseCursor (pointer);
    for (auto& button : shimmerModeButtons)
        button.setMouseCursor (pointer);

    // The layout is redone only when an open surface was actually closed.
    if (closed)
        updateLayout();
}
