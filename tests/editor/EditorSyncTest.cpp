// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MouseEvents.h"

#include "processor/sync/InstanceSyncAdapter.h"

namespace
{
// The hint line's text once the take-over question has been asked, and on every poll afterwards
// while the other leader stays alive; it differs from the hover hint that invites the click.
const juce::String leaderActiveHint ("Another Marovane leader is already active somewhere");

// Two instances in one process share the sync file of the test's own home.
struct EditorSync : EditorFixture
{
    // The second instance is built with the fixture, before SetUp empties the sync file, so it
    // records nothing until a test calls setSyncMode on it.
    std::unique_ptr<MarovaneProcessor> other = std::make_unique<MarovaneProcessor>();
    // Stays empty unless a test needs the second window; the destructor resets it before its
    // processor, because the window belongs to that processor.
    std::unique_ptr<MarovaneEditor> otherEditor;

    void SetUp() override
    {
        // Removing the shared file means each test starts with no leader left over from an earlier
        // test in the same home.
        marovane::InstanceSyncAdapter::makeCoordinatorConfig().sharedFile.deleteFile();
        useSections ({ section ("A", "Am F C G"), section ("B", "Dm G") });
    }

    // The window goes before its processor, and the processor before the file is deleted, so a
    // departing leader's record is gone before the next test begins.
    ~EditorSync() override
    {
        otherEditor.reset();
        other.reset();
        marovane::InstanceSyncAdapter::makeCoordinatorConfig().sharedFile.deleteFile();
    }

    // Reads the toggle state of one of this editor's buttons by its member name.
    bool toggled (const char* name) { return child<juce::Button> (name).getToggleState(); }

    juce::String hoverHint (const char* name)
    {
        // The enter event reaches the editor itself, placed 2,2 inside the named child, so the
        // editor's own hover handling picks the hint.
        editor->mouseEnter (mouseEventAt (child<juce::Component> (name), { 2, 2 }));
        return EditorTestAccess::hint (*editor);
    }
};
} // namespace

TEST_F (EditorSync, TakingOverFromAnotherLiveLeaderAsksFirst)
{
    // The rest of the test needs the other instance to lead, so a failure here ends the test.
    ASSERT_TRUE (other->setSyncMode (1));
    otherEditor.reset (dynamic_cast<MarovaneEditor*> (other->createEditor()));
    // Drives the other window's poll directly with the poll timer's id instead of waiting for the
    // timer.
    otherEditor->timerCallback (MarovaneEditor::pollTimer);
    open();
    // Before any click, the hover hint already knows another leader is live.
    EXPECT_EQ (hoverHint ("syncLeader"), "Another Marovane leader is active; click to take over");

    // Taken before the click, so the same dialog object is checked across both attempts below.
    auto& dialog = EditorTestAccess::confirmation (*editor);
    click ("syncLeader");
    // The question covers the Leader button at once: the pointer leaves it,
    // and the line keeps saying why the question was asked.
    editor->mouseExit (mouseEventAt (child<juce::Component> ("syncLeader"), { 2, 2 }));
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (child<juce::Component> ("modalScrim").isVisible());
    EXPECT_EQ (dialog.getTitle(), "Take Over Leader");
    EXPECT_EQ (dialog.message, "Another Marovane leader is already active. Kick it off and make this instance the leader?");
    EXPECT_EQ (dialog.confirmButton.getButtonText(), "Kick Off");
    EXPECT_EQ (EditorTestAccess::hint (*editor), leaderActiveHint);
    // While the question is open the mode stays 0 (Off); nothing changes before it is answered.
    EXPECT_EQ (processor->getSyncMode(), 0);

    // Cancel leaves the roles as they were; the poll keeps the hint while
    // the other leader lives.
    dialog.buttonClicked (&dialog.cancelButton);
    // Cancelling clears the pending flag, so a later click asks again instead of being ignored.
    EXPECT_FALSE (EditorTestAccess::takeOverPromptPending (*editor));
    poll();
    EXPECT_EQ (processor->getSyncMode(), 0);
    EXPECT_TRUE (toggled ("syncOff"));
    EXPECT_EQ (EditorTestAccess::hint (*editor), leaderActiveHint);

    click ("syncLeader");
    dialog.buttonClicked (&dialog.confirmButton);
    // Confirming makes this instance leader (mode 1) and empties the hint line.
    EXPECT_EQ (processor->getSyncMode(), 1);
    EXPECT_TRUE (toggled ("syncLeader"));
    EXPECT_FALSE (toggled ("syncOff"));
    EXPECT_EQ (EditorTestAccess::hint (*editor), "");

    // The old leader's window sees the new one at its next poll and shows Off.
    otherEditor->timerCallback (MarovaneEditor::pollTimer);
    // The old leader drops to 0 only at its own poll, once it reads the new leader's record.
    EXPECT_EQ (other->getSyncMode(), 0);
    EXPECT_TRUE (EditorTestAccess::as<juce::Button> (*otherEditor, "syncOff").getToggleState());
    EXPECT_FALSE (EditorTestAccess::as<juce::Button> (*otherEditor, "syncLeader").getToggleState());

    // Leading again from there asks in that window too.
    otherEditor->buttonClicked (&EditorTestAccess::as<juce::Button> (*otherEditor, "syncLeader"));
    EXPECT_TRUE (EditorTestAccess::confirmation (*otherEditor).isVisible());
}

TEST_F (EditorSync, TheHintGoesWhenTheOtherLeaderDoes)
{
    ASSERT_TRUE (other->setSyncMode (1));
    open();
    click ("syncLeader");
    auto& dialog = EditorTestAccess::confirmation (*editor);
    dialog.buttonClicked (&dialog.cancelButton);
    poll();
    ASSERT_EQ (EditorTestAccess::hint (*editor), leaderActiveHint);

    other.reset(); // a leader that goes removes its record
    poll();
    // Once the other processor is destroyed, the next poll finds no live leader and empties the
    // hint.
    EXPECT_EQ (EditorTestAccess::hint (*editor), "");

    // Without another leader the Leader button leads at once.
    click ("syncLeader");
    // With no rival the click never opens the question, so the dialog stays hidden.
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_EQ (processor->getSyncMode(), 1);
}

TEST_F (EditorSync, AFollowerClosesItsEditingSurfacesAndLocksItsControls)
{
    open();
    editor->toggleMoodPanel();
    editor->openRenameDialog (idAt (1));
    ASSERT_TRUE (child<juce::Component> ("moodPanel").isVisible());
    ASSERT_TRUE (child<juce::Component> ("sectionRenameDialog").isVisible());

    // The host switches the instance to Follower.
    setHostParameter ("syncMode", 1.0f);
    // A normalised host value of 1.0 lands on mode 2, the last of Off (0), Leader (1) and Follower
    // (2).
    ASSERT_EQ (processor->getSyncMode(), 2);
    poll();

    EXPECT_FALSE (child<juce::Component> ("moodPanel").isVisible());
    EXPECT_FALSE (processor->isMoodVisible());
    EXPECT_FALSE (child<juce::Component> ("sectionRenameDialog").isVisible());
    EXPECT_FALSE (child<juce::Component> ("modalScrim").isVisible());
    EXPECT_TRUE (toggled ("syncFollower"));

    // Every editing control, both clip buttons shown, the section row and the progression panel's
    // controls must be disabled for a follower.
    const char* const locked[] = { "keyBox", "scaleBox", "bpmLabel", "bodyVoicingKnob", "bodyOctaveKnob", "bodyAddRootToggle",
                                   "bassAddOctaveToggle", "legatoToggle", "shimmerOff", "shimmerOctaveKnob", "moodButton",
                                   "jsonButton", "projectsButton", "progressionClipButton", "bassClip", "sectionRow",
                                   "progressionEditor", "progressionCloseButton" };
    for (const auto* name : locked)
        EXPECT_FALSE (child<juce::Component> (name).isEnabled()) << name;
    // The sync buttons, the output pills, a role tab and help stay enabled, so the mix and the
    // role can still change.
    const char* const usable[] = { "syncOff", "syncLeader", "syncFollower", "pillAll", "pillBass", "roleTabBass", "helpButton" };
    for (const auto* name : usable)
        EXPECT_TRUE (child<juce::Component> (name).isEnabled()) << name;

    auto& row = EditorTestAccess::sectionRow (*editor);
    // The section row is dimmed to 0.55 alpha and stops taking clicks itself.
    EXPECT_NEAR (row.getAlpha(), 0.55f, 0.005f);
    bool clicksSelf = true, clicksChildren = true;
    // Both flags start true, so a false result shows the call wrote it.
    row.getInterceptsMouseClicks (clicksSelf, clicksChildren);
    EXPECT_FALSE (clicksSelf);
    EXPECT_TRUE (child<juce::TextEditor> ("progressionEditor").isReadOnly());

    // Its editing operations do nothing; the output mix still works.
    const auto sections = processor->getSections();
    EditorTestAccess::sectionRow (*editor).onAddSection();
    editor->toggleMoodPanel();
    editor->askDeleteSection (idAt (0));
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), sections);
    EXPECT_FALSE (child<juce::Component> ("moodPanel").isVisible());
    EXPECT_FALSE (EditorTestAccess::confirmation (*editor).isVisible());
    // Output mix 1 is the Bass pill, the second of All, Bass, Body and Shimmer.
    click ("pillBass");
    EXPECT_EQ (processor->getOutputLayerMode(), 1);

    // Back to Off, everything is usable again.
    click ("syncOff");
    EXPECT_EQ (processor->getSyncMode(), 0);
    for (const auto* name : locked)
        EXPECT_TRUE (child<juce::Component> (name).isEnabled() || juce::String (name).contains ("Clip")) << name;
    // Back to exactly full opacity, not merely near it.
    EXPECT_FLOAT_EQ (row.getAlpha(), 1.0f);
    EXPECT_FALSE (child<juce::TextEditor> ("progressionEditor").isReadOnly());
}

// A locked progression makes only its text read-only and disabled; the other controls sampled here
// stay enabled.
TEST_F (EditorSync, ALockedStateOnlyLocksTheProgressionText)
{
    processor->setLocked (true);
    open();
    EXPECT_TRUE (child<juce::TextEditor> ("progressionEditor").isReadOnly());
    EXPECT_FALSE (child<juce::TextEditor> ("progressionEditor").isEnabled());
    for (const auto* name : { "keyBox", "bodyVoicingKnob", "moodButton", "sectionRow", "progressionCloseButton" })
        EXPECT_TRUE (child<juce::Component> (name).isEnabled()) << name;
}
