// SPDX-License-Identifier: GPL-3.0-or-later
#include "JsonOverlayArt.h"

namespace JsonOverlayArt
{
namespace
{
    // Line art: no fill, a stroke of width 2 with round caps and joins.
    juce::String lineArt (const char* colour, std::initializer_list<const char*> paths, const juce::String& extra = {})
    {
        // Builds the SVG as text in a 24 x 24 view box. Each path becomes one element in a single
        // group that carries the colour and the stroke style. `extra` follows that group, outside
        // its no-fill style, so it can add filled shapes.
        juce::String svg ("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" width=\"24\" height=\"24\">");
        svg << "<g fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
        for (const auto* path : paths)
            svg << "<path d=\"" << path << "\"/>";
        svg << "</g>" << extra << "</svg>";
        return svg;
    }
} // namespace

juce::String chatBubbleIconSvg()
{
    // One stroked outline, plus three filled circles in the same colour, passed as extra.
    return lineArt ("#8bd5ca", { "M4 4h16a2 2 0 0 1 2 2v10a2 2 0 0 1-2 2h-9l-5 4v-4H4a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2Z" },
                    "<g fill=\"#8bd5ca\"><circle cx=\"7.5\" cy=\"11\" r=\"1.4\"/><circle cx=\"12\" cy=\"11\" r=\"1.4\"/>"
                    "<circle cx=\"16.5\" cy=\"11\" r=\"1.4\"/></g>");
}

juce::String conversationIconSvg()
{
    // Two stroked paths and no extra shapes.
    return lineArt ("#b7bdf8", { "M8 8V5a2 2 0 0 1 2-2h10a2 2 0 0 1 2 2v7a2 2 0 0 1-2 2h-1v3l-3-3",
                                 "M4 8h10a2 2 0 0 1 2 2v6a2 2 0 0 1-2 2H9l-4 3v-3H4a2 2 0 0 1-2-2v-6a2 2 0 0 1 2-2Z" });
}

juce::String pasteIconSvg()
{
    // Five stroked paths and no extra shapes.
    return lineArt ("#cfd6ff", { "M9 4h6", "M10 2h4a2 2 0 0 1 2 2v2H8V4a2 2 0 0 1 2-2Z",
                                 "M8 5H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2V7a2 2 0 0 0-2-2h-2", "M8 12h8", "M8 16h5" });
}
} // namespace JsonOverlayArt
