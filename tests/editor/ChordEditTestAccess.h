// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/MarovaneEditor.h"

// What the chord-editing tests reach inside the window.
class ChordEditTestAccess
{
public:
    // Each accessor returns a reference into the editor it is given, so the reference is valid
    // only while that editor exists.
    static ChordEditPopover& popover (MarovaneEditor& e) { return e.chordEditPopover; }
    static ChordEditDraft& draft (MarovaneEditor& e) { return e.chordDraft; }
    static PianoRollComponent& pianoRoll (MarovaneEditor& e) { return e.pianoRoll; }
    static juce::TextEditor& progressionEditor (MarovaneEditor& e) { return e.progressionEditor; }
    static juce::Component& progressionPanel (MarovaneEditor& e) { return e.progressionPanel; }
    static juce::Button& moodButton (MarovaneEditor& e) { return e.moodButton; }
    static juce::Component& moodPanel (MarovaneEditor& e) { return e.moodPanel; }
    static ConfirmationDialog& confirmation (MarovaneEditor& e) { return e.confirmationDialog; }
    // Returns a copy of the chord info label's text rather than the label itself.
    static juce::String chordInfo (MarovaneEditor& e) { return e.chordInfoLabel.getText(); }
    static juce::Label& hintLabel (MarovaneEditor& e) { return e.hintLabel; }
    // Asks the editor whether the timer with this id is running, such as its poll, hold or typing
    // timer.
    static bool isTimerRunning (MarovaneEditor& e, int id) { return e.isTimerRunning (id); }
    static bool previewSounding (const MarovaneEditor& e) { return e.previewSounding; }
    // What the chord menu opened on chord `index` does with the item picked.
    static std::function<void (int)> chordMenu (MarovaneEditor& e, int index) { return e.chordMenuResultHandler (index); }
};
