// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "editor/library/ProjectLibraryFiles.h"
#include "kit/common/UuidText.h"
#include "tests/support/PlayingTransport.h"
#include "tests/support/RepaintRecorder.h"

#include "RealtimeProbe.h"

using EditorPoll = EditorFixture;

TEST_F (EditorPoll, TheFirstPollStoresNothing)
{
    useSections ({ section ("A", "Am F C G"), section ("B", "Dm G") });
    processor->setBodyVoicing (5);
    processor->setShimmerLegato (false);
    waitForCompile();
    const auto before = chunk();

    open();
    poll();
    EXPECT_EQ (chunk(), before);
    EXPECT_EQ (processor->getSections()[0].bodyVoicing, "Bassist");
}

TEST_F (EditorPoll, HostAutomationOfVoicingAndLegatoShowsAndStaysInTheSelectedSection)
{
    useSections ({ section ("A", "Am F C G"), section ("B", "Dm G") });
    open();
    const auto other = processor->getSections()[1];

    // The processor keeps the host's change in the selected section itself:
    // the window's write-back finds nothing to change, and records no step.
    const auto pollChangesNothing = [this] {
        const auto changes = processor->getStateChangeCount();
        poll();
        EXPECT_EQ (processor->getStateChangeCount(), changes);
        EXPECT_FALSE (EditorTestAccess::history (*editor).canUndo());
    };

    // "Jazz", the last of seven choices.
    setHostParameter ("bodyVoicing", 1.0f);
    pollChangesNothing();
    EXPECT_EQ (child<juce::ComboBox> ("bodyVoicingBox").getSelectedId(), 7);
    EXPECT_EQ (child<juce::Slider> ("bodyVoicingKnob").getValue(), 7.0);
    EXPECT_EQ (processor->getSections()[0].bodyVoicing, "Jazz");

    setHostParameter ("bodyLegato", 0.0f);
    pollChangesNothing();
    EXPECT_FALSE (child<juce::Button> ("legatoToggle").getToggleState()); // the Body tab is open
    EXPECT_FALSE (processor->getSections()[0].arrangeBodyLegato);

    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections()[1], other);
    EXPECT_EQ (processor->getSections()[0].name, "A");
}

TEST_F (EditorPoll, AHostSectionChangeAppliesTheNewSectionAndLeavesTheOldOne)
{
    useSections ({ section ("A", "C G"), section ("B", "F Am") });
    open();
    const auto sectionsBefore = processor->getSections();
    EditorTestAccess::chordDraft (*editor).active = true; // a chord edit in progress is dropped

    chooseSectionAsHost (*processor, 1);
    poll();

    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "F Am");
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "F Am");
    EXPECT_EQ (EditorTestAccess::sectionRow (*editor).activeIndex, 1);
    EXPECT_FALSE (EditorTestAccess::chordDraft (*editor).active);
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), sectionsBefore);

    // The next edit lands in the new section only.
    clickToggle ("bodyAddRootToggle");
    EXPECT_FALSE (processor->getSections()[1].arrangeBodyAddRoot);
    EXPECT_EQ (processor->getSections()[1].progression, "F Am");
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections()[0], sectionsBefore[0]);
}

// While the host plays A the Chorus is selected (by a follower's leader, an
// MCP tool, the window before it was closed): the selection moves at once
// and playback switches at the next four-beat line. A window opened
// meanwhile shows the Chorus in its controls, where their edits go. Before,
// it showed A until the switch: the field held A's chords for the Chorus and
// a toggle's click, computed from A's value, landed in the Chorus. (The
// host's own "Section" switches at once.)
TEST_F (EditorPoll, WhileASwitchWaitsTheControlsShowTheSectionTheirEditsGoTo)
{
    auto a = section ("A", "C G");
    a.arrangeBassAddFifth = true;
    a.bodyOctave = 2;
    auto chorus = section ("Chorus", "F Am Dm");
    chorus.bodyOctave = -1;
    useSections ({ a, chorus }, 0);

    PlayingTransport transport;
    transport.ppq = 1.0;
    processor->setPlayHead (&transport);
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    processor->processBlock (audio, midi);
    ASSERT_EQ (processor->getActiveSectionIndex(), 0);

    processor->selectSection (processor->getSections()[1].id);
    transport.ppq = 1.5;
    processor->processBlock (audio, midi);
    ASSERT_EQ (processor->getSelectedSectionViewIndex(), 1);
    ASSERT_EQ (processor->getActiveSectionIndex(), 0) << "A plays on until the bar line";

    open();
    poll();
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "F Am Dm");
    EXPECT_FALSE (child<juce::Button> ("bassAddFifthToggle").getToggleState());
    EXPECT_EQ (child<juce::ComboBox> ("bodyOctaveBox").getSelectedId(), -1 + 5);
    EXPECT_EQ (child<PianoRollComponent> ("pianoRoll").labels.size(), 2u) << "the roll shows A, which plays";

    clickToggle ("bassAddFifthToggle");
    EXPECT_TRUE (processor->getSections()[1].arrangeBassAddFifth);
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections()[0], a);

    transport.ppq = 4.0;
    processor->processBlock (audio, midi);
    poll();
    EXPECT_EQ (child<PianoRollComponent> ("pianoRoll").labels.size(), 3u) << "the Chorus plays";
    processor->setPlayHead (nullptr);
}

TEST_F (EditorPoll, ImportsMadeElsewhereReloadTheWindowAndTheEditorsOwnDoNot)
{
    useSections ({ section ("A", "C G") });
    open();

    MarovaneProcessor source;
    source.setSectionsAndSelect ({ section ("Verse", "Am F"), section ("Chorus", "C G Dm") }, 1);
    auto project = source.exportPortableProject();

    // Standing in for the MCP bridge: an import straight on the processor.
    ASSERT_TRUE (processor->importPortableProject (project).wasOk());
    EditorTestAccess::history (*editor).push (editor->captureHistorySnapshot());
    poll();
    EXPECT_EQ (namesOf (EditorTestAccess::sectionRow (*editor).sections), juce::StringArray ("Verse", "Chorus"));
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "C G Dm");
    EXPECT_FALSE (EditorTestAccess::history (*editor).canUndo()); // a reload starts a new history

    // The window's own load from the project library takes note of its
    // import: the poll reloads nothing, so the load's undo step survives.
    project.getDynamicObject()->setProperty ("activeSectionIndex", 0);
    const juce::TemporaryFile file (".json");
    ASSERT_TRUE (writeProjectFile (file.getFile(), makeProjectFile (tulvex::UuidText::create(), "Song", {}, project)));
    EditorTestAccess::loadProject (*editor, file.getFile());
    ASSERT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "Am F");
    ASSERT_TRUE (EditorTestAccess::history (*editor).canUndo());
    poll();
    EXPECT_TRUE (EditorTestAccess::history (*editor).canUndo());
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "Am F");
}

TEST_F (EditorPoll, MusicRowShowsKeyScaleAndTempo)
{
    useSections ({ section ("A", "C G") });
    open();

    const struct
    {
        const char *root, *scale, *bpm;
        const char *key, *scaleShown, *tempo;
        bool tempoShown;
    } cases[] = {
        { "", "", "", "C", "Major", "", false },
        { "A", "Natural Minor", "60-80 BPM", "A", "Minor", "60-80", true },
        { "Bb", "Dorian", "90 BPM", "Bb", "Dorian", "90", true },
        { " D ", "nonsense", "slow", "D", "Major", "", false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        processor->setGlobalScale (c.scale, c.root, c.bpm);
        poll();
        EXPECT_EQ (child<juce::ComboBox> ("keyBox").getText(), juce::String (c.key));
        EXPECT_EQ (child<juce::ComboBox> ("scaleBox").getText(), juce::String (c.scaleShown));
        EXPECT_EQ (child<juce::Label> ("bpmLabel").getText(), juce::String (c.tempo));
        EXPECT_EQ (child<juce::Label> ("bpmLabel").isVisible(), c.tempoShown);
        EXPECT_EQ (child<juce::Label> ("bpmCaption").isVisible(), c.tempoShown);
    }
    // Showing them changed nothing.
    EXPECT_EQ (processor->getCurrentRootKey(), " D ");
}

TEST_F (EditorPoll, UpdateNoticeOnTheHelpButton)
{
    useSections ({ section ("A") });
    open();
    auto& help = child<juce::TextButton> ("helpButton");
    EXPECT_EQ (help.getButtonText(), "?");

    editor->showUpdateNotice (true, "2.1.0", "https://example.invalid/download");
    EXPECT_EQ (help.getButtonText(), "!");
    EXPECT_EQ (help.findColour (juce::TextButton::buttonColourId), juce::Colour (0xfff5bde6));
    EXPECT_EQ (help.findColour (juce::TextButton::textColourOffId), juce::Colour (0xff181926));
    EXPECT_EQ (child<HelpComponent> ("helpPanel").getLatestVersion(), "2.1.0");
    editor->mouseEnter (mouseEventAt (help, { 5, 5 }));
    EXPECT_EQ (EditorTestAccess::hint (*editor), "Update available - show details");

    editor->showUpdateNotice (false, {}, {});
    EXPECT_EQ (help.getButtonText(), "?");
    EXPECT_EQ (help.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff24273a));
    EXPECT_TRUE (child<HelpComponent> ("helpPanel").getLatestVersion().isEmpty());
}

TEST_F (EditorPoll, AnIdleTickAllocatesNothingAndRepaintsOnlyWhatChanged)
{
    useSections ({ section ("A - Verse", "Am7 F:0.5 G/B:0.5 Cmaj9 R:T256 E7:T256"), section ("B - Chorus", "F G Em7 Am") });
    processor->setArrangeShimmerTopNoteEnabled (true);
    ASSERT_TRUE (waitForCompile());
    open();
    poll();
    editor->setVisible (true);
    auto& roll = child<PianoRollComponent> ("pianoRoll");
    const auto rollArea = editor->getLocalArea (&roll, roll.getLocalBounds());
    auto& recorder = RepaintRecorder::install (*editor);

    // Transport stopped, nothing changed: the tick neither allocates nor
    // asks for any painting.
    rtprobe::Counts idle;
    for (int i = 0; i < 3; ++i)
    {
        rtprobe::Scope scope;
        poll();
        idle += scope.counts();
    }
    EXPECT_EQ (idle.allocations, 0);
    EXPECT_EQ (idle.frees, 0);
    EXPECT_TRUE (recorder.areas.isEmpty()) << recorder.describe();

    PlayingTransport transport;
    processor->setPlayHead (&transport);
    processor->prepareToPlay (44100.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    juce::MidiBuffer midi;
    // The start marks the playing section in the row; after that each tick
    // repaints the play line's old and new strips only.
    processor->processBlock (audio, midi);
    poll();
    for (const auto ppq : { 1.0, 1.5, 6.0 })
    {
        transport.ppq = ppq;
        processor->processBlock (audio, midi);
        recorder.areas.clear();
        poll();
        EXPECT_EQ (recorder.areas.getNumRectangles(), 2) << ppq << ": " << recorder.describe();
        for (const auto& area : recorder.areas)
            EXPECT_TRUE (area.getWidth() <= 3 && rollArea.contains (area)) << ppq << ": " << recorder.describe();
    }
    processor->setPlayHead (nullptr);
    processor->processBlock (audio, midi);
    poll();

    // A compile that changes only the notes (parsed chords alike) repaints
    // the roll.
    editor->setShimmerMode (3);
    ASSERT_TRUE (waitForCompile());
    recorder.areas.clear();
    poll();
    EXPECT_TRUE (recorder.areas.getBounds().contains (rollArea)) << rollArea.toString() << " / " << recorder.describe();

    // So does a hover.
    recorder.areas.clear();
    roll.mouseMove (mouseEventAt (roll, { 20, 200 }));
    EXPECT_TRUE (recorder.areas.getBounds().intersects (rollArea));
}
