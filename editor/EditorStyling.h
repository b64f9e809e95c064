// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Colour recipes shared by the editor's controls.

// Background from the argument; outline, text and arrow from the palette.
void styleComboBox (juce::ComboBox&, juce::Colour background);

// A role tab's colours; its look-and-feel draws the accent when selected.
void styleRoleTab (juce::Button&, juce::Colour accent);

// Selects the first item with exactly this text, or shows the text when no
// item has it; never notifies.
void selectComboItemByText (juce::ComboBox&, const juce::String& text);

// The UI scale stored in the settings as the window opens with it: a value
// that is not a finite number or lies below 0.5 gives 1.0, and no scale
// exceeds 2.0 (the window's size limits).
float windowScaleFromSetting (double storedScale);
