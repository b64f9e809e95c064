// SPDX-License-Identifier: GPL-3.0-or-later
// Chord editing in the window with a real processor: clicks and holds on the
// piano roll, the popover's draft applied and undone, auditions checked in
// the MIDI the processor plays, and the progression typed as text.
#include "ChordEditTestAccess.h"
#include "EditorTestAccess.h"
#include "MouseEvents.h"
#include "tests/support/VirtualDisplay.h"
#include "tests/processor/PlaybackFixture.h"

#include <functional>
#include <thread>

namespace
{
using Access = ChordEditTestAccess;
const juce::KeyPress undoKey ('z', juce::ModifierKeys::ctrlModifier, 0);

struct ChordEditing : PlaybackFixture
{
    std::unique_ptr<MarovaneEditor> editor;

    void SetUp() override
    {
        PlaybackFixture::SetUp();
        playHead.playing = false; // the piano roll takes clicks only while the host is stopped
        block();
    }

    void TearDown() override { editor.reset(); }

    void useSections (const SectionList& sections, int selected = 0)
    {
        processor->setSectionsAndSelect (sections, selected);
        ASSERT_TRUE (waitForCompile());
    }

    static SectionData inKey (const juce::String& name, const juce::String& progression, const juce::String& root,
                              const juce::String& scale)
    {
        auto s = section (name, progression);
        s.rootKey = root;
        s.scale = scale;
        return s;
    }

    MarovaneEditor& open()
    {
        processor->getTelemetryClient().markWelcomeSeen();
        editor.reset (dynamic_cast<MarovaneEditor*> (processor->createEditor()));
        poll();
        return *editor;
    }

    void poll() { editor->timerCallback (MarovaneEditor::pollTimer); }

    ChordEditPopover& popover() { return Access::popover (*editor); }
    ChordEditDraft& draft() { return Access::draft (*editor); }
    PianoRollComponent& roll() { return Access::pianoRoll (*editor); }

    // A point of the piano roll inside chord index.
    juce::Point<int> pointOnChord (int index)
    {
        for (int x = 0; x < roll().getWidth(); ++x)
            if (roll().chordIndexAt ({ x, 120 }) == index)
                return { x + 4, 120 };
        ADD_FAILURE() << "no chord " << index << " on the piano roll";
        return {};
    }

    void press (int index) { roll().mouseDown (mouseEventAt (roll(), pointOnChord (index))); }
    void release (int index) { roll().mouseUp (mouseEventAt (roll(), pointOnChord (index))); }
    void click (int index)
    {
        press (index);
        release (index);
    }
    void holdExpires() { editor->timerCallback (MarovaneEditor::holdTimer); }

    // A user's pick in one of the popover's boxes.
    static void choose (juce::ComboBox& box, const juce::String& text)
    {
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.setSelectedItemIndex (i, juce::sendNotificationSync);
        FAIL() << "no item " << text;
    }

    void applyPopover() { popover().buttonClicked (&popover().applyButton); }

    juce::StringArray rollChordTexts()
    {
        juce::StringArray texts;
        for (const auto& chord : roll().getChords())
            texts.add (chord.text);
        return texts;
    }

    static std::set<int> notesOn (const std::vector<Event>& events, int channel)
    {
        std::set<int> notes;
        for (const auto& e : events)
            if (e.on && e.channel == channel)
                notes.insert (e.note);
        return notes;
    }

    static std::set<int> asSet (const marovane::NoteList& notes) { return { notes.begin(), notes.end() }; }
};
} // namespace

TEST_F (ChordEditing, AClickAQualityAndApplyStoreTheProgressionAndOneUndoRestoresIt)
{
    useSections ({ section ("A", "C G Am F") });
    open();

    click (1);
    ASSERT_TRUE (popover().isVisible());
    EXPECT_EQ (popover().chordIndex, 1);
    EXPECT_EQ (popover().rootBox.getText(), "G");
    EXPECT_TRUE (draft().active);
    EXPECT_EQ (roll().selectedIndex, 1);

    choose (popover().qualityBox, "m7");
    EXPECT_EQ (rollChordTexts(), juce::StringArray ("C", "Gm7", "Am", "F")); // shown at once
    EXPECT_EQ (processor->getProgression(), "C G Am F");                     // stored only on Apply

    // The window's Ctrl+Z undoes inside the draft while the popover is open.
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (popover().qualityBox.getText(), "major");
    EXPECT_EQ (rollChordTexts(), juce::StringArray ("C", "G", "Am", "F"));
    choose (popover().qualityBox, "m7");

    applyPopover();
    EXPECT_FALSE (popover().isVisible());
    EXPECT_FALSE (draft().active);
    EXPECT_EQ (processor->getProgression(), "C Gm7 Am F");
    EXPECT_EQ (processor->getSections()[0].progression, "C Gm7 Am F");
    EXPECT_EQ (Access::progressionEditor (*editor).getText(), "C Gm7 Am F");

    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (processor->getProgression(), "C G Am F");
    EXPECT_EQ (processor->getSections()[0].progression, "C G Am F");
}

TEST_F (ChordEditing, AddChordAfterTakesTheTonicOfTheKeyAndADiatonicChoice)
{
    useSections ({ inKey ("A", "Am F C G", "A", "Minor") });
    open();

    click (0);
    editor->handleChordMenuResult (1, 2); // "Add chord after" on F
    EXPECT_EQ (popover().keyRoot, "A");
    EXPECT_EQ (popover().scaleName, "Minor");
    EXPECT_EQ (popover().chordIndex, 1);        // the anchor
    EXPECT_EQ (roll().selectedIndex, 2);        // where the new chord shows
    EXPECT_EQ (popover().composeToken(), "Am"); // the tonic of A minor
    EXPECT_EQ (rollChordTexts(), juce::StringArray ("Am", "F", "Am", "C", "G"));

    ASSERT_EQ (popover().diatonicButtons[4].getButtonText(), "v Em");
    popover().buttonClicked (&popover().diatonicButtons[4]);
    EXPECT_EQ (rollChordTexts(), juce::StringArray ("Am", "F", "Em", "C", "G"));

    applyPopover();
    EXPECT_EQ (processor->getProgression(), "Am F Em C G");

    // The labels read the key: roman numerals of A minor.
    ASSERT_EQ (roll().labels.size(), 5u);
    EXPECT_EQ (roll().labels[2].marker, "v");
    EXPECT_EQ (roll().labels[2].fit, 1);
}

TEST_F (ChordEditing, AHoldOf250MsAuditionsThroughTheProcessorAndTheReleaseStopsIt)
{
    useSections ({ section ("A", "C G") });
    open();

    press (1);
    EXPECT_TRUE (Access::isTimerRunning (*editor, MarovaneEditor::holdTimer));
    EXPECT_TRUE (block().empty()); // nothing sounds before the hold time
    holdExpires();
    EXPECT_FALSE (Access::isTimerRunning (*editor, MarovaneEditor::holdTimer));

    const auto sounding = block();
    ASSERT_FALSE (sounding.empty());
    for (const auto& e : sounding)
    {
        EXPECT_TRUE (e.on);
        EXPECT_EQ (e.velocity, 100);
    }
    for (int layer = 1; layer <= 3; ++layer)
        EXPECT_EQ (notesOn (sounding, layer + 1), asSet (processor->getCompiledLayerNotes (1, layer))) << "layer " << layer;
    EXPECT_TRUE (block().empty()); // one audition, held

    release (1);
    const auto stopped = block();
    EXPECT_EQ (keysOf (stopped, false), keysOf (sounding, true));
    EXPECT_TRUE (keysOf (stopped, true).empty());
    EXPECT_FALSE (popover().isVisible()); // a hold is no click

    // A release within the hold time is a click: it opens the chord, silently.
    press (0);
    release (0);
    EXPECT_FALSE (Access::isTimerRunning (*editor, MarovaneEditor::holdTimer));
    EXPECT_TRUE (popover().isVisible());
    EXPECT_EQ (popover().chordIndex, 0);
    EXPECT_TRUE (block().empty());
}

TEST_F (ChordEditing, WhileADraftIsOpenTheHoldSoundsTheEditedChordAndARestSoundsNothing)
{
    useSections ({ section ("A", "C R G") });
    open();

    click (0);
    choose (popover().qualityBox, "m7"); // not committed

    press (0);
    holdExpires();
    const auto sounding = block();
    const auto preview = processor->previewProgression ("Cm7 R G");
    for (int layer = 1; layer <= 3; ++layer)
        EXPECT_EQ (notesOn (sounding, layer + 1), asSet (preview.layerNotes[0][(size_t) layer - 1])) << "layer " << layer;
    const auto body = notesOn (sounding, 3);
    EXPECT_TRUE (std::any_of (body.begin(), body.end(), [] (int n) { return n % 12 == 3; })); // an E flat: the edit sounds
    release (0);
    block();

    // Holding the rest stops instead of sounding.
    press (1);
    holdExpires();
    EXPECT_TRUE (block().empty());
    release (1);
    EXPECT_TRUE (block().empty());
}

TEST_F (ChordEditing, MovingBeforeTheHoldTimeDoesNothingAndClosingTheWindowStopsAnAudition)
{
    useSections ({ section ("A", "C G") });
    open();

    const auto start = pointOnChord (0);
    roll().mouseDown (mouseEventAt (roll(), start));
    roll().mouseDrag (mouseEventAt (roll(), start + juce::Point<int> (6, 0)));
    EXPECT_FALSE (Access::isTimerRunning (*editor, MarovaneEditor::holdTimer));
    holdExpires(); // even a late expiry sounds nothing
    EXPECT_TRUE (block().empty());
    roll().mouseUp (mouseEventAt (roll(), start + juce::Point<int> (6, 0)));
    EXPECT_FALSE (popover().isVisible());

    // Moving once the audition sounds keeps it sounding.
    roll().mouseDown (mouseEventAt (roll(), start));
    holdExpires();
    const auto sounding = block();
    ASSERT_FALSE (sounding.empty());
    roll().mouseDrag (mouseEventAt (roll(), start + juce::Point<int> (40, 0)));
    EXPECT_TRUE (block().empty());
    EXPECT_TRUE (Access::previewSounding (*editor));

    // The host closes the window with the chord still held.
    editor.reset();
    const auto stopped = block();
    EXPECT_EQ (keysOf (stopped, false), keysOf (sounding, true));
}

TEST_F (ChordEditing, TypedTextIsStoredNormalised500MsAfterTheLastKey)
{
    useSections ({ section ("A", "C G") });
    open();

    editor->handleChordMenuResult (-1, 7); // "Edit progression"
    auto& field = Access::progressionEditor (*editor);
    ASSERT_TRUE (Access::progressionPanel (*editor).isVisible());
    EXPECT_EQ (field.getText(), "C G");

    field.setText ("  Am7   Fmaj  G/B:0.5 ", false);
    editor->textEditorTextChanged (field);
    EXPECT_TRUE (Access::isTimerRunning (*editor, MarovaneEditor::typingTimer));
    EXPECT_EQ (processor->getProgression(), "C G");

    editor->timerCallback (MarovaneEditor::typingTimer);
    EXPECT_FALSE (Access::isTimerRunning (*editor, MarovaneEditor::typingTimer));
    EXPECT_EQ (processor->getProgression(), "Am7 F G/B:0.5");
    EXPECT_EQ (processor->getSections()[0].progression, "Am7 F G/B:0.5");
    ASSERT_EQ (roll().labels.size(), 3u);
    EXPECT_EQ (roll().labels[1].label, "F");

    // What is typed stays as typed until the field is left: a key after the
    // pause goes where the caret was (a space or a colon the normal form
    // drops was gone from under it before), also across a refresh of the
    // window (the host starting its transport).
    EXPECT_EQ (field.getText(), "  Am7   Fmaj  G/B:0.5 ");
    processor->getActiveSectionChangedFlag().store (true);
    poll();
    EXPECT_EQ (field.getText(), "  Am7   Fmaj  G/B:0.5 ");
    editor->textEditorReturnKeyPressed (field);
    EXPECT_EQ (field.getText(), "Am7 F G/B:0.5");
    EXPECT_EQ (processor->getProgression(), "Am7 F G/B:0.5");

    editor->closeProgressionPanel();
    EXPECT_FALSE (Access::progressionPanel (*editor).isVisible());

    // A follower's typing starts nothing.
    ASSERT_TRUE (processor->setSyncMode (2));
    poll();
    editor->textEditorTextChanged (field);
    EXPECT_FALSE (Access::isTimerRunning (*editor, MarovaneEditor::typingTimer));
    editor->openChordForEdit (0);
    EXPECT_FALSE (draft().active);
    EXPECT_FALSE (popover().isVisible());
}

TEST_F (ChordEditing, AnUnreadableTokenOpensTheTextWhichKeepsTheDraftsEdits)
{
    useSections ({ section ("A", "C Xq G") });
    open();

    click (1); // no draft yet: the stored text
    EXPECT_FALSE (popover().isVisible());
    ASSERT_TRUE (Access::progressionPanel (*editor).isVisible());
    auto& field = Access::progressionEditor (*editor);
    EXPECT_EQ (field.getText(), "C Xq G");
    editor->closeProgressionPanel();

    // With a draft, the text shows the draft, and what is typed there wins.
    click (0);
    choose (popover().qualityBox, "m");
    click (1);
    ASSERT_TRUE (Access::progressionPanel (*editor).isVisible());
    EXPECT_EQ (field.getText(), "Cm Xq G");
    field.setText ("Cm Am G", false);
    editor->textEditorReturnKeyPressed (field);
    EXPECT_EQ (processor->getProgression(), "Cm Am G");
    EXPECT_FALSE (draft().active);
    EXPECT_FALSE (popover().isVisible());
    editor->closeProgressionPanel();
    EXPECT_EQ (processor->getProgression(), "Cm Am G");
}

TEST_F (ChordEditing, CancelKeepsTheStoredProgressionAndRemoveAllAppliesAnEmptyOne)
{
    useSections ({ section ("A", "C G Am") });
    open();

    click (0);
    choose (popover().qualityBox, "maj7");
    click (2); // commits the first edit
    choose (popover().rootBox, "D");
    EXPECT_EQ (draft().text(), "Cmaj7 G Am");
    popover().buttonClicked (&popover().cancelButton);
    EXPECT_FALSE (draft().active);
    EXPECT_EQ (processor->getProgression(), "C G Am");
    ASSERT_EQ (roll().labels.size(), 3u);
    EXPECT_EQ (roll().labels[0].label, "C");

    click (1);
    editor->handleChordMenuResult (-1, 6); // "Remove all chords"
    EXPECT_TRUE (draft().tokens.empty());
    EXPECT_FALSE (popover().hasChord); // "No chord selected"
    EXPECT_TRUE (popover().isVisible());
    applyPopover();
    EXPECT_EQ (processor->getProgression(), "");
    EXPECT_EQ (processor->getSections()[0].progression, "");
}

TEST_F (ChordEditing, ApplyingAnUntouchedChordStillStoresTheNormalisedText)
{
    useSections ({ section ("A", "C  Gmaj   Am") });
    open();
    click (0);
    applyPopover();
    EXPECT_EQ (processor->getProgression(), "C G Am");
}

// The chords a window's edit starts from are those it shows and the host
// plays: the section the host chose through "Section" while the window was
// closed, taken in by a save; the selected section of a restored project
// whose edited chords say something else. An untouched chord applied then
// rewrites no section, and Ctrl+Z brings back nothing from before.
TEST_F (ChordEditing, AnUntouchedChordAppliedAfterAHostChoiceOrARestoreRewritesNoSection)
{
    const SectionList four { section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"),
                             section ("Outro", "Dm E") };
    const std::pair<const char*, std::function<void()>> cases[] = {
        { "the host chose the Chorus, then saved",
          [&] {
              useSections (four);
              processor->getSectionParameter()->setValueNotifyingHost (0.2f); // 0.2 x 3 steps names the second
              chunk();
          } },
        { "a restored project whose edited chords are not its selected Chorus's",
          [&] {
              const auto xml = juce::parseXML (R"(<MarovaneState><PersistentState progression="C G" selectedSectionViewIndex="1">
                  <Sections><SectionChain><Section name="A" progression="C G"/><Section name="Chorus" progression="F G"/>
                  <Section name="Bridge" progression="Am Em"/><Section name="Outro" progression="Dm E"/></SectionChain></Sections>
                  </PersistentState></MarovaneState>)");
              juce::MemoryBlock block;
              juce::AudioProcessor::copyXmlToBinary (*xml, block);
              processor->setStateInformation (block.getData(), (int) block.getSize());
          } },
    };

    for (const auto& [what, setUp] : cases)
    {
        SCOPED_TRACE (what);
        editor.reset();
        setUp();
        ASSERT_TRUE (waitForCompile());
        const auto before = processor->getSections();

        open();
        EXPECT_EQ (rollChordTexts(), juce::StringArray ("F", "G"));
        click (0);
        EXPECT_EQ (popover().rootBox.getText(), "F");
        applyPopover();
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before);

        EXPECT_TRUE (editor->keyPressed (undoKey));
        EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before);
        EXPECT_EQ (processor->getProgression(), "F G");
    }
}

TEST_F (ChordEditing, AnOutsideImportDropsTheDraftAndAnOutsideSelectionLeavesItOpenForItsSection)
{
    useSections ({ section ("A", "C G"), section ("B", "F Am") });
    open();

    // An import replaces the content the draft began on: the draft goes.
    click (0);
    choose (popover().qualityBox, "m");
    MarovaneProcessor source;
    source.setSectionsAndSelect ({ section ("Verse", "D A") }, 0);
    ASSERT_TRUE (processor->importPortableProject (source.exportPortableProject()).wasOk());
    poll();
    EXPECT_FALSE (draft().active);
    EXPECT_FALSE (popover().isVisible());
    EXPECT_EQ (processor->getProgression(), "D A");

    // Another section chosen from outside (the host's "Section", a leader):
    // the draft made on A stays open as A's, the hint line says so, and
    // only Apply & Close stores it, in A, as a step Ctrl+Z takes back.
    // Before, the choice wrote it into A, past the reach of Ctrl+Z.
    const auto chooseB = [this] { processor->getSectionParameter()->setValueNotifyingHost (1.0f); };
    const auto backToA = [this] {
        processor->getSectionParameter()->setValueNotifyingHost (0.0f);
        poll();
        ASSERT_EQ (processor->getSelectedSectionViewIndex(), 0);
    };
    useSections ({ section ("A", "C G"), section ("B", "F Am") });
    poll();
    click (0);
    choose (popover().qualityBox, "m");
    chooseB();
    poll();
    EXPECT_TRUE (draft().active);
    EXPECT_TRUE (popover().isVisible());
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getSections()[0].progression, "C G");
    EXPECT_EQ (processor->getProgression(), "F Am");
    EXPECT_EQ (Access::hintLabel (*editor).getText(), "Your chord edit stays open for section A.");
    applyPopover();
    EXPECT_EQ (processor->getSections()[0].progression, "Cm G");
    EXPECT_EQ (processor->getSections()[1].progression, "F Am");
    EXPECT_EQ (processor->getProgression(), "F Am");
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (processor->getSections()[0].progression, "C G");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);

    // Taken in by a save on the host's thread before the window's next poll,
    // the choice leaves an applied draft in the section it began on too.
    backToA();
    click (1);
    choose (popover().qualityBox, "7");
    chooseB();
    std::thread ([this] { chunk(); }).join();
    applyPopover();
    EXPECT_EQ (processor->getSections()[0].progression, "C G7");
    EXPECT_EQ (processor->getSections()[1].progression, "F Am");
    EXPECT_EQ (processor->getProgression(), "F Am");

    // And text typed over A whose typing delay still runs.
    backToA();
    editor->handleChordMenuResult (-1, 7); // "Edit progression"
    auto& field = Access::progressionEditor (*editor);
    field.setText ("Dm G", false);
    editor->textEditorTextChanged (field);
    chooseB();
    std::thread ([this] { chunk(); }).join();
    editor->timerCallback (MarovaneEditor::typingTimer);
    EXPECT_EQ (processor->getSections()[0].progression, "Dm G");
    EXPECT_EQ (processor->getSections()[1].progression, "F Am");
    EXPECT_EQ (processor->getProgression(), "F Am");

    // Still typing when the window sees the choice: kept, and the panel closes.
    backToA();
    editor->handleChordMenuResult (-1, 7);
    field.setText ("Em G", false);
    editor->textEditorTextChanged (field);
    chooseB();
    poll();
    EXPECT_FALSE (Access::progressionPanel (*editor).isVisible());
    EXPECT_EQ (processor->getSections()[0].progression, "Em G");
    EXPECT_EQ (processor->getSections()[1].progression, "F Am");
    EXPECT_EQ (Access::hintLabel (*editor).getText(), "Your chords were kept in section A.");
}

namespace
{
// The tool inserts a section "Intro" in front; its selection follows the
// section it named, or stays at its place (and so names another one).
void insertIntro (MarovaneProcessor& p, bool selectionFollows)
{
    ProcessorFixture::changeAsOutsideTool (p, [selectionFollows] (juce::Array<juce::var>& sections, juce::var& project) {
        auto intro = sections.getReference (0).clone();
        intro.getDynamicObject()->setProperty ("name", "Intro");
        intro.getDynamicObject()->setProperty ("progression", "C Am");
        sections.insert (0, intro);
        if (selectionFollows)
            project.getDynamicObject()->setProperty ("activeSectionIndex", (int) project.getProperty ("activeSectionIndex", 0) + 1);
    });
}

void setChordsOf (MarovaneProcessor& p, const juce::String& name, const juce::String& chords)
{
    ProcessorFixture::changeAsOutsideTool (p, [&] (juce::Array<juce::var>& sections, juce::var&) {
        for (auto& s : sections)
            if (s.getProperty ("name", {}).toString() == name)
                s.getDynamicObject()->setProperty ("progression", chords);
    });
}

juce::StringArray progressionsOf (const SectionList& sections)
{
    juce::StringArray texts;
    for (const auto& s : sections)
        texts.add (s.name + "=" + s.progression);
    return texts;
}
} // namespace

// A draft on the Bridge goes into the Bridge and nowhere else, whatever
// happens to the list meanwhile. Before, the window held it by its place:
// an outside tool inserting a section in front wrote it into the Chorus
// (the section then at the Bridge's old place), and any import dropped it.
TEST_F (ChordEditing, ADraftGoesIntoItsSectionWhereverItStandsOrIsKeptAside)
{
    const SectionList four { section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"), section ("Outro", "Dm E") };
    const auto draftOnTheBridge = [&] {
        click (0);
        choose (popover().rootBox, "D");
        ASSERT_EQ (rollChordTexts(), juce::StringArray ("Dm", "Em"));
    };
    const auto hint = [&] { return Access::hintLabel (*editor).getText(); };

    struct Case
    {
        const char* what;
        std::function<void()> elsewhere;
        bool draftStaysOpen;
        juce::StringArray after; // once the draft is applied, or kept
        const char* word;
    };
    const Case cases[] = {
        { "a section inserted in front, the selection following the Bridge", [&] { insertIntro (*processor, true); }, true,
          { "Intro=C Am", "A=C G", "Chorus=F G", "Bridge=Dm Em", "Outro=Dm E" }, "" },
        { "another section's chords changed", [&] { setChordsOf (*processor, "Outro", "E Am"); }, true,
          { "A=C G", "Chorus=F G", "Bridge=Dm Em", "Outro=E Am" }, "" },
        { "a section inserted in front, the selection staying at its place", [&] { insertIntro (*processor, false); }, true,
          { "Intro=C Am", "A=C G", "Chorus=F G", "Bridge=Dm Em", "Outro=Dm E" }, "Your chord edit stays open for section Bridge." },
        { "the Bridge's chords changed", [&] { setChordsOf (*processor, "Bridge", "G C"); }, false,
          { "A=C G", "Chorus=F G", "Bridge=G C", "Outro=Dm E", "B=Dm Em" },
          "Section Bridge was changed elsewhere: your chords were kept in new section B." },
        { "the Bridge deleted", [&] { changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& s, juce::var& project) {
              s.remove (2);
              project.getDynamicObject()->setProperty ("activeSectionIndex", 2);
          }); }, false,
          { "A=C G", "Chorus=F G", "Outro=Dm E", "B=Dm Em" }, "Section Bridge is gone: your chords were kept in new section B." },
        { "another project restored by the host", [&] { restoreAsHost (*processor, R"(<MarovaneState><PersistentState progression="Am F" selectedSectionViewIndex="2">
              <Sections><SectionChain><Section name="A - Verse" progression="Am F"/><Section name="B - Chorus" progression="F G"/>
              <Section name="C - Bridge" progression="G C"/></SectionChain></Sections></PersistentState></MarovaneState>)"); }, false,
          { "A - Verse=Am F", "B - Chorus=F G", "C - Bridge=G C", "D=Dm Em" },
          "The project was replaced: your chords for section Bridge were kept in new section D." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        editor.reset();
        useSections (four, 2);
        open();
        draftOnTheBridge();

        c.elsewhere();
        ASSERT_TRUE (waitForCompile());
        poll();
        EXPECT_EQ (draft().active, c.draftStaysOpen);
        EXPECT_EQ (popover().isVisible(), c.draftStaysOpen);
        if (c.draftStaysOpen)
        {
            EXPECT_EQ (rollChordTexts(), juce::StringArray ("Dm", "Em"));
            EXPECT_FALSE (progressionsOf (processor->getSections()).contains ("Bridge=Dm Em")) << "not before Apply";
            applyPopover();
        }
        EXPECT_EQ (progressionsOf (processor->getSections()), c.after);
        EXPECT_EQ (hint(), c.word);
    }

    // Applied, the draft is one undo step, taken back in its section.
    editor.reset();
    useSections (four, 2);
    open();
    draftOnTheBridge();
    insertIntro (*processor, true);
    poll();
    applyPopover();
    EXPECT_TRUE (editor->keyPressed (undoKey));
    EXPECT_EQ (progressionsOf (processor->getSections()),
               juce::StringArray ({ "Intro=C Am", "A=C G", "Chorus=F G", "Bridge=Am Em", "Outro=Dm E" }));
}

// Text typed for a section goes into it: after a drag moved it within the
// typing delay (before, into the section dragged onto its place), after a
// restore of another project (kept aside), and when the window closes
// within the delay (before, dropped) or with a draft open (before, dropped).
TEST_F (ChordEditing, TypedTextAndDraftsGoIntoTheirSectionsWhenTheListMovesOrTheWindowCloses)
{
    const SectionList three { section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em") };
    const auto typeForTheBridge = [&] (const juce::String& text) {
        auto& field = Access::progressionEditor (*editor);
        editor->handleChordMenuResult (-1, 7); // "Edit progression"
        field.setText (text, false);
        editor->textEditorTextChanged (field);
        ASSERT_TRUE (Access::isTimerRunning (*editor, MarovaneEditor::typingTimer));
    };
    useSections (three, 2);
    open();

    // A drag of the Bridge onto the Chorus within the delay.
    typeForTheBridge ("Dm G");
    auto& row = EditorTestAccess::sectionRow (*editor);
    std::swap (row.sections[1], row.sections[2]); // as the row shows a drag at once
    editor->moveSection (row.sections[1].id, 1);
    editor->timerCallback (MarovaneEditor::typingTimer);
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Bridge=Dm G", "Chorus=F G" }));

    // Another project restored within the delay: not into its section at that place.
    useSections (three, 2);
    poll();
    typeForTheBridge ("E Am");
    restoreAsHost (*processor, R"(<MarovaneState><PersistentState progression="Am F" selectedSectionViewIndex="0"><Sections><SectionChain>
        <Section name="Verse" progression="Am F"/><Section name="Hook" progression="F G"/><Section name="Coda" progression="G C"/>
        </SectionChain></Sections></PersistentState></MarovaneState>)");
    poll();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "Verse=Am F", "Hook=F G", "Coda=G C", "A=E Am" }));
    EXPECT_EQ (Access::hintLabel (*editor).getText(),
               "The project was replaced: your chords for section Bridge were kept in new section A.");

    // The window closed within the delay, or with a draft open.
    useSections (three, 2);
    poll();
    typeForTheBridge ("Dm Am");
    editor.reset();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=Dm Am" }));

    open();
    click (1);
    choose (popover().qualityBox, "m7");
    editor.reset();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=Dm Am7" }));
    EXPECT_EQ (processor->getProgression(), "Dm Am7");
}

// Text typed for the Bridge passes the check a draft passes: a tool that
// set the Bridge's chords within the typing delay keeps them, and the text
// goes into a new section, where what is typed on goes too. Before, the
// text went over the tool's chords and nothing was said. The window's own
// earlier apply is no change made elsewhere.
TEST_F (ChordEditing, TypedTextOvertakenByAChangeElsewhereIsKeptAside)
{
    useSections ({ section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em") }, 2);
    open();
    auto& field = Access::progressionEditor (*editor);
    const auto type = [&] (const juce::String& text) {
        field.setText (text, false);
        editor->textEditorTextChanged (field);
    };
    editor->handleChordMenuResult (-1, 7); // "Edit progression"
    type ("Dm");
    editor->timerCallback (MarovaneEditor::typingTimer);
    type ("Dm G");
    editor->timerCallback (MarovaneEditor::typingTimer);
    ASSERT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=Dm G" }));

    type ("Dm G E7");
    setChordsOf (*processor, "Bridge", "E7 Am");
    poll();
    EXPECT_EQ (progressionsOf (processor->getSections()),
               juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=E7 Am", "B=Dm G E7" }));
    EXPECT_EQ (Access::hintLabel (*editor).getText(), "Section Bridge was changed elsewhere: your chords were kept in new section B.");
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    EXPECT_EQ (field.getText(), "Dm G E7");

    type ("Dm G E7 Am");
    editor->textEditorReturnKeyPressed (field);
    EXPECT_EQ (progressionsOf (processor->getSections()),
               juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=E7 Am", "B=Dm G E7 Am" }));
}

// Text typed on a draft ends the draft and is stored, the section's own
// chords typed back included. Before, that text was taken for nothing typed
// (it was compared with the section's chords, not with the draft the field
// showed): the draft stayed open, and closing the window wrote it over the
// typed text.
TEST_F (ChordEditing, TheSectionsOwnChordsTypedOverADraftEndTheDraft)
{
    useSections ({ section ("A", "C Xq G"), section ("B", "F G") });
    open();
    auto& field = Access::progressionEditor (*editor);

    click (0);
    choose (popover().qualityBox, "m");
    click (1); // "Xq": the text, on the draft
    ASSERT_TRUE (Access::progressionPanel (*editor).isVisible());
    ASSERT_EQ (field.getText(), "Cm Xq G");
    ASSERT_TRUE (draft().active);

    field.setText ("C Xq G", false);
    editor->textEditorTextChanged (field);
    editor->timerCallback (MarovaneEditor::typingTimer);
    EXPECT_FALSE (draft().active);
    EXPECT_FALSE (popover().isVisible());
    EXPECT_EQ (rollChordTexts(), juce::StringArray ({ "C", "Xq", "G" }));

    editor->textEditorReturnKeyPressed (field);
    editor->closeProgressionPanel();
    editor.reset();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C Xq G", "B=F G" }));
    EXPECT_EQ (processor->getProgression(), "C Xq G");
}

// What the window says about chords it kept aside reaches the musician:
// kept as the window closes, the next window says it (before, the closing
// window's hint line took it away); kept as the host restores the very same
// project, it says that the project was replaced (before, that the section
// on screen was gone).
TEST_F (ChordEditing, ChordsKeptAsideAreSaidInTheNextWindowAndNamedAfterARestore)
{
    useSections ({ section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em") }, 2);
    open();
    auto& field = Access::progressionEditor (*editor);
    editor->handleChordMenuResult (-1, 7); // "Edit progression"
    field.setText ("Dm G", false);
    editor->textEditorTextChanged (field);
    changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& s, juce::var& project) {
        s.remove (2);
        project.getDynamicObject()->setProperty ("activeSectionIndex", 1);
    });
    editor.reset();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "B=Dm G" }));
    open();
    EXPECT_EQ (Access::hintLabel (*editor).getText(), "Section Bridge is gone: your chords were kept in new section B.");
    editor.reset();
    open();
    EXPECT_EQ (Access::hintLabel (*editor).getText(), "") << "said once";

    useSections ({ section ("A", "C G"), section ("Chorus", "F G") });
    poll();
    auto& typed = Access::progressionEditor (*editor);
    editor->handleChordMenuResult (-1, 7);
    typed.setText ("Em Am", false);
    editor->textEditorTextChanged (typed);
    juce::MemoryBlock same;
    processor->getStateInformation (same);
    processor->setStateInformation (same.getData(), (int) same.getSize());
    poll();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "B=Em Am" }));
    EXPECT_EQ (Access::hintLabel (*editor).getText(), "The project was replaced: your chords for section A were kept in new section B.");
}

TEST_F (ChordEditing, HoverDescribesTheChord)
{
    useSections ({ inKey ("A", "Am7 Eb D7{V/V}", "C", "Major") });
    open();
    auto& hint = Access::hintLabel (*editor);

    editor->updateChordHover (0);
    EXPECT_EQ (Access::chordInfo (*editor), "Am7 | vi");
    EXPECT_EQ (hint.getText(), "Click to edit; hold to preview");
    editor->updateChordHover (1);
    EXPECT_EQ (Access::chordInfo (*editor), "Eb | Outside selected scale");
    editor->updateChordHover (2);
    EXPECT_EQ (Access::chordInfo (*editor), "D7{V/V} | V/V | Outside selected scale"); // a marker takes the numeral's place

    editor->updateChordHover (-1);
    EXPECT_EQ (Access::chordInfo (*editor), "");
    EXPECT_EQ (hint.getText(), "");
    hint.setText ("Show Help", juce::dontSendNotification);
    editor->updateChordHover (-1);
    EXPECT_EQ (hint.getText(), "Show Help"); // other hints stay
}

TEST_F (ChordEditing, ContextMenuItemsAndWhatTheyDo)
{
    const auto itemsOf = [] (const juce::PopupMenu& menu) {
        juce::StringArray items;
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            items.add (it.getItem().isSeparator ? juce::String ("-") : juce::String (it.getItem().itemID) + " " + it.getItem().text);
        return items.joinIntoString (", ");
    };
    EXPECT_EQ (itemsOf (MarovaneEditor::makeChordMenu (2, true, false)),
               "1 Add chord before, 2 Add chord after, 3 Edit chord, 5 Delete chord, -, 6 Remove all chords");
    EXPECT_EQ (itemsOf (MarovaneEditor::makeChordMenu (-1, true, false)), "4 Add chord, -, 6 Remove all chords");
    EXPECT_EQ (itemsOf (MarovaneEditor::makeChordMenu (-1, true, true)), "4 Add chord");
    EXPECT_EQ (itemsOf (MarovaneEditor::makeChordMenu (1, false, false)), "3 Edit chord, 7 Edit progression");
    EXPECT_EQ (itemsOf (MarovaneEditor::makeChordMenu (-1, false, false)), "7 Edit progression");

    useSections ({ section ("A", "C G Am") });
    open();
    editor->handleChordMenuResult (1, 5); // no draft: nothing
    EXPECT_FALSE (draft().active);
    editor->handleChordMenuResult (1, 3);
    EXPECT_EQ (popover().chordIndex, 1);
    choose (popover().rootBox, "D");
    editor->handleChordMenuResult (0, 5); // commits D, then deletes C
    EXPECT_EQ (draft().text(), "D Am");
    editor->handleChordMenuResult (0, 1); // add before D
    EXPECT_EQ (roll().selectedIndex, 0);
    editor->handleChordMenuResult (-1, 4); // commits it, then adds at the end
    EXPECT_EQ (draft().text(), "C D Am");
    EXPECT_EQ (popover().chordIndex, 3);
    editor->handleChordMenuResult (-1, 0); // dismissed
    applyPopover();
    EXPECT_EQ (processor->getProgression(), "C D Am C");
}

// The chord menu, a click and a hold name a chord by its place among the
// chords on show when they begin, and act on that chord of that section, or
// do nothing (the menu and the click with a word) once it is gone or its
// chords changed. A hold sounds only while those chords are still on show.
// Before, they held the place alone: after the host's "Section" or a tool's
// change, "Edit chord" and the click opened another section's chord, and the
// hold sounded it.
TEST_F (ChordEditing, TheChordMenuAClickAndAHoldActOnTheChordTheyBeganOn)
{
    const SectionList four { section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Am Em"), section ("Outro", "Dm E") };
    struct Case
    {
        const char* what;
        std::function<void()> meanwhile;
        bool opens;        // the menu's "Edit chord" and the click open A's C
        bool sounds;       // the hold sounds it
        const char* word;  // on the hint line, when not empty
    };
    const Case cases[] = {
        { "a section inserted in front", [&] { insertIntro (*processor, true); }, true, true, "" },
        { "the host chose the Chorus", [&] { processor->getSectionParameter()->setValueNotifyingHost (0.2f); }, true, false,
          "Your chord edit is for section A." },
        { "A's chords changed", [&] { setChordsOf (*processor, "A", "E7 Am"); }, false, false,
          "Section A was changed elsewhere: nothing was done." },
        { "A deleted", [&] { changeAsOutsideTool (*processor, [] (juce::Array<juce::var>& s, juce::var&) { s.remove (0); }); },
          false, false, "Section A is gone: nothing was done." },
    };
    enum class Gesture { menu, click, hold };

    for (const auto& c : cases)
    {
        for (const auto gesture : { Gesture::menu, Gesture::click, Gesture::hold })
        {
            SCOPED_TRACE (juce::String (c.what) + (gesture == Gesture::menu ? ", Edit chord" : gesture == Gesture::click ? ", a click" : ", a hold"));
            editor.reset();
            useSections (four, 0);
            open();
            block();
            const auto a = processor->getSections()[0].id;
            const auto onC = pointOnChord (0);

            std::function<void (int)> pick;
            if (gesture == Gesture::menu)
                pick = Access::chordMenu (*editor, 0);
            else
                roll().mouseDown (mouseEventAt (roll(), onC));
            c.meanwhile();
            ASSERT_TRUE (waitForCompile());
            poll();
            const auto sections = progressionsOf (processor->getSections());

            if (gesture == Gesture::hold)
            {
                holdExpires();
                const auto sounding = block();
                if (c.sounds)
                {
                    ASSERT_FALSE (sounding.empty());
                    for (int layer = 1; layer <= 3; ++layer)
                        EXPECT_EQ (notesOn (sounding, layer + 1), asSet (processor->getCompiledLayerNotes (0, layer))) << "layer " << layer;
                }
                else
                {
                    EXPECT_TRUE (sounding.empty());
                }
                if (! c.opens)
                {
                    EXPECT_EQ (Access::hintLabel (*editor).getText(), c.word);
                }
                roll().mouseUp (mouseEventAt (roll(), onC));
                EXPECT_FALSE (popover().isVisible());
                continue;
            }

            if (gesture == Gesture::menu)
                pick (3); // "Edit chord"
            else
                roll().mouseUp (mouseEventAt (roll(), onC));
            EXPECT_EQ (popover().isVisible(), c.opens);
            EXPECT_EQ (draft().active, c.opens);
            if (juce::String (c.word).isNotEmpty())
            {
                EXPECT_EQ (Access::hintLabel (*editor).getText(), c.word);
            }
            EXPECT_EQ (progressionsOf (processor->getSections()), sections);
            if (! c.opens)
                continue;

            // A's C, edited and applied, goes into A whatever is selected.
            EXPECT_EQ (popover().rootBox.getText(), "C");
            EXPECT_EQ (draft().section, a);
            EXPECT_EQ (rollChordTexts(), juce::StringArray ("C", "G"));
            const auto selected = processor->getSelectedSectionViewIndex();
            choose (popover().qualityBox, "m");
            applyPopover();
            const auto place = SectionMode::indexOfSection (processor->getSections(), a);
            ASSERT_GE (place, 0);
            EXPECT_EQ (processor->getSections()[(size_t) place].progression, "Cm G");
            EXPECT_EQ (processor->getSelectedSectionViewIndex(), selected);
            EXPECT_EQ (processor->getSections()[(size_t) place + 1].progression, "F G");
        }
    }

    // With a draft open the menu names the draft's chords: they stay on show
    // when the host chooses another section, and its items act on them.
    editor.reset();
    useSections (four, 0);
    open();
    click (1);
    choose (popover().qualityBox, "7");
    auto pick = Access::chordMenu (*editor, 0);
    processor->getSectionParameter()->setValueNotifyingHost (0.2f);
    poll();
    pick (5); // "Delete chord"
    EXPECT_EQ (draft().text(), "G7");
    applyPopover();
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=G7", "Chorus=F G", "Bridge=Am Em", "Outro=Dm E" }));
}

TEST_F (ChordEditing, OtherPanelsAskBeforeAbandoningARealDraftAndTheScaleFollows)
{
    useSections ({ section ("A", "C G") });
    open();
    click (0);
    choose (popover().qualityBox, "m");

    // A new key and scale while the popover is open rebuilds its suggestions.
    editor->applyGlobalScale ("D", "Dorian", {});
    EXPECT_EQ (popover().diatonicButtons[0].getButtonText(), "i Dm");
    EXPECT_EQ (roll().labels[0].label, "Cm"); // the draft stays on the roll

    auto& dialog = Access::confirmation (*editor);
    editor->buttonClicked (&Access::moodButton (*editor));
    ASSERT_TRUE (dialog.isVisible());
    dialog.buttonClicked (&dialog.cancelButton);
    EXPECT_TRUE (draft().active);
    EXPECT_TRUE (popover().isVisible());

    editor->buttonClicked (&Access::moodButton (*editor));
    dialog.buttonClicked (&dialog.confirmButton);
    EXPECT_FALSE (draft().active);
    EXPECT_FALSE (popover().isVisible());
    EXPECT_TRUE (Access::moodPanel (*editor).isVisible());
    EXPECT_EQ (processor->getProgression(), "C G");
}

//==============================================================================
// The window on the desktop, as a host shows it, where the progression field
// can have the keys.
class ChordEditingOnDisplay : public ChordEditing
{
protected:
    void openOnDisplay()
    {
        open();
        editor->addToDesktop (0);
        editor->setVisible (true);
    }

    // Keys typed at the caret, as the field hands them on.
    void typeKeys (const juce::String& keys)
    {
        auto& field = Access::progressionEditor (*editor);
        field.insertTextAtCaret (keys);
        editor->textEditorTextChanged (field);
    }
};

TEST_F (ChordEditingOnDisplay, RightClickOnAChordOpensItsMenu)
{
    if (! virtualDisplayUsable (false))
        GTEST_SKIP() << "needs an X display";

    useSections ({ section ("A", "C G") });
    openOnDisplay();

    roll().mouseDown (mouseEventAt (roll(), pointOnChord (1), rightButton));
    EXPECT_EQ (roll().hoveredIndex, 1);
    EXPECT_TRUE (juce::PopupMenu::dismissAllActiveMenus());
    editor->removeFromDesktop();
}

// While the progression field has the keys, nothing rewrites it, whatever
// changed: a tool's change of the section after the typing pause had stored
// the text leaves the field as the musician left it (caret and selection
// included), and the text typed on is kept whole in a new section, with a
// word. Before, the refresh showed the tool's chords in the field and the
// keys typed on ran into them ("E7 AmG F" stored in the Bridge).
TEST_F (ChordEditingOnDisplay, AToolsChangeAfterTheTypingPauseLeavesTheFieldAndKeepsTheTypedTextAside)
{
    if (! virtualDisplayUsable (false))
        GTEST_SKIP() << "needs an X display";

    const SectionList three { section ("A", "C G"), section ("Chorus", "F G"), section ("Bridge", "Dm G C E7") };
    useSections (three, 2);
    openOnDisplay();
    auto& field = Access::progressionEditor (*editor);
    const auto selectG = [&] { field.setHighlightedRegion ({ 3, 4 }); };

    struct Case
    {
        const char* what;
        std::function<void()> beforeTheTool; // ends with the typing pause's apply, if anything was typed
        juce::String shown;                  // the field when the tool's change comes
        std::function<void()> hostTakesTheKeys;
        juce::String typedOn, kept;
    };
    const auto pause = [this] { editor->timerCallback (MarovaneEditor::typingTimer); };
    const Case cases[] = {
        { "a pause after a whole chord", [&] { field.selectAll(); typeKeys ("Am "); pause(); }, "Am ", {}, "G F", "Am G F" },
        { "a pause inside a chord", [&] { field.selectAll(); typeKeys ("A"); pause(); }, "A", {}, "m G", "Am G" },
        { "a chord taken out in the middle", [&] { selectG(); typeKeys ({}); pause(); }, "Dm  C E7", {}, "Am", "Dm Am C E7" },
        { "a chord selected, nothing typed yet", [&] { selectG(); }, "Dm G C E7", {}, "Am", "Dm Am C E7" },
        { "the host holding the keys meanwhile", [&] { field.selectAll(); typeKeys ("Am "); pause(); }, "Am ",
          [&] { field.giveAwayKeyboardFocus(); }, "G F", "Am G F" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        useSections (three, 2);
        poll();
        editor->handleChordMenuResult (-1, 7); // "Edit progression"
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        ASSERT_EQ (field.getText(), "Dm G C E7");

        c.beforeTheTool();
        const auto highlighted = field.getHighlightedRegion();
        if (c.hostTakesTheKeys)
            c.hostTakesTheKeys();
        setChordsOf (*processor, "Bridge", "E7 Am");
        poll();
        EXPECT_EQ (field.getText(), c.shown);
        EXPECT_EQ (field.getHighlightedRegion(), highlighted);

        if (c.hostTakesTheKeys)
            editor->grabKeyboardFocus(); // the window gets the focus back
        ASSERT_TRUE (field.hasKeyboardFocus (false));
        typeKeys (c.typedOn);
        ASSERT_EQ (field.getText(), c.kept);
        editor->textEditorReturnKeyPressed (field);
        juce::StringArray expected ({ "A=C G", "Chorus=F G", "Bridge=E7 Am" });
        expected.add ("B=" + c.kept);
        EXPECT_EQ (progressionsOf (processor->getSections()), expected);
        EXPECT_EQ (Access::hintLabel (*editor).getText(), "Section Bridge was changed elsewhere: your chords were kept in new section B.");
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);

        // What is typed on goes where the text was kept.
        field.moveCaretToEnd();
        typeKeys (" C");
        pause();
        EXPECT_EQ (processor->getSections().back().progression, c.kept + " C");
        EXPECT_EQ (processor->getSections()[2].progression, "E7 Am");
        editor->closeProgressionPanel();
    }

    // Left with nothing typed after the tool's change, the field shows what
    // the Bridge holds now, and nothing is stored.
    useSections (three, 2);
    poll();
    editor->handleChordMenuResult (-1, 7);
    field.selectAll();
    typeKeys ("Am ");
    pause();
    setChordsOf (*processor, "Bridge", "E7 Am");
    poll();
    EXPECT_EQ (field.getText(), "Am ");
    editor->textEditorReturnKeyPressed (field);
    EXPECT_EQ (field.getText(), "E7 Am");
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=E7 Am" }));
    typeKeys (" G");
    editor->textEditorReturnKeyPressed (field);
    EXPECT_EQ (progressionsOf (processor->getSections()), juce::StringArray ({ "A=C G", "Chorus=F G", "Bridge=E7 Am G" }));
    editor->closeProgressionPanel();
    editor->removeFromDesktop();
}

// With the list full, typed text overtaken by a change elsewhere has nowhere
// to go: each store says so of the section it was typed for, and none goes
// in over the other party's chords.
TEST_F (ChordEditingOnDisplay, TypedTextOvertakenWithNoRoomIsSaidOfItsSectionAtEveryStore)
{
    if (! virtualDisplayUsable (false))
        GTEST_SKIP() << "needs an X display";

    SectionList full;
    for (int i = 0; i < marovane::maxSections; ++i)
        full.push_back (section (i == 2 ? juce::String ("Bridge") : "S" + juce::String (i), "Am Em"));
    useSections (full, 2);
    openOnDisplay();
    auto& field = Access::progressionEditor (*editor);
    const auto bridge = [&] { return processor->getSections()[2].progression; };
    const juce::String word = "Section Bridge was changed elsewhere, and the project has no room for another section: your chords were ";

    editor->handleChordMenuResult (-1, 7); // "Edit progression"
    ASSERT_TRUE (field.hasKeyboardFocus (false));
    field.selectAll();
    typeKeys ("Dm G");
    setChordsOf (*processor, "Bridge", "E7 Am");
    poll();
    EXPECT_EQ (Access::hintLabel (*editor).getText(), word + "Dm G");
    EXPECT_EQ (field.getText(), "Dm G");

    typeKeys (" F");
    editor->timerCallback (MarovaneEditor::typingTimer);
    EXPECT_EQ (Access::hintLabel (*editor).getText(), word + "Dm G F");
    editor->textEditorReturnKeyPressed (field);
    EXPECT_EQ (Access::hintLabel (*editor).getText(), word + "Dm G F");
    EXPECT_EQ (bridge(), "E7 Am");
    EXPECT_EQ (field.getText(), "Dm G F");
    EXPECT_EQ ((int) processor->getSections().size(), marovane::maxSections);
}
