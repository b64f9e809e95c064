// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"

#include <vector>

// One recorded state of a chord-edit draft; compared by text only.
struct DraftSnapshot
{
    juce::String text;
    int selectedIndex = -1;
    bool hasSelection = false;
};

// The editor's private copy of the progression while single chords are edited
// in the chord edit popover.
struct ChordEditDraft
{
    static constexpr size_t maxUndoSteps = 64;

    bool active = false;
    bool hasSelection = false;
    bool changed = false;
    int selectedIndex = -1;
    juce::String selectedText;
    std::vector<ChordToken> tokens;
    ProgressionPreview preview;
    std::vector<DraftSnapshot> undoStack, redoStack;
    DraftSnapshot current;
    bool hasCurrent = false;
    bool restoring = false;
};
