// SPDX-License-Identifier: GPL-3.0-or-later
#include "SectionRenameDialog.h"

#include "DialogButtonRow.h"
#include "EditorFonts.h"
#include "EditorPalette.h"

SectionRenameDialog::SectionRenameDialog()
{
    setTitle ("Rename Section");

    addAndMakeVisible (nameEditor);
    // A single-line field lets Return reach onReturnKey.
    nameEditor.setMultiLine (false);
    nameEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (EditorPalette::windowBackground));
    nameEditor.setColour (juce::TextEditor::textColourId, juce::Colour (EditorPalette::lightText));
    nameEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (EditorPalette::outlineGrey));
    nameEditor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (EditorPalette::accent));
    // Return follows the same path as the Rename button, including staying open on a blank name.
    nameEditor.onReturnKey = [this] { commit(); };

    renameButton.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::baseFill));
    renameButton.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::accent));
    renameButton.setMouseCursor (juce::MouseCursor::PointingHandCursor);
    styleDialogCancelButton (cancelButton);

    // Both buttons share this listener; buttonClicked tells them apart.
    for (auto* button : { &renameButton, &cancelButton })
    {
        addAndMakeVisible (*button);
        button->addListener (this);
    }
}

SectionRenameDialog::~SectionRenameDialog()
{
    // Both listeners are removed in the destructor body, before the member buttons are destroyed.
    renameButton.removeListener (this);
    cancelButton.removeListener (this);
}

void SectionRenameDialog::commit()
{
    // The name is trimmed, so whitespace alone counts as blank and nothing is hidden or called.
    const auto name = nameEditor.getText().trim();
    if (name.isEmpty())
        return;

    // The order is: hide, then onClosed, then onRename. onRename gets the stored section id, not
    // sectionName.
    setVisible (false);
    if (onClosed)
        onClosed();
    if (onRename)
        onRename (section, name);
}

void SectionRenameDialog::buttonClicked (juce::Button* button)
{
    if (button == &renameButton)
    {
        commit();
        return;
    }

    // Any button other than Rename closes without renaming.
    setVisible (false);
    if (onClosed)
        onClosed();
}

void SectionRenameDialog::paint (juce::Graphics& g)
{
    PanelComponent::paint (g);

    g.setColour (juce::Colours::white.withAlpha (0.62f));
    g.setFont (editorFont (11.0f));
    // The caption sits just above the field placed at y 82 in resized, using the same 25-pixel
    // side margins.
    g.drawText ("SECTION NAME", 25, 62, getWidth() - 50, 16, juce::Justification::centredLeft, true);
}

void SectionRenameDialog::resized()
{
    nameEditor.setBounds (25, 82, getWidth() - 50, 28);
    placeDialogButtons (renameButton, cancelButton, getWidth(), getHeight(), 100);
}
