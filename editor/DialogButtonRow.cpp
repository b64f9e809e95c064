// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialogButtonRow.h"

#include "EditorPalette.h"

void placeDialogButtons (juce::Component& action, juce::Component& cancel, int width, int height, int actionLimit)
{
    constexpr int buttonHeight = 28, margin = 25, cancelLimit = 88, gap = 10;
    const auto top = height - 46;

    // Cancel is at most 88 wide and never wider than the width between the two 25-pixel margins.
    const auto cancelWidth = juce::jmin (width - 2 * margin, cancelLimit);
    cancel.setBounds (width - margin - cancelWidth, top, cancelWidth, buttonHeight);

    // 138 is the two margins plus the full cancel width. For example, width 400 gives a = 262,
    // then 252 after the gap, an action width of min(252, 120) = 120 and x = 157, ending 10 pixels
    // left of Cancel at 287. Too narrow a dialog gives the action button zero width.
    auto a = width - 2 * margin < cancelLimit ? 0 : width - 138;
    a -= juce::jmin (a, gap);
    const auto actionWidth = juce::jmin (a, actionLimit);
    action.setBounds (a - actionWidth + margin, top, actionWidth, buttonHeight);
}

void styleDialogCancelButton (juce::TextButton& button)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colour (EditorPalette::baseFill));
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (EditorPalette::lightText));
    button.setMouseCursor (juce::MouseCursor::PointingHandCursor);
}
