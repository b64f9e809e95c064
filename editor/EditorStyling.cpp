// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorStyling.h"

#include "EditorPalette.h"

#include <cmath>

// Only the background differs per caller; the arrow takes the accent at 85% opacity rather than
// full strength.
void styleComboBox (juce::ComboBox& box, juce::Colour background)
{
    box.setColour (juce::ComboBox::backgroundColourId, background);
    box.setColour (juce::ComboBox::outlineColourId, juce::Colour (EditorPalette::outlineGrey));
    box.setColour (juce::ComboBox::textColourId, juce::Colour (EditorPalette::lightText));
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (EditorPalette::accent).withAlpha (0.85f));
}

void styleRoleTab (juce::Button& tab, juce::Colour accent)
{
    tab.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::baseFill));
    tab.setColour (juce::TextButton::buttonOnColourId, juce::Colour (EditorPalette::selectedFill));
    tab.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::dimText));
    tab.setColour (juce::TextButton::textColourOnId, juce::Colour (0xfff4f7ff));
    // The accent goes under the palette's own colour id, not a TextButton one, so it shows only
    // through a look-and-feel that reads that id.
    tab.setColour (EditorPalette::roleTabAccentColourId, accent);
}

void selectComboItemByText (juce::ComboBox& box, const juce::String& text)
{
    for (int i = 0; i < box.getNumItems(); ++i)
    {
        if (box.getItemText (i) == text)
        {
            // The first match wins among duplicate texts, and dontSendNotification keeps change
            // callbacks from firing.
            box.setSelectedItemIndex (i, juce::dontSendNotification);
            return;
        }
    }
    box.setText (text, juce::dontSendNotification);
}

float windowScaleFromSetting (double storedScale)
{
    // The negated isfinite check catches NaN and infinities: 0.3 gives 1.0, 1.5 stays 1.5, and 3.0
    // is capped to 2.0.
    if (! std::isfinite (storedScale) || storedScale < 0.5)
        return 1.0f;
    return (float) juce::jmin (storedScale, 2.0);
}
