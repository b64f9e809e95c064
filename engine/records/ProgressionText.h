// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace marovane
{

// The longest progression text the engine reads, in characters; the state
// keeps every progression within it, whatever its source, and the parser
// reads no further. Far above any real progression (a busy 32-bar one takes
// well under a thousand), it holds at most 8192 tokens.
constexpr int maxProgressionLength = 16384;

// Cuts a text longer than maxProgressionLength characters after the last
// blank within the bound (at the bound when there is none), so no token
// is cut in two; returns whether it cut.
bool limitProgressionText (juce::String& text);

} // namespace marovane
