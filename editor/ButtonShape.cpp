// SPDX-License-Identifier: GPL-3.0-or-later
#include "ButtonShape.h"

#include "EditorFonts.h"

// The outline is inset by half a pixel on each side so a one-pixel stroke falls on pixel centres;
// jmax keeps the width and height at zero or more for buttons under one pixel across.
juce::Path makeButtonShape (const juce::Button& button)
{
    const auto bounds = button.getLocalBounds().toFloat();
    const auto left = button.isConnectedOnLeft();
    const auto right = button.isConnectedOnRight();
    const auto top = button.isConnectedOnTop();
    const auto bottom = button.isConnectedOnBottom();

    juce::Path path;
    path.addRoundedRectangle (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                              juce::jmax (bounds.getWidth() - 1.0f, 0.0f), juce::jmax (bounds.getHeight() - 1.0f, 0.0f),
                              6.0f, 6.0f,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    return path;
}

juce::Font editorButtonFont (int buttonHeight)
{
    // The size follows the height up to a cap: a 20-pixel button gets 10.8, and a 30-pixel one
    // would get 16.2, so it is held at 13.
    return editorFont (juce::jmin (13.0f, (float) buttonHeight * 0.54f));
}

void drawEditorButtonText (juce::Graphics& g, juce::TextButton& button)
{
    g.setFont (editorButtonFont (button.getHeight()));
    const auto colourId = button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId;
    // A disabled button draws its text at half the colour's alpha.
    g.setColour (button.findColour (colourId).withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f));
    const auto area = button.getLocalBounds().reduced (4, 2);
    // The 4-pixel side margins leave no room on buttons 8 pixels wide or less, so nothing is drawn
    // there; a minimum scale of 0.6 lets the single line shrink horizontally to 60 percent before
    // it would be cut.
    if (area.getWidth() > 0)
        g.drawFittedText (button.getButtonText(), area, juce::Justification::centred, 1, 0.6f);
}
