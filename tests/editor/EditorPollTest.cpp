// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MouseEvents.h"
#include "editor/library/ProjectLibraryFiles.h"
#include "kit/common/UuidText.h"

using EditorPoll = EditorFixture;

TEST_F (EditorPoll, TheFirstPollStoresNothing)
{
    useSections ({ section ("A", "Am F C G"), section ("B", "Dm G") });
    // The edited state differs from the selected section before the window opens.
    processor->setBodyVoicing (5);
    processor->setShimmerLegato (false);
    waitForCompile();
    const auto before = chunk();

    open();
    poll();
    EXPECT_EQ (chunk(), before);
    EXPECT_EQ (processor->getSections()[0].bodyVoicing, "Smooth");
}

TEST_F (EditorPoll, HostAutomationOfVoicingAndLegatoShowsAndStaysInTheSelectedSection)
{
    useSections ({ section ("A", "Am F C G"), section ("B", "Dm G") });
    open();
    const auto other = processor->getSections()[1];

    // "Jazz", the last of seven choices.
    setHostParameter ("bodyVoicing", 1.0f);
    poll();
    EXPECT_EQ (child<juce::ComboBox> ("bodyVoicingBox").getSelectedId(), 7);
    EXPECT_EQ (child<juce::Slider> ("bodyVoicingKnob").getValue(), 7.0);
    EXPECT_EQ (processor->getSections()[0].bodyVoicing, "Jazz");

    setHostParameter ("bodyLegato", 0.0f);
    poll();
    EXPECT_FALSE (child<juce::Button> ("legatoToggle").getToggleState()); // the Body tab is open
    EXPECT_FALSE (processor->getSections()[0].arrangeBodyLegato);

    EXPECT_EQ (processor->getSections()[1], other);
    EXPECT_EQ (processor->getSections()[0].name, "A");
}

TEST_F (EditorPoll, AHostSectionChangeAppliesTheNewSectionAndLeavesTheOldOne)
{
    useSections ({ section ("A", "C G"), section ("B", "F Am") });
    open();
    const auto sectionsBefore = processor->getSections();
    EditorTestAccess::chordDraft (*editor).active = true; // a chord edit in progress is dropped

    processor->setActiveSectionParameter (1);
    poll();

    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "F Am");
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "F Am");
    EXPECT_EQ (EditorTestAccess::sectionRow (*editor).activeIndex, 1);
    EXPECT_FALSE (EditorTestAccess::chordDraft (*editor).active);
    EXPECT_EQ (processor->getSections(), sectionsBefore);

    // The next edit lands in the new section only.
    clickToggle ("bodyAddRootToggle");
    EXPECT_FALSE (processor->getSections()[1].arrangeBodyAddRoot);
    EXPECT_EQ (processor->getSections()[1].progression, "F Am");
    EXPECT_EQ (processor->getSections()[0], sectionsBefore[0]);
}

TEST_F (EditorPoll, ImportsMadeElsewhereReloadTheWindowAndTheEditorsOwnDoNot)
{
    useSections ({ section ("A", "C G") });
    open();

    MarovaneProcessor source;
    source.setSections ({ section ("Verse", "Am F"), section ("Chorus", "C G Dm") }, false);
    source.setSelectedSectionViewIndex (1);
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
