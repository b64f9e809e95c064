// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordEditDraft.h"

#include <utility>

ChordEditDraft::ChordEditDraft (PreviewFunction compileFunction, Surface* s)
{
    connect (std::move (compileFunction), s);
}

void ChordEditDraft::connect (PreviewFunction compileFunction, Surface* s)
{
    previewFunction = std::move (compileFunction);
    surface = s;
}

std::optional<int> ChordEditDraft::placeToken (std::vector<ChordToken>& list, const ChordToken& t, int index, int anchor,
                                               bool before)
{
    const auto n = (int) list.size();
    // An anchor takes priority and index is ignored. The position is clamped to the list size, so
    // an anchor at or past the end appends.
    if (anchor >= 0)
    {
        // Example: with three tokens, anchor 1 and before false, t goes in at 2; with before true
        // it goes in at 1.
        const auto p = juce::jmin (n, before ? anchor : anchor + 1);
        list.insert (list.begin() + p, t);
        return p;
    }

    if (index >= 0 && index < n)
    {
        list[(size_t) index] = t;
        return index;
    }
    if (index == n)
    {
        list.push_back (t);
        return index;
    }
    // An index below zero or above the size leaves the list untouched.
    return std::nullopt;
}

ProgressionPreview ChordEditDraft::compile (const std::vector<ChordToken>& list) const
{
    // Without a preview function the result is an empty preview.
    return previewFunction ? previewFunction (marovane::formatChordTokens (list)) : ProgressionPreview();
}

//==============================================================================
void ChordEditDraft::begin (std::vector<ChordToken> list, int index, const juce::String& tokenText)
{
    // The history is reset only when no current state exists, so a begin while a draft runs keeps
    // its undo and redo steps.
    if (! hasCurrent)
    {
        undoStack.clear();
        redoStack.clear();
        current = { marovane::formatChordTokens (list), -1, false };
        hasCurrent = true;
    }

    tokens = std::move (list);
    selectedText = tokenText;
    selectedIndex = index;
    active = hasSelection = true;
}

bool ChordEditDraft::showEdit (int index, const juce::String& tokenText)
{
    if (! active || ! hasSelection)
        return false;

    // A copy is used, so the live token is shown without changing tokens until commit.
    auto list = tokens;
    const auto placed = placeToken (list, marovane::parseChordToken (tokenText), index, insertAnchor, insertBefore);
    if (! placed)
        return false;

    const auto p = *placed;
    preview = compile (list);
    selectedIndex = p;
    if (surface != nullptr)
    {
        surface->showPreview (preview, list);
        // The hovered index is given only when p names one of the compiled chords, otherwise -1.
        surface->markChord (p, p < (int) preview.chords.size() ? p : -1);
    }
    // record compares the text of a fresh capture, which re-places the popover's token, so a live
    // change becomes an undo step only when the text differs.
    record();
    return true;
}

bool ChordEditDraft::commit()
{
    if (! active || ! hasSelection || surface == nullptr)
        return false;

    // The token comes from the popover at this moment, not from the last showEdit call.
    const auto open = surface->openChord();
    auto list = tokens;
    const auto placed = placeToken (list, marovane::parseChordToken (open.token), open.chordIndex, insertAnchor, insertBefore);
    if (! placed)
        return false;

    // An anchor serves one insertion; later commits edit in place.
    if (insertAnchor >= 0)
    {
        insertAnchor = -1;
        insertBefore = false;
    }

    tokens = std::move (list);
    selectedText = open.token;
    selectedIndex = *placed;
    hasSelection = false;
    changed = true;

    rebuildPreview();
    surface->markChord (-1, -1);
    return true;
}

void ChordEditDraft::deleteChord (int index)
{
    if (! active)
        return;

    // Any open chord is committed first, so index refers to the list after that commit, including
    // a chord it may have inserted.
    commit();
    if (index < 0 || index >= (int) tokens.size())
        return;

    tokens.erase (tokens.begin() + index);
    finishListChange();
}

void ChordEditDraft::removeAll()
{
    if (! active)
        return;

    tokens.clear();
    finishListChange();
}

void ChordEditDraft::finishListChange()
{
    hasSelection = false;
    changed = true;
    insertAnchor = -1;
    insertBefore = false;
    rebuildPreview();
    // The selection is reset before record, so the recorded snapshot carries no selection.
    resetSelection();
    record();
}

void ChordEditDraft::rebuildPreview()
{
    preview = compile (tokens);
    if (surface != nullptr)
        surface->showPreview (preview, tokens);
}

void ChordEditDraft::resetSelection()
{
    hasSelection = false;
    selectedIndex = -1;
    selectedText = {};
    insertAnchor = -1;
    insertBefore = false;
    if (surface != nullptr)
    {
        surface->markChord (-1, -1);
        surface->showNoChord();
    }
}

//==============================================================================
DraftSnapshot ChordEditDraft::capture() const
{
    auto list = tokens;
    DraftSnapshot snapshot { {}, -1, false };

    // The popover's uncommitted token is placed into the copy, so the snapshot holds what the
    // displays show rather than only the committed tokens.
    if (active && hasSelection && surface != nullptr)
    {
        const auto open = surface->openChord();
        if (open.visible && open.token.isNotEmpty())
        {
            const auto placed = placeToken (list, marovane::parseChordToken (open.token), open.chordIndex, insertAnchor, insertBefore);
            if (placed && *placed < (int) list.size())
            {
                snapshot.selectedIndex = *placed;
                snapshot.hasSelection = true;
            }
        }
    }

    snapshot.text = marovane::formatChordTokens (list);
    return snapshot;
}

void ChordEditDraft::pushLimited (std::vector<DraftSnapshot>& stack, DraftSnapshot snapshot)
{
    stack.push_back (std::move (snapshot));
    // Only the oldest entry is dropped: a 65th push leaves 64.
    if (stack.size() > maxUndoSteps)
        stack.erase (stack.begin());
}

void ChordEditDraft::record()
{
    // restore calls showEdit, which calls record; the restoring flag stops that replay from
    // writing history.
    if (! active || restoring)
        return;

    auto snapshot = capture();
    if (! hasCurrent)
    {
        undoStack.clear();
        redoStack.clear();
        hasCurrent = true;
    }
    else if (snapshot.text != current.text)
    {
        // The state being replaced goes on the undo stack, and any new text change makes the redo
        // steps invalid.
        pushLimited (undoStack, current);
        redoStack.clear();
    }
    // A new selection alone updates the current state without a step.
    current = std::move (snapshot);
}

bool ChordEditDraft::undo() { return step (undoStack, redoStack); }
bool ChordEditDraft::redo() { return step (redoStack, undoStack); }

bool ChordEditDraft::step (std::vector<DraftSnapshot>& from, std::vector<DraftSnapshot>& to)
{
    if (! active || from.empty())
        return false;

    // The present state goes onto the opposite stack only when its text differs from the restored
    // one, so stepping over an unchanged state adds no duplicate.
    const auto now = capture();
    const auto previous = from.back();
    from.pop_back();
    if (now.text != previous.text)
        pushLimited (to, now);

    restore (previous);
    // The current state is captured again after restore, because the reopened popover token is
    // part of it.
    current = capture();
    hasCurrent = true;
    return true;
}

void ChordEditDraft::restore (const DraftSnapshot& snapshot)
{
    // The flag stays set until this method returns on either path.
    const juce::ScopedValueSetter<bool> restoringNow (restoring, true);

    tokens = marovane::parseChordTokens (snapshot.text);
    active = changed = true;
    insertAnchor = -1;
    insertBefore = false;

    const auto index = snapshot.selectedIndex;
    // A selection is reopened only for an index that is in range and holds a chord; any other
    // snapshot ends with no open chord.
    if (snapshot.hasSelection && index >= 0 && index < (int) tokens.size() && tokens[(size_t) index].isChord)
    {
        const auto token = tokens[(size_t) index];
        selectedText = token.text;
        selectedIndex = index;
        hasSelection = true;
        if (surface != nullptr)
            surface->reopenChord (index, token);
        showEdit (index, token.text);
        return;
    }

    hasSelection = false;
    selectedIndex = -1;
    selectedText = {};
    rebuildPreview();
    resetSelection();
}

void ChordEditDraft::clear (bool resetInsertion)
{
    // The anchor is kept aside because the resets below would otherwise lose it.
    const auto anchor = insertAnchor;
    const auto before = insertBefore;

    active = hasSelection = changed = restoring = hasCurrent = false;
    selectedIndex = -1;
    selectedText = {};
    tokens.clear();
    preview = {};
    undoStack.clear();
    redoStack.clear();
    current = { {}, -1, false };
    section = {};
    sectionChords = {};

    insertAnchor = resetInsertion ? -1 : anchor;
    insertBefore = resetInsertion ? false : before;
}
