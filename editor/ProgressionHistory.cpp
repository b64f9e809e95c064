// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressionHistory.h"

void ProgressionHistory::reset (const HistorySnapshot& current)
{
    undoStack.clear();
    redoStack.clear();
    setBaseline (current);
}

void ProgressionHistory::setBaseline (const HistorySnapshot& snapshot)
{
    baseline = snapshot;
    hasBaseline = true;
}
