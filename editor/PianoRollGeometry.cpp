// SPDX-License-Identifier: GPL-3.0-or-later
#include "PianoRollGeometry.h"

#include "EditorPalette.h"
#include "EditorText.h"

#include <algorithm>
#include <cmath>

namespace PianoRollGeometry
{
// Sums every chord's length in ticks and converts to bars. The floor of 1.0 keeps the bar count
// positive, so an empty list or zero-length chords never make a zero divisor where pixels per bar
// are derived from it.
double totalBars (const ParsedChordList& chords)
{
    double ticks = 0.0;
    for (const auto& chord : chords)
        ticks += chord.length;
    return std::max (ticks / marovane::ticksPerBar, 1.0);
}

int usableWidth (int width, bool addColumnVisible, bool hasChords)
{
    // The && binds before ?:, so the column is reserved only when it is shown and there are
    // chords. std::min keeps the result from going negative: width 500 leaves 460, while width 30
    // leaves 0 and is then raised to 1.
    const auto usable = addColumnVisible && hasChords ? width - std::min (width, addColumnWidth) : width;
    return std::max (usable, 1);
}

Column columnOf (const ParsedChord& chord, double pixelsPerBar)
{
    // Ticks become bars, then pixels, in float. A chord starting at bar 2 and one bar long, at 100
    // pixels per bar, gives x 200 and width 100.
    return { (float) (chord.start / marovane::ticksPerBar) * (float) pixelsPerBar,
             (float) (chord.length / marovane::ticksPerBar) * (float) pixelsPerBar };
}

int chordIndexAt (const ParsedChordList& chords, juce::Point<int> point, int width, bool addColumnVisible)
{
    // Points in the top margin never hit a chord; the label band and grid below it do.
    if (chords.empty() || point.y < marginHeight)
        return -1;

    // hasChords is passed as true because the empty list has already returned, so the add column's
    // width is taken off whenever it is visible.
    const auto pixelsPerBar = usableWidth (width, addColumnVisible, true) / totalBars (chords);
    const auto x = (float) point.x;
    for (size_t i = 0; i < chords.size(); ++i)
    {
        const auto column = columnOf (chords[i], pixelsPerBar);
        // The test is half-open, so a point on a shared edge belongs to the later chord. The scan
        // returns the first match, so where columns overlap the earlier chord wins. Points in the
        // add column fall through to -1.
        if (x >= column.x && x < column.x + column.width)
            return (int) i;
    }
    return -1;
}

juce::Rectangle<int> addButtonArea (int width, int height, bool addColumnVisible, bool hasChords)
{
    if (! addColumnVisible)
        return {};

    if (! hasChords)
        return { 10, 46, std::max (width - 20, 0), std::max (std::max (height - marginHeight, 0) - 20, 0) };

    // With chords the button is the right-hand column that usableWidth reserves. It runs from the
    // margin to the bottom and is at least 1 pixel high.
    const auto a = std::min (width, addColumnWidth);
    return { width - a, marginHeight, a, std::max (height - marginHeight, 1) };
}

NoteRange computeNoteRange (const ParsedChordList& chords, const std::vector<LayerNotes>& layers,
                            int outputLayerMode, int visibleHeight)
{
    // The values 128 and -1 mark "nothing found". Any accepted note replaces both, which the
    // highestFound >= 0 test relies on.
    int lowestFound = 128, highestFound = -1;
    auto take = [&] (const NoteList& notes) {
        for (const auto note : notes)
        {
            // Values outside the MIDI range 0 to 127 are skipped rather than clamped.
            if (note < 0 || note > 127)
                continue;
            lowestFound = std::min (lowestFound, note);
            highestFound = std::max (highestFound, note);
        }
    };

    for (size_t i = 0; i < chords.size(); ++i)
    {
        if (! chords[i].playable)
            continue;

        // This shared empty set stands in for chords past the end of layers, so layers may be
        // shorter than chords.
        static const LayerNotes none;
        const auto& chordLayers = i < layers.size() ? layers[i] : none;
        const auto allEmpty = chordLayers[0].empty() && chordLayers[1].empty() && chordLayers[2].empty();
        // Voiced notes count only in mode 0 and only when all three layers are empty. In any other
        // mode, a chord whose layers are all empty adds no rows.
        if (outputLayerMode == 0 && allEmpty)
        {
            take (chords[i].voicedNotes);
        }
        else
        {
            for (const auto& notes : chordLayers)
                take (notes);
        }
    }

    // This default range is used when no playable chord supplied a note.
    int low = 46, high = 72;
    if (highestFound >= 0)
    {
        // Two rows of headroom go below the lowest note, and two above the highest where top is
        // set. Both are clamped to 0 to 127.
        low = std::max (lowestFound - 2, 0);
        high = highestFound;
    }

    auto top = std::min (high + 2, 127);
    // The space under gridTop is at least 8 pixels; an unknown height (0 or less) counts as 384
    // pixels, which is 48 rows. A visible height of 400 gives 322 / 8 = 40 rows.
    const auto rowsThatFit = (visibleHeight > 0 ? std::max (visibleHeight - gridTop, 8) : 384) / rowHeight;
    if (top - low + 1 < rowsThatFit)
    {
        // Half the missing rows, rounded down, go below and the rest above. For example, 60 to 72
        // is 13 rows; with 40 fitting, 27 are missing, so low becomes 47 and top becomes 86.
        low = std::max (low - (rowsThatFit - (top - low + 1)) / 2, 0);
        top = low + rowsThatFit - 1;
        // If widening passes 127, top is pinned there and low is moved down so the row count still
        // fits, but never below 0.
        if (top > 127)
        {
            top = 127;
            low = std::max (128 - rowsThatFit, 0);
        }
    }

    auto height = gridTop + (top - low + 1) * rowHeight;
    // A height within one row of the view snaps to it. For example, 40 rows give 78 + 320 = 398,
    // which becomes 400 in a 400-pixel view.
    if (visibleHeight > 0 && std::abs (height - visibleHeight) < rowHeight)
        height = visibleHeight;

    return { low, top, height };
}

bool isLayerRouted (int layer, int mode)
{
    switch (layer)
    {
        // Layer 1 is off in modes 2, 3 and 6, layer 2 in modes 1, 3 and 5, and layer 3 in modes 1,
        // 2 and 4. Every other mode, including 0, routes all three. A layer outside 1 to 3 is
        // never routed.
        case 1: return mode != 2 && mode != 3 && mode != 6;
        case 2: return mode != 1 && mode != 3 && mode != 5;
        case 3: return mode != 1 && mode != 2 && mode != 4;
        default: return false;
    }
}

juce::Colour noteColour (int layerBits, bool routed)
{
    static const juce::uint32 colours[] = { EditorPalette::bassAccent, EditorPalette::bodyAccent, EditorPalette::shimmerAccent };
    static const float singleAlpha[] = { 0.8f, 0.7f, 0.9f };
    static const float weights[] = { 1.0f, 0.95f, 1.05f };

    int count = 0, only = 0;
    float red = 0.0f, green = 0.0f, blue = 0.0f, weightSum = 0.0f;
    // Builds weighted channel sums over the set bits and remembers the last set layer, which is
    // the only one when count is 1. Bits above 4 are ignored.
    for (int layer = 0; layer < 3; ++layer)
    {
        if ((layerBits & (1 << layer)) == 0)
            continue;
        ++count;
        only = layer;
        const juce::Colour c (colours[layer]);
        red += weights[layer] * c.getRed();
        green += weights[layer] * c.getGreen();
        blue += weights[layer] * c.getBlue();
        weightSum += weights[layer];
    }

    if (count == 0)
        return juce::Colours::transparentBlack;

    if (count == 1)
        return juce::Colour (colours[only]).withAlpha (routed ? singleAlpha[only] : 0.16f);

    // Several layers give the weighted mean of their colours. For Bass with Body, each channel is
    // (1.0 × bass + 0.95 × body) / 1.95.
    return juce::Colour ((juce::uint8) juce::roundToInt (red / weightSum),
                         (juce::uint8) juce::roundToInt (green / weightSum),
                         (juce::uint8) juce::roundToInt (blue / weightSum))
        .withAlpha (routed ? 0.92f : 0.16f);
}

juce::Colour noteColourUnderMode (int layerBits, int outputLayerMode)
{
    int routedBits = 0;
    // Bit index layer maps to the 1-based layer number layer + 1 that isLayerRouted expects.
    for (int layer = 0; layer < 3; ++layer)
        if ((layerBits & (1 << layer)) != 0 && isLayerRouted (layer + 1, outputLayerMode))
            routedBits |= 1 << layer;
    return routedBits != 0 ? noteColour (routedBits, true) : noteColour (layerBits, false);
}

bool isHeldIntoNext (int note, int layerBits, const bool (&legato)[3], const LayerNotes* next)
{
    if (next == nullptr)
        return false;
    for (int layer = 0; layer < 3; ++layer)
    {
        if ((layerBits & (1 << layer)) == 0 || ! legato[layer])
            continue;
        const auto& notes = (*next)[(size_t) layer];
        // One legato layer holding the same note in the next chord is enough.
        if (std::find (notes.begin(), notes.end(), note) != notes.end())
            return true;
    }
    return false;
}

bool isRest (const ParsedChord& chord)
{
    // Only an unplayable chord whose text is "R", in either case, is a rest. Other unplayable
    // chords keep their own text.
    return ! chord.playable && chord.text.equalsIgnoreCase ("R");
}

ChordLabel resolveLabel (const ParsedChord& chord, const ChordLabel* stored)
{
    // Each field is filled on its own, so a stored label keeps whichever fields it already has.
    auto label = stored != nullptr ? *stored : ChordLabel {};
    if (label.label.isEmpty())
        label.label = isRest (chord) ? juce::String ("Rest") : chord.text;
    if (label.length.isEmpty())
        label.length = formatBarCount (chord.length / marovane::ticksPerBar);
    if (label.marker.isEmpty())
    {
        // Any other marker value leaves the marker empty.
        switch (chord.marker)
        {
            case marovane::markerSecondaryDominant: label.marker = "V/V"; break;
            case marovane::markerTritoneSubstitute: label.marker = "TT"; break;
            case marovane::markerChromaticMediant: label.marker = "CM"; break;
            default: break;
        }
    }
    return label;
}

namespace
{
    // As the framework's text drawing has it, a text fits a box it overhangs
    // by at most a pixel.
    bool fits (const juce::String& text, const juce::Font& font, float width)
    {
        return font.getStringWidthFloat (text) <= width + 1.0f;
    }
}

juce::String fitWithEllipsis (const juce::String& text, const juce::Font& font, float width)
{
    if (fits (text, font, width))
        return text;

    const juce::String dots ("...");
    // When even "..." overhangs, the result is empty rather than a partial ellipsis.
    if (! fits (dots, font, width))
        return {};

    // The width gets the same one-pixel allowance that fits uses, so the cut text and the fit test
    // agree.
    return cutToWidth (text, font, width + 1.0f, dots);
}

juce::String fitLabelLine (const juce::String& main, const juce::String& extra, const juce::Font& font, float width)
{
    // A non-empty extra is tried first. Otherwise fitWithEllipsis returns main whole when it fits,
    // and cut only when it does not.
    if (extra.isNotEmpty())
        if (const auto whole = main + extra; fits (whole, font, width))
            return whole;
    return fitWithEllipsis (main, font, width);
}

bool isSpecial (const ParsedChord& chord, const ChordLabel& label)
{
    // Fit value 2 is the one hoverText reports as outside the selected scale.
    return chord.marker != marovane::markerNone || label.fit == 2;
}

juce::String hoverText (const ParsedChordList& chords, const std::vector<ChordLabel>& labels, int index)
{
    if (index < 0 || index >= (int) chords.size())
        return {};

    const auto& chord = chords[(size_t) index];
    if (isRest (chord))
        return "Rest";

    // Chords beyond the end of labels are resolved from the chord alone. A result reads like "G7 |
    // V/V | Outside selected scale".
    const auto label = resolveLabel (chord, index < (int) labels.size() ? &labels[(size_t) index] : nullptr);
    auto text = label.label;
    if (label.marker.isNotEmpty())
        text << " | " << label.marker;
    if (label.fit == 2)
        text << " | Outside selected scale";
    return text;
}
} // namespace PianoRollGeometry
