// SPDX-License-Identifier: GPL-3.0-or-later
#include "PanelComponent.h"

#include "EditorFonts.h"

void PanelComponent::setTitle (const juce::String& newTitle)
{
    title = newTitle;
    // The title is drawn only in paint, so each change needs a repaint, even one to the same text.
    repaint();
}

void PanelComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const auto w = bounds.getWidth();
    const auto h = bounds.getHeight();
    constexpr float titleBandHeight = 55.0f;

    g.setColour (juce::Colour (0xff181926));
    g.fillRoundedRectangle (bounds, 6.0f);

    // Title band: only its top corners are round.
    g.setColour (juce::Colour (0xff1e2030));
    // This rounds all four corners; the plain rectangle from y 6 to 55 then squares off the lower
    // two, so the band meets the body flat.
    g.fillRoundedRectangle ({ 0.0f, 0.0f, w, titleBandHeight }, 6.0f);
    g.fillRect (juce::Rectangle<float> (0.0f, 6.0f, w, titleBandHeight - 6.0f));

    if (title.isNotEmpty())
    {
        g.setColour (juce::Colour (0xffcad3f5));
        g.setFont (editorFont (24.0f, true));
        // The title is inset 25 px on each side and clipped with an ellipsis when it is too long.
        g.drawText (title, juce::Rectangle<float> (25.0f, 0.0f, w - 50.0f, titleBandHeight),
                    juce::Justification::centredLeft, true);
    }

    g.setColour (juce::Colour (0xff5b6078));
    // Inset by 1 px so the 2 px stroke, centred on the path, stays inside the bounds; jmax keeps
    // the size non-negative on a tiny panel.
    g.drawRoundedRectangle ({ 1.0f, 1.0f, juce::jmax (0.0f, w - 2.0f), juce::jmax (0.0f, h - 2.0f) }, 6.0f, 2.0f);
}
