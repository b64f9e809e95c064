// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"

#include <functional>
#include <optional>
#include <vector>

// One recorded state of a chord-edit draft; compared by text only.
struct DraftSnapshot
{
    juce::String text;
    int selectedIndex = -1;
    bool hasSelection = false;
};

// The editor's private copy of the progression while single chords are edited
// in the chord edit popover. It holds the token list, its compiled preview,
// the open chord and a draft-only undo history; nothing of it reaches the
// processor until the editor applies it.
//
// The draft knows nothing of windows. It compiles through the preview
// function it is given, and it reads and drives the chord editor through a
// Surface: the popover's live token, reopening a chord after an undo, and the
// displays that show the draft.
class ChordEditDraft
{
public:
    static constexpr size_t maxUndoSteps = 64;

    using PreviewFunction = std::function<ProgressionPreview (const juce::String& progression)>;

    // What the chord editor shows of the open chord.
    struct OpenChord
    {
        bool visible = false; // the popover is on screen
        int chordIndex = -1;  // the index it reports its token with
        juce::String token;   // its composed token; empty in its no-chord state
    };

    class Surface
    {
    public:
        virtual ~Surface() = default;
        virtual OpenChord openChord() const = 0;
        // Loads a token into the popover (after an undo or redo).
        virtual void reopenChord (int index, const ChordToken& token) = 0;
        // The popover's "No chord selected" state.
        virtual void showNoChord() = 0;
        // The displays take a compiled draft and the tokens its labels come from.
        virtual void showPreview (const ProgressionPreview& preview, const std::vector<ChordToken>& tokens) = 0;
        // The chord marked as open in the displays, and the one described as hovered (-1 for none).
        virtual void markChord (int selected, int hovered) = 0;
    };

    ChordEditDraft() = default;
    ChordEditDraft (PreviewFunction, Surface*);

    // Where the rest of the draft's operations send their output.
    void connect (PreviewFunction, Surface*);

    // Puts t into the list: in place at index (appended at index == size), or,
    // with an anchor, before or after the anchor. The placed index, or none
    // when an in-place index lies outside the list.
    static std::optional<int> placeToken (std::vector<ChordToken>& list, const ChordToken& t, int index, int anchor, bool before);

    // Starts (or continues) the draft on list with chord index open; the
    // history starts here unless one is running.
    void begin (std::vector<ChordToken> list, int index, const juce::String& text);

    // The popover's live token shown in place of chord index; the draft's own
    // tokens stay as they are. False when nothing could be placed.
    bool showEdit (int index, const juce::String& tokenText);

    // Takes the popover's token into the token list. False without an open
    // chord or when it cannot be placed.
    bool commit();

    void deleteChord (int index);
    void removeAll();

    void rebuildPreview();
    void resetSelection();

    DraftSnapshot capture() const;
    void record();
    bool undo();
    bool redo();

    // Back to no draft. The insertion anchor survives unless asked.
    void clear (bool resetInsertion);

    // The draft as progression text.
    juce::String text() const { return marovane::formatChordTokens (tokens); }

    //==============================================================================
    bool active = false;
    bool hasSelection = false;
    bool changed = false;
    int selectedIndex = -1;
    juce::String selectedText;
    std::vector<ChordToken> tokens;
    ProgressionPreview preview;
    std::vector<DraftSnapshot> undoStack, redoStack;
    DraftSnapshot current { {}, -1, false };
    bool hasCurrent = false;
    bool restoring = false;

    // A new chord goes before or after this chord; -1 edits in place.
    int insertAnchor = -1;
    bool insertBefore = false;

    // The section the draft began on (none: the edited state of a project
    // without a selected section), and its chords then. The draft is never
    // applied to another section, nor over chords changed elsewhere since.
    SectionMode::SectionId section;
    juce::String sectionChords;

private:
    PreviewFunction previewFunction;
    Surface* surface = nullptr;

    ProgressionPreview compile (const std::vector<ChordToken>& list) const;
    void finishListChange();
    bool step (std::vector<DraftSnapshot>& from, std::vector<DraftSnapshot>& to);
    void restore (const DraftSnapshot& snapshot);
    static void pushLimited (std::vector<DraftSnapshot>& stack, DraftSnapshot snapshot);
};
