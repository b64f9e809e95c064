// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// Every font of the editor comes from here: the framework's default sans-serif
// typeface at the given height. On Linux that is DejaVu Sans, which the setup
// script installs.
inline juce::Font editorFont (float height, bool bold = false)
{
    return juce::Font (height, bold ? juce::Font::bold : juce::Font::plain);
}
