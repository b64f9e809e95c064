// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "editor/EditorEngine.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

/** The JSON preset overlay: a dimmed layer over the whole window with a text
    field of chord-preset JSON. The window opens it on its own sections as
    JSON, so it exports as well; APPLY hands an object on as one preset and an
    array as a palette, Paste takes JSON from the clipboard once it reads as
    presets, and two buttons open chat assistants that write such JSON.

    Every failure is worded on the error line under the text field, whose
    outline flashes red; a failed APPLY leaves the overlay open and the text
    as it was. Message thread only.
*/
class ChordJsonOverlay : public juce::Component
{
public:
    ChordJsonOverlay();
    ~ChordJsonOverlay() override;

    std::function<void (const ChordPreset& preset)> onApplyPreset;
    std::function<void (const std::vector<ChordPreset>& presets)> onApplyPalette;
    std::function<void()> onClose;

    // Shows the overlay with this text and an empty error line.
    void open (const juce::String& json);

    // APPLY: the text as one preset or a palette; the overlay closes when it
    // was applied. The text as it was opened is nothing to apply: the
    // overlay closes and the project stays as it is.
    void applyJson();

    // Paste: takes the text when it reads as presets (true), otherwise keeps
    // the field as it is and says so.
    bool pasteFromClipboard (const juce::String& text);

    // Hides the overlay, then calls onClose.
    void close();

    // The error line shows the text; the field's outline is red for 500 ms.
    void showError (const juce::String& text);

    void paint (juce::Graphics&) override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    static constexpr int errorFlashMs = 500;

    juce::TextEditor textField;
    juce::DrawableButton chatGptButton { "ChatGPT", juce::DrawableButton::ImageFitted };
    juce::DrawableButton geminiButton { "Gemini", juce::DrawableButton::ImageFitted };
    juce::DrawableButton pasteButton { "Paste", juce::DrawableButton::ImageFitted };
    juce::TextButton applyButton { "APPLY" }, closeButton { "Close" };
    juce::Label errorLabel;
    juce::Label pasteHint; // "Paste from clipboard" while the pointer is over Paste
    juce::Label linkHint;  // what an assistant button opens, while the pointer is over it

private:
    void setupIconButton (juce::DrawableButton&, const juce::String& svg);
    void setFieldOutline (juce::Colour);
    void showHint (juce::Label&, const juce::String& text, juce::Rectangle<int> bounds);

    int errorCount = 0; // the outline returns only after the latest error's flash
    juce::String openedText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ChordJsonOverlay)
};
