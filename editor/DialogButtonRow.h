// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The button row at the bottom of the editor's dialogs: the cancel button at
// the right, the action button 10 pixels to its left, at most actionLimit
// wide. Both 28 high, 46 above the bottom edge.
void placeDialogButtons (juce::Component& action, juce::Component& cancel, int width, int height, int actionLimit);

// The colours of a dialog's cancel button.
void styleDialogCancelButton (juce::TextButton&);
