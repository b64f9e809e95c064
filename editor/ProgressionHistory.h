// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"

#include <vector>

// The section list with its selected index at one moment.
struct HistorySnapshot
{
    SectionList sections;
    int activeSectionIndex = -1;

    // Compares the section lists field by field; callers compare the index.
    bool operator== (const HistorySnapshot& other) const { return sections == other.sections; }
};

// Undo and redo of the whole section list, 64 steps each way.
class ProgressionHistory
{
public:
    static constexpr size_t maxSteps = 64;

    // Empties both stacks; the next change starts from current.
    void reset (const HistorySnapshot& current);
    void setBaseline (const HistorySnapshot& snapshot);

    bool canUndo() const noexcept { return ! undoStack.empty(); }
    bool canRedo() const noexcept { return ! redoStack.empty(); }
    const HistorySnapshot& getBaseline() const noexcept { return baseline; }
    bool hasBaselineSet() const noexcept { return hasBaseline; }

private:
    std::vector<HistorySnapshot> undoStack, redoStack;
    HistorySnapshot baseline;
    bool hasBaseline = false;
};
