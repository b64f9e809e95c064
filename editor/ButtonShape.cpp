// SPDX-License-Identifier: GPL-3.0-or-later
#include "ButtonShape.h"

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
