// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MouseEvents.h"

#include "engine/records/NameLists.h"
#include "processor/state/StateTree.h"

#include <atomic>
#include <functional>
#include <thread>

namespace
{
const juce::KeyPress undoKey ('z', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress redoKey ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier, 0);

struct EditorSections : EditorFixture
{
    SectionList numbered (int count)
    {
        SectionList list;
        for (int i = 0; i < count; ++i)
            list.push_back (section (SectionMode::nextSectionName (list), juce::String (i % 12 == 0 ? "C" : "Am")));
        return list;
    }

    bool scrimShown() { return child<juce::Component> ("modalScrim").isVisible(); }

    // The user's Ctrl+Z or Ctrl+Shift+Z; true when the window consumed it.
    bool press (const juce::KeyPress& key) { return editor->keyPressed (key); }
};
} // namespace

TEST_F (EditorSections, DeletingAMiddleSectionAsksThenUndoAndRedoFollowTheSelection)
{
    useSections ({ section ("A", "C G"), section ("B - Chorus", "F Am"), section ("C", "Dm G") }, 1);
    open();

    editor->askDeleteSection (idAt (1));
    auto& dialog = EditorTestAccess::confirmation (*editor);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (scrimShown());
    EXPECT_EQ (dialog.getTitle(), "Delete Section");
    EXPECT_EQ (dialog.confirmButton.getButtonText(), "Delete");
    EXPECT_EQ (dialog.message, "Delete section \"B - Chorus\"? Its chords and settings will be removed.");
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (50, 345, 500, 170));
    EXPECT_EQ (processor->getSections().size(), 3u); // nothing before the answer

    dialog.buttonClicked (&dialog.confirmButton);
    EXPECT_FALSE (scrimShown());
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "C"));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1); // the section that followed
    EXPECT_EQ (processor->getProgression(), "Dm G");

    EXPECT_TRUE (press (undoKey));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "B - Chorus", "C"));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "F Am");
    EXPECT_EQ (EditorTestAccess::sectionRow (*editor).activeIndex, 1);

    EXPECT_TRUE (press (redoKey));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "C"));
    EXPECT_EQ (processor->getProgression(), "Dm G");

    // Deleting the last of several selects the new last one.
    editor->deleteSection (idAt (1));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A"));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
}

// The question, the rename dialog and the section menu's choices act on the
// section they name, wherever it stands when the answer comes, or say that
// it is gone and change nothing. Before, each held a place: a section an
// outside tool inserted in front while "Delete section "Bridge"?" was open
// had the Chorus deleted, and a rename or copy went to the neighbour too.
TEST_F (EditorSections, QuestionsActOnTheSectionTheyNameOrSayItIsGone)
{
    useSections ({ section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"), section ("Outro", "Dm E") });
    open();
    auto& question = EditorTestAccess::confirmation (*editor);
    auto& rename = EditorTestAccess::renameDialog (*editor);
    const auto insertInFront = [this] {
        changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& sections, juce::var&) {
            auto intro = sections.getReference (0).clone();
            intro.getDynamicObject()->setProperty ("name", "Intro");
            sections.insert (0, intro);
        });
        poll();
    };

    ASSERT_TRUE (editor->askDeleteSection (idAt (2)));
    EXPECT_EQ (question.message, "Delete section \"Bridge\"? Its chords and settings will be removed.");
    insertInFront();
    question.buttonClicked (&question.confirmButton);
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("Intro", "A", "Chorus", "Outro"));

    ASSERT_TRUE (editor->openRenameDialog (idAt (2)));
    EXPECT_EQ (rename.nameEditor.getText(), "Chorus");
    insertInFront();
    rename.nameEditor.setText ("Hook");
    rename.commit();
    const auto chorus = idAt (3);
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("Intro", "Intro", "A", "Hook", "Outro"));
    insertInFront();
    EXPECT_TRUE (editor->copySection (chorus));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("Intro", "Intro", "Intro", "A", "Hook", "Outro", "Hook"));

    // Gone before the answer: nothing changes, and the hint line says so.
    useSections ({ section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"), section ("Outro", "Dm E") });
    poll();
    const auto outro = idAt (3);
    ASSERT_TRUE (editor->askDeleteSection (outro));
    ASSERT_TRUE (editor->openRenameDialog (outro));
    changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& sections, juce::var&) { sections.remove (3); });
    poll();
    const auto left = processor->getSections();
    ASSERT_EQ (namesOf (left), juce::StringArray ("A", "Chorus", "Bridge"));
    question.buttonClicked (&question.confirmButton);
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), left);
    EXPECT_EQ (EditorTestAccess::hint (*editor), "Section Outro is gone: nothing was deleted.");
    rename.nameEditor.setText ("Coda");
    rename.commit();
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), left);
    EXPECT_EQ (EditorTestAccess::hint (*editor), "Section Outro is gone: nothing was renamed.");
    EXPECT_FALSE (editor->copySection (outro));
    EXPECT_FALSE (editor->askDeleteSection (outro));
    EXPECT_FALSE (question.isVisible());
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), left);
}

// Deleting a section other than the selected one keeps the selected one
// selected: before, the selection moved to the section at the deleted one's
// place (Bridge, with A selected and Outro deleted), and the host's next
// voicing change went into it.
TEST_F (EditorSections, DeletingAnotherSectionKeepsTheSelectedOne)
{
    useSections ({ section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"), section ("Outro", "Dm E") });
    open();

    editor->deleteSection (idAt (3));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "C G");
    setHostParameter ("bodyVoicing", 6.0f / 6.0f); // Jazz
    poll();
    EXPECT_EQ (processor->getSections()[0].bodyVoicing, "Jazz");
    EXPECT_EQ (processor->getSections()[2].bodyVoicing, "Smooth");

    // A section before the selected one: the selection moves with its section.
    editor->selectSection (2);
    editor->deleteSection (idAt (0));
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("Chorus", "Bridge"));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "Am Em");
}

// A host may save from a thread of its own at any moment. Whatever the window
// does to the sections, each chunk pairs the selection with that section's
// own chords and settings in the edited state: the state that plays, that a
// chord edit starts from, and that the MCP bridge and sync export read.
TEST_F (EditorSections, EverySavedChunkPairsTheSelectionWithItsSection)
{
    // Sections that differ in what the edited state takes from them.
    SectionList sections;
    const char* progressions[] = { "C G", "Am F", "Dm G", "Em Am" };
    const char* roots[] = { "C", "D", "E", "F" };
    for (int i = 0; i < 4; ++i)
    {
        auto s = section (juce::String::charToString ((juce::juce_wchar) ('A' + i)), progressions[i]);
        s.voicing = s.bodyVoicing = SectionMode::voicingName (i + 3);
        s.shimmerOctave = i - 1;
        s.arrangeBodyLegato = i % 2 == 0;
        s.rootKey = roots[i];
        sections.push_back (s);
    }
    useSections (sections, 1);
    open();
    auto& row = EditorTestAccess::sectionRow (*editor);

    std::atomic<bool> done { false };
    std::atomic<bool> found { false };
    std::atomic<int> saved { 0 };
    juce::String mismatch; // the saver's first, read once it stopped
    std::thread host ([&] {
        while (! done.load() && ! found.load())
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
            const auto xml = juce::AudioProcessor::getXmlFromBinary (block.getData(), (int) block.getSize());
            const auto state = marovane::StateTree::readPersistentState (marovane::StateTree::findPersistentState (juce::ValueTree::fromXml (*xml)));
            const auto selected = marovane::clampSelection (state.selectedSectionViewIndex, (int) state.sections.size());
            if (selected >= 0)
            {
                auto edited = marovane::makeSectionFromState (state);
                edited.name = state.sections[(size_t) selected].name;
                if (! SectionMode::isSameContent (edited, state.sections[(size_t) selected]))
                {
                    mismatch = "selection " + juce::String (selected) + " of " + juce::String ((int) state.sections.size())
                               + " with the edited chords " + state.progression.quoted();
                    found = true;
                }
            }
            ++saved;
        }
    });

    const SectionList generated { section ("Idea", "F C"), section ("Idea", "G Em") };
    const auto reorder = [&] {
        const auto from = row.activeIndex, to = (from + 1) % (int) row.sections.size();
        const auto moved = row.sections[(size_t) from].id;
        std::swap (row.sections[(size_t) from], row.sections[(size_t) to]);
        row.activeIndex = to;
        row.onSectionsReordered (moved, to);
    };
    const std::function<void()> moves[] = {
        [&] { row.onSectionSelected (0); },
        [&] { row.onAddSection(); },
        [&] { editor->copySection (idAt (1)); },
        [&] { row.onSectionSelected (2); },
        [&] { editor->deleteSection (idAt (3)); },
        [&] { press (undoKey); },
        [&] { press (redoKey); },
        [&] { editor->deleteSection (idAt ((int) processor->getSections().size() - 1)); },
        reorder,
        [&] { editor->renameSection (idAt (processor->getSelectedSectionViewIndex()), "Renamed"); },
        [&] { editor->applyGeneratedSections (generated); },
        [&] { press (undoKey); },
    };

    for (int round = 0; (round < 30 || saved.load() < 300) && ! found.load(); ++round)
    {
        for (const auto& move : moves)
            move();
        EXPECT_EQ (processor->getSections().size(), 4u);
    }
    done = true;
    host.join();
    EXPECT_EQ (mismatch, juce::String());
}

// A drag moves the sections as stored: a change the window has not shown yet
// (the host's automation, applied at the processor's tick) moves with its
// section instead of being written over by the window's older copy.
TEST_F (EditorSections, ADragMovesTheStoredSectionsWithAChangeTheWindowHasNotShown)
{
    useSections ({ section ("A", "C G"), section ("B", "Am F") }, 0);
    open();
    auto& row = EditorTestAccess::sectionRow (*editor);

    processor->editSelectedSection ([] (SectionData& s) { s.voicing = s.bodyVoicing = "Jazz"; });
    ASSERT_NE (row.sections[0].bodyVoicing, "Jazz");

    // What the row does when section A is dragged onto B.
    const auto a = row.sections[0].id;
    std::swap (row.sections[0], row.sections[1]);
    row.activeIndex = 1;
    row.onSectionsReordered (a, 1);

    const auto sections = processor->getSections();
    EXPECT_EQ (namesOf (sections), juce::StringArray ("B", "A"));
    EXPECT_EQ (sections[1].bodyVoicing, "Jazz");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getBodyVoicing(), SectionMode::voicingIndex ("Jazz"));
    EXPECT_EQ (row.sections[1].bodyVoicing, "Jazz");
}

// A drag moves the pressed section, and only that one, from wherever it
// stands to the tab it is dropped on, and it stays selected. An outside tool
// moves it while the tab is pressed, or in the middle of the drag. Before,
// the drag swapped the tab with its neighbours step by step from the place
// that was pressed: the section the tool had put there went to where the tool
// had put the pressed one, and a tool's selection left at the place won.
TEST_F (EditorSections, ADragMovesThePressedSectionAloneWhereverAToolHasMovedIt)
{
    const juce::StringArray seven { "Intro", "Verse", "Pre - Lift", "Chorus", "Verse 2", "Bridge", "Outro" };
    SectionList sections;
    for (const auto& name : seven)
        sections.push_back (section (name, name == "Verse" ? "Am F" : "C"));

    // The tool moves the Verse to a place; the selection follows it, or stays
    // at its place (another section then).
    const auto toolMovesVerse = [this] (int place, bool selectionFollows) {
        changeAsOutsideTool (*processor, [place, selectionFollows] (juce::Array<juce::var>& list, juce::var& project) {
            int verse = 0;
            while (list[verse]["name"].toString() != "Verse")
                ++verse;
            const auto moved = list[verse];
            list.remove (verse);
            list.insert (place, moved);
            if (selectionFollows)
                project.getDynamicObject()->setProperty ("activeSectionIndex", place);
        });
        poll();
    };
    struct Case
    {
        const char* what;
        int place;
        bool selectionFollows, midway;
    };
    const Case cases[] = {
        { "to the end", 6, true, false },
        { "to place 5", 5, true, false },
        { "to place 3", 3, true, false },
        { "in front, the selection left at the place", 0, false, false },
        { "to the end in the middle of the drag", 6, true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        useSections (sections, 5);
        open();
        auto& row = EditorTestAccess::sectionRow (*editor);
        const auto tabAt = [&row] (int place) {
            const auto layout = row.computeTabLayout();
            for (size_t p = 0; p < layout.visibleTabs.size(); ++p)
                if (layout.visibleTabs[p] == place)
                    return SectionRowGeometry::tabBounds (layout, (int) p, SectionRowGeometry::tabHeight (row.getHeight())).getCentre().toInt();
            ADD_FAILURE() << "no tab for place " << place;
            return juce::Point<int>();
        };
        // The pointer goes over the tabs on its way, as a hand moves it.
        auto pointer = tabAt (1);
        const auto dragTo = [&] (juce::Point<int> target) {
            for (int step = 1; step <= 8; ++step)
                row.mouseDrag (mouseEventAt (row, pointer + (target - pointer) * step / 8));
            pointer = target;
        };

        row.mouseDown (mouseEventAt (row, pointer));
        ASSERT_EQ (processor->getSelectedSectionViewIndex(), 1);
        if (c.midway)
        {
            dragTo (tabAt (2));
            ASSERT_EQ (namesOf (processor->getSections()),
                       juce::StringArray ({ "Intro", "Pre - Lift", "Verse", "Chorus", "Verse 2", "Bridge", "Outro" }));
        }
        toolMovesVerse (c.place, c.selectionFollows);
        dragTo (tabAt (3));
        row.mouseUp (mouseEventAt (row, pointer));

        EXPECT_EQ (namesOf (processor->getSections()),
                   juce::StringArray ({ "Intro", "Pre - Lift", "Chorus", "Verse", "Verse 2", "Bridge", "Outro" }));
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), 3);
        EXPECT_EQ (processor->getProgression(), "Am F");
        EXPECT_EQ (row.activeIndex, 3);
        EXPECT_EQ (namesOf (row.sections), namesOf (processor->getSections()));
    }
}

TEST_F (EditorSections, DeletingTheOnlySectionResetsItAndOneUndoBringsItBack)
{
    auto only = section ("Verse", "Am F C G");
    only.voicing = only.bodyVoicing = "Jazz";
    only.arrangeBassAddFifth = true;
    only.shimmerOctave = 3;
    only.scale = "Dorian";
    only.rootKey = "D";
    only.suggestedBpm = "90 BPM";
    useSections ({ only });
    open();

    editor->askDeleteSection (idAt (0));
    auto& dialog = EditorTestAccess::confirmation (*editor);
    EXPECT_EQ (dialog.message, "Delete the only section? It will reset to an empty A section.");
    dialog.buttonClicked (&dialog.confirmButton);

    const auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 1u);
    auto expected = only;
    expected.name = "A";
    expected.progression = {};
    EXPECT_PRED_FORMAT2 (sameContent, sections[0], expected);
    EXPECT_EQ (processor->getProgression(), "");

    EXPECT_TRUE (press (undoKey));
    ASSERT_EQ (processor->getSections().size(), 1u);
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections()[0], only);
    EXPECT_EQ (processor->getProgression(), "Am F C G");
}

TEST_F (EditorSections, AddAndCopyStopAtThirtyTwoSections)
{
    useSections (numbered (31), 3);
    open();

    EditorTestAccess::sectionRow (*editor).onAddSection();
    auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 32u);
    EXPECT_PRED_FORMAT2 (sameContent, sections.back(), section ("32")); // a default section with the next free name
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 31);
    EXPECT_EQ (processor->getProgression(), "");

    // A copy asked for (from a menu opened before the list filled up)
    // copies nothing and says why.
    const auto full = chunk();
    EditorTestAccess::sectionRow (*editor).onAddSection();
    EXPECT_TRUE (editor->copySection (idAt (2)));
    EXPECT_EQ (chunk(), full);
    EXPECT_EQ (EditorTestAccess::hint (*editor), "The project has no room for another section: nothing was copied.");

    // The menu offers no copy with 32 sections.
    const auto menuItems = [] (const juce::PopupMenu& menu) {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().text + (it.getItem().isEnabled ? "" : " (off)"));
        return items.joinIntoString ("|");
    };
    EXPECT_EQ (menuItems (MarovaneEditor::makeSectionMenu (32)), "Rename section...|Copy section (off)|Delete section...");
    EXPECT_EQ (menuItems (MarovaneEditor::makeSectionMenu (31)), "Rename section...|Copy section|Delete section...");

    // Below the limit a copy keeps its name, goes to the end and is selected.
    editor->deleteSection (idAt (31));
    editor->copySection (idAt (1));
    sections = processor->getSections();
    ASSERT_EQ (sections.size(), 32u);
    EXPECT_PRED_FORMAT2 (sameContent, sections.back(), sections[1]);
    EXPECT_EQ (sections.back().name, "B");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 31);
    EXPECT_FALSE (EditorTestAccess::history (*editor).canUndo()); // adding and copying start a new history
}

TEST_F (EditorSections, RenameTrimsAndRefusesABlankName)
{
    useSections ({ section ("A", "C G"), section ("B", "F") }, 0);
    open();

    editor->openRenameDialog (idAt (1));
    auto& dialog = EditorTestAccess::renameDialog (*editor);
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_TRUE (scrimShown());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (90, 345, 420, 170));
    EXPECT_EQ (dialog.nameEditor.getText(), "B");

    dialog.nameEditor.setText ("   ");
    dialog.commit();
    EXPECT_TRUE (dialog.isVisible());
    EXPECT_EQ (processor->getSections()[1].name, "B");

    dialog.nameEditor.setText ("  Chorus - Big ");
    dialog.commit();
    EXPECT_FALSE (dialog.isVisible());
    EXPECT_FALSE (scrimShown());
    EXPECT_EQ (processor->getSections()[1].name, "Chorus - Big");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);

    // An existing name is accepted; a blank one changes nothing.
    editor->renameSection (idAt (1), "A");
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "A"));
    editor->renameSection (idAt (0), " \t ");
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "A"));
}

TEST_F (EditorSections, SeventyRecordedChangesAllowSixtyFourUndos)
{
    useSections ({ section ("A", "C") });
    open();

    auto& text = child<juce::TextEditor> ("progressionEditor");
    for (int i = 1; i <= 70; ++i)
    {
        text.setText ("C:" + juce::String (i), false);
        editor->applyTypedProgression();
    }
    EXPECT_EQ (processor->getSections()[0].progression, "C:70");

    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (press (undoKey));
    EXPECT_EQ (processor->getSections()[0].progression, "C:6");
    EXPECT_EQ (processor->getProgression(), "C:6");
    const auto oldest = chunk();
    EXPECT_TRUE (press (undoKey)); // consumed, nothing left to undo
    EXPECT_EQ (chunk(), oldest);

    // A change after undos empties the redo stack.
    EXPECT_TRUE (press (redoKey));
    EXPECT_EQ (processor->getProgression(), "C:7");
    text.setText ("G", false);
    editor->applyTypedProgression();
    EXPECT_TRUE (press (redoKey));
    EXPECT_EQ (processor->getProgression(), "G");
}

TEST_F (EditorSections, KeysThatAreNotUndoReachTheHost)
{
    useSections ({ section ("A", "C") });
    open();

    const struct
    {
        juce::KeyPress key;
        bool consumed;
    } cases[] = {
        { juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier, 0), false },
        { juce::KeyPress ('z', 0, 0), false },
        { juce::KeyPress ('y', juce::ModifierKeys::ctrlModifier, 0), false },
        { juce::KeyPress (juce::KeyPress::spaceKey), false },
        { undoKey, true },
        { redoKey, true },
    };
    for (const auto& c : cases)
        EXPECT_EQ (press (c.key), c.consumed) << c.key.getTextDescription();

    // A follower's Ctrl+Z is consumed and does nothing.
    auto& field = child<juce::TextEditor> ("progressionEditor");
    field.setText ("G", false);
    editor->applyTypedProgression();
    ASSERT_TRUE (processor->setSyncMode (2));
    poll();
    const auto state = processor->getSections();
    EXPECT_TRUE (press (undoKey));
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), state);
}

TEST_F (EditorSections, UndoDropsTextTypedButNotApplied)
{
    useSections ({ section ("A", "C") });
    open();
    auto& field = child<juce::TextEditor> ("progressionEditor");
    field.setText ("G", false);
    editor->applyTypedProgression();

    // Typing restarts the 500 ms timer; an undo before it fires drops the text.
    field.setText ("G Am", false);
    editor->textEditorTextChanged (field);
    EXPECT_TRUE (EditorTestAccess::isTimerRunning (*editor, MarovaneEditor::typingTimer));
    EXPECT_TRUE (press (undoKey));
    EXPECT_FALSE (EditorTestAccess::isTimerRunning (*editor, MarovaneEditor::typingTimer));
    EXPECT_EQ (processor->getProgression(), "C");
    EXPECT_EQ (field.getText(), "C");

    EXPECT_TRUE (press (redoKey));
    EXPECT_EQ (processor->getProgression(), "G");
}

TEST_F (EditorSections, RestoredSelectionsAreClamped)
{
    useSections ({ section ("A", "C"), section ("B", "F") });
    open();

    const std::pair<int, int> cases[] = { { 9, 1 }, { -1, 0 }, { 0, 0 } };
    for (const auto& [stored, expected] : cases)
    {
        editor->restoreHistorySnapshot ({ { section ("X", "Dm"), section ("Y", "G") }, stored });
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), expected) << stored;
        EXPECT_EQ (processor->getProgression(), expected == 0 ? "Dm" : "G") << stored;
    }
}

TEST_F (EditorSections, GeneratedSectionsReplaceTheListAsOneStep)
{
    useSections (numbered (12), 4);
    open();
    const auto before = processor->getSections();

    SectionList generated;
    for (const char* progression : { "Am F", "C G", "Dm G", "Em Am", "F C" })
        generated.push_back (section ("Mood idea", progression));
    editor->applyGeneratedSections (generated);

    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "B", "C", "D", "E"));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "Am F");

    EXPECT_TRUE (press (undoKey));
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 4);

    // Selecting another section starts a new history.
    EXPECT_TRUE (press (redoKey));
    ASSERT_TRUE (EditorTestAccess::history (*editor).canUndo());
    EditorTestAccess::sectionRow (*editor).onSectionSelected (2);
    EXPECT_EQ (processor->getProgression(), "Dm G");
    EXPECT_FALSE (EditorTestAccess::history (*editor).canUndo());
    EXPECT_FALSE (EditorTestAccess::history (*editor).canRedo());
}

TEST_F (EditorSections, GlobalScaleReachesEverySection)
{
    useSections ({ section ("A", "C G"), section ("B", "F") });
    open();

    const struct
    {
        const char *root, *scale, *bpm;
        const char *storedRoot, *storedScale;
    } cases[] = {
        { "Bb", "Dorian", "90 BPM", "A#", "Dorian" },
        { "eb", "Natural Minor", "", "D#", "Minor" },
        { "F#", "Lydian", "60-80", "F#", "Lydian" },
        { "H", "", "", "C", "Major" },
        { "", "Nonsense", "x", "C", "Major" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        editor->applyGlobalScale (c.root, c.scale, c.bpm);
        EXPECT_EQ (processor->getCurrentRootKey(), juce::String (c.storedRoot));
        EXPECT_EQ (processor->getCurrentScaleName(), juce::String (c.storedScale));
        EXPECT_EQ (processor->getCurrentSuggestedBpm(), juce::String (c.bpm));
        for (const auto& s : processor->getSections())
        {
            EXPECT_EQ (s.rootKey, juce::String (c.storedRoot));
            EXPECT_EQ (s.scale, juce::String (c.storedScale));
            EXPECT_EQ (s.suggestedBpm, juce::String (c.bpm));
        }
        EXPECT_EQ (child<juce::ComboBox> ("keyBox").getText(), juce::String (c.storedRoot));
    }
}

TEST_F (EditorSections, AnOlderFlatStateKeepsItsChords)
{
    juce::MemoryBlock block;
    const auto xml = juce::parseXML (R"(<Marovane progression="Am F C G" inversionType="5" currentScaleName="Minor"
                                         currentRootKey="A" selectedSectionViewIndex="-1"/>)");
    ASSERT_NE (xml, nullptr);
    juce::AudioProcessor::copyXmlToBinary (*xml, block);
    processor->setStateInformation (block.getData(), (int) block.getSize());
    ASSERT_TRUE (processor->getSections().empty());
    waitForCompile();

    open();
    const auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 1u);
    EXPECT_EQ (sections[0].name, "A");
    EXPECT_EQ (sections[0].progression, "Am F C G");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), "Am F C G");
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "Am F C G");
    waitForCompile();
    poll();
    EXPECT_EQ (child<PianoRollComponent> ("pianoRoll").getChords().size(), 4u);
}

// A project restored by the host is another project: the window's undo
// history starts anew, as after an import. Before, Ctrl+Z after a restore
// put the previous project's sections over the restored ones.
TEST_F (EditorSections, AHostRestoreStartsANewUndoHistory)
{
    useSections ({ section ("A", "C G"), section ("B", "F Am") });
    open();
    auto& field = child<juce::TextEditor> ("progressionEditor");
    editor->openProgressionTextEditor();
    field.setText ("C G Am", false);
    editor->textEditorReturnKeyPressed (field);
    ASSERT_TRUE (EditorTestAccess::history (*editor).canUndo());

    restoreAsHost (*processor, R"(<MarovaneState><PersistentState progression="Am F" selectedSectionViewIndex="0"><Sections><SectionChain>
        <Section name="A - Verse" progression="Am F"/><Section name="B - Chorus" progression="F G Em7 Am"/>
        </SectionChain></Sections></PersistentState></MarovaneState>)");
    const auto restored = processor->getSections();
    poll();
    EXPECT_FALSE (EditorTestAccess::history (*editor).canUndo());
    EXPECT_TRUE (press (undoKey));
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), restored);
    EXPECT_EQ (namesOf (EditorTestAccess::sectionRow (*editor).sections), juce::StringArray ("A - Verse", "B - Chorus"));
}

// Opened on a state with sections and none selected, the window selects
// the section that plays as the state does, or keeps the state's chords as a
// section of their own. Before, it selected the first section and the
// chords the state played ("Em C G D Bm") were gone without a word.
TEST_F (EditorSections, OpeningOnAStateWithoutASelectionKeepsTheChordsItPlays)
{
    restoreAsHost (*processor, R"(<MarovaneState><PersistentState progression="Em C G D Bm" selectedSectionViewIndex="-1">
        <Sections><SectionChain><Section name="A" progression="Em C G D"/><Section name="B" progression="Am D G"/>
        </SectionChain></Sections></PersistentState></MarovaneState>)");
    ASSERT_EQ (processor->getSelectedSectionViewIndex(), -1);
    ASSERT_EQ (processor->getProgression(), "Em C G D Bm");
    open();
    EXPECT_EQ (namesOf (processor->getSections()), juce::StringArray ("A", "B", "C"));
    EXPECT_EQ (processor->getSections()[2].progression, "Em C G D Bm");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    EXPECT_EQ (processor->getProgression(), "Em C G D Bm");
    EXPECT_EQ (child<juce::TextEditor> ("progressionEditor").getText(), "Em C G D Bm");
}

// The window edits while the host, on a thread of its own, moves "Section"
// between A and the Chorus and saves, each save taking the host's choice in.
// Before, every edit of the window was two steps (the edited state, then a
// write-back that read the selection, the list and the edited state in
// three holds of the lock): a save in between stored one section's chords
// into the other within a few thousand rounds ("A=C G, Chorus=C G").
TEST_F (EditorSections, EditsRacingTheHostsSectionChoiceAndItsSavesKeepEachSectionsChords)
{
    useSections ({ section ("A", "C G"), section ("Chorus", "F Am") });
    open();

    std::atomic<bool> done { false };
    std::thread host ([&] {
        for (int i = 0; ! done.load(); ++i)
        {
            chooseSectionAsHost (*processor, i % 2);
            juce::MemoryBlock block;
            processor->getStateInformation (block);
        }
    });

    auto& field = child<juce::TextEditor> ("progressionEditor");
    const auto chordsKept = [this] {
        const auto [sections, selected] = processor->getSectionsAndSelection();
        return sections[0].progression == "C G" && sections[1].progression == "F Am"
               && (selected < 0 || processor->getProgression() == sections[(size_t) selected].progression);
    };
    int round = 0;
    for (; round < 4000 && chordsKept(); ++round)
    {
        poll();
        clickToggle ("bodyAddRootToggle");
        editor->handleChordMenuResult (-1, 7); // "Edit progression": the shown section's chords
        field.setText (field.getText() + " ", false);
        editor->textEditorTextChanged (field);
        editor->closeProgressionPanel();
    }
    done.store (true);
    host.join();

    EXPECT_TRUE (chordsKept()) << "after " << round << " rounds: A=" << processor->getSections()[0].progression
                               << ", Chorus=" << processor->getSections()[1].progression;
    EXPECT_EQ (processor->getCurrentSection().progression, processor->getSections()[(size_t) processor->getSelectedSectionViewIndex()].progression);
}
