// SPDX-License-Identifier: GPL-3.0-or-later
#include "DownloadIcon.h"

juce::String makeDownloadIconSvg (juce::Colour colour)
{
    // The colour becomes an uppercase hex fill without alpha, such as "#FF0000" for pure red, and
    // is spliced into the path's fill attribute.
    const auto fill = "#" + colour.toDisplayString (false).toUpperCase();
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">"
           "<path fill=\""
           + fill + "\" d=\"M10.5 3h3v8.5h4.25L12 17.25 6.25 11.5h4.25z"
                    "M5 19.25h14v2.25H5z\"/></svg>";
}
