// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModalScrimComponent.h"

ModalScrimComponent::ModalScrimComponent()
{
    // Clicks land here and go no further; nothing handles them.
    setInterceptsMouseClicks (true, true);
}

void ModalScrimComponent::setDimmed (bool shouldBeDimmed)
{
    if (dimmed == shouldBeDimmed)
        return;
    dimmed = shouldBeDimmed;
    repaint();
}

void ModalScrimComponent::paint (juce::Graphics& g)
{
    if (dimmed)
        g.fillAll (juce::Colour (0xd8070911));
}
