// SPDX-License-Identifier: GPL-3.0-or-later
// The chord-edit draft without a window: a stand-in for the popover and the
// displays, and the engine's own preview compile.
#include "editor/ChordEditDraft.h"
#include "engine/records/PersistentState.h"

#include <gtest/gtest.h>

namespace
{
using Tokens = std::vector<ChordToken>;

Tokens tokensOf (const juce::String& text) { return marovane::parseChordTokens (text); }

// What the draft sees of the popover and the piano roll.
struct FakeSurface : ChordEditDraft::Surface
{
    ChordEditDraft::OpenChord open;
    juce::String shownText; // the tokens the displays were last given
    int selected = -2, hovered = -2;
    int noChordShown = 0, reopened = 0;

    ChordEditDraft::OpenChord openChord() const override { return open; }
    void reopenChord (int index, const ChordToken& token) override
    {
        open = { true, index, token.text };
        ++reopened;
    }
    void showNoChord() override
    {
        open.chordIndex = -1;
        open.token = {};
        ++noChordShown;
    }
    void showPreview (const ProgressionPreview&, const Tokens& tokens) override { shownText = marovane::formatChordTokens (tokens); }
    void markChord (int s, int h) override
    {
        selected = s;
        hovered = h;
    }
};

struct ChordDraft : ::testing::Test
{
    FakeSurface surface;
    juce::StringArray compiled; // every text the draft compiled
    ChordEditDraft draft { [this] (const juce::String& text) {
                              compiled.add (text);
                              return marovane::previewProgression (marovane::PersistentState(), text);
                          },
                           &surface };

    // Opens chord index of the list in the popover, as the editor does.
    void open (const juce::String& list, int index, const juce::String& token)
    {
        surface.open = { true, index, token };
        draft.begin (tokensOf (list), index, token);
        draft.showEdit (index, token);
    }

    // A change in the popover: its token changes and it reports it.
    bool edit (const juce::String& token)
    {
        surface.open.token = token;
        return draft.showEdit (surface.open.chordIndex, token);
    }

    juce::String tokensText() const { return draft.text(); }
};
} // namespace

TEST (ChordDraftPlacement, PlacesInPlaceAtTheEndOrBesideTheAnchor)
{
    const struct
    {
        const char* list;
        int index, anchor;
        bool before;
        int placed; // -1: nothing placed
        const char* result;
    } cases[] = {
        { "C G Am", 0, -1, false, 0, "X G Am" },
        { "C G Am", 2, -1, false, 2, "C G X" },
        { "C G Am", 3, -1, false, 3, "C G Am X" }, // one past the end appends
        { "C G Am", 4, -1, false, -1, "C G Am" },  // beyond that nothing
        { "C G Am", -1, -1, false, -1, "C G Am" },
        { "", 0, -1, false, 0, "X" },             // "Add chord" on an empty draft
        { "C G Am", 0, 0, true, 0, "X C G Am" },  // before the first chord
        { "C G Am", 0, 1, false, 2, "C G X Am" }, // the anchor decides, not the index
        { "C G Am", 2, 2, false, 3, "C G Am X" }, // after the last chord appends
        { "C G Am", 0, 9, true, 3, "C G Am X" },  // an anchor beyond the end clamps
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.list) + " index " + juce::String (c.index) + " anchor " + juce::String (c.anchor));
        auto list = tokensOf (c.list);
        const auto placed = ChordEditDraft::placeToken (list, marovane::parseChordToken ("X"), c.index, c.anchor, c.before);
        EXPECT_EQ (placed.value_or (-1), c.placed);
        EXPECT_EQ (marovane::formatChordTokens (list), c.result);
    }
}

TEST_F (ChordDraft, LiveEditsShowWithoutChangingTheTokensUntilCommitted)
{
    open ("C G Am F", 1, "G");
    EXPECT_TRUE (draft.active);
    EXPECT_TRUE (draft.hasSelection);
    EXPECT_FALSE (draft.changed);
    EXPECT_TRUE (draft.undoStack.empty()); // opening alone is no step

    EXPECT_TRUE (edit ("G7/B"));
    EXPECT_EQ (compiled.strings.getLast(), "C G7/B Am F");
    EXPECT_EQ (surface.shownText, "C G7/B Am F");
    EXPECT_EQ (tokensText(), "C G Am F");
    EXPECT_EQ (surface.selected, 1);
    EXPECT_EQ (surface.hovered, 1);
    EXPECT_EQ (draft.undoStack.size(), 1u);

    EXPECT_TRUE (draft.commit());
    EXPECT_EQ (tokensText(), "C G7/B Am F");
    EXPECT_TRUE (draft.changed);
    EXPECT_FALSE (draft.hasSelection);
    EXPECT_EQ (draft.selectedIndex, 1);
    EXPECT_EQ (draft.selectedText, "G7/B");
    EXPECT_EQ (surface.selected, -1);
    EXPECT_EQ (draft.undoStack.size(), 1u); // the commit records nothing new

    // Without an open chord there is nothing to commit or show.
    EXPECT_FALSE (draft.commit());
    EXPECT_FALSE (edit ("D"));
}

TEST_F (ChordDraft, CommittingAnUnchangedChordStillCountsAsAChange)
{
    open ("C  Gmaj", 1, "G");
    EXPECT_TRUE (draft.commit());
    EXPECT_TRUE (draft.changed);
    EXPECT_EQ (tokensText(), "C G"); // normalised
}

TEST_F (ChordDraft, InsertionsUseTheAnchorAndTheCommitEndsThem)
{
    // Insert after the second chord: shown at index 2, reported with the anchor.
    draft.insertAnchor = 1;
    draft.insertBefore = false;
    open ("C G Am", 1, "Em");
    EXPECT_EQ (surface.shownText, "C G Em Am");
    EXPECT_EQ (draft.selectedIndex, 2);
    EXPECT_EQ (surface.selected, 2);

    EXPECT_TRUE (draft.commit());
    EXPECT_EQ (tokensText(), "C G Em Am");
    EXPECT_EQ (draft.insertAnchor, -1);
    EXPECT_FALSE (draft.insertBefore);

    // Insert before the first chord.
    draft.insertAnchor = 0;
    draft.insertBefore = true;
    open (tokensText(), 0, "F");
    ASSERT_TRUE (draft.commit());
    EXPECT_EQ (tokensText(), "F C G Em Am");

    // Appending at the end.
    open (tokensText(), 5, "Dm:2");
    ASSERT_TRUE (draft.commit());
    EXPECT_EQ (tokensText(), "F C G Em Am Dm:2");
}

TEST_F (ChordDraft, DeleteCommitsFirstAndRemoveAllDoesNot)
{
    open ("C G Am F", 0, "C");
    edit ("Cmaj7");
    draft.deleteChord (2);
    EXPECT_EQ (tokensText(), "Cmaj7 G F");
    EXPECT_FALSE (draft.hasSelection);
    EXPECT_EQ (draft.selectedIndex, -1);
    EXPECT_EQ (surface.noChordShown, 1);
    EXPECT_EQ (draft.current.text, "Cmaj7 G F");

    draft.deleteChord (7); // outside the list: nothing more
    EXPECT_EQ (tokensText(), "Cmaj7 G F");

    open (tokensText(), 1, "G");
    edit ("G7");
    draft.removeAll();
    EXPECT_TRUE (draft.tokens.empty());
    EXPECT_EQ (compiled.strings.getLast(), "");
    EXPECT_TRUE (draft.changed);
    EXPECT_EQ (surface.noChordShown, 2);

    // Undo brings back the list as it stood, the uncommitted edit included.
    ASSERT_TRUE (draft.undo());
    EXPECT_EQ (tokensText(), "Cmaj7 G7 F");
}

TEST_F (ChordDraft, SixtyFiveChangesKeepSixtyFourUndoStepsAndRedoGoesBack)
{
    open ("C", 0, "C");
    for (int i = 2; i <= 66; ++i)
        ASSERT_TRUE (edit ("C:" + juce::String (i)));
    EXPECT_EQ (draft.undoStack.size(), ChordEditDraft::maxUndoSteps);

    for (int i = 65; i >= 2; --i)
    {
        ASSERT_TRUE (draft.undo());
        EXPECT_EQ (draft.current.text, "C:" + juce::String (i));
    }
    EXPECT_FALSE (draft.undo()); // the oldest step, plain "C", was dropped

    // Each undo reopened the chord it had open, with that token.
    EXPECT_TRUE (draft.hasSelection);
    EXPECT_EQ (surface.open.token, "C:2");
    EXPECT_EQ (draft.selectedIndex, 0);
    EXPECT_EQ (tokensText(), "C:2");

    for (int i = 3; i <= 66; ++i)
        ASSERT_TRUE (draft.redo());
    EXPECT_EQ (draft.current.text, "C:66");
    EXPECT_FALSE (draft.redo());

    // A change after an undo empties the redo stack.
    ASSERT_TRUE (draft.undo());
    edit ("Dm");
    EXPECT_TRUE (draft.redoStack.empty());
    EXPECT_FALSE (draft.redo());
}

TEST_F (ChordDraft, UndoAfterAddingAChordRemovesItAndLeavesNoChordOpen)
{
    open ("C G", 0, "C");
    EXPECT_FALSE (draft.undo()); // opening an existing chord gives nothing to undo
    draft.clear (true);

    open ("C G", 2, "Am"); // "Add chord" as the draft's first step
    ASSERT_EQ (draft.undoStack.size(), 1u);
    ASSERT_TRUE (draft.undo());
    EXPECT_EQ (tokensText(), "C G");
    EXPECT_FALSE (draft.hasSelection);
    EXPECT_EQ (draft.selectedIndex, -1);
    EXPECT_EQ (surface.noChordShown, 1);
    EXPECT_EQ (surface.shownText, "C G");

    // Redo brings it back, open again.
    ASSERT_TRUE (draft.redo());
    EXPECT_EQ (surface.shownText, "C G Am");
    EXPECT_TRUE (draft.hasSelection);
    EXPECT_EQ (surface.open.chordIndex, 2);
}

TEST_F (ChordDraft, OpeningAnotherChordWithoutEditingRecordsNothing)
{
    open ("C G Am", 0, "C");
    ASSERT_TRUE (draft.commit());
    open (tokensText(), 2, "Am");
    ASSERT_TRUE (draft.commit());
    EXPECT_TRUE (draft.undoStack.empty());
    EXPECT_EQ (draft.current.text, "C G Am");

    // Each keystroke that changes the token is one step.
    open (tokensText(), 1, "G");
    edit ("G:1");
    edit ("G:1."); // "1." reads as one bar but is other text
    edit ("G:1.5");
    EXPECT_EQ (draft.undoStack.size(), 3u);
}

TEST_F (ChordDraft, AnUnplaceableEditChangesNothing)
{
    open ("C G", 1, "G");
    const auto compiles = compiled.size();
    surface.open.chordIndex = 5;
    EXPECT_FALSE (draft.showEdit (5, "F"));
    EXPECT_FALSE (draft.commit());
    EXPECT_EQ (compiled.size(), compiles);
    EXPECT_EQ (tokensText(), "C G");
    EXPECT_TRUE (draft.hasSelection);
}

TEST_F (ChordDraft, ClearEndsTheDraftAndKeepsTheAnchorUnlessAsked)
{
    open ("C G", 0, "C");
    edit ("Dm");
    draft.insertAnchor = 1;
    draft.clear (false);
    EXPECT_FALSE (draft.active);
    EXPECT_FALSE (draft.hasCurrent);
    EXPECT_TRUE (draft.tokens.empty());
    EXPECT_TRUE (draft.undoStack.empty());
    EXPECT_EQ (draft.insertAnchor, 1);
    draft.clear (true);
    EXPECT_EQ (draft.insertAnchor, -1);

    // A new draft starts a new history.
    open ("F", 0, "F");
    EXPECT_EQ (draft.current.text, "F");
    EXPECT_FALSE (draft.undo());
}
