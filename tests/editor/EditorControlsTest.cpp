// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MouseEvents.h"

#include <functional>

namespace
{
// Every test starts with two sections, "A" and "B", and an open editor, so edits can be checked to
// reach only the selected section.
struct EditorControls : EditorFixture
{
    void SetUp() override
    {
        useSections ({ section ("A", "Am F C G"), section ("B", "Dm G") });
        open();
    }

    // Returns a copy of the section at the processor's selected view index, so each call reads
    // fresh state.
    SectionData selected() const { return processor->getSections()[(size_t) processor->getSelectedSectionViewIndex()]; }

    // Regeneration requests so far: every processor change that recompiles
    // moves the version.
    std::uint64_t version() const { return processor->getGenerationVersion(); }

    // A mouse event with its own time stamp, so wheel steps are not taken
    // for duplicates.
    static juce::MouseEvent eventAt (juce::Component& c, juce::Point<float> p, juce::ModifierKeys mods, juce::Time time)
    {
        // The given time serves as both event time and mouse-down time, with one click and no
        // prior drag recorded.
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods, juce::MouseInputSource::defaultPressure,
                                 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, time, p, time, 1, false);
    }
};
} // namespace

// Each toggle must flip the processor value, the selected section's field and the button state
// together, leaving the section's name, progression and the other section untouched. legatoToggle
// is one control whose target depends on the tab: 0 bass, 1 body, 2 shimmer.
TEST_F (EditorControls, EachToggleReachesItsSetterAndTheSelectedSection)
{
    using Getter = std::function<bool (const SectionData&)>;
    const struct
    {
        const char* control;
        int tab;
        std::function<bool()> processorValue;
        Getter sectionValue;
    } cases[] = {
        { "bassAddOctaveToggle", 0, [this] { return processor->getArrangeBassAddOctave(); }, [] (const SectionData& s) { return s.arrangeBassAddOctave; } },
        { "bassAddFifthToggle", 0, [this] { return processor->getArrangeBassAddFifth(); }, [] (const SectionData& s) { return s.arrangeBassAddFifth; } },
        { "bodyAddRootToggle", 1, [this] { return processor->getArrangeBodyAddRoot(); }, [] (const SectionData& s) { return s.arrangeBodyAddRoot; } },
        { "bodyAddFifthToggle", 1, [this] { return processor->getArrangeBodyAddFifth(); }, [] (const SectionData& s) { return s.arrangeBodyAddFifth; } },
        { "bodyWithShimmerToggle", 1, [this] { return processor->getArrangeBodyWithShimmer(); }, [] (const SectionData& s) { return s.arrangeBodyWithShimmer; } },
        { "legatoToggle", 0, [this] { return processor->isBassLegato(); }, [] (const SectionData& s) { return s.arrangeBassLegato; } },
        { "legatoToggle", 1, [this] { return processor->isBodyLegato(); }, [] (const SectionData& s) { return s.arrangeBodyLegato; } },
        { "legatoToggle", 2, [this] { return processor->isShimmerLegato(); }, [] (const SectionData& s) { return s.arrangeShimmerLegato; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.control) + " tab " + juce::String (c.tab));
        // The tab is chosen before reading the value, since legato's meaning depends on it.
        editor->selectArrangementTab (c.tab);
        const auto before = c.processorValue();
        // Section B is copied before the click to prove the toggle writes only the selected
        // section.
        const auto other = processor->getSections()[1];

        clickToggle (c.control);
        EXPECT_EQ (c.processorValue(), ! before);
        EXPECT_EQ (c.sectionValue (selected()), ! before);
        EXPECT_EQ (child<juce::Button> (c.control).getToggleState(), ! before);
        EXPECT_EQ (selected().name, "A");
        EXPECT_EQ (selected().progression, "Am F C G");
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections()[1], other);
    }

    // The shimmer mode buttons set both shimmer flags.
    const std::tuple<const char*, bool, bool> modes[] = {
        { "shimmerHalo", true, true }, { "shimmerTop", true, false }, { "shimmerColor", false, true }, { "shimmerOff", false, false }
    };
    for (const auto& [button, top, colour] : modes)
    {
        click (button);
        EXPECT_EQ (processor->getArrangeShimmerTopNoteEnabled(), top) << button;
        EXPECT_EQ (processor->getArrangeShimmerColorNotesEnabled(), colour) << button;
        EXPECT_EQ (selected().arrangeShimmerTopNoteEnabled, top) << button;
        EXPECT_EQ (selected().arrangeShimmerColorNotesEnabled, colour) << button;
        EXPECT_TRUE (child<juce::Button> (button).getToggleState()) << button;
    }
}

TEST_F (EditorControls, KnobsCommitOnceAtTheEndOfADragAndAtOnceOtherwise)
{
    auto& knob = child<MarovaneEditor::ArrangementKnob> ("bodyVoicingKnob");
    knob.setBounds (0, 0, 116, 72);
    // Knob values are the voicing index plus one: 3 is "Smooth" (index 2), 4 "Guitarist" (3), 6
    // "Bassist" (5).
    ASSERT_EQ (knob.getValue(), 3.0); // "Smooth"

    // One step from the keyboard (or any change without the mouse on the
    // knob) commits at once: this is the cost of one change.
    auto start = version();
    knob.setValue (4.0, juce::sendNotificationSync);
    EXPECT_EQ (processor->getBodyVoicing(), 3);
    EXPECT_EQ (selected().bodyVoicing, "Guitarist");
    // Version growth from one committed change is the yardstick for the drag and wheel counts
    // below.
    const auto oneChange = version() - start;
    ASSERT_GT (oneChange, 0u);
    // Puts the knob back on "Smooth" before the drag; this commit falls outside what is measured.
    knob.setValue (3.0, juce::sendNotificationSync);

    // A drag from "Smooth" up to "Bassist" passes four values and commits once.
    start = version();
    const auto t0 = juce::Time::getCurrentTime();
    const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
    // Pressed at the centre of the 116 by 72 knob, then dragged up in six steps of 22 pixels from
    // 20 to 130, ending at y = 36 - 130 = -94.
    knob.mouseDown (eventAt (knob, { 58.0f, 36.0f }, left, t0));
    for (int dy = 20; dy <= 130; dy += 22)
    {
        knob.mouseDrag (eventAt (knob, { 58.0f, 36.0f - (float) dy }, left, t0));
        EXPECT_EQ (processor->getBodyVoicing(), 2) << dy; // nothing while dragging
    }
    // Releasing commits the final value once: knob 6, processor 5, box id 6, and exactly one
    // change's worth of version growth.
    knob.mouseUp (eventAt (knob, { 58.0f, -94.0f }, {}, t0));
    EXPECT_EQ (knob.getValue(), 6.0);
    EXPECT_EQ (processor->getBodyVoicing(), 5);
    EXPECT_EQ (selected().bodyVoicing, "Bassist");
    EXPECT_EQ (child<juce::ComboBox> ("bodyVoicingBox").getSelectedId(), 6);
    EXPECT_EQ (version() - start, oneChange);

    // The mouse wheel commits every step.
    start = version();
    // A negative deltaY lowers the knob one step per event: 6 to 5 (processor 4), then 5 to 4
    // (processor 3). The 10 and 20 ms offsets keep the two events distinct.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = -0.1f;
    knob.mouseWheelMove (eventAt (knob, { 58.0f, 36.0f }, {}, t0 + juce::RelativeTime::milliseconds (10)), wheel);
    EXPECT_EQ (processor->getBodyVoicing(), 4);
    knob.mouseWheelMove (eventAt (knob, { 58.0f, 36.0f }, {}, t0 + juce::RelativeTime::milliseconds (20)), wheel);
    EXPECT_EQ (processor->getBodyVoicing(), 3);
    EXPECT_EQ (version() - start, 2 * oneChange);

    // Octave knobs carry the octave as id - 5.
    auto& octave = child<MarovaneEditor::ArrangementKnob> ("bodyOctaveKnob");
    // Unlike voicing, the octave knob's value is the octave itself: -2 reaches the processor
    // unchanged, and the box shows "-2".
    octave.setValue (-2.0, juce::sendNotificationSync);
    EXPECT_EQ (processor->getBodyOctave(), -2);
    EXPECT_EQ (selected().bodyOctave, -2);
    EXPECT_EQ (child<juce::ComboBox> ("bodyOctaveBox").getText(), "-2");
}

TEST_F (EditorControls, QuickChoices)
{
    auto& box = child<juce::ComboBox> ("shimmerOctaveBox");
    ASSERT_EQ (box.getSelectedId(), 6); // +1

    // The menu lists every item with its id, the current one ticked.
    const auto menu = MarovaneEditor::makeKnobQuickChoiceMenu (box);
    juce::StringArray items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        items.add (juce::String (it.getItem().itemID) + (it.getItem().isTicked ? "*" : "") + it.getItem().text);
    EXPECT_EQ (items.joinIntoString (" "), "1-4 2-3 3-2 4-1 50 6*+1 7+2 8+3 9+4");

    // "+2" selects id 7, sets the octave to 2 and moves the knob.
    editor->chooseKnobQuickChoice (box, 7);
    EXPECT_EQ (processor->getShimmerOctave(), 2);
    EXPECT_EQ (selected().shimmerOctave, 2);
    EXPECT_EQ (child<juce::Slider> ("shimmerOctaveKnob").getValue(), 2.0);

    // The current value again, or a dismissed menu, changes nothing.
    const auto before = version();
    const auto state = chunk();
    editor->chooseKnobQuickChoice (box, 7);
    // Id 0 stands for a dismissed menu; neither it nor re-choosing the current id moves the
    // version or the saved state.
    editor->chooseKnobQuickChoice (box, 0);
    EXPECT_EQ (version(), before);
    EXPECT_EQ (chunk(), state);
}

TEST_F (EditorControls, RoleTabsChooseWhatLegatoEdits)
{
    auto& legato = child<juce::Button> ("legatoToggle");
    const juce::Colour shimmer (0xffb994f6);

    // The shimmer tab is index 2, stored both in the editor and in the processor.
    click ("roleTabShimmer");
    EXPECT_EQ (EditorTestAccess::selectedRoleTab (*editor), 2);
    EXPECT_EQ (processor->getSelectedArrangementVoiceTab(), 2);
    EXPECT_TRUE (child<juce::Button> ("roleTabShimmer").getToggleState());
    EXPECT_FALSE (child<juce::Button> ("roleTabBody").getToggleState());
    // The legato toggle takes the shimmer colour, and only the shimmer octave knob is shown.
    EXPECT_EQ (legato.findColour (0x2001102), shimmer);
    EXPECT_TRUE (child<juce::Component> ("shimmerOctaveKnob").isVisible());
    EXPECT_FALSE (child<juce::Component> ("bodyOctaveKnob").isVisible());

    // With the shimmer tab chosen, legato edits shimmer only; body legato stays on.
    clickToggle ("legatoToggle");
    EXPECT_FALSE (processor->isShimmerLegato());
    EXPECT_TRUE (processor->isBodyLegato());

    // Clicking the selected tab again changes nothing in the processor.
    const auto state = chunk();
    click ("roleTabShimmer");
    EXPECT_EQ (chunk(), state);
    EXPECT_TRUE (child<juce::Button> ("roleTabShimmer").getToggleState());
}

TEST_F (EditorControls, HoverHints)
{
    // Entering each control sets the editor's hint line to its text, and leaving clears it.
    const std::pair<const char*, const char*> hints[] = {
        { "moodButton", "Open mood-based chord generator" },
        { "projectsButton", "Save, load, or delete local projects" },
        { "jsonButton", "Import/export chord preset as JSON" },
        { "helpButton", "Show Help" },
        { "bpmLabel", "Recommended range only; DAW tempo is unchanged" },
        { "bassAddOctaveToggle", "Bass: Add a lower octave for extra weight" },
        { "bodyWithShimmerToggle", "Body includes written Shimmer color tones" },
        { "bodyVoicingKnob", "Drag to change voicing; right-click for exact choices" },
        { "bodyOctaveKnob", "Drag to change octave; right-click for exact choices" },
        { "shimmerColor", "Written 7ths, 9ths, 11ths, 13ths, #11s, etc." },
        { "syncOff", "Keep this Marovane instance independent" },
        { "syncLeader", "Publish progression, key, scale, BPM, and sections to followers" },
        { "syncFollower", "Follow the shared musical context from the active leader" },
        { "roleTabBass", "Show Bass arrangement controls" },
        { "legatoToggle", "Tie common notes for the selected voice" },
        { "progressionClipButton", "Drag All MIDI clip | Right-click: copy or save" },
        { "bodyClip", "Drag Body MIDI clip | Right-click: copy or save" },
        // The default Shimmer mode is Off: this progression has no Shimmer notes.
        { "shimmerClip", "Shimmer MIDI clip is unavailable for this progression" },
    };
    for (const auto& [name, hint] : hints)
    {
        auto& control = child<juce::Component> (name);
        editor->mouseEnter (mouseEventAt (control, { 2, 2 }));
        EXPECT_EQ (EditorTestAccess::hint (*editor), juce::String (hint)) << name;
        editor->mouseExit (mouseEventAt (control, { 2, 2 }));
        EXPECT_EQ (EditorTestAccess::hint (*editor), "") << name;
    }

    // The output pills write to the outputs panel's own line.
    auto& pill = child<juce::Component> ("pillShimmer");
    editor->mouseEnter (mouseEventAt (pill, { 2, 2 }));
    EXPECT_EQ (EditorTestAccess::outputHint (*editor), "Shimmer unavailable");
    EXPECT_EQ (EditorTestAccess::hint (*editor), "");
    editor->mouseExit (mouseEventAt (pill, { 2, 2 }));
    EXPECT_EQ (EditorTestAccess::outputHint (*editor), "");
}

TEST_F (EditorControls, KeyAndScaleBoxesSetTheGlobalScaleExceptForAFollower)
{
    auto& keyBox = child<juce::ComboBox> ("keyBox");
    auto& scaleBox = child<juce::ComboBox> ("scaleBox");
    // A key or scale chosen in the boxes sets the global scale and is copied into every section.
    keyBox.setText ("D", juce::sendNotificationSync);
    scaleBox.setText ("Dorian", juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentRootKey(), "D");
    EXPECT_EQ (processor->getCurrentScaleName(), "Dorian");
    for (const auto& s : processor->getSections())
    {
        EXPECT_EQ (s.rootKey, "D");
        EXPECT_EQ (s.scale, "Dorian");
    }

    // After switching to sync mode 2 and polling, a key typed into the box does not change the
    // processor, and the next poll puts the processor's key back into the box.
    ASSERT_TRUE (processor->setSyncMode (2));
    poll();
    // The state is copied after the poll, so the comparison uses the key the mode switch left in
    // place.
    const auto state = processor->getStateCopy();
    keyBox.setText ("F", juce::sendNotificationSync);
    EXPECT_EQ (processor->getCurrentRootKey(), state.currentRootKey);
    poll();
    EXPECT_EQ (keyBox.getText(), state.currentRootKey);
}

// A choice from a box's list is reported a message later; a poll tick that
// came in between put the old key back, and the choice was read as the old key.
TEST_F (EditorControls, AKeyChosenFromTheListSurvivesAPollBeforeItIsReported)
{
    auto& keyBox = child<juce::ComboBox> ("keyBox");
    auto& scaleBox = child<juce::ComboBox> ("scaleBox");
    // Returns the item id whose text matches, or 0 when none does.
    const auto idOf = [] (juce::ComboBox& box, const juce::String& text) {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.getItemId (i);
        return 0;
    };

    // Both choices are reported asynchronously, so the poll below runs before either reaches the
    // processor; the pumped messages must still apply "E" and "Dorian".
    keyBox.setSelectedId (idOf (keyBox, "E"), juce::sendNotificationAsync); // as the list does
    scaleBox.setSelectedId (idOf (scaleBox, "Dorian"), juce::sendNotificationAsync);
    poll();
    ASSERT_TRUE (pumpMessagesUntil ([this] { return processor->getCurrentRootKey() == "E"; }));
    EXPECT_EQ (processor->getCurrentScaleName(), "Dorian");
    EXPECT_EQ (keyBox.getText(), "E");

    // A key set elsewhere still reaches the box at the next poll.
    processor->setGlobalScale ("Minor", "G", {});
    poll();
    EXPECT_EQ (keyBox.getText(), "G");
    EXPECT_EQ (scaleBox.getText(), "Minor");
}

TEST_F (EditorControls, HeaderButtonsAskBeforeAbandoningAChordEdit)
{
    auto& dialog = EditorTestAccess::confirmation (*editor);
    auto& mood = child<juce::Component> ("moodPanel");

    // Without a chord edit the panel opens at once, and the same button closes it.
    click ("moodButton");
    EXPECT_TRUE (mood.isVisible());
    EXPECT_TRUE (processor->isMoodVisible());
    EXPECT_TRUE (child<juce::Component> ("modalScrim").isVisible());
    click ("moodButton");
    EXPECT_FALSE (mood.isVisible());
    EXPECT_FALSE (processor->isMoodVisible());

    // With one, it asks; declining keeps the draft.
    EditorTestAccess::chordDraft (*editor).active = true;
    click ("moodButton");
    EXPECT_FALSE (mood.isVisible());
    ASSERT_TRUE (dialog.isVisible());
    EXPECT_EQ (dialog.getTitle(), "Abandon Chord Edit");
    EXPECT_EQ (dialog.message, "Opening this dialog will abandon your current chord editor changes.");
    EXPECT_EQ (dialog.confirmButton.getButtonText(), "Abandon");
    // Cancel keeps the draft and leaves the panel closed.
    dialog.buttonClicked (&dialog.cancelButton);
    EXPECT_TRUE (EditorTestAccess::chordDraft (*editor).active);
    EXPECT_FALSE (mood.isVisible());

    click ("moodButton");
    // Abandon ends the draft and then opens the mood panel that was asked for.
    dialog.buttonClicked (&dialog.confirmButton);
    EXPECT_FALSE (EditorTestAccess::chordDraft (*editor).active);
    EXPECT_TRUE (mood.isVisible());

    // The help button shows and hides the help panel.
    click ("helpButton");
    EXPECT_TRUE (child<juce::Component> ("helpPanel").isVisible());
    click ("helpButton");
    EXPECT_FALSE (child<juce::Component> ("helpPanel").isVisible());
}
