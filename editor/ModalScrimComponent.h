// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// A layer over the whole window that swallows clicks behind an open panel or
// dialog and, when dimmed, darkens what lies under it.
class ModalScrimComponent : public juce::Component
{
public:
    ModalScrimComponent();

    void setDimmed (bool shouldBeDimmed);
    bool isDimmed() const noexcept { return dimmed; }

    void paint (juce::Graphics&) override;

private:
    bool dimmed = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ModalScrimComponent)
};
