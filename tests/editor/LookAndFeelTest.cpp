// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ButtonShape.h"
#include "editor/CustomLookAndFeel.h"
#include "editor/DownloadIcon.h"

#include <gtest/gtest.h>

TEST (LookAndFeel, ButtonCornersMeetConnectedNeighbours)
{
    // The button is 60 by 24 and each probe point sits one pixel in from a corner, so a probe
    // falls inside the shape only when that corner is drawn square rather than rounded.
    juce::TextButton button;
    button.setBounds (0, 0, 60, 24);
    const juce::Point<float> topLeft (1.0f, 1.0f), bottomLeft (1.0f, 23.0f), topRight (59.0f, 1.0f);

    auto shape = makeButtonShape (button);
    EXPECT_FALSE (shape.contains (topLeft));
    EXPECT_FALSE (shape.contains (topRight));

    // Connecting on the left squares both left corners, top and bottom, while the unconnected top
    // right stays rounded and misses its probe.
    button.setConnectedEdges (juce::Button::ConnectedOnLeft);
    shape = makeButtonShape (button);
    EXPECT_TRUE (shape.contains (topLeft));
    EXPECT_TRUE (shape.contains (bottomLeft));
    EXPECT_FALSE (shape.contains (topRight));

    // A tab in a vertical stack, connected below: square bottom corners only.
    button.setConnectedEdges (juce::Button::ConnectedOnBottom);
    shape = makeButtonShape (button);
    EXPECT_FALSE (shape.contains (topLeft));
    EXPECT_TRUE (shape.contains (bottomLeft));
}

TEST (LookAndFeel, KnobTicks)
{
    juce::Slider octave;
    octave.setRange (-4.0, 4.0, 1.0);
    octave.setValue (2.0, juce::dontSendNotification);
    // A range of -4 to 4 in steps of 1 holds nine values, and the position 0.75 maps to step 6
    // because 0.75 times the eight gaps between nine ticks is 6.
    EXPECT_EQ (CustomLookAndFeel::knobStepCount (octave), 9);
    EXPECT_EQ (CustomLookAndFeel::knobCurrentStep (octave, 0.75f), 6);

    juce::Slider voicing;
    voicing.setRange (1.0, 7.0, 1.0);
    EXPECT_EQ (CustomLookAndFeel::knobStepCount (voicing), 7);

    // Without an interval: five ticks, the lit one from the position.
    juce::Slider continuous;
    continuous.setRange (0.0, 1.0, 0.0);
    EXPECT_EQ (CustomLookAndFeel::knobStepCount (continuous), 5);
    // With five ticks there are four gaps: 0.6 times 4 is 2.4, which lights tick 2, and the full
    // position lights the last tick, 4.
    EXPECT_EQ (CustomLookAndFeel::knobCurrentStep (continuous, 0.6f), 2);
    EXPECT_EQ (CustomLookAndFeel::knobCurrentStep (continuous, 1.0f), 4);
}

TEST (LookAndFeel, DisabledButtonIsFaint)
{
    CustomLookAndFeel lookAndFeel;
    juce::TextButton button;
    button.setLookAndFeel (&lookAndFeel);
    button.setBounds (0, 0, 60, 24);
    const juce::Colour fill (0xff24273a);

    // Each call paints into a fresh, fully transparent image, so the centre pixel's alpha comes
    // only from the background fill.
    auto centreAlpha = [&] {
        juce::Image image (juce::Image::ARGB, 60, 24, true);
        juce::Graphics g (image);
        lookAndFeel.drawButtonBackground (g, button, fill, false, false);
        return image.getPixelAt (30, 12).getAlpha();
    };

    EXPECT_EQ (centreAlpha(), 255);
    button.setEnabled (false);
    // Disabled, the fill is drawn at 0.48 opacity, about 122 out of 255, and the tolerance of 2
    // absorbs rounding in the blend.
    EXPECT_NEAR (centreAlpha(), 0.48 * 255, 2);
    // Clears the button's pointer to the local look and feel before the test's objects go.
    button.setLookAndFeel (nullptr);
}

TEST (LookAndFeel, DownloadIconIsTintedSvg)
{
    // The colour's alpha byte is 0x80, but the fill checked below holds only the six RGB digits.
    const auto svg = makeDownloadIconSvg (juce::Colour (0x808dd9cc));
    EXPECT_TRUE (svg.contains ("viewBox=\"0 0 24 24\""));
    EXPECT_TRUE (svg.contains ("fill=\"#8DD9CC\""));
    const auto xml = juce::parseXML (svg);
    ASSERT_NE (xml, nullptr);
    const auto drawable = juce::Drawable::createFromSVG (*xml);
    ASSERT_NE (drawable, nullptr);
    // A drawn height above 12 in the 24-unit view box shows that the paths parsed into real
    // shapes, not an empty drawable.
    EXPECT_GT (drawable->getDrawableBounds().getHeight(), 12.0f);
}
