// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "PanelComponent.h"

#include <functional>

// The one in-window yes/no question of the editor. Every opening names its
// title, question, confirm text and action (ask); the editor's layout places
// it and shows the scrim behind it.
class ConfirmationDialog : public PanelComponent
    , public juce::Button::Listener
{
public:
    ConfirmationDialog();
    ~ConfirmationDialog() override;

    // Shows the question in front; the action runs only on Confirm.
    void ask (const juce::String& heading, const juce::String& question, const juce::String& confirmText,
              std::function<void()> action);

    void buttonClicked (juce::Button*) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    std::function<void()> onClosed;
    juce::String message;
    std::function<void()> onConfirm;
    juce::TextButton confirmButton { "Confirm" };
    juce::TextButton cancelButton { "Cancel" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ConfirmationDialog)
};
