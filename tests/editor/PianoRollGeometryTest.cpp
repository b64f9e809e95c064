// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/PianoRollGeometry.h"

#include <gtest/gtest.h>

using namespace PianoRollGeometry;

namespace
{
ParsedChord chord (const juce::String& text, double startBars, double lengthBars, bool playable = true, int marker = 0)
{
    ParsedChord c;
    c.text = text;
    c.start = startBars * 512.0;
    c.length = lengthBars * 512.0;
    c.playable = playable;
    c.marker = marker;
    return c;
}

ParsedChordList fourBars()
{
    return { chord ("Am", 0, 1), chord ("F", 1, 1), chord ("C", 2, 1), chord ("G", 3, 1) };
}

LayerNotes layers (NoteList bass, NoteList body, NoteList shimmer)
{
    return { std::move (bass), std::move (body), std::move (shimmer) };
}
} // namespace

TEST (PianoRollGeometry, ChordUnderThePointAtColumnEdges)
{
    const auto chords = fourBars();
    struct Case
    {
        int x, y;
        bool addColumn;
        int expected;
    };
    const Case cases[] = {
        // 400 pixels for 4 bars: 100 a bar; left edges belong to the column.
        { 0, 40, false, 0 },
        { 99, 40, false, 0 },
        { 100, 40, false, 1 },
        { 399, 40, false, 3 },
        { 400, 40, false, -1 },
        { 50, 35, false, -1 },
        { 50, 36, false, 0 },
        // The add column takes 40 pixels: 90 a bar, and its area is no chord.
        { 89, 200, true, 0 },
        { 90, 200, true, 1 },
        { 359, 200, true, 3 },
        { 360, 200, true, -1 },
        { 395, 200, true, -1 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (chordIndexAt (chords, { c.x, c.y }, 400, c.addColumn), c.expected) << c.x << "," << c.y << " add " << c.addColumn;

    EXPECT_EQ (chordIndexAt ({}, { 10, 100 }, 400, false), -1);

    // Less than a bar in all still spans one bar: the rest of the width is empty.
    const ParsedChordList half { chord ("C", 0, 0.5) };
    EXPECT_EQ (chordIndexAt (half, { 199, 100 }, 400, false), 0);
    EXPECT_EQ (chordIndexAt (half, { 200, 100 }, 400, false), -1);
}

TEST (PianoRollGeometry, WidthsAndTheAddButton)
{
    EXPECT_EQ (usableWidth (580, true, true), 540);
    EXPECT_EQ (usableWidth (580, true, false), 580);
    EXPECT_EQ (usableWidth (580, false, true), 580);
    EXPECT_EQ (usableWidth (30, true, true), 1);
    EXPECT_EQ (totalBars ({}), 1.0);
    EXPECT_EQ (totalBars (fourBars()), 4.0);

    EXPECT_TRUE (addButtonArea (580, 524, false, true).isEmpty());
    EXPECT_EQ (addButtonArea (580, 524, true, true), juce::Rectangle<int> (540, 36, 40, 488));
    // An empty roll: one large button in the area below the margin.
    EXPECT_EQ (addButtonArea (580, 524, true, false), juce::Rectangle<int> (10, 46, 560, 468));
    EXPECT_EQ (addButtonArea (10, 30, true, false), juce::Rectangle<int> (10, 46, 0, 0));
}

TEST (PianoRollGeometry, NoteRange)
{
    struct Case
    {
        const char* what;
        std::vector<LayerNotes> notes;
        bool playable;
        int visibleHeight, lowest, highest, height;
    };
    const Case cases[] = {
        // Nothing to show: rows 46 to 74, widened to the 48 rows of 384 pixels.
        { "rests", { layers ({}, {}, {}) }, false, 0, 37, 84, 462 },
        // In a 524-pixel view 55 rows fit; 518 is within 8 pixels, so it takes 524.
        { "rests in the view", { layers ({}, {}, {}) }, false, 524, 33, 87, 524 },
        { "narrow", { layers ({ 60 }, {}, {}) }, true, 0, 37, 84, 462 },
        { "wide", { layers ({ 20 }, { 60 }, { 110 }) }, true, 0, 18, 112, 78 + 95 * 8 },
        { "near the top", { layers ({}, { 120 }, { 125 }) }, true, 0, 80, 127, 462 },
        { "near the bottom", { layers ({ 0, 3 }, {}, {}) }, true, 0, 0, 47, 462 },
        { "outside the MIDI range", { layers ({ -5, 60 }, { 200 }, {}) }, true, 0, 37, 84, 462 },
    };
    for (const auto& c : cases)
    {
        const ParsedChordList chords { chord ("X", 0, 1, c.playable) };
        const auto range = computeNoteRange (chords, c.notes, 1, c.visibleHeight);
        EXPECT_EQ (range.lowest, c.lowest) << c.what;
        EXPECT_EQ (range.highest, c.highest) << c.what;
        EXPECT_EQ (range.preferredHeight, c.height) << c.what;
    }

    // With the output mode "All", a chord without layer notes shows its voiced notes.
    auto voiced = chord ("C", 0, 1);
    voiced.voicedNotes = { 100 };
    EXPECT_EQ (computeNoteRange ({ voiced }, { layers ({}, {}, {}) }, 0, 0).highest, 124);
    EXPECT_EQ (computeNoteRange ({ voiced }, { layers ({}, {}, {}) }, 1, 0).lowest, 37);
}

TEST (PianoRollGeometry, RoutingAndColours)
{
    // Layer 1 Bass, 2 Body, 3 Shimmer against the seven output modes.
    const bool routed[7][3] = { { true, true, true }, { true, false, false }, { false, true, false }, { false, false, true }, { true, true, false }, { true, false, true }, { false, true, true } };
    for (int mode = 0; mode < 7; ++mode)
        for (int layer = 1; layer <= 3; ++layer)
            EXPECT_EQ (isLayerRouted (layer, mode), routed[mode][layer - 1]) << mode << " " << layer;

    EXPECT_EQ (noteColour (1, true), juce::Colour (0xff8dd9cc).withAlpha (0.8f));
    EXPECT_EQ (noteColour (2, true), juce::Colour (0xff26c6da).withAlpha (0.7f));
    EXPECT_EQ (noteColour (4, true), juce::Colour (0xffb994f6).withAlpha (0.9f));
    EXPECT_EQ (noteColour (4, false), juce::Colour (0xffb994f6).withAlpha (0.16f));
    // Body and Shimmer mixed with weights 0.95 and 1.05.
    EXPECT_EQ (noteColour (6, true), juce::Colour ((juce::uint8) 115, 172, 233).withAlpha (0.92f));

    // A note of Body and Shimmer: under "Body" only Body counts, under "All" both.
    EXPECT_EQ (noteColourUnderMode (6, 2), juce::Colour (0xff26c6da).withAlpha (0.7f));
    EXPECT_EQ (noteColourUnderMode (6, 0), noteColour (6, true));
    // Under "Bass" neither layer is routed: faint and mixed.
    EXPECT_EQ (noteColourUnderMode (6, 1), noteColour (6, false));
}

TEST (PianoRollGeometry, LegatoHoldsANoteIntoTheNextChord)
{
    const bool bodyLegato[3] = { false, true, false };
    const bool noLegato[3] = { false, false, false };
    const auto next = layers ({ 45 }, { 60, 64 }, { 76 });

    EXPECT_TRUE (isHeldIntoNext (60, 2, bodyLegato, &next));
    EXPECT_FALSE (isHeldIntoNext (60, 2, noLegato, &next));
    EXPECT_FALSE (isHeldIntoNext (62, 2, bodyLegato, &next));    // not in the next chord
    EXPECT_FALSE (isHeldIntoNext (45, 1, bodyLegato, &next));    // Bass has no legato
    EXPECT_TRUE (isHeldIntoNext (60, 1 | 2, bodyLegato, &next)); // one of its layers holds it
    EXPECT_FALSE (isHeldIntoNext (60, 2, bodyLegato, nullptr));  // no playable next chord
}

TEST (PianoRollGeometry, LabelsAndHoverText)
{
    const auto plain = chord ("Am7", 0, 1.5);
    auto label = resolveLabel (plain, nullptr);
    EXPECT_EQ (label.label, "Am7");
    EXPECT_EQ (label.length, "1.5 bars");
    EXPECT_EQ (label.marker, "");
    EXPECT_FALSE (isSpecial (plain, label));

    const auto rest = chord ("r", 0, 1, false);
    EXPECT_EQ (resolveLabel (rest, nullptr).label, "Rest");
    const auto unknown = chord ("Xyz", 0, 1, false);
    EXPECT_EQ (resolveLabel (unknown, nullptr).label, "Xyz");

    const char* const markers[] = { "", "V/V", "TT", "CM" };
    for (int marker = 0; marker <= 3; ++marker)
    {
        const auto marked = chord ("D7", 0, 1, true, marker);
        EXPECT_EQ (resolveLabel (marked, nullptr).marker, markers[marker]);
        EXPECT_EQ (isSpecial (marked, resolveLabel (marked, nullptr)), marker != 0);
    }

    // A stored label wins; its empty fields come from the chord.
    const ChordLabel stored { "C/E", "I", "", 2 };
    label = resolveLabel (chord ("C/E", 0, 2), &stored);
    EXPECT_EQ (label.label, "C/E");
    EXPECT_EQ (label.marker, "I");
    EXPECT_EQ (label.length, "2 bars");
    EXPECT_TRUE (isSpecial (chord ("C/E", 0, 2), label));

    const ParsedChordList chords { chord ("C", 0, 1), chord ("R", 1, 1, false), chord ("E7", 2, 1, true, 1) };
    const std::vector<ChordLabel> labels { { "C", "I", "1 bar", 1 }, {}, { "E7", "", "1 bar", 2 } };
    EXPECT_EQ (hoverText (chords, labels, 0), "C | I");
    EXPECT_EQ (hoverText (chords, labels, 1), "Rest");
    EXPECT_EQ (hoverText (chords, labels, 2), "E7 | V/V | Outside selected scale");
    EXPECT_EQ (hoverText (chords, labels, 3), "");
    EXPECT_EQ (hoverText (chords, labels, -1), "");
    EXPECT_EQ (hoverText (chords, {}, 0), "C");
}

// A text comes back whole, or as its longest beginning that fits with "...",
// or empty where not even "..." fits; it is never cut without a mark.
TEST (PianoRollGeometry, TextsAreFittedWithAnEllipsis)
{
    const juce::Font font (13.0f, juce::Font::bold);
    const auto widthOf = [&] (const juce::String& text) { return font.getStringWidthFloat (text); };

    const struct
    {
        const char* text;
        float width;
        const char* fitted;
    } cases[] = {
        { "F#m7b5", widthOf ("F#m7b5"), "F#m7b5" },
        { "F#m7b5", widthOf ("F#m7..."), "F#m7..." },
        { "F#m7b5", widthOf ("F#..."), "F#..." },
        { "Am7 | i", widthOf ("Am7..."), "Am7..." },
        { "F#m7b5", widthOf ("..."), "..." },
        { "F#m7b5", widthOf ("...") - 1.5f, "" },
        { "", 0.0f, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (fitWithEllipsis (c.text, font, c.width), juce::String (c.fitted)) << c.text << " in " << c.width;

    // A label line gives up its extra text (a marker, the word "bars") before
    // its chord or count is cut.
    const struct
    {
        const char *main, *extra;
        float width;
        const char* fitted;
    } lines[] = {
        { "D7", " | V/V", widthOf ("D7 | V/V"), "D7 | V/V" },
        { "D7", " | V/V", widthOf ("D7 | V/V") - 1.5f, "D7" },
        { "F#m7b5", " | ii", widthOf ("F#m..."), "F#m..." },
        { "0.25", " bars", widthOf ("0.25"), "0.25" },
        { "C", "", widthOf ("C"), "C" },
    };
    for (const auto& l : lines)
        EXPECT_EQ (fitLabelLine (l.main, l.extra, font, l.width), juce::String (l.fitted)) << l.main << l.extra << " in " << l.width;

    const auto longLabel = juce::String::repeatedString ("Cmaj9", 2000);
    const auto fitted = fitWithEllipsis (longLabel, font, 100.0f);
    EXPECT_TRUE (fitted.endsWith ("...") && longLabel.startsWith (fitted.dropLastCharacters (3))) << fitted;
    EXPECT_LE (widthOf (fitted), 101.0f);
    EXPECT_GT (widthOf (longLabel.substring (0, fitted.length() - 2) + "..."), 101.0f); // one letter more would not fit
}
