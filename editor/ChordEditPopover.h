// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "EditorEngine.h"
#include "PanelComponent.h"

#include <array>
#include <functional>
#include <vector>

// The panel in which one chord of a progression is edited: root, quality,
// slash bass, length and rest, with one-click buttons for the diatonic chords
// of the key and scale. It does not hold the progression: it composes a chord
// token from its controls and reports every change, Apply, Cancel and undo
// requests to its owner, which owns the draft.
class ChordEditPopover : public PanelComponent
    , public juce::Button::Listener
{
public:
    ChordEditPopover();
    ~ChordEditPopover() override;

    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void buttonClicked (juce::Button*) override;

    // Loads a token and shows the popover in front with the keyboard focus.
    void openForChord (int index, const ChordToken& token);
    // Shows the popover with "No chord selected".
    void showNoChord();
    void setKeyAndScale (const juce::String& root, const juce::String& scale);

    // The token text the controls stand for.
    juce::String composeToken() const;

    void rebuildDiatonicButtons();
    void refreshChoices();
    void setChoiceControlsVisible (bool visible);

    // The 55 quality names the quality box offers, "major" first.
    static const juce::StringArray& qualityNames();

    std::function<void (int chordIndex, const juce::String& token)> onApply;
    std::function<void()> onCancel;
    std::function<void (int chordIndex, const juce::String& token)> onChange;
    std::function<void (bool redo)> onUndoRedo;

    juce::String keyRoot { "C" };
    juce::String scaleName { "Major" };
    std::vector<marovane::DiatonicChord> diatonic;
    int chordIndex = -1;
    bool hasChord = true;
    bool hasDuration = false;
    juce::String marker;
    bool suppressChanges = false;
    bool populatingChoices = false;

    // A length field that leaves Ctrl+Z to the popover, so the keys undo the
    // chord edit rather than the last keystroke in the field.
    class BarsField : public juce::TextEditor
    {
    public:
        bool keyPressed (const juce::KeyPress&) override;
    };

    // The controls, in the order they are created.
    juce::ComboBox rootBox, qualityBox, bassBox;
    BarsField barsField;
    juce::ToggleButton restToggle { "Rest" };
    std::array<juce::TextButton, 7> diatonicButtons;
    juce::TextButton applyButton { "Apply & Close" };
    juce::TextButton cancelButton { "Cancel" };

    // The text colour of a choice that lies outside the key and scale.
    static juce::Colour outsideScaleColour();

private:
    void fillChoices (const juce::String& root, const juce::String& quality, const juce::String& bass);
    void updateDiatonicHighlight();
    void updateEnabledState();
    void recordChange();
    void requestApply();
    void chooseDiatonic (size_t index);
    bool noteInScale (const juce::String& name) const;
    int controlRowLeft() const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordEditPopover)
};
