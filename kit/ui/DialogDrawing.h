// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** Drawing shared by the kit's dialogs (support, welcome): text layout and the
    pieces both draw the same way. */
namespace tulvex::DialogDrawing
{
/** A component's bounds inset by half a pixel on every side (x + 0.5,
    y + 0.5, width - 1, height - 1), never negative: where 1-pixel outlines
    fall on whole pixels. */
juce::Rectangle<float> halfPixelInset (juce::Rectangle<int> bounds);

/** The height of text laid out in a plain font of the given height,
    word-wrapped to max (width, 1) pixels, rounded up, at least 1. */
int measureTextHeight (const juce::String& text, int width, float fontHeight);

/** Draws text word-wrapped from the top left of the area (clipped to it). */
void drawWrappedText (juce::Graphics& g, const juce::String& text, const juce::Font& font, juce::Colour colour,
                      juce::Rectangle<int> area);

/** Fills a band whose top corners only are rounded. */
void fillTopRoundedBand (juce::Graphics& g, juce::Rectangle<float> band, float corner);

/** A check box and its caption, as both dialogs draw their toggles: a 15 x 15
    box in the left 20 pixels, a tick when on, the caption 4 pixels after it,
    and a focus outline. dimWhenDisabled halves the box and caption alpha of a
    disabled toggle. */
struct ToggleStyle
{
    float captionHeight;
    bool dimWhenDisabled;
};

void drawToggle (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down, ToggleStyle style);

namespace Colours
{
    inline const juce::Colour backdrop { 0xD8070911 };
    inline const juce::Colour card { 0xFF181926 };
    inline const juce::Colour header { 0xFF1E2030 };
    inline const juce::Colour footer { 0xFF24273A };
    inline const juce::Colour control { 0xFF2B3042 };
    inline const juce::Colour controlHover { 0xFF30364A };
    inline const juce::Colour outline { 0xFF5B6078 };
    inline const juce::Colour secondaryText { 0xFFA5ADCB };
    inline const juce::Colour primaryText { 0xFFCAD3F5 };
    inline const juce::Colour accent { 0xFF8BD5CA };
    inline const juce::Colour error { 0xFFED8796 };
    inline const juce::Colour linkHover { 0xFF39C5CF };
} // namespace Colours
} // namespace tulvex::DialogDrawing
