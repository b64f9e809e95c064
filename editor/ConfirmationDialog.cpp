// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfirmationDialog.h"

#include "DialogButtonRow.h"
#include "EditorFonts.h"
#include "EditorPalette.h"

ConfirmationDialog::ConfirmationDialog()
{
    setTitle ("Confirm");

    // The confirm button is tinted with the danger colour at reduced alpha. Both buttons report to
    // buttonClicked through this listener, which the destructor removes.
    confirmButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::danger).withAlpha (0.36f));
    confirmButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xffffd4da));
    confirmButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    styleDialogCancelButton (cancelButton);

    for (auto* button : { &confirmButton, &cancelButton })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }
}

ConfirmationDialog::~ConfirmationDialog()
{
    confirmButton.removeListener (this);
    cancelButton.removeListener (this);
}

void ConfirmationDialog::ask (const juce::String& heading, const juce::String& question, const juce::String& confirmText,
                              std::function<void()> action)
{
    // Each call replaces the title, question, confirm text and action. The repaint is needed
    // because the question is drawn in paint rather than held in a label.
    setTitle (heading);
    message = question;
    confirmButton.setButtonText (confirmText);
    onConfirm = std::move (action);
    repaint();
    setVisible (true);
    toFront (true);
}

void ConfirmationDialog::buttonClicked (juce::Button* button)
{
    // The action is used up by either button, so a later opening without a
    // new action confirms nothing.
    auto action = std::exchange (onConfirm, nullptr);
    // The dialog hides before the action runs, so an action that calls ask again leaves the new
    // question showing. onClosed follows either button.
    setVisible (false);

    if (button == &confirmButton && action)
        action();
    if (onClosed)
        onClosed();
}

void ConfirmationDialog::paint (juce::Graphics& g)
{
    PanelComponent::paint (g);

    g.setColour (juce::Colours::white.withAlpha (0.78f));
    g.setFont (editorFont (15.0f));
    // The question is fitted into at most two lines in the band below the title.
    g.drawFittedText (message, 25, 64, getWidth() - 50, 56, juce::Justification::centredLeft, 2);
}

void ConfirmationDialog::resized()
{
    placeDialogButtons (confirmButton, cancelButton, getWidth(), getHeight(), 120);
}
