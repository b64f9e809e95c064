// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_graphics/juce_graphics.h>

// SVG text of the MIDI clip icon: a downward arrow standing on a bar, on a
// 24 x 24 view box, filled with the colour (alpha ignored).
juce::String makeDownloadIconSvg (juce::Colour colour);
