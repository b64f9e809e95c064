// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/ui/DialogDrawing.h"

namespace tulvex::DialogDrawing
{
namespace
{
    // Builds one word-wrapped, top-left run of text in a single font and colour and lays it out at
    // the given width; measuring and drawing both go through it, so they agree on where lines
    // break.
    juce::TextLayout layoutOf (const juce::String& text, const juce::Font& font, juce::Colour colour, float width)
    {
        juce::AttributedString attributed;
        attributed.setWordWrap (juce::AttributedString::byWord);
        attributed.setJustification (juce::Justification::topLeft);
        attributed.append (text, font, colour);

        juce::TextLayout layout;
        layout.createLayout (attributed, width);
        return layout;
    }
} // namespace

juce::Rectangle<float> halfPixelInset (juce::Rectangle<int> bounds)
{
    // Example: bounds (0, 0, 10, 4) give (0.5, 0.5, 9, 3); jmax keeps a width or height of 0 from
    // turning into -1.
    return { (float) bounds.getX() + 0.5f, (float) bounds.getY() + 0.5f, juce::jmax (0.0f, (float) bounds.getWidth() - 1.0f),
             juce::jmax (0.0f, (float) bounds.getHeight() - 1.0f) };
}

int measureTextHeight (const juce::String& text, int width, float fontHeight)
{
    // The colour does not change the height, so any colour serves; clamping the width to at least
    // 1 lets a zero or negative width still produce a layout.
    const auto layout = layoutOf (text, juce::Font (fontHeight), juce::Colours::white, (float) juce::jmax (width, 1));
    // Adding 0.999 and truncating rounds up: 27.2 gives 28, while an exact 27.0 stays 27; jmax
    // gives empty text a height of 1.
    return juce::jmax (1, (int) (layout.getHeight() + 0.999f));
}

void drawWrappedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                      juce::Rectangle<int> area)
{
    // Returns before any state is saved or any layout is built.
    if (area.isEmpty())
        return;

    // Restores the caller's clip region when the function returns, so the reduced clip below never
    // outlasts this call.
    const juce::Graphics::ScopedSaveState saved (g);
    g.reduceClipRegion (area);
    const auto layout = layoutOf (text, font, colour, (float) area.getWidth());
    // The drawing rectangle is at least as tall as the layout, so the text is never squeezed;
    // lines below the area's bottom are cut off by the clip.
    layout.draw (g, area.toFloat().withHeight (juce::jmax ((float) area.getHeight(), layout.getHeight())));
}

void fillTopRoundedBand (juce::Graphics& g, juce::Rectangle<float> band, float corner)
{
    if (band.isEmpty())
        return;

    juce::Path path;
    // The four flags round top-left and top-right and leave both bottom corners square.
    path.addRoundedRectangle (band.getX(), band.getY(), band.getWidth(), band.getHeight(), corner, corner, true, true,
                              false, false);
    g.fillPath (path);
}

void drawToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down, ToggleStyle style)
{
    const auto bounds = button.getLocalBounds();
    // Dimming applies only when the style asks for it and the button is disabled; otherwise the
    // lambda returns colours unchanged.
    const bool dim = style.dimWhenDisabled && ! button.isEnabled();
    const auto dimmed = [dim] (juce::Colour c, float factor) { return dim ? c.withMultipliedAlpha (factor) : c; };

    // With the full 20 pixels, (20 - 16) / 2 = 2 puts the box at x + 2.5; the extra 0.5 on both
    // axes puts the 1-pixel outline on whole pixels.
    const auto boxArea = juce::jmin (bounds.getWidth(), 20);
    const juce::Rectangle<float> box ((float) (bounds.getX() + (boxArea - 16) / 2) + 0.5f,
                                      (float) (bounds.getY() + (bounds.getHeight() - 16) / 2) + 0.5f, 15.0f, 15.0f);

    auto fill = highlighted ? Colours::controlHover : Colours::control;
    // A pressed box is tinted 14% toward the accent, on top of whichever hover fill was chosen.
    if (down)
        fill = fill.interpolatedWith (Colours::accent, 0.14f);

    g.setColour (dimmed (fill, 0.5f));
    g.fillRoundedRectangle (box, 4.0f);
    g.setColour (dimmed (Colours::outline, 0.5f));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);

    if (button.getToggleState())
    {
        juce::Path tick;
        // The tick's three points are fixed offsets inside the 15 x 15 box.
        tick.startNewSubPath (box.getX() + 3.0f, box.getY() + 7.5f);
        tick.lineTo (box.getX() + 6.5f, box.getY() + 11.8f);
        tick.lineTo (box.getX() + 12.4f, box.getY() + 3.2f);
        g.setColour (dimmed (Colours::primaryText, 0.5f));
        g.strokePath (tick, juce::PathStrokeType (2.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
    }

    // The caption starts 4 pixels after the box area, whose width is the same boxArea used above.
    const auto caption = bounds.withTrimmedLeft (boxArea + 4);
    g.setColour (dimmed (button.findColour (juce::ToggleButton::textColourId), 0.48f));
    g.setFont (juce::Font (style.captionHeight, juce::Font::bold));
    g.drawText (button.getButtonText(), caption, juce::Justification::centredLeft, true);

    // Passing false checks focus on the button itself only, not on any child.
    if (button.hasKeyboardFocus (false))
    {
        g.setColour (Colours::accent.withAlpha (0.72f));
        g.drawRoundedRectangle (halfPixelInset (bounds), 4.0f, 1.0f);
    }
}
} // namespace tulvex::DialogDrawing
