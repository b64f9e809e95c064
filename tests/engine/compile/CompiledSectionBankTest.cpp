// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/compile/ChordGenerationThread.h"
#include "engine/compile/CompiledSectionBank.h"
#include "tests/support/SectionContent.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

using namespace marovane;
using SectionMode::SectionData;

namespace
{
CompiledChord chordAt (double start, double length)
{
    CompiledChord chord;
    chord.start = start;
    chord.length = length;
    return chord;
}

SectionData namedSection (const juce::String& name, const juce::String& progression)
{
    SectionData s;
    s.name = name;
    s.progression = progression;
    return s;
}

// The edited state "C G" with three sections: "A" differs from the
// edited state, "B" and "C" are the same compile input as each other.
PersistentState threeSections()
{
    PersistentState state;
    state.progression = "C G";
    state.sections = { namedSection ("A", "Am F"), namedSection ("B", "Dm7 G7"), namedSection ("C", "Dm7 G7") };
    return state;
}

BankPtr compileBank (const PersistentState& state, std::uint64_t version, const BankPtr& previous = nullptr,
                     const CompileControl& control = {})
{
    return std::make_shared<const CompiledSectionBank> (compileSectionBank (state, version, previous, control));
}

std::vector<NoteList> bodyOf (const SnapshotPtr& snapshot)
{
    std::vector<NoteList> body;
    for (const auto& chord : snapshot->chords)
        body.push_back (chord.layerNotes (bodyLayer).toList());
    return body;
}

// Polls until the condition holds; gives up after a long time so that a
// fault fails the test instead of hanging it.
bool eventually (const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (30);
    while (! condition())
    {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}
}

//==============================================================================
TEST (FindChordIndexAt, HintNextChordAndBisection)
{
    const std::vector<CompiledChord> chords { chordAt (0, 512), chordAt (512, 512) };

    struct Case
    {
        double position;
        int hint;
        double tolerance;
        int expected;
    };

    const std::vector<Case> cases {
        { 600, 0, 0, 1 },   // the chord after the hint
        { 1024, 0, 0, -1 }, // the end is not covered
        { 1024, -1, 0, -1 },
        { 100, -1, 0, 0 }, // by bisection
        { 0, -1, 0, 0 },   // the start is covered
        { 511.999, 0, 0, 0 },
        { 512, 0, 0, 1 }, // a chord's start belongs to it, not to the one before
        { 512, -1, 0, 1 },
        { 1023.5, 1, 0, 1 },
        { 100, 1, 0, 0 }, // after the last chord the first one is next
        { 100, 5, 0, 0 }, // a hint outside the list is ignored
        { -0.5, -1, 0, -1 },
        { -0.5, 0, 0, -1 },
        { 500, 0, 20, -1 }, // within the tolerance of the end
        { 491, 0, 20, 0 },
        { 1003, -1, 20, 1 },
        { 1005, -1, 20, -1 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (findChordIndexAt (chords, c.position, c.hint, c.tolerance), c.expected)
            << c.position << " hint " << c.hint << " tolerance " << c.tolerance;

    EXPECT_EQ (findChordIndexAt ({}, 0, 0, 0), -1);
    EXPECT_EQ (findChordIndexAt ({}, 0, -1, 0), -1);
}

TEST (FindChordIndexAt, ZeroLengthChordsAreNeverFound)
{
    const std::vector<CompiledChord> chords { chordAt (0, 512), chordAt (512, 0), chordAt (512, 512), chordAt (1024, 0) };

    for (const int hint : { -1, 0, 1, 2, 3 })
    {
        EXPECT_EQ (findChordIndexAt (chords, 512, hint, 0), 2) << hint;
        EXPECT_EQ (findChordIndexAt (chords, 600, hint, 0), 2) << hint;
        EXPECT_EQ (findChordIndexAt (chords, 0, hint, 0), 0) << hint;
        EXPECT_EQ (findChordIndexAt (chords, 1024, hint, 0), -1) << hint;
    }

    const std::vector<CompiledChord> silent { chordAt (0, 0) };
    EXPECT_EQ (findChordIndexAt (silent, 0, 0, 0), -1);
    EXPECT_EQ (findChordIndexAt (silent, 0, -1, 0), -1);
}

TEST (FindChordIndexAt, RestsAndUnreadTokensHoldTheirTime)
{
    // A compiled "C R Xyz G": the rest and the unread token are found like
    // any chord; they are silent.
    SectionData s;
    s.progression = "C R Xyz G";
    const auto snapshot = compileSection (s, "1", 1, nullptr).snapshot;
    ASSERT_EQ (snapshot->chords.size(), 4u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (findChordIndexAt (snapshot->chords, 512.0 * i + 10, -1, 0), i) << i;
}

//==============================================================================
TEST (CompileSectionBank, CompilesTheEditedStateAndEverySection)
{
    const auto state = threeSections();
    const auto bank = compileBank (state, 3);

    EXPECT_EQ (bank->version, 3u);
    ASSERT_NE (bank->active, nullptr);
    EXPECT_PRED_FORMAT2 (sameContent, bank->active->section, makeSectionFromState (state));
    EXPECT_EQ (bank->active->version, 3u);
    EXPECT_EQ (bank->activeResult, CompileResult {});

    ASSERT_EQ (bank->sections.size(), 3u);
    ASSERT_EQ (bank->sectionResults.size(), 3u);
    for (size_t i = 0; i < 3; ++i)
    {
        ASSERT_NE (bank->sections[i], nullptr);
        EXPECT_PRED_FORMAT2 (sameContent, bank->sections[i]->section, state.sections[i]) << i;
        EXPECT_EQ (bank->sections[i]->defaultDuration, "1") << i;
        EXPECT_EQ (bank->sectionResults[i], CompileResult {}) << i;
    }

    // Same inputs, different from the edited state: compiled separately, to
    // the same notes.
    EXPECT_NE (bank->sections[1], bank->sections[2]);
    EXPECT_EQ (bodyOf (bank->sections[1]), bodyOf (bank->sections[2]));
}

TEST (CompileSectionBank, SectionLikeTheEditedStateSharesTheActiveSnapshot)
{
    auto state = threeSections();
    state.progression = "Dm7 Xyz G7";
    state.sections[1].progression = "Dm7 Xyz G7";
    const auto bank = compileBank (state, 1);

    EXPECT_EQ (bank->sections[1], bank->active); // the names differ ("B" and "D")
    EXPECT_EQ (bank->sectionResults[1], bank->activeResult);
    EXPECT_EQ (bank->activeResult.status, compileUnrecognisedTokens);
    EXPECT_NE (bank->sections[0], bank->active);
    EXPECT_NE (bank->sections[2], bank->active);
}

TEST (CompileSectionBank, NothingChangedCompilesNothing)
{
    const auto state = threeSections();
    const auto first = compileBank (state, 1);
    const auto second = compileBank (state, 2, first);

    EXPECT_EQ (second->version, 2u);
    EXPECT_EQ (second->active, first->active);
    EXPECT_EQ (second->sections, first->sections);
    EXPECT_EQ (second->sectionResults, first->sectionResults);
    // Reused snapshots keep the version they were made with.
    EXPECT_EQ (second->active->version, 1u);
    for (const auto& snapshot : second->sections)
        EXPECT_EQ (snapshot->version, 1u);
}

TEST (CompileSectionBank, ChangedSectionIsRecompiledAlone)
{
    const auto state = threeSections();
    const auto first = compileBank (state, 1);

    auto changed = state;
    changed.sections[2].shimmerOctave = 2;
    const auto second = compileBank (changed, 2, first);

    EXPECT_EQ (second->active, first->active);
    EXPECT_EQ (second->sections[0], first->sections[0]);
    EXPECT_EQ (second->sections[1], first->sections[1]);
    EXPECT_NE (second->sections[2], first->sections[2]);
    EXPECT_EQ (second->sections[2]->version, 2u);
    EXPECT_PRED_FORMAT2 (sameContent, second->sections[2]->section, changed.sections[2]);
}

TEST (CompileSectionBank, RenamedSectionIsRecompiled)
{
    const auto state = threeSections();
    const auto first = compileBank (state, 1);

    auto renamed = state;
    renamed.sections[0].name = "Verse";
    const auto second = compileBank (renamed, 2, first);

    EXPECT_NE (second->sections[0], first->sections[0]);
    EXPECT_EQ (second->sections[0]->section.name, "Verse");
    EXPECT_EQ (second->sections[0]->version, 2u);
    EXPECT_EQ (second->sections[1], first->sections[1]);
    EXPECT_EQ (second->sections[2], first->sections[2]);

    // Unless it is the same compile input as the edited state: then it
    // shares the active snapshot.
    auto likeEdited = renamed;
    likeEdited.sections[1].progression = likeEdited.progression;
    const auto third = compileBank (likeEdited, 3, second);
    auto renamedAgain = likeEdited;
    renamedAgain.sections[1].name = "Bridge";
    const auto fourth = compileBank (renamedAgain, 4, third);
    EXPECT_EQ (fourth->sections[1], fourth->active);
    EXPECT_EQ (fourth->active, third->active);
}

TEST (CompileSectionBank, MovedInsertedAndDeletedSectionsKeepTheirSnapshots)
{
    PersistentState state;
    state.progression = "C G";
    for (const auto* name : { "A", "B", "C", "D" })
        state.sections.push_back (namedSection (name, juce::String ("Am F ") + name));
    const auto first = compileBank (state, 1);

    // D moves to the front, a new E goes in the middle, B is deleted.
    auto edited = state;
    std::rotate (edited.sections.begin(), edited.sections.begin() + 3, edited.sections.end()); // D A B C
    edited.sections.insert (edited.sections.begin() + 2, namedSection ("E", "Dm7 G7"));        // D A E B C
    edited.sections.erase (edited.sections.begin() + 3);                                       // D A E C
    const auto second = compileBank (edited, 2, first);

    ASSERT_EQ (second->sections.size(), 4u);
    EXPECT_EQ (second->sections[0], first->sections[3]);
    EXPECT_EQ (second->sections[1], first->sections[0]);
    EXPECT_EQ (second->sections[3], first->sections[2]);
    EXPECT_EQ (second->sections[2]->version, 2u) << "only the new section is compiled";
    EXPECT_EQ (second->sections[2]->section.name, "E");

    // Two sections that trade places and names trade snapshots too.
    auto swapped = state;
    std::swap (swapped.sections[0], swapped.sections[1]);
    const auto third = compileBank (swapped, 3, first);
    EXPECT_EQ (third->sections[0], first->sections[1]);
    EXPECT_EQ (third->sections[1], first->sections[0]);
}

TEST (CompileSectionBank, DefaultDurationChangeRecompilesEverything)
{
    const auto state = threeSections();
    const auto first = compileBank (state, 1);

    auto changed = state;
    changed.defaultDuration = "0.5";
    const auto second = compileBank (changed, 2, first);

    EXPECT_NE (second->active, first->active);
    EXPECT_EQ (second->active->defaultDuration, "0.5");
    EXPECT_DOUBLE_EQ (second->active->totalBeats, 4.0);
    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_NE (second->sections[i], first->sections[i]) << i;
        EXPECT_EQ (second->sections[i]->defaultDuration, "0.5") << i;
        EXPECT_EQ (second->sections[i]->chords[1].start, 256.0) << i;
    }
}

TEST (CompileSectionBank, NothingPlayableKeepsThePreviousChords)
{
    auto state = threeSections();
    const auto first = compileBank (state, 1);

    state.progression = "Xyz";
    state.sections[0].progression = "R R";
    const auto second = compileBank (state, 2, first);

    EXPECT_EQ (second->active, first->active);
    EXPECT_EQ (second->activeResult.status, compileKeptPrevious);
    EXPECT_EQ (second->activeResult.invalidTokens, juce::StringArray ("Xyz"));
    EXPECT_EQ (second->sections[0], first->sections[0]);
    EXPECT_EQ (second->sectionResults[0].status, compileKeptPrevious);
    EXPECT_TRUE (second->sectionResults[0].invalidTokens.isEmpty());
    EXPECT_EQ (second->active->section.progression, "C G");

    // A pass later, with nothing changed, the kept chords and the status stay.
    const auto third = compileBank (state, 3, second);
    EXPECT_EQ (third->active, first->active);
    EXPECT_EQ (third->activeResult.status, compileKeptPrevious);

    // An empty text is fine: status 0 and an empty snapshot.
    state.progression = "";
    const auto fourth = compileBank (state, 4, third);
    EXPECT_EQ (fourth->activeResult, CompileResult {});
    EXPECT_TRUE (fourth->active->chords.empty());
    EXPECT_EQ (fourth->active->version, 4u);
}

TEST (CompileSectionBank, FirstCompileWithNothingPlayableReportsTheSilentSnapshot)
{
    PersistentState state;
    state.progression = "Xyz R";
    const auto bank = compileBank (state, 1);
    EXPECT_EQ (bank->activeResult.status, compileUnrecognisedTokens);
    ASSERT_NE (bank->active, nullptr);
    EXPECT_EQ (bank->active->chords.size(), 2u);
}

TEST (CompileSectionBank, StopsBetweenSectionsWhenTheVersionMoves)
{
    const auto state = threeSections();
    std::atomic<std::uint64_t> counter { 5 };

    CompileControl control;
    control.versionCounter = &counter;

    // Moved before the pass: the edited state only.
    counter = 6;
    const auto stale = compileBank (state, 5, nullptr, control);
    EXPECT_NE (stale->active, nullptr);
    EXPECT_TRUE (stale->sections.empty());
    EXPECT_TRUE (stale->sectionResults.empty());

    // How often the edited state's compile looks at the exit request.
    int activeChecks = 0;
    CompileControl counting;
    counting.shouldExit = [&] { ++activeChecks; return false; };
    compileSection (makeSectionFromState (state), state.defaultDuration, 5, nullptr, counting);
    ASSERT_GT (activeChecks, 0);

    // Moving while the first section compiles: that section is finished,
    // the next ones are not started.
    counter = 5;
    int checks = 0;
    CompileControl moving;
    moving.versionCounter = &counter;
    moving.shouldExit = [&] {
        if (++checks == activeChecks + 1)
            counter = 7;
        return false;
    };
    const auto partial = compileBank (state, 5, nullptr, moving);
    EXPECT_EQ (partial->sections.size(), 1u);
    EXPECT_EQ (partial->sectionResults.size(), 1u);
}

TEST (CompileSectionBank, ExitRequestStopsThePass)
{
    const auto state = threeSections();
    CompileControl exit;
    exit.shouldExit = [] { return true; };
    const auto bank = compileBank (state, 1, nullptr, exit);
    EXPECT_EQ (bank->active, nullptr);
    EXPECT_TRUE (bank->sections.empty());
}

TEST (CompileSectionBank, ChordsNotSharedCountTheCompiledAndTheReplacedSnapshots)
{
    // The edited state "C G" (2 chords) and the sections "Am F" (2), "Dm7 G7" (2) twice.
    const auto state = threeSections();
    const auto first = compileBank (state, 1);

    auto edited = state;
    edited.sections[0].progression = "Am F C G Em"; // 2 chords go, 5 come
    const auto second = compileBank (edited, 2, first);

    auto alikeState = state;
    alikeState.sections[1].progression = "C G"; // now the same as the edited state: shares its snapshot

    const struct
    {
        const char* what;
        const CompiledSectionBank* before;
        BankPtr after;
        size_t expected;
    } cases[] = {
        { "no bank before: every chord once", nullptr, first, 8 },
        { "the same bank", first.get(), first, 0 },
        { "nothing changed", first.get(), compileBank (state, 2, first), 0 },
        { "one section recompiled", first.get(), second, 2 + 5 },
        { "and back", second.get(), compileBank (state, 3, second), 5 + 2 },
        { "a snapshot held twice counts once", nullptr, compileBank (alikeState, 1), 6 },
        { "everything replaced", first.get(), compileBank (edited, 2), 8 + 11 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (countChordsNotShared (c.before, *c.after), c.expected) << c.what;
}

TEST (PreviewProgression, CompilesTheTextAsTheEditedState)
{
    PersistentState state;
    state.progression = "C";
    state.arrangeShimmerTopNoteEnabled = true;
    state.bassOctave = -1;

    const auto preview = previewProgression (state, "C F G Am");
    ASSERT_EQ (preview.chords.size(), 4u);
    ASSERT_EQ (preview.layerNotes.size(), 4u);

    auto s = makeSectionFromState (state);
    s.progression = "C F G Am";
    const auto compiled = compileSection (s, state.defaultDuration, 0, nullptr).snapshot;
    EXPECT_EQ (preview.chords, compiled->parsedChords());
    for (size_t i = 0; i < 4; ++i)
        EXPECT_EQ (preview.layerNotes[i], compiled->chords[i].layers()) << i;

    EXPECT_EQ (preview.layerNotes[0][bassLayer], (NoteList { 48 }));
    EXPECT_EQ (preview.layerNotes[1][shimmerLayer], (NoteList { 81 }));

    const auto empty = previewProgression (state, "  ");
    EXPECT_TRUE (empty.chords.empty());
    EXPECT_TRUE (empty.layerNotes.empty());
}

//==============================================================================
namespace
{
// Stands in for the processor: owns the state behind a lock, the bank
// slot and the generation thread.
class FakeOwner : public GenerationOwner
{
public:
    explicit FakeOwner (PersistentState initial)
        : state (std::move (initial))
    {
        slot.store (compileBank (state, slot.currentVersion()));
        thread.startThread();
    }

    ~FakeOwner() override
    {
        // Before any member goes: the thread calls back into this object.
        thread.stopAndWait();
    }

    PersistentState getStateCopy() const override
    {
        PersistentState copy;
        {
            const std::lock_guard<std::mutex> hold (lock);
            copy = state;
        }
        ++copies;
        if (afterCopy)
            afterCopy (copies.load());
        return copy;
    }

    // What every setter of a compile input does: change, mark, wake.
    void setProgression (const juce::String& text)
    {
        changeProgression (text);
        thread.wakeUp();
    }

    void changeProgression (const juce::String& text)
    {
        {
            const std::lock_guard<std::mutex> hold (lock);
            state.progression = text;
        }
        slot.markChanged();
    }

    bool settled() const { return ! slot.isPending(); }

    mutable std::mutex lock;
    PersistentState state;
    mutable std::atomic<int> copies { 0 };
    std::function<void (int)> afterCopy; // runs on the generation thread
    CompiledBankSlot slot;
    std::atomic<int> memoryGivenBack { 0 }; // times the thread gave the freed memory back
    ChordGenerationThread thread { *this, slot, [this] { ++memoryGivenBack; } };
};
}

TEST (CompiledBankSlot, TheAudioReadKeepsItsBankAliveUntilItReadsAgain)
{
    CompiledBankSlot slot;
    EXPECT_EQ (slot.acquireForAudio(), nullptr);

    auto first = compileBank (threeSections(), 1);
    const std::weak_ptr<const CompiledSectionBank> firstAlive = first;
    slot.store (std::move (first));
    const auto* reading = slot.acquireForAudio();
    ASSERT_NE (reading, nullptr);
    EXPECT_EQ (reading->version, 1u);

    // Replaced while the audio thread reads it: parked, not freed.
    slot.store (compileBank (threeSections(), 2));
    slot.releaseRetired();
    EXPECT_FALSE (firstAlive.expired());
    EXPECT_EQ (slot.retiredCount(), 1u);

    // Once the audio thread has moved on, it goes.
    EXPECT_EQ (slot.acquireForAudio()->version, 2u);
    slot.releaseRetired();
    EXPECT_TRUE (firstAlive.expired());
    EXPECT_EQ (slot.retiredCount(), 0u);

    // A bank the audio thread never read is freed by the publish that replaces it.
    auto unread = compileBank (threeSections(), 3);
    const std::weak_ptr<const CompiledSectionBank> unreadAlive = unread;
    slot.store (std::move (unread));
    slot.store (compileBank (threeSections(), 4));
    EXPECT_TRUE (unreadAlive.expired());
    EXPECT_EQ (slot.retiredCount(), 1u) << "only the bank of version 2, still read, is parked";
}

TEST (CompiledBankSlot, TheAudioReaderNeverSeesAFreedBank)
{
    CompiledBankSlot slot;
    slot.store (compileBank (threeSections(), 0));
    std::atomic<bool> running { true };
    std::atomic<std::uint64_t> newest { 0 };

    std::thread publisher ([&] {
        const auto state = threeSections();
        for (std::uint64_t v = 1; v <= 2000; ++v)
        {
            auto bank = std::make_shared<CompiledSectionBank>();
            bank->version = v;
            bank->sections = { compileBank (state, v)->sections.front() };
            slot.store (std::move (bank));
            newest = v;
        }
        running = false;
    });

    // Reads what a process call reads; under AddressSanitizer a freed bank
    // would be reported here.
    std::uint64_t last = 0;
    int backwards = 0;
    while (running.load())
    {
        const auto* bank = slot.acquireForAudio();
        backwards += bank->version < last ? 1 : 0;
        last = bank->version;
        EXPECT_EQ (bank->sections.size(), bank->version == 0 ? 3u : 1u);
    }
    publisher.join();
    EXPECT_EQ (backwards, 0);
    EXPECT_EQ (slot.acquireForAudio()->version, newest.load());
}

TEST (ChordGenerationThread, PublishesTheCompiledStateAfterAChange)
{
    FakeOwner owner (threeSections());
    ASSERT_NE (owner.slot.load(), nullptr);
    EXPECT_FALSE (owner.slot.isPending());
    const auto initial = owner.slot.load();

    // Checked before the wake-up: a woken thread may publish at once.
    owner.changeProgression ("Am F C G");
    EXPECT_TRUE (owner.slot.isPending());
    owner.thread.wakeUp();
    ASSERT_TRUE (eventually ([&] { return owner.settled(); }));

    const auto bank = owner.slot.load();
    EXPECT_EQ (bank->version, owner.slot.currentVersion());
    EXPECT_EQ (bank->active->section.progression, "Am F C G");
    EXPECT_EQ (bank->active->chords.size(), 4u);
    // The sections did not change and are carried over.
    EXPECT_EQ (bank->sections, initial->sections);
}

TEST (ChordGenerationThread, BurstOfChangesDuringAPassPublishesNoStaleBank)
{
    FakeOwner owner (threeSections());
    const auto initial = owner.slot.load();

    BankPtr seenAtSecondCopy;
    owner.afterCopy = [&] (int copy) {
        if (copy == 1)
        {
            // Ten setter calls race the first pass right after its copy.
            for (int i = 1; i <= 10; ++i)
                owner.setProgression ("C G Am F:" + juce::String (i));
        }
        else if (copy == 2)
        {
            seenAtSecondCopy = owner.slot.load();
        }
    };

    owner.setProgression ("Dm G");
    // Settled means the second pass has published, after its copy.
    ASSERT_TRUE (eventually ([&] { return owner.settled(); }));
    EXPECT_GE (owner.copies.load(), 2);

    // The first pass compiled a state that was already stale: it was never
    // published, so the next pass still found the initial bank.
    EXPECT_EQ (seenAtSecondCopy, initial);

    const auto bank = owner.slot.load();
    EXPECT_EQ (bank->version, 11u);
    EXPECT_EQ (bank->active->section.progression, "C G Am F:10");

    // The burst costs at most one pass beyond the one that compiled it.
    owner.thread.stopAndWait();
    EXPECT_LE (owner.thread.passCount(), 3);
    EXPECT_EQ (owner.slot.load()->version, 11u);
}

// The teardown asks the thread to exit in the middle of a pass (how soon it
// returns is measured in tools/bench/CompileBankBench.cpp): the bank that
// pass was making is incomplete and never published, and the thread ends.
TEST (ChordGenerationThread, APassCutShortByTheTeardownIsNeverPublished)
{
    // A state whose pass compiles sixteen long sections.
    PersistentState longState;
    for (int index = 0; index < 16; ++index)
    {
        juce::String text;
        for (int i = 0; i < 1000; ++i)
            text << "Cmaj13 A7alt Dm11 G13sus4 ";
        longState.sections.push_back (namedSection (juce::String (index + 1), text));
    }

    auto owner = std::make_unique<FakeOwner> (PersistentState {});
    const auto initial = owner->slot.load();
    // The exit is asked for as the pass takes its copy of the state: within
    // the pass, whatever the machine's speed.
    owner->afterCopy = [&owner] (int) { owner->thread.signalThreadShouldExit(); };
    {
        const std::lock_guard<std::mutex> hold (owner->lock);
        owner->state = longState;
    }
    owner->slot.markChanged();
    owner->thread.wakeUp();
    ASSERT_TRUE (eventually ([&] { return owner->thread.passCount() >= 1; }));

    owner->thread.stopAndWait();
    EXPECT_FALSE (owner->thread.isThreadRunning());
    EXPECT_EQ (owner->thread.passCount(), 1);
    EXPECT_EQ (owner->slot.load(), initial) << "a pass cut short was published";
}

TEST (ChordGenerationThread, StopsWhileIdle)
{
    auto owner = std::make_unique<FakeOwner> (threeSections());
    owner->thread.stopAndWait();
    EXPECT_FALSE (owner->thread.isThreadRunning());
    EXPECT_EQ (owner->thread.passCount(), 0);
    owner.reset();
}

TEST (ChordGenerationThread, GivesFreedMemoryBackOnceAfterALargeChange)
{
    // Sections of 1,000 chords, enough of them for a large change.
    const auto largeState = [] (const juce::String& chord) {
        juce::String text;
        for (int i = 0; i < 1000; ++i)
            text << chord << " ";
        PersistentState state;
        for (size_t i = 0; i <= ChordGenerationThread::largeChangeChords / 1000; ++i)
            state.sections.push_back (namedSection (juce::String ((int) i), text));
        return state;
    };
    const auto replaceState = [] (FakeOwner& owner, PersistentState state) {
        {
            const std::lock_guard<std::mutex> hold (owner.lock);
            owner.state = std::move (state);
        }
        owner.slot.markChanged();
        owner.thread.wakeUp();
    };
    // Long enough for the thread to have given the memory back, had it meant to.
    const auto quietPeriod = [] { std::this_thread::sleep_for (std::chrono::milliseconds (2 * ChordGenerationThread::quietMsBeforeGivingBack)); };

    FakeOwner owner (threeSections());

    // Small edits are left to the allocator.
    owner.setProgression ("Am F C G");
    ASSERT_TRUE (eventually ([&] { return owner.settled(); }));
    quietPeriod();
    EXPECT_EQ (owner.memoryGivenBack.load(), 0);

    // A large project replaces the small one, then another replaces it at
    // once: given back once, after both.
    replaceState (owner, largeState ("Am"));
    replaceState (owner, largeState ("Dm7"));
    ASSERT_TRUE (eventually ([&] { return owner.memoryGivenBack.load() >= 1; }));
    EXPECT_EQ (owner.slot.load()->sections.front()->chords.front().text, "Dm7");
    quietPeriod();
    EXPECT_EQ (owner.memoryGivenBack.load(), 1);

    // A small project replaces the large one: as much is let go of.
    replaceState (owner, threeSections());
    ASSERT_TRUE (eventually ([&] { return owner.memoryGivenBack.load() >= 2; }));
    quietPeriod();
    EXPECT_EQ (owner.memoryGivenBack.load(), 2);
}
