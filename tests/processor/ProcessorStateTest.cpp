// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProcessorFixture.h"

#include "processor/state/StateTree.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace marovane;

using ProcessorState = ProcessorFixture;

TEST_F (ProcessorState, FreshProcessorHasABankAndParametersAtTheStateValues)
{
    EXPECT_NE (processor->loadCompiledBank(), nullptr);
    EXPECT_FALSE (processor->isGenerationPending());
    EXPECT_EQ (processor->getCompileStatus (-1), marovane::compileOk);

    EXPECT_EQ (processor->getName(), "Marovane");
    EXPECT_EQ (processor->getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor->getNumPrograms(), 1);
    // A VST3 validator fails a program without a name.
    EXPECT_EQ (processor->getProgramName (0), "Default");

    EXPECT_EQ (processor->getSectionParameter()->getNumSteps(), 1);
    EXPECT_EQ (parameter ("syncMode").getCurrentValueAsText(), "Off");
    EXPECT_EQ (parameter ("outputLayerMode").getCurrentValueAsText(), "All");
    EXPECT_FALSE (parameter ("bassLegato").getValue() >= 0.5f);
    EXPECT_TRUE (parameter ("bodyLegato").getValue() >= 0.5f);
    EXPECT_TRUE (parameter ("shimmerLegato").getValue() >= 0.5f);
    EXPECT_EQ (parameter ("bodyVoicing").getCurrentValueAsText(), "Smooth");
    EXPECT_EQ (parameter ("shimmerVoicing").getCurrentValueAsText(), "Smooth");
}

TEST_F (ProcessorState, SettersClampOutOfRangeValues)
{
    processor->setBassOctave (9);
    processor->setShimmerOctave (-7);
    EXPECT_EQ (processor->getBassOctave(), 5);
    EXPECT_EQ (processor->getShimmerOctave(), -5);

    for (const auto mode : { 7, -1 })
    {
        processor->setOutputLayerMode (3);
        processor->setOutputLayerMode (mode);
        EXPECT_EQ (processor->getOutputLayerMode(), 0);
        EXPECT_EQ (processor->getStateCopy().outputLayerMode, 0);
    }

    processor->setSelectedArrangementVoiceTab (5);
    EXPECT_EQ (processor->getSelectedArrangementVoiceTab(), 1);
    processor->setSelectedArrangementVoiceTab (0);
    EXPECT_EQ (processor->getSelectedArrangementVoiceTab(), 0);

    // A voicing is a section's name first: an index beyond the list is Smooth.
    processor->setBodyVoicing (9);
    EXPECT_EQ (processor->getBodyVoicing(), 2);
    EXPECT_EQ (processor->getStateCopy().inversionType, 2);
}

TEST_F (ProcessorState, CompileInputsBumpTheVersionOthersDoNot)
{
    struct Case
    {
        const char* what;
        std::function<void (MarovaneProcessor&)> change;
        bool bumps;
    };
    const std::vector<Case> cases {
        { "progression", [] (auto& p) { p.setProgression ("C G"); }, true },
        { "same arrangement flag", [] (auto& p) { p.setArrangeBodyAddRoot (p.getArrangeBodyAddRoot()); }, true },
        { "bass octave", [] (auto& p) { p.setBassOctave (1); }, true },
        { "body voicing", [] (auto& p) { p.setBodyVoicing (4); }, true },
        { "legato", [] (auto& p) { p.setShimmerLegato (false); }, true },
        { "sections with regeneration", [] (auto& p) { p.setSections ({ ProcessorFixture::section ("A") }, true); }, true },
        { "section edit", [] (auto& p) { p.editSelectedSection ([] (SectionMode::SectionData& s) { s.progression = "Am"; }); }, true },
        // The root key places the voicings of the edited state and of every section.
        { "global scale", [] (auto& p) { p.setGlobalScale ("Dorian", "D", "90 BPM"); }, true },
        { "output layer", [] (auto& p) { p.setOutputLayerMode (2); }, false },
        { "sections without regeneration", [] (auto& p) { p.setSections ({}, false); }, false },
        { "selection (the section's chords come with it)",
          [] (auto& p) {
              p.setSections ({ ProcessorFixture::section ("A", "C"), ProcessorFixture::section ("B", "Am") }, false);
              selectSectionNowAt (p, 1);
          },
          true },
        { "mood", [] (auto& p) { p.setMoodId (4); p.setMoodVisible (true); }, false },
        { "lock", [] (auto& p) { p.setLocked (true); }, false },
        { "tab", [] (auto& p) { p.setSelectedArrangementVoiceTab (2); }, false },
    };

    for (const auto& c : cases)
    {
        ASSERT_TRUE (waitForCompile());
        const auto before = processor->getGenerationVersion();
        c.change (*processor);
        EXPECT_EQ (processor->getGenerationVersion(), before + (c.bumps ? 1u : 0u)) << c.what;
    }
}

TEST_F (ProcessorState, StatusIsPendingUntilTheNewBankIsPublished)
{
    // The background compile may publish at any moment: whenever the status
    // is not pending, the bank must already be the one for the edit.
    processor->setProgression ("C G Am F");
    for (const auto index : { -1, 3 })
    {
        const auto status = processor->getCompileStatus (index);
        const auto published = processor->loadCompiledBank()->version;
        if (status != marovane::compilePending)
        {
            EXPECT_EQ (published, processor->getGenerationVersion()) << index;
        }
    }
    ASSERT_TRUE (waitForCompile());
    EXPECT_NE (processor->getCompileStatus (-1), marovane::compilePending);
    EXPECT_EQ (processor->loadCompiledBank()->version, processor->getGenerationVersion());
}

// The selection is a section of the list, or none: a section that is not in
// the list (none, or one gone) selects nothing and leaves the selection, and
// a list that shrinks under the selection keeps it within.
TEST_F (ProcessorState, SelectionIsClampedToTheSectionList)
{
    EXPECT_FALSE (processor->selectSection ({}));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), -1);

    processor->setSections ({ section ("A"), section ("B"), section ("C") }, false);
    const auto c = processor->getSections()[2].id;
    EXPECT_TRUE (processor->selectSection (c));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 2);
    processor->selectNoSection();
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), -1);

    EXPECT_TRUE (processor->selectSection (c));
    processor->setSections ({ section ("A") }, false);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_FALSE (processor->selectSection (c));
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    processor->setSections ({}, false);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), -1);
}

// A list without sections, or with none selected, is settled in one step
// that keeps the chords the state plays: the section that sounds as the
// edited state does is selected, or the edited state becomes a section.
TEST_F (ProcessorState, SettlingTheSectionListKeepsTheChordsThatPlay)
{
    const auto edited = [] (const juce::String& progression, SectionMode::SectionList sections) {
        marovane::PersistentState s;
        s.progression = progression;
        s.sections = std::move (sections);
        s.selectedSectionViewIndex = -1;
        return s;
    };
    struct Case
    {
        const char* what;
        marovane::PersistentState state;
        juce::StringArray after;
        int selected;
    };
    const Case cases[] = {
        { "no sections", edited ("Am F", {}), { "A=Am F" }, 0 },
        { "chords of no section", edited ("Em C G D Bm", { section ("A", "Em C G D"), section ("B", "Am D G") }),
          { "A=Em C G D", "B=Am D G", "C=Em C G D Bm" }, 2 },
        { "the chords of the second section", edited ("Am D G", { section ("A", "Em C G D"), section ("B", "Am D G") }),
          { "A=Em C G D", "B=Am D G" }, 1 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        restoreRecordAsHost (*processor, c.state);
        const auto played = processor->getProgression();
        EXPECT_TRUE (processor->settleSectionList());
        juce::StringArray after;
        for (const auto& s : processor->getSections())
            after.add (s.name + "=" + s.progression);
        EXPECT_EQ (after, c.after);
        EXPECT_EQ (processor->getSelectedSectionViewIndex(), c.selected);
        EXPECT_EQ (processor->getProgression(), played);

        const auto changes = processor->getStateChangeCount();
        EXPECT_FALSE (processor->settleSectionList());
        EXPECT_EQ (processor->getStateChangeCount(), changes);
    }
}

// Every path that stores sections or progressions keeps the same bounds and
// says what it dropped; before, 128 sections were stored and saved, and a
// reload kept 32 without a word.
TEST_F (ProcessorState, EveryPathKeepsTheSectionAndProgressionBoundsAndSaysWhatItDropped)
{
    SectionMode::SectionList forty;
    for (int i = 0; i < 40; ++i)
        forty.push_back (section (juce::String (i), "C G"));
    const auto huge = juce::String::repeatedString ("Am7 ", 12'500'000); // 50 MB

    struct Path
    {
        const char* what;
        std::function<void()> store;
        const char* notice;
    };
    const Path paths[] = {
        { "setSections", [&] { processor->setSections (forty, true); }, "Kept the first 32 of 40 sections." },
        { "host restore", [&] { marovane::PersistentState s; s.sections = forty; restoreRecordAsHost (*processor, s); },
          "Kept the first 32 of 40 sections." },
        { "setProgression", [&] { processor->setProgression (huge); }, "Cut the progression to 16384 characters." },
        { "editSection", [&] {
             processor->setSectionsAndSelect ({ section ("Verse") }, 0);
             processor->editSection (processor->getSections()[0].id, [&] (SectionMode::SectionData& s) { s.progression = huge; });
         }, "Cut the progression of section Verse to 16384 characters." },
    };

    for (const auto& path : paths)
    {
        restoreRecordAsHost (*processor, {});
        const auto before = processor->inputNoticeCount.load();
        path.store();
        EXPECT_EQ (processor->inputNoticeCount.load(), before + 1) << path.what;
        EXPECT_EQ (processor->getLastInputNotice(), path.notice) << path.what;
        EXPECT_LE (processor->getSections().size(), 32u) << path.what;
        EXPECT_LE (processor->getProgression().length(), marovane::maxProgressionLength) << path.what;
        EXPECT_TRUE (waitForCompile()) << path.what;
    }

    // A chunk holding more says so too, and what was kept reloads as it was.
    processor->setSections (forty, true);
    const auto saved = chunk();
    MarovaneProcessor fresh;
    fresh.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_PRED_FORMAT2 (sameContent, fresh.getSections(), processor->getSections());
    EXPECT_EQ (fresh.inputNoticeCount.load(), 0u) << "nothing was dropped on the way back";

    const auto fortyInTheTree = [&] {
        juce::ValueTree chain ("SectionChain");
        for (const auto& s : forty)
            chain.appendChild (StateTree::writeSectionTree (s), nullptr);
        juce::ValueTree sections ("Sections"), record ("PersistentState"), root ("MarovaneState");
        sections.appendChild (chain, nullptr);
        record.appendChild (sections, nullptr);
        root.appendChild (record, nullptr);
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (*root.createXml(), block);
        return block;
    }();
    fresh.setStateInformation (fortyInTheTree.getData(), (int) fortyInTheTree.getSize());
    EXPECT_EQ (fresh.getSections().size(), 32u);
    EXPECT_EQ (fresh.getLastInputNotice(), "Kept the first 32 of 40 sections.");
}

TEST_F (ProcessorState, SelectingASectionMovesTheHostSectionParameter)
{
    processor->setSections ({ section ("A"), section ("B"), section ("C"), section ("D") }, false);
    auto* sectionParameter = processor->getSectionParameter();

    struct Counter : juce::AudioProcessorListener
    {
        int changes = 0;
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    } counter;
    processor->addListener (&counter);

    selectSectionNowAt (*processor, 1);
    EXPECT_FLOAT_EQ (sectionParameter->getValue(), 1.0f / 3.0f);
    EXPECT_EQ (counter.changes, 1);
    selectSectionNowAt (*processor, 1);
    EXPECT_EQ (counter.changes, 1);
    processor->selectNoSection(); // no section: the parameter stays
    EXPECT_EQ (counter.changes, 1);
    EXPECT_FLOAT_EQ (sectionParameter->getValue(), 1.0f / 3.0f);

    // With every parameter already at the state's value a push sets nothing.
    selectSectionNowAt (*processor, 1);
    counter.changes = 0;
    processor->pushStateToParameters();
    EXPECT_EQ (counter.changes, 0);

    processor->removeListener (&counter);
}

TEST_F (ProcessorState, ActiveSectionFollowsSelectionAndHostParameter)
{
    processor->setSections ({ section ("A"), section ("B"), section ("C") }, false);
    auto* sectionParameter = processor->getSectionParameter();

    processor->selectNoSection();
    sectionParameter->setValue (0.0f);
    EXPECT_EQ (processor->getActiveSectionIndex(), -1);
    sectionParameter->setValue (0.5f);
    EXPECT_EQ (processor->getActiveSectionIndex(), 1);

    selectSectionNowAt (*processor, 2);
    EXPECT_EQ (processor->getActiveSectionIndex(), 2); // the selection moved the parameter too

    sectionParameter->setValue (0.0f);
    bool immediate = false;
    EXPECT_EQ (processor->getPlaybackSectionTarget (&immediate), 0);
    EXPECT_TRUE (immediate);

    EXPECT_TRUE (processor->syncSelectionFromSectionParameter());
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_FALSE (processor->syncSelectionFromSectionParameter());
    EXPECT_EQ (processor->getPlaybackSectionTarget (&immediate), 0);
    EXPECT_FALSE (immediate);
}

// The selection moves first and the "Section" parameter follows it a moment
// later (a click in the window, a leader's choice reaching a follower, a
// section added, copied or deleted). A host that saves from a thread of its
// own, or a process call, in that moment must not take the parameter's old
// value for the host's choice: the save would make another section the
// selection while the parameter names the one the processor chose, and
// playback would switch to a section at once instead of at its next
// boundary. While the number of sections changes, the parameter's old value
// names another index (0.5 is B of three but C of four). Here the host never
// touches the parameter.
TEST_F (ProcessorState, AMovingSelectionIsNeverTakenForTheHostsChoice)
{
    const SectionMode::SectionList three { section ("A"), section ("B"), section ("C") };
    auto withFourth = three;
    withFourth.push_back (section ("D"));
    auto withCopy = three;
    withCopy.push_back (section ("B"));

    // Saved projects of four and of three sections, B selected.
    processor->setSections (withFourth, false);
    selectSectionNowAt (*processor, 1);
    const auto fourSaved = chunk();
    processor->setSections (three, false);
    const auto threeSaved = chunk();

    std::atomic<bool> done { false };
    std::atomic<int> seenAsHostChoice { 0 };
    std::thread audio ([&] {
        while (! done.load())
        {
            bool immediate = false;
            processor->getPlaybackSectionTarget (&immediate);
            if (immediate)
                seenAsHostChoice.fetch_add (1);
        }
    });
    std::thread saver ([&] {
        while (! done.load())
        {
            juce::MemoryBlock block;
            processor->getStateInformation (block);
        }
    });

    // The moves: a selection alone; a list whose count changes (add, delete,
    // copy, delete), with the selection it keeps, then the section the window
    // selects; a project restored in place of one with another count.
    const auto store = [this] (const SectionMode::SectionList& list) { return [this, &list] { processor->setSections (list, false); }; };
    const auto restore = [this] (const juce::MemoryBlock& saved) {
        return [this, &saved] { processor->setStateInformation (saved.getData(), (int) saved.getSize()); };
    };
    struct Move
    {
        std::function<void()> change; // before the selection, when set
        int keptSelection, selected;
    };
    const Move cycle[] = {
        { {}, 1, 0 },                     { {}, 0, 2 },                { {}, 2, 1 },                { store (withFourth), 1, 3 },
        { store (three), 2, 1 },          { store (withCopy), 1, 3 },  { store (three), 2, 1 },     { restore (fourSaved), 1, 3 },
        { restore (threeSaved), 1, 1 },
    };

    int takenBack = 0;
    for (int i = 0; i < 9000 && takenBack == 0 && seenAsHostChoice.load() == 0; ++i)
    {
        const auto& move = cycle[(size_t) i % std::size (cycle)];
        if (move.change)
        {
            move.change();
            takenBack += processor->getSelectedSectionViewIndex() != move.keptSelection ? 1 : 0;
        }
        selectSectionNowAt (*processor, move.selected);
        takenBack += processor->getSelectedSectionViewIndex() != move.selected ? 1 : 0;
    }
    done.store (true);
    audio.join();
    saver.join();

    EXPECT_EQ (takenBack, 0);
    EXPECT_EQ (seenAsHostChoice.load(), 0);
    EXPECT_EQ (sectionNamedByParameter (*processor), processor->getSelectedSectionViewIndex());
}

TEST_F (ProcessorState, SectionParameterTextsNameTheSections)
{
    processor->setSections ({ section ("Verse"), section (" Chorus "), section ("") }, false);
    auto* p = processor->getSectionParameter();

    EXPECT_EQ (p->getNumSteps(), 3);
    EXPECT_EQ (p->getText (0.0f, 100), "Verse");
    EXPECT_EQ (p->getText (0.5f, 100), "Chorus");
    EXPECT_EQ (p->getText (1.0f, 100), "Section 3");

    const std::vector<std::pair<juce::String, float>> texts {
        { "chorus", 0.5f },
        { "3", 1.0f },
        { "7", 1.0f },
        { "bridge", 0.0f },
        { " VERSE ", 0.0f },
        { "-2", 0.0f },
        { "99999999999999999999", 1.0f },
        { "-2147483648", 0.0f },
    };
    for (const auto& [text, value] : texts)
        EXPECT_FLOAT_EQ (p->getValueForText (text), value) << text;

    processor->setSections ({}, false);
    EXPECT_EQ (p->getNumSteps(), 1);
    EXPECT_EQ (sectionNamedByParameter (*processor), 0);
    EXPECT_EQ (p->getText (0.7f, 100), "Section 1");
}

TEST_F (ProcessorState, ARestoredStateKeepsOrTakesTheSyncFields)
{
    marovane::PersistentState incoming;
    incoming.progression = "Dm G";
    incoming.syncMode = (int) InstanceSync::Mode::Follower;
    incoming.preFollowerState = juce::ValueTree ("PersistentState");

    // A role chosen while the plug-in runs is kept.
    processor->setSyncMode ((int) InstanceSync::Mode::Leader);
    const auto liveId = processor->getStateCopy().syncInstanceId;
    restoreRecordAsHost (*processor, incoming);
    auto now = processor->getStateCopy();
    EXPECT_EQ (now.progression, "Dm G");
    EXPECT_EQ (now.syncMode, (int) InstanceSync::Mode::Leader);
    EXPECT_EQ (now.syncInstanceId, liveId);
    EXPECT_FALSE (now.preFollowerState.isValid());

    // Without one, the state's role is taken.
    MarovaneProcessor fresh;
    restoreRecordAsHost (fresh, incoming);
    now = fresh.getStateCopy();
    EXPECT_EQ (now.syncMode, (int) InstanceSync::Mode::Follower);
    EXPECT_EQ (now.syncInstanceId, incoming.syncInstanceId);
    EXPECT_TRUE (now.preFollowerState.isValid());
    EXPECT_EQ (fresh.getParameterState().getParameter ("syncMode")->getCurrentValueAsText(), "Follower");
}

TEST_F (ProcessorState, HostParameterChangesApplyOnTheMessageThread)
{
    // Two voicing changes before the update: the last one wins.
    parameter ("bodyVoicing").setValueNotifyingHost (parameter ("bodyVoicing").convertTo0to1 (4.0f));
    parameter ("bodyVoicing").setValueNotifyingHost (parameter ("bodyVoicing").convertTo0to1 (5.0f));
    EXPECT_EQ (processor->getBodyVoicing(), 2);
    runAsyncUpdate();
    EXPECT_EQ (processor->getBodyVoicing(), 5);
    EXPECT_EQ (processor->getStateCopy().inversionType, 5);

    // Sync mode and output layer in one update are both applied.
    parameter ("syncMode").setValueNotifyingHost (1.0f);
    parameter ("outputLayerMode").setValueNotifyingHost (parameter ("outputLayerMode").convertTo0to1 (3.0f));
    runAsyncUpdate();
    EXPECT_EQ (processor->getSyncMode(), (int) InstanceSync::Mode::Follower);
    EXPECT_EQ (processor->getOutputLayerMode(), 3);
}

TEST_F (ProcessorState, FollowerRefusesLegatoAndVoicingChangesFromTheHost)
{
    processor->setSyncMode ((int) InstanceSync::Mode::Follower);

    parameter ("bassLegato").setValueNotifyingHost (1.0f);
    parameter ("shimmerVoicing").setValueNotifyingHost (0.0f);
    runAsyncUpdate();

    EXPECT_FALSE (processor->isBassLegato());
    EXPECT_EQ (processor->getShimmerVoicing(), 2);
    EXPECT_LT (parameter ("bassLegato").getValue(), 0.5f);
    EXPECT_EQ (parameter ("shimmerVoicing").getCurrentValueAsText(), "Smooth");

    // The output layer stays changeable.
    parameter ("outputLayerMode").setValueNotifyingHost (parameter ("outputLayerMode").convertTo0to1 (1.0f));
    runAsyncUpdate();
    EXPECT_EQ (processor->getOutputLayerMode(), 1);

    // Leaving follower mode and changing legato in one update is accepted.
    parameter ("syncMode").setValueNotifyingHost (0.0f);
    parameter ("bassLegato").setValueNotifyingHost (1.0f);
    runAsyncUpdate();
    EXPECT_TRUE (processor->isBassLegato());
}

// Legato and voicings are section settings too, and the selected section is
// what plays and what a save keeps: the host's change of one goes into that
// section with the edited state, whether or not a window is open. The other
// sections keep theirs; without sections the edited state is all there is.
TEST_F (ProcessorState, HostLegatoAndVoicingChangesGoIntoTheSelectedSection)
{
    const SectionMode::SectionList two { section ("A", "C G"), section ("Chorus", "F G") };
    for (const auto selected : { 0, 1, -1 })
    {
        SCOPED_TRACE (selected);
        processor = std::make_unique<MarovaneProcessor>();
        const auto sections = selected >= 0 ? two : SectionMode::SectionList {};
        processor->setSectionsAndSelect (sections, selected);

        parameter ("bassLegato").setValueNotifyingHost (1.0f);
        parameter ("bodyLegato").setValueNotifyingHost (0.0f);
        parameter ("shimmerLegato").setValueNotifyingHost (0.0f);
        // Jazz, the last of the voicings, and Guitarist.
        parameter ("bodyVoicing").setValueNotifyingHost (1.0f);
        parameter ("shimmerVoicing").setValueNotifyingHost (parameter ("shimmerVoicing").convertTo0to1 (3.0f));
        runAsyncUpdate();
        ASSERT_TRUE (waitForCompile());

        auto expected = sections;
        if (selected >= 0)
        {
            auto& s = expected[(size_t) selected];
            s.arrangeBassLegato = true;
            s.arrangeBodyLegato = s.arrangeShimmerLegato = false;
            s.voicing = s.bodyVoicing = "Jazz";
            s.shimmerVoicing = "Guitarist";
            EXPECT_EQ (processor->loadCompiledBank()->sections[(size_t) selected]->section.bodyVoicing, "Jazz");
        }

        // Played, kept, and saved: a fresh instance restores the same.
        const auto saved = chunk();
        MarovaneProcessor fresh;
        fresh.setStateInformation (saved.getData(), (int) saved.getSize());
        for (const auto* p : { processor.get(), &fresh })
        {
            const auto state = p->getStateCopy();
            EXPECT_PRED_FORMAT2 (sameContent, state.sections, expected);
            EXPECT_TRUE (state.bassLegato);
            EXPECT_FALSE (state.bodyLegato || state.shimmerLegato);
            EXPECT_EQ (state.bodyVoicing, 6);
            EXPECT_EQ (state.inversionType, 6);
            EXPECT_EQ (state.shimmerVoicing, 3);
        }
    }
}

// The host chooses the Chorus through "Section", then changes a voicing, on
// a thread of its own, and saves at once: the change waits for the message
// thread, and the save keeps it, in the section the host chose. Before, the
// save had neither (and the message thread later put the voicing into A).
TEST_F (ProcessorState, ASaveKeepsTheHostsChangesInTheSectionItChose)
{
    processor->setSectionsAndSelect ({ section ("A", "C G"), section ("Chorus", "F G") }, 0);

    juce::MemoryBlock saved;
    std::thread ([&] {
        chooseSectionAsHost (*processor, 1);
        parameter ("bodyVoicing").setValueNotifyingHost (1.0f); // Jazz
        processor->getStateInformation (saved);
    }).join();

    MarovaneProcessor reloaded;
    reloaded.setStateInformation (saved.getData(), (int) saved.getSize());
    for (const auto* p : { processor.get(), &reloaded })
    {
        const auto state = p->getStateCopy();
        EXPECT_EQ (state.selectedSectionViewIndex, 1);
        EXPECT_EQ (state.bodyVoicing, 6);
        EXPECT_EQ (state.sections[0].bodyVoicing, "Smooth");
        EXPECT_EQ (state.sections[1].bodyVoicing, "Jazz");
    }
    EXPECT_EQ (parameter ("bodyVoicing").getCurrentValueAsText(), "Jazz");
}

// A host's handler of the parameter values the plug-in sets (its performEdit)
// may take a lock that its own worker holds while it saves: the plug-in never
// sets a parameter while a save would wait for it. Here the handler waits for
// a save on another thread, as such a host would deadlock. Before, the
// message thread pushed the refused legato back inside the application of
// the host's changes, which a save waits for.
TEST_F (ProcessorState, ASaveNeverWaitsForAPushToTheHost)
{
    struct SavingHost : juce::AudioProcessorListener
    {
        MarovaneProcessor& processor;
        std::thread worker;
        juce::WaitableEvent saved;
        std::atomic<bool> savedInTime { false };

        explicit SavingHost (MarovaneProcessor& p) : processor (p) { processor.addListener (this); }
        ~SavingHost() override
        {
            processor.removeListener (this);
            if (worker.joinable())
                worker.join();
        }

        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override
        {
            if (worker.joinable())
                return;
            worker = std::thread ([this] {
                juce::MemoryBlock block;
                processor.getStateInformation (block);
                saved.signal();
            });
            savedInTime = saved.wait (hangGuardMs);
        }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    processor->setSyncMode ((int) InstanceSync::Mode::Follower);
    parameter ("bassLegato").setValueNotifyingHost (1.0f);

    SavingHost host (*processor);
    runAsyncUpdate(); // refused: the legato is set back to off
    EXPECT_TRUE (host.worker.joinable()) << "the refused change was pushed back";
    EXPECT_TRUE (host.savedInTime);
    EXPECT_LT (parameter ("bassLegato").getValue(), 0.5f);
}

TEST_F (ProcessorState, OwnPushesAreNotEchoedBackAsHostChanges)
{
    processor->setBodyVoicing (6);
    EXPECT_EQ (parameter ("bodyVoicing").getCurrentValueAsText(), "Jazz");
    processor->setBodyVoicing (3);
    runAsyncUpdate();
    EXPECT_EQ (processor->getBodyVoicing(), 3);
}

// A host hears every value a parameter takes (a VST3 host hands a value the
// plug-in set back to it as the host's own in the next process call): a host
// change waiting to be applied is never pushed over with the older value, by
// the application of another change or by another push of the processor's.
TEST_F (ProcessorState, AHostChangeThatWaitsIsNeverPushedOverWithTheOlderValue)
{
    struct Heard : juce::AudioProcessorParameter::Listener
    {
        juce::StringArray values;
        juce::RangedAudioParameter& parameter;
        explicit Heard (juce::RangedAudioParameter& p) : parameter (p) { parameter.addListener (this); }
        ~Heard() override { parameter.removeListener (this); }
        void parameterValueChanged (int, float value) override { values.add (parameter.getText (value, 64)); }
        void parameterGestureChanged (int, bool) override {}
    } heard (parameter ("bodyVoicing"));

    // Applied together: the legato first.
    parameter ("bassLegato").setValueNotifyingHost (1.0f);
    parameter ("bodyVoicing").setValueNotifyingHost (1.0f); // Jazz
    runAsyncUpdate();
    EXPECT_EQ (processor->getBodyVoicing(), 6);

    // A push of the processor's own while the host's change waits.
    parameter ("bodyVoicing").setValueNotifyingHost (parameter ("bodyVoicing").convertTo0to1 (3.0f));
    processor->setOutputLayerMode (1);
    runAsyncUpdate();
    EXPECT_EQ (processor->getBodyVoicing(), 3);

    EXPECT_EQ (heard.values.joinIntoString (" "), "Jazz " + parameter ("bodyVoicing").getText (parameter ("bodyVoicing").convertTo0to1 (3.0f), 64));
}

// A host's call sets the parameter's value, then tells the parameter's
// listeners, on the host's thread; a push of the processor's own on the
// message thread can come in between (after a restore, a role change). The
// host's choice is still what the host chose: applied, and the parameter set
// back to it, never taken to be the pushed value.
TEST_F (ProcessorState, AHostChangeThatAPushOvertakesIsStillTheHosts)
{
    const struct
    {
        const char* id;
        float hostValue;     // normalised
        const char* applied; // as the parameter names it
        std::function<int()> state;
        int expected;
    } cases[] = {
        { "syncMode", 0.5f, "Leader", [this] { return processor->getSyncMode(); }, (int) InstanceSync::Mode::Leader },
        { "bodyVoicing", 1.0f, "Jazz", [this] { return processor->getBodyVoicing(); }, 6 },
        { "bassLegato", 1.0f, "On", [this] { return (int) processor->isBassLegato(); }, 1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        auto& hosted = parameter (c.id);
        std::thread ([&] { hosted.setValue (c.hostValue); }).join();
        processor->setOutputLayerMode ((processor->getOutputLayerMode() + 1) % 4); // pushes every layout parameter
        std::thread ([&] { hosted.sendValueChangedMessageToListeners (c.hostValue); }).join();
        runAsyncUpdate();

        EXPECT_EQ (c.state(), c.expected);
        EXPECT_EQ (hosted.getCurrentValueAsText(), juce::String (c.applied));
    }
}

TEST_F (ProcessorState, CompiledLayerNotesFollowTheProgression)
{
    processor->setProgression ("C Am");
    ASSERT_TRUE (waitForCompile());

    EXPECT_EQ (processor->getCompileStatus (-1), marovane::compileOk);
    EXPECT_EQ (processor->getCompiledLayerNotes (0, 1), (marovane::NoteList { 60 }));
    EXPECT_EQ (processor->getCompiledLayerNotes (0, 2), (marovane::NoteList { 60, 64, 67 }));
    EXPECT_EQ (processor->getCompiledLayerNotes (1, 1), (marovane::NoteList { 69 }));
    EXPECT_EQ (processor->getCompiledLayerNotes (1, 2), (marovane::NoteList { 60, 64, 69 }));
    EXPECT_TRUE (processor->getCompiledLayerNotes (0, 3).empty()); // shimmer switches are off by default
    EXPECT_TRUE (processor->getCompiledLayerNotes (0, 4).empty());
    EXPECT_TRUE (processor->getCompiledLayerNotes (-1, 1).empty());
    EXPECT_TRUE (processor->getCompiledLayerNotes (2, 1).empty());
    ASSERT_EQ (processor->getParsedChords().size(), 2u);

    // Nothing playable keeps the previous chords with status 3.
    processor->setProgression ("Xyz");
    ASSERT_TRUE (waitForCompile());
    EXPECT_EQ (processor->getCompileStatus (-1), marovane::compileKeptPrevious);
    EXPECT_EQ (processor->getInvalidTokens (-1), juce::StringArray ("Xyz"));
    EXPECT_EQ (processor->getCompiledLayerNotes (1, 1), (marovane::NoteList { 69 }));

    // The editor's preview compiles without touching the state.
    const auto preview = processor->previewProgression ("F");
    ASSERT_EQ (preview.layerNotes.size(), 1u);
    EXPECT_EQ (preview.layerNotes[0][0], (marovane::NoteList { 65 }));
    EXPECT_EQ (processor->getProgression(), "Xyz");
}

TEST_F (ProcessorState, EditorOpensAndClosesWithoutTouchingTheState)
{
    const auto before = chunk();
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditor());
    ASSERT_NE (editor, nullptr);
    EXPECT_TRUE (processor->hasEditor());
    EXPECT_GT (editor->getWidth(), 0);
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds());
    EXPECT_TRUE (image.isValid());
    editor.reset();
    EXPECT_EQ (chunk(), before);
}
