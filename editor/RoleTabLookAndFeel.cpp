// SPDX-License-Identifier: GPL-3.0-or-later
#include "RoleTabLookAndFeel.h"

#include "ButtonShape.h"
#include "EditorPalette.h"

void RoleTabLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                               bool highlighted, bool down)
{
    const auto on = button.getToggleState();
    // The fixed hover colour applies only to off tabs. A pressed colour overrides both states, and
    // a disabled tab keeps 52% of that alpha.
    auto base = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    if (! on && highlighted)
        base = juce::Colour (0xff2d3347);
    if (down)
        base = juce::Colour (0xff3b435a);
    base = base.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.52f);

    // One shape is used for both the fill and the outline, so they line up.
    const auto shape = makeButtonShape (button);
    g.setColour (base);
    g.fillPath (shape);

    const auto accent = button.findColour (EditorPalette::roleTabAccentColourId);
    if (on)
    {
        g.setColour (accent.withAlpha (1.0f));
        g.strokePath (shape, juce::PathStrokeType (1.4f));

        const auto bounds = button.getLocalBounds().toFloat();
        g.setColour (accent);
        // The accent bar is 2 pixels wide near the left edge, inset 4.5 pixels top and bottom.
        // jmax keeps it from taking a negative height on short tabs.
        g.fillRoundedRectangle ({ bounds.getX() + 1.5f, bounds.getY() + 4.5f, 2.0f, juce::jmax (bounds.getHeight() - 9.0f, 0.0f) }, 1.5f);
    }
    else
    {
        // Off tabs get a thinner, dim grey outline instead of the accent.
        g.setColour (juce::Colour (0xff5b6078).withAlpha (0.76f));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }
}

juce::Font RoleTabLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // The font and the text come from shared editor helpers, so these tabs match the other editor
    // buttons.
    return editorButtonFont (buttonHeight);
}

void RoleTabLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    drawEditorButtonText (g, button);
}
