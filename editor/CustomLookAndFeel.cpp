// SPDX-License-Identifier: GPL-3.0-or-later
#include "CustomLookAndFeel.h"

#include "ButtonShape.h"
#include "EditorFonts.h"

#include <cmath>

CustomLookAndFeel::CustomLookAndFeel()
{
    // The default outline colour for every combo box that uses this look and sets none of its own.
    setColour (juce::ComboBox::outlineColourId, juce::Colour (0xff808080));
}

void CustomLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                              bool highlighted, bool down)
{
    const auto on = button.getToggleState();
    const auto enabled = button.isEnabled();
    const auto onColour = button.findColour (juce::TextButton::buttonOnColourId);

    // Toggled buttons use the on colour instead of the given background. Hover brightens, pressing
    // darkens, and a disabled button drops to 48% alpha.
    auto base = on ? onColour : backgroundColour;
    if (highlighted)
        base = base.brighter (0.08f);
    if (down)
        base = base.darker (0.12f);
    base = base.withMultipliedAlpha (enabled ? 1.0f : 0.48f);

    const auto shape = makeButtonShape (button);
    g.setColour (base);
    g.fillPath (shape);

    // Toggled buttons are outlined in the on colour with a thicker stroke; the others use a
    // lighter shade of their fill.
    const auto outline = (on ? onColour : base.brighter (0.35f)).withMultipliedAlpha (enabled ? 0.7f : 0.34f);
    g.setColour (outline);
    g.strokePath (shape, juce::PathStrokeType (on ? 1.4f : 1.0f));
}

void CustomLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox& box)
{
    // The frame is inset half a pixel so the 1-pixel stroke falls on whole pixels; jmax keeps
    // zero-sized boxes from producing negative sizes.
    const juce::Rectangle<float> frame (0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0));
    g.setColour (box.findColour (juce::ComboBox::backgroundColourId));
    g.fillRoundedRectangle (frame, 6.0f);
    g.setColour (box.findColour (juce::ComboBox::outlineColourId));
    g.drawRoundedRectangle (frame, 6.0f, 1.0f);

    // The chevron zone is the rightmost 20 pixels and the middle half of the height. For example,
    // a 100 × 28 box gives cx 90 and cy 14, so the chevron runs from (86, 12) to (90, 18) to (94,
    // 12).
    const auto zoneWidth = juce::jmin (width, 20);
    const auto zoneX = width - zoneWidth;
    const auto zoneY = height / 4;
    const auto zoneHeight = juce::jmax (height - 2 * (height / 4), 0);
    const auto cx = (float) (zoneX + zoneWidth / 2);
    const auto cy = (float) (zoneY + zoneHeight / 2);

    juce::Path arrow;
    arrow.startNewSubPath (cx - 4.0f, cy - 2.0f);
    arrow.lineTo (cx, cy + 4.0f);
    arrow.lineTo (cx + 4.0f, cy - 2.0f);
    g.setColour (box.findColour (juce::ComboBox::arrowColourId).withAlpha (box.isEnabled() ? 0.9f : 0.2f));
    g.strokePath (arrow, juce::PathStrokeType (2.0f));
}

int CustomLookAndFeel::knobStepCount (const juce::Slider& slider)
{
    const auto interval = slider.getInterval();
    const auto minimum = slider.getMinimum();
    const auto maximum = slider.getMaximum();
    // With a positive interval and range there is one tick per step plus one, at least 2; for
    // example, 0 to 1 with interval 0.25 gives 5 ticks. Otherwise 5 ticks are shown.
    if (interval > 0.0 && maximum > minimum)
        return juce::jmax ((int) std::round ((maximum - minimum) / interval) + 1, 2);
    return 5;
}

int CustomLookAndFeel::knobCurrentStep (const juce::Slider& slider, float sliderPosProportional)
{
    const auto steps = knobStepCount (slider);
    const auto interval = slider.getInterval();
    // With an interval, the lit tick comes from the value; for example, value 0.6 on 0 to 1 with
    // interval 0.25 gives round(2.4) = 2. Without one, it comes from the proportional position.
    // The result is clamped to a valid tick.
    const auto step = interval > 0.0 ? (int) std::round ((slider.getValue() - slider.getMinimum()) / interval)
                                     : (int) std::round ((float) (steps - 1) * sliderPosProportional);
    return juce::jlimit (0, steps - 1, step);
}

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    // An area no wider than the value label gets the framework knob alone, with no ticks and no
    // value text.
    if (width <= valueLabelWidth || height <= 0)
    {
        LookAndFeel_V4::drawRotarySlider (g, x, y, width, height, position, startAngle, endAngle, slider);
        return;
    }

    // The knob is drawn to the right of the 55-pixel label column. The lines below recompute its
    // radius and arc in that narrower area, 10 pixels in from each side, which is why the centre's
    // x is x + 55 + 10.
    LookAndFeel_V4::drawRotarySlider (g, x + valueLabelWidth, y, width - valueLabelWidth, height, position, startAngle, endAngle, slider);

    const auto steps = knobStepCount (slider);
    const auto knobWidth = (float) (width - valueLabelWidth);
    const auto w2 = juce::jmax (knobWidth - 20.0f, 0.0f);
    const auto h2 = juce::jmax ((float) height - 20.0f, 0.0f);
    const auto radius = juce::jmin (w2, h2) / 2.0f;
    const auto lineWidth = juce::jmin (radius / 2.0f, 8.0f);
    const auto arcRadius = radius - lineWidth / 2.0f;
    const juce::Point<float> centre ((float) x + 65.0f + w2 / 2.0f, (float) y + 10.0f + h2 / 2.0f);

    const auto current = knobCurrentStep (slider, position);
    const auto tickColour = slider.findColour (juce::Slider::rotarySliderOutlineColourId).brighter (0.55f);
    const auto currentColour = slider.findColour (juce::Slider::thumbColourId);

    for (int i = 0; i < steps; ++i)
    {
        // Ticks are spread evenly from the start angle to the end angle; steps is at least 2, so
        // steps - 1 is never zero. Subtracting half pi turns the rotary angle, measured from 12
        // o'clock, into the 3 o'clock origin that cos and sin use.
        const auto angle = startAngle + (endAngle - startAngle) * (float) i / (float) (steps - 1)
                           - juce::MathConstants<float>::halfPi;
        const juce::Point<float> direction (std::cos (angle), std::sin (angle));
        const auto inner = lineWidth * 0.72f + arcRadius;
        // The lit tick is longer, thicker and uses the thumb colour; the others use a dimmed,
        // brightened outline colour.
        const auto outer = inner + (i == current ? 6.5f : 4.5f);
        g.setColour (i == current ? currentColour : tickColour.withAlpha (0.72f));
        g.drawLine ({ centre + direction * inner, centre + direction * outer }, i == current ? 2.0f : 1.25f);
    }

    g.setColour (currentColour.withMultipliedAlpha (slider.isEnabled() ? 1.0f : 0.45f));
    g.setFont (editorFont (14.0f));
    // The value text is right-aligned in the left 50 pixels, starting just below the vertical
    // middle, and dimmed when the knob is disabled.
    g.drawText (slider.getTextFromValue (slider.getValue()),
                juce::Rectangle<int> (x, y + juce::roundToInt ((float) height * 0.54f), 50, 20),
                juce::Justification::centredRight, false);
}

void CustomLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // The background is rounded to match the outline drawn by drawTextEditorOutline and dimmed
    // when the editor is disabled.
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId).withMultipliedAlpha (editor.isEnabled() ? 1.0f : 0.48f));
    g.fillRoundedRectangle ({ 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) }, 6.0f);
}

void CustomLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor)
{
    // Focus held by the editor or any of its children counts. It selects the focused outline
    // colour and a thicker stroke, which is why ChordJsonOverlay sets both colour ids when it
    // flashes an error.
    const auto focused = editor.hasKeyboardFocus (true);
    const auto colour = editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId);
    g.setColour (colour.withMultipliedAlpha (editor.isEnabled() ? 1.0f : 0.42f));
    g.drawRoundedRectangle ({ 0.5f, 0.5f, (float) juce::jmax (width - 1, 0), (float) juce::jmax (height - 1, 0) }, 6.0f,
                            focused ? 1.5f : 1.0f);
}

juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Buttons share the editor's font and text drawing helpers; the hover and pressed flags do not
    // affect the text.
    return editorButtonFont (buttonHeight);
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    drawEditorButtonText (g, button);
}
