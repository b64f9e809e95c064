// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgressionHistory.h"

bool isSameSnapshot (const HistorySnapshot& a, const HistorySnapshot& b)
{
    // operator== looks only at the sections, so the selected index is compared here.
    return a.activeSectionIndex == b.activeSectionIndex && a == b;
}

void ProgressionHistory::trim (std::vector<HistorySnapshot>& stack)
{
    // The oldest entries at the front are dropped, keeping the newest maxSteps.
    if (stack.size() > maxSteps)
        stack.erase (stack.begin(), stack.begin() + (std::ptrdiff_t) (stack.size() - maxSteps));
}

void ProgressionHistory::push (const HistorySnapshot& current)
{
    if (! hasBaseline)
    {
        setBaseline (current);
        return;
    }
    if (isSameSnapshot (current, baseline))
        return;

    // The old baseline becomes the state to undo to. Redo is cleared because a new change starts a
    // new branch.
    undoStack.push_back (std::move (baseline));
    trim (undoStack);
    redoStack.clear();
    baseline = current;
}

bool ProgressionHistory::step (std::vector<HistorySnapshot>& from, std::vector<HistorySnapshot>& to,
                               const HistorySnapshot& current, HistorySnapshot& out)
{
    if (from.empty())
        return false;

    // Neither undo nor redo touches the baseline; only push, reset and setBaseline change it.
    out = std::move (from.back());
    from.pop_back();

    // An entry equal to what is shown is used up without leaving a way back.
    if (! isSameSnapshot (out, current))
    {
        // What was shown goes onto the opposite stack so the step can be reversed.
        to.push_back (current);
        trim (to);
    }
    return true;
}

bool ProgressionHistory::undo (const HistorySnapshot& current, HistorySnapshot& out)
{
    return step (undoStack, redoStack, current, out);
}

bool ProgressionHistory::redo (const HistorySnapshot& current, HistorySnapshot& out)
{
    return step (redoStack, undoStack, current, out);
}

void ProgressionHistory::reset (const HistorySnapshot& current)
{
    undoStack.clear();
    redoStack.clear();
    // The next push then records its change relative to current.
    setBaseline (current);
}

void ProgressionHistory::setBaseline (const HistorySnapshot& snapshot)
{
    baseline = snapshot;
    hasBaseline = true;
}
