// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"

#include <vector>

// The section list with its selected index at one moment.
struct HistorySnapshot
{
    SectionList sections;
    int activeSectionIndex = -1;

    // Compares the section lists field by field, texts exactly; callers
    // compare the index.
    bool operator== (const HistorySnapshot& other) const { return SectionMode::isSameContent (sections, other.sections); }
};

// Undo and redo of the whole section list, 64 steps each way. A step is the
// difference between the baseline and the snapshot pushed after a change.
class ProgressionHistory
{
public:
    static constexpr size_t maxSteps = 64;

    // Records a change from the baseline to current; the first push without a
    // baseline only sets it, and a push equal to the baseline records nothing.
    void push (const HistorySnapshot& current);

    // Takes the newest undo (redo) entry into out and keeps current for the
    // other direction unless the two are equal. False when there is nothing.
    bool undo (const HistorySnapshot& current, HistorySnapshot& out);
    bool redo (const HistorySnapshot& current, HistorySnapshot& out);

    // Empties both stacks; the next change starts from current.
    void reset (const HistorySnapshot& current);
    void setBaseline (const HistorySnapshot& snapshot);

    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }
    size_t getNumUndoSteps() const noexcept { return undoStack.size(); }
    size_t getNumRedoSteps() const noexcept { return redoStack.size(); }
    const HistorySnapshot& getBaseline() const noexcept { return baseline; }
    bool hasBaselineSet() const noexcept { return hasBaseline; }

private:
    std::vector<HistorySnapshot> undoStack, redoStack;
    HistorySnapshot baseline;
    bool hasBaseline = false;

    static void trim (std::vector<HistorySnapshot>& stack);
    static bool step (std::vector<HistorySnapshot>& from, std::vector<HistorySnapshot>& to,
                      const HistorySnapshot& current, HistorySnapshot& out);
};

// Same sections and same selected index.
bool isSameSnapshot (const HistorySnapshot& a, const HistorySnapshot& b);
