// SPDX-License-Identifier: GPL-3.0-or-later
#include "ChordEditPopover.h"

ChordEditPopover::ChordEditPopover()
{
    setWantsKeyboardFocus (true);
}

ChordEditPopover::~ChordEditPopover() = default;

void ChordEditPopover::buttonClicked (juce::Button*) {}
