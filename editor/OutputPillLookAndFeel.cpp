// SPDX-License-Identifier: GPL-3.0-or-later
#include "OutputPillLookAndFeel.h"

#include "ButtonShape.h"
#include "EditorPalette.h"

// Draws the pill toggles. The background picks a fill from the toggle state, hover, press and
// enabled state, fills the shared button shape, then outlines it in the pill accent when on or in
// a fixed grey when off. Font and text come from the shared editor button helpers, so pills match
// the editor's other buttons.
void OutputPillLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                  bool highlighted, bool down)
{
    const auto on = button.getToggleState();
    auto base = button.findColour (on ? juce::TextButton::buttonOnColourId : juce::TextButton::buttonColourId);
    // The hover tint applies only to an unselected pill; a selected pill keeps its on colour under
    // the mouse.
    if (! on && highlighted)
        base = juce::Colour (0xff30364a);
    if (down)
        base = on ? base.darker (0.08f) : juce::Colour (0xff3b435a);
    // A disabled pill keeps 48% of its alpha, so an opaque fill drops to 0.48.
    base = base.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.48f);

    const auto shape = makeButtonShape (button);
    g.setColour (base);
    g.fillPath (shape);

    if (on)
    {
        g.setColour (button.findColour (EditorPalette::pillAccentColourId).withAlpha (1.0f));
        g.strokePath (shape, juce::PathStrokeType (1.3f));
    }
    else
    {
        g.setColour (juce::Colour (0xff5b6078).withAlpha (0.7f));
        g.strokePath (shape, juce::PathStrokeType (1.0f));
    }
}

juce::Font OutputPillLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    return editorButtonFont (buttonHeight);
}

void OutputPillLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    drawEditorButtonText (g, button);
}
