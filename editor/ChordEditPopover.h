// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PanelComponent.h"

#include <functional>

// The panel in which one chord of the progression is edited. Its controls and
// their behaviour come with chord editing; for now it is the empty panel with
// the state and callbacks its owner wires up.
class ChordEditPopover : public PanelComponent,
                         public juce::Button::Listener
{
public:
    ChordEditPopover();
    ~ChordEditPopover() override;

    void buttonClicked (juce::Button*) override;

    std::function<void (int chordIndex, const juce::String& token)> onApply;
    std::function<void()> onCancel;
    std::function<void (int chordIndex, const juce::String& token)> onChange;
    std::function<void (bool redo)> onUndoRedo;

    juce::String keyRoot { "C" };
    juce::String scaleName { "Major" };
    int chordIndex = -1;
    bool hasChord = true;
    bool hasDuration = false;
    juce::String marker;
    bool suppressChanges = false;
    bool populatingChoices = false;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordEditPopover)
};
