// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChordLabel.h"
#include "EditorEngine.h"

#include <juce_graphics/juce_graphics.h>

#include <array>
#include <vector>

// The piano roll's geometry and texts as pure functions, so they can be
// checked without a component.
namespace PianoRollGeometry
{
constexpr int marginHeight = 36; // background only, above the label band
constexpr int labelBandHeight = 42;
constexpr int gridTop = 78;  // marginHeight + labelBandHeight
constexpr int rowHeight = 8; // preferred pixels per MIDI row
constexpr int addColumnWidth = 40;

// Bass, Body and Shimmer notes of one chord.
using LayerNotes = std::array<NoteList, 3>;

// The bar count the roll spans: the chords' lengths in bars, at least 1.
double totalBars (const ParsedChordList& chords);

// Width left for the chord columns: the add column takes up to 40 pixels
// while it is shown next to chords. At least 1.
int usableWidth (int width, bool addColumnVisible, bool hasChords);

// Left edge and width of a chord's column at the given pixels per bar.
struct Column
{
    float x = 0.0f;
    float width = 0.0f;
};
Column columnOf (const ParsedChord& chord, double pixelsPerBar);

// The chord whose column holds the point (left edge in, right edge out), or
// -1 above the grid margin, beside the chords or without chords.
int chordIndexAt (const ParsedChordList& chords, juce::Point<int> point, int width, bool addColumnVisible);

// The area of the "+" add button in a roll of the given size; empty while the
// add column is hidden.
juce::Rectangle<int> addButtonArea (int width, int height, bool addColumnVisible, bool hasChords);

// The MIDI rows shown and the roll height that fits them.
struct NoteRange
{
    int lowest = 0;
    int highest = 127;
    int preferredHeight = 0;
};

// The rows to show for the chords' notes (layer notes per chord; a chord's
// voiced notes stand in when all its layers are empty and the output mode is
// "All"), widened to the rows that fit the visible height.
NoteRange computeNoteRange (const ParsedChordList& chords, const std::vector<LayerNotes>& layers,
                            int outputLayerMode, int visibleHeight);

// Whether the channel-1 output mode routes a layer (1 Bass, 2 Body, 3 Shimmer).
bool isLayerRouted (int layer, int outputLayerMode);

// Fill colour of a note bar played by the layers in bits (1 Bass, 2 Body,
// 4 Shimmer): one layer in its colour, several mixed; faint when not routed.
juce::Colour noteColour (int layerBits, bool routed);

// The colour of a note played by the layers in layerBits under the output
// mode: only the routed layers count when any of them plays it; a note no
// routed layer plays is drawn faint in all its layers.
juce::Colour noteColourUnderMode (int layerBits, int outputLayerMode);

// Whether a note drawn for the layers in layerBits is held into the next
// chord: a layer of the note with legato on plays it in the next chord too.
// legato holds the Bass, Body and Shimmer flags; next is null when the next
// chord is missing or not playable.
bool isHeldIntoNext (int note, int layerBits, const bool (&legato)[3], const LayerNotes* next);

bool isRest (const ParsedChord& chord);

// The label drawn for a chord: the stored one with its empty fields filled
// from the chord itself.
ChordLabel resolveLabel (const ParsedChord& chord, const ChordLabel* stored);

// The text as it fits the width in the font (overhanging it by a pixel at
// most, as the framework's text drawing allows): whole, or its longest
// beginning that fits with "..." after it, so a cut label never reads as
// another ("F#m7b5" as "F#m7", "1.25 bars" as "1.2"); empty when not even
// "..." fits.
juce::String fitWithEllipsis (const juce::String& text, const juce::Font& font, float width);

// A line of a chord label in the width: the main text with its extra text
// (the chord and " | " and its marker, the bar count and " bars") when both
// fit; else the main text alone, which still reads right; else the main text
// cut by fitWithEllipsis.
juce::String fitLabelLine (const juce::String& main, const juce::String& extra, const juce::Font& font, float width);

// A chord with a harmonic marker or outside the selected scale.
bool isSpecial (const ParsedChord& chord, const ChordLabel& label);

// The chord description for the hover line; empty for an index outside the
// chords.
juce::String hoverText (const ParsedChordList& chords, const std::vector<ChordLabel>& labels, int index);
} // namespace PianoRollGeometry
