// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/records/ProgressionText.h"

namespace marovane
{

bool limitProgressionText (juce::String& text)
{
    if (text.length() <= maxProgressionLength)
        return false;

    auto kept = text.substring (0, maxProgressionLength);
    const auto lastBlank = kept.lastIndexOfChar (' ');
    // If the character just past the bound is a blank, the bound already ends a token, so the
    // whole prefix is kept. With no blank past position 0, the cut stays at the bound.
    if (lastBlank > 0 && text[maxProgressionLength] != ' ')
        kept = kept.substring (0, lastBlank);
    text = kept.trimEnd();
    return true;
}

} // namespace marovane
