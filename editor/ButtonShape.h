// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The rounded button outline the editor's look-and-feels share: corner 6 on
// the half-pixel inset of the button's bounds, a corner square where the
// button meets a connected neighbour on either of its sides.
juce::Path makeButtonShape (const juce::Button& button);

// The button text of the editor's look-and-feels: a font that suits the
// window's small buttons (at most 13 pixels), on one line, squeezed rather
// than cut where a narrow segment ("Follower") needs it.
juce::Font editorButtonFont (int buttonHeight);
void drawEditorButtonText (juce::Graphics&, juce::TextButton&);
