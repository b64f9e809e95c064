// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ProgressionHistory.h"

#include <gtest/gtest.h>

namespace
{
// A snapshot told apart by the progression of its one section.
HistorySnapshot snapshot (const juce::String& progression, int index = 0)
{
    SectionData s;
    s.progression = progression;
    return { { s }, index };
}

juce::String progressionOf (const HistorySnapshot& h) { return h.sections.empty() ? juce::String ("-") : h.sections[0].progression; }
} // namespace

TEST (ProgressionHistory, KeepsTheNewest64StepsEachWay)
{
    ProgressionHistory history;
    history.reset (snapshot ("0"));
    for (int i = 1; i <= 70; ++i)
        history.push (snapshot (juce::String (i)));

    auto current = snapshot ("70");
    HistorySnapshot out;
    int undos = 0;
    while (history.undo (current, out))
    {
        current = out;
        ++undos;
    }
    EXPECT_EQ (undos, 64);
    EXPECT_EQ (progressionOf (current), "6"); // the six oldest steps are gone
    EXPECT_FALSE (history.undo (current, out));

    int redos = 0;
    while (history.redo (current, out))
    {
        current = out;
        ++redos;
    }
    EXPECT_EQ (redos, 64);
    EXPECT_EQ (progressionOf (current), "70");
}

TEST (ProgressionHistory, PushUndoAndRedoRules)
{
    ProgressionHistory history;
    HistorySnapshot out;

    // The first push only sets the baseline; an equal push records nothing.
    history.push (snapshot ("a"));
    EXPECT_FALSE (history.canUndo());
    history.push (snapshot ("a"));
    EXPECT_FALSE (history.canUndo());

    // A different selected index alone is a change.
    history.push (snapshot ("a", 1));
    EXPECT_EQ (history.getNumUndoSteps(), 1u);
    history.push (snapshot ("b", 1));
    history.push (snapshot ("c", 1));

    ASSERT_TRUE (history.undo (snapshot ("c", 1), out));
    EXPECT_EQ (progressionOf (out), "b");
    EXPECT_EQ (history.getNumRedoSteps(), 1u);

    // A recorded change after an undo empties the redo stack.
    history.setBaseline (out);
    history.push (snapshot ("d", 1));
    EXPECT_FALSE (history.canRedo());
    EXPECT_FALSE (history.redo (snapshot ("d", 1), out));

    // An undo whose entry equals what is shown is used up without a redo entry.
    history.reset (snapshot ("x"));
    history.push (snapshot ("y"));
    ASSERT_TRUE (history.undo (snapshot ("x"), out));
    EXPECT_EQ (progressionOf (out), "x");
    EXPECT_FALSE (history.canRedo());

    // Reset empties both stacks.
    history.push (snapshot ("z"));
    history.reset (snapshot ("z"));
    EXPECT_FALSE (history.canUndo());
    EXPECT_FALSE (history.canRedo());
}
