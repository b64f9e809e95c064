// SPDX-License-Identifier: GPL-3.0-or-later
#include "PianoRollComponent.h"

#include "EditorFonts.h"
#include "EditorPalette.h"
#include "processor/MarovaneProcessor.h"

#include <algorithm>
#include <cmath>
#include <map>

using namespace PianoRollGeometry;

namespace
{
// Accent of special chords: the marker strip in the label band, and the base of specialOutline.
const juce::Colour specialAccent (0xfffab387);

// The outline colour of a special chord: its accent a touch toward the text colour.
juce::Colour specialOutline()
{
    return specialAccent.interpolatedWith (juce::Colour (EditorPalette::lightText), 0.06f);
}
} // namespace

PianoRollComponent::PianoRollComponent (MarovaneProcessor& p)
    : processor (p)
{
    // Not opaque, because paint fills only a rounded rectangle and the corners show what lies
    // behind.
    setOpaque (false);
    // Sets the first cursor from the default state, which is editable and not playing.
    updateCursor();
}

PianoRollComponent::~PianoRollComponent() = default;

//==============================================================================
void PianoRollComponent::setChords (const ParsedChordList& newChords)
{
    // The early return happens only while no preview is held. With preview notes present, even an
    // equal chord list must clear them so the compiled notes are shown again.
    if (layerNotes.empty() && newChords == chords)
        return;

    chords = newChords;
    layerNotes.clear();
    updateNoteRange();
    repaint();
}

void PianoRollComponent::setCompiled (std::shared_ptr<const marovane::CompiledSnapshot> snapshot)
{
    // The same pointer with no preview cannot change anything on screen.
    if (snapshot == compiled && layerNotes.empty())
        return;

    // Only a new snapshot gets here: an idle tick hands back the one held.
    const auto newChords = snapshot != nullptr ? snapshot->parsedChords() : ParsedChordList {};
    // A snapshot counts as unchanged when it parses to the chords already shown and each playable
    // chord's layers match the drawn ones. A null snapshot counts as unchanged only when the roll
    // already shows no chords.
    const auto unchanged = layerNotes.empty() && newChords == chords && (snapshot == nullptr || showsNotesOf (*snapshot));
    // The pointer is kept even when nothing is redrawn, so getLayerNotes reads from the newest
    // snapshot.
    compiled = std::move (snapshot);
    if (unchanged)
        return;

    chords = newChords;
    layerNotes.clear();
    updateNoteRange();
    repaint();
}

bool PianoRollComponent::showsNotesOf (const marovane::CompiledSnapshot& snapshot) const
{
    // Both sizes must match before the loop indexes all three vectors. Unplayable chords are
    // skipped because collectLayerNotes leaves their entries empty.
    if (snapshot.chords.size() != chords.size() || shownLayers.size() != chords.size())
        return false;
    for (size_t i = 0; i < chords.size(); ++i)
        if (chords[i].playable && snapshot.chords[i].layers() != shownLayers[i])
            return false;
    return true;
}

void PianoRollComponent::setPreview (const ProgressionPreview& preview)
{
    // No equality check here. The copied layer notes take precedence in getLayerNotes until
    // setChords or setCompiled clears them.
    chords = preview.chords;
    layerNotes.assign (preview.layerNotes.begin(), preview.layerNotes.end());
    updateNoteRange();
    repaint();
}

void PianoRollComponent::setBassAddOctave (bool on)
{
    if (bassAddOctave == on)
        return;
    bassAddOctave = on;
    updateNoteRange();
    repaint();
}

void PianoRollComponent::setOutputLayerMode (int mode)
{
    if (outputLayerMode == mode)
        return;
    outputLayerMode = mode;
    // The mode is passed to computeNoteRange, so the rows shown and the preferred height can
    // change with it.
    updateNoteRange();
    repaint();
}

void PianoRollComponent::setLegatoFlags (bool bass, bool body, bool shimmer)
{
    if (bass == bassLegato && body == bodyLegato && shimmer == shimmerLegato)
        return;
    bassLegato = bass;
    bodyLegato = body;
    shimmerLegato = shimmer;
    // Legato only decides whether a bar joins the next chord's bar, not which rows are shown, so a
    // repaint is enough.
    repaint();
}

void PianoRollComponent::setPlayback (double loopPositionBars, bool isPlaying)
{
    // Read before the position changes, so the strip under the old line can be invalidated.
    const auto before = playLineX();
    playPositionBars = loopPositionBars;
    if (playing != isPlaying)
    {
        playing = isPlaying;
        // The cursor depends on playing: the pointing hand is hidden during playback.
        updateCursor();
    }

    // Only a move to another whole pixel repaints, and then only the old and new strips rather
    // than the whole roll.
    if (const auto after = playLineX(); after != before)
    {
        repaintPlayLine (before);
        repaintPlayLine (after);
    }
}

int PianoRollComponent::playLineX() const
{
    const auto bars = getTotalBars();
    // Returns -1 while stopped, before the first report (the position starts at -1), with no
    // chords, or with zero bars.
    if (! playing || playPositionBars < 0.0 || bars <= 0.0 || chords.empty())
        return -1;
    const auto usable = getUsableWidth();
    // fmod wraps the loop position into one pass over the chords. For example, 10 bars against 8
    // total bars on 400 usable px gives 2 × 50 = x 100.
    const auto x = (float) std::fmod (playPositionBars, bars) * (float) (usable / bars);
    // A position that falls outside 0..usable gives -1, so no line is drawn.
    return x >= 0.0f && x <= (float) usable ? (int) x : -1;
}

void PianoRollComponent::repaintPlayLine (int x)
{
    // A pixel either side: a scaled window spreads the line over a fraction
    // of the next pixel.
    if (x >= 0)
        repaint (x - 1, gridTop, 3, juce::jmax (getHeight() - gridTop, 0));
}

void PianoRollComponent::setVisibleHeight (int height)
{
    if (visibleHeight == height)
        return;
    visibleHeight = height;
    // No repaint here; updateNoteRange resizes the roll and reports the layout change.
    updateNoteRange();
}

void PianoRollComponent::setAddColumnVisible (bool visible)
{
    if (addColumnVisible == visible)
        return;
    addColumnVisible = visible;
    // Hiding the column also ends its hover, so onAddColumnHover hears false.
    if (! visible && addColumnHovered)
        setAddColumnHovered (false);
    repaint();
}

void PianoRollComponent::setEditable (bool shouldBeEditable)
{
    if (editable == shouldBeEditable)
        return;
    editable = shouldBeEditable;
    if (! editable)
    {
        // A read-only roll shows neither a hovered nor a selected chord, and the add column loses
        // its hover.
        setAddColumnHovered (false);
        hoveredIndex = -1;
        repaint();
        selectedIndex = -1;
        repaint();
    }
    updateCursor();
    repaint();
}

//==============================================================================
NoteList PianoRollComponent::getLayerNotes (int index, int layer) const
{
    // A layer outside 1..3 or a negative index gives an empty list.
    if (layer < 1 || layer > 3 || index < 0)
        return {};
    // The notes come from the preview first, then the held snapshot, and only without either from
    // the processor.
    if (index < (int) layerNotes.size())
        return layerNotes[(size_t) index][(size_t) (layer - 1)];
    if (compiled != nullptr)
        return index < (int) compiled->chords.size() ? compiled->chords[(size_t) index].layerNotes (layer - 1).toList() : NoteList {};
    return processor.getCompiledLayerNotes (index, layer);
}

std::vector<LayerNotes> PianoRollComponent::collectLayerNotes() const
{
    // One entry per chord. Entries of unplayable chords stay empty.
    std::vector<LayerNotes> layers (chords.size());
    for (size_t i = 0; i < chords.size(); ++i)
        if (chords[i].playable)
            for (int layer = 1; layer <= 3; ++layer)
                layers[i][(size_t) (layer - 1)] = getLayerNotes ((int) i, layer);
    return layers;
}

void PianoRollComponent::updateNoteRange()
{
    // Cached so that paint and showsNotesOf compare against exactly what is drawn.
    shownLayers = collectLayerNotes();
    const auto range = computeNoteRange (chords, shownLayers, outputLayerMode, visibleHeight);
    lowestNote = range.lowest;
    highestNote = range.highest;

    // The width is kept and only the height follows the range. A zero-width roll with a zero
    // preferred height is left alone.
    if (getWidth() > 0 || range.preferredHeight > 0)
        setSize (getWidth(), range.preferredHeight);

    // Reported on every recompute, whether or not the range or size changed.
    if (onLayoutChanged)
        onLayoutChanged();
}

juce::String PianoRollComponent::getHoverText() const
{
    return hoverText (chords, labels, hoveredIndex);
}

int PianoRollComponent::chordIndexAt (juce::Point<int> point) const
{
    return PianoRollGeometry::chordIndexAt (chords, point, getWidth(), addColumnVisible);
}

int PianoRollComponent::getUsableWidth() const
{
    return usableWidth (getWidth(), addColumnVisible, ! chords.empty());
}

double PianoRollComponent::getTotalBars() const
{
    return totalBars (chords);
}

bool PianoRollComponent::isInAddColumn (juce::Point<int> point) const
{
    const auto area = addButtonArea (getWidth(), getHeight(), addColumnVisible, ! chords.empty());
    // An empty area, such as a hidden column, never counts as a hit.
    return ! area.isEmpty() && area.contains (point);
}

//==============================================================================
void PianoRollComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    juce::Path outline;
    outline.addRoundedRectangle (bounds, 8.0f);
    g.setColour (juce::Colour (0xff191b29).withAlpha (0.96f));
    g.fillPath (outline);
    // Everything drawn after this stays inside the rounded corners.
    g.reduceClipRegion (outline);

    if (chords.empty())
    {
        paintEmptyRoll (g);
        return;
    }

    const auto gridHeight = (float) juce::jmax (getHeight() - gridTop, 1);
    const auto gridBottom = (float) gridTop + gridHeight;
    // At least one row, so the division never uses zero. For example, notes 48..59 give 12 rows,
    // and a 240 px grid then gives 20 px each.
    const auto rows = juce::jmax (highestNote - lowestNote + 1, 1);
    const auto rowHeight = gridHeight / (float) rows;
    const auto usable = getUsableWidth();
    const auto bars = getTotalBars();
    // Pixels per bar. For example, 600 usable px over 4 bars gives 150 px.
    const auto pixelsPerBar = usable / bars;
    const auto bandTop = labelBandTop();

    {
        // Scrolled, the grid passes under the margin and the label band that
        // stay at the top of the view: it is drawn only below them.
        const juce::Graphics::ScopedSaveState gridOnly (g);
        g.reduceClipRegion (juce::Rectangle<float> (0.0f, bandTop + (float) labelBandHeight, (float) getWidth(), (float) getHeight())
                                .getSmallestIntegerContainer());
        // Read after narrowing, so the column test below skips columns that are hidden under the
        // band or off screen.
        const auto clip = g.getClipBounds();

        g.setColour (juce::Colour (0xff303449).withAlpha (0.74f));
        // One line per bar boundary, both ends included: 4 bars at 150 px draw 5 lines, at 0, 150,
        // 300, 450 and 600.
        for (int i = 0; i <= (int) bars; ++i)
            g.drawVerticalLine ((int) (i * pixelsPerBar), (float) gridTop, gridBottom);

        for (size_t i = 0; i < chords.size(); ++i)
        {
            const auto& chord = chords[i];
            const auto column = columnOf (chord, pixelsPerBar);
            const juce::Rectangle<float> columnArea (column.x, (float) gridTop, column.width, gridHeight);
            // A column wholly outside the clip, allowing a 1 px margin, is skipped. A partial
            // repaint, such as a play-line strip, then paints only the columns it touches.
            if (! columnArea.intersects (clip.toFloat().expanded (1.0f)))
                continue;

            // There may be fewer labels than chords; a chord without one is passed null.
            const auto label = resolveLabel (chord, i < labels.size() ? &labels[i] : nullptr);
            const auto rest = isRest (chord);
            const auto special = isSpecial (chord, label);
            const auto selected = (int) i == selectedIndex;

            // Selection outranks hover, which outranks the plain fill. A rest gets a denser plain
            // fill than a chord.
            if (selected)
                g.setColour (juce::Colour (EditorPalette::selectedFill));
            else if ((int) i == hoveredIndex)
                g.setColour (juce::Colour (0xff202235).withAlpha (0.72f));
            else
                g.setColour (juce::Colour (EditorPalette::windowBackground).withAlpha (rest ? 0.42f : 0.26f));
            g.fillRect (columnArea);

            if (selected)
            {
                const juce::Rectangle<float> frame (column.x + 1.0f, (float) gridTop + 1.0f,
                                                    juce::jmax (column.width - 2.0f, 0.0f), gridHeight - 2.0f);
                g.setColour (special ? specialOutline().withAlpha (0.76f) : juce::Colour (EditorPalette::accent));
                g.drawRoundedRectangle (frame, 4.0f, special ? 1.5f : 2.0f);
            }

            if (rest)
            {
                g.setColour (juce::Colours::white.withAlpha (selected ? 0.68f : 0.42f));
                g.setFont (editorFont (16.0f, true));
                g.drawText ("Rest", juce::Rectangle<int> ((int) column.x + 6, gridTop + 6, juce::jmax ((int) column.width - 12, 0), juce::jmax ((int) gridHeight - 12, 0)),
                            juce::Justification::centred, false);
            }
            else if (chord.playable && i < shownLayers.size())
            {
                paintChordNotes (g, i, column.x, column.width, gridBottom, rowHeight, shownLayers);
            }
        }

        // Drawn after the note bars, so the play line lies on top of them and stays inside the
        // grid clip.
        if (const auto x = playLineX(); x >= 0)
        {
            g.setColour (juce::Colours::white);
            g.drawVerticalLine (x, (float) gridTop, gridBottom);
        }
    }

    // The add button and the label band are drawn outside the grid clip, so the band covers the
    // grid when scrolled.
    if (addColumnVisible && editable)
        drawAddButton (g, addButtonArea (getWidth(), getHeight(), addColumnVisible, true), 18.0f);

    drawLabelBand (g, usable, pixelsPerBar);
}

void PianoRollComponent::paintEmptyRoll (juce::Graphics& g)
{
    // With no chords, the roll shows an add button when the column is on, nothing when read-only,
    // and otherwise the Get started hints.
    if (addColumnVisible && editable)
    {
        drawAddButton (g, addButtonArea (getWidth(), getHeight(), true, false), 30.0f);
        return;
    }
    if (! editable)
        return;

    const auto area = getLocalBounds();
    const auto half = area.getHeight() / 2;
    g.setColour (juce::Colours::white.withAlpha (0.55f));
    g.setFont (editorFont (17.0f));
    // The heading's box ends 50 px above the middle; jmin keeps its height within the component.
    g.drawText ("Get started", area.withHeight (juce::jmin (half - 50, area.getHeight())),
                juce::Justification::centredBottom, false);

    static const char* const hints[] = { "Click the piano roll to add your first chord",
                                         "Tap chords to edit, hold to audition",
                                         "Use {} above to import or export JSON chord ideas" };
    g.setColour (juce::Colours::white.withAlpha (0.3f));
    g.setFont (editorFont (13.0f));
    // The hints start 20 px above the middle, each in a row of up to 22 px, shrinking to what is
    // left. For example, a height of 100 gives y 30 and 70 px left, so three 22 px rows fit.
    auto y = area.getY() + half - 20;
    auto remaining = juce::jmax (area.getHeight() - half + 20, 0);
    for (const auto* hint : hints)
    {
        const auto rowHeight = juce::jmin (remaining, 22);
        g.drawText (hint, juce::Rectangle<int> (area.getX(), y, area.getWidth(), rowHeight), juce::Justification::centred, false);
        y += rowHeight;
        remaining -= rowHeight;
    }
}

void PianoRollComponent::paintChordNotes (juce::Graphics& g, size_t index, float x, float width, float gridBottom,
                                          float rowHeight, const std::vector<LayerNotes>& layers)
{
    // One bit per layer: bit 0 Bass, bit 1 Body, bit 2 Shimmer. A pitch in both Bass and Shimmer
    // gets 0b101 = 5 and is drawn as one bar coloured for that mix. The map also orders the bars
    // by pitch.
    std::map<int, int> bitsByNote;
    for (int layer = 0; layer < 3; ++layer)
        for (const auto note : layers[index][(size_t) layer])
            bitsByNote[note] |= 1 << layer;

    const auto nextIndex = index + 1;
    // The next chord's layers, or null when this chord is the last one or the next is unplayable;
    // isHeldIntoNext receives this pointer.
    const auto* next = nextIndex < chords.size() && nextIndex < layers.size() && chords[nextIndex].playable ? &layers[nextIndex] : nullptr;
    const bool legato[3] = { bassLegato, bodyLegato, shimmerLegato };

    for (const auto& [note, bits] : bitsByNote)
    {
        // Pitches outside the rows shown are not drawn.
        if (note < lowestNote || note > highestNote)
            continue;

        // A held note fills the whole column so its bar meets the next chord's bar; any other note
        // stops 1 px short, leaving a gap.
        const auto barWidth = isHeldIntoNext (note, bits, legato, next) ? width : width - 1.0f;
        g.setColour (noteColourUnderMode (bits, outputLayerMode));
        // Rows count up from the bottom. With lowest note 48 and 20 px rows, note 50 has its top
        // at gridBottom - 60 and is 19 px tall, leaving a 1 px gap to the row above.
        g.fillRect (juce::Rectangle<float> (x, gridBottom - (float) (note - lowestNote + 1) * rowHeight, barWidth, rowHeight - 1.0f));
    }
}

float PianoRollComponent::labelBandTop() const
{
    // Inside a viewport, the band moves down by the scroll offset, capped at the grid height, so
    // it stays at the top of the visible area.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        if (const auto v = viewport->getViewPositionY(); v >= 0)
            return (float) (marginHeight + juce::jmin (juce::jmax (getHeight() - gridTop, 0), v));
    return (float) marginHeight;
}

void PianoRollComponent::drawLabelBand (juce::Graphics& g, int usable, double pixelsPerBar)
{
    const auto top = labelBandTop();

    g.setColour (juce::Colour (EditorPalette::panel).withAlpha (0.88f));
    g.fillRect (juce::Rectangle<float> (0.0f, top, (float) usable, (float) labelBandHeight));

    const auto clip = g.getClipBounds().toFloat().expanded (1.0f);
    for (size_t i = 0; i < chords.size(); ++i)
    {
        const auto& chord = chords[i];
        const auto column = columnOf (chord, pixelsPerBar);
        // A column 1 px wide or narrower gets no label cell.
        if (column.width <= 1.0f)
            continue;

        const auto x = column.x;
        const auto w2 = juce::jmax (column.width, 0.0f);
        // A cell outside the clip, allowing a 1 px margin, is skipped, just as grid columns are.
        if (! clip.intersects (juce::Rectangle<float> (x, top, w2, (float) labelBandHeight)))
            continue;
        const auto label = resolveLabel (chord, i < labels.size() ? &labels[i] : nullptr);
        const auto special = isSpecial (chord, label);
        const auto selected = (int) i == selectedIndex;
        const auto hovered = (int) i == hoveredIndex;

        if (selected)
            g.setColour (juce::Colour (EditorPalette::selectedFill));
        else if (hovered)
            g.setColour (juce::Colour (EditorPalette::hoverFill));
        else
            g.setColour (juce::Colour (EditorPalette::windowBackground).withAlpha (0.68f));
        g.fillRect (juce::Rectangle<float> (x, top + 1.0f, w2, 40.0f));

        // A divider goes before every column but the first.
        if (i > 0)
        {
            g.setColour (juce::Colour (0xff363a4f).withAlpha (0.76f));
            g.drawVerticalLine (juce::roundToInt (x), top + 6.0f, top + 36.0f);
        }

        // The frame width is the column less 2 px, never negative.
        const auto t = juce::jmax (w2 - 2.0f, 0.0f);
        if (special)
        {
            g.setColour (specialAccent.withAlpha (0.88f));
            g.fillRoundedRectangle ({ x + 1.0f, top + 5.0f, 3.0f, 32.0f }, 1.5f);
        }

        const juce::Rectangle<float> frame (x + 1.0f, top + 2.0f, t, 38.0f);
        if (selected)
        {
            g.setColour (special ? specialOutline().withAlpha (0.76f) : juce::Colour (EditorPalette::accent));
            g.drawRoundedRectangle (frame, 4.0f, special ? 1.5f : 2.0f);
            if (special)
            {
                g.setColour (juce::Colour (EditorPalette::accent).withAlpha (0.34f));
                g.fillRoundedRectangle ({ x + 6.0f, top + 38.0f, juce::jmax (t - 10.0f, 0.0f), 2.0f }, 1.0f);
            }
        }
        else if (special)
        {
            g.setColour (specialOutline().withAlpha (hovered ? 0.58f : 0.44f));
            g.drawRoundedRectangle (frame, 4.0f, hovered ? 1.2f : 0.9f);
        }
        else if (hovered)
        {
            g.setColour (juce::Colour (EditorPalette::outlineGrey));
            g.drawRoundedRectangle (frame, 4.0f, 1.0f);
        }

        auto textX = juce::roundToInt (x) + 6;
        const auto textY = juce::roundToInt (top + 1.0f);
        auto textWidth = juce::jmax (juce::roundToInt (w2) - 12, 0);
        if (special)
        {
            // A special chord's text moves right by up to 4 px, clear of the marker strip drawn at
            // x + 1 to x + 4.
            const auto shift = juce::jmin (4, textWidth);
            textX += shift;
            textWidth -= shift;
        }

        // Too narrow for a label, a column drops the marker, then the word
        // "bars", then cuts with "...": cut short without a mark, "F#m7b5"
        // would read as another chord, "F#m7" or "F#".
        const auto labelFont = editorFont (13.0f, true), lengthFont = editorFont (10.0f, true);
        const auto marker = label.marker.isNotEmpty() ? " | " + label.marker : juce::String();
        g.setColour (juce::Colour (EditorPalette::lightText));
        g.setFont (labelFont);
        g.drawText (fitLabelLine (label.label, marker, labelFont, (float) textWidth), juce::Rectangle<int> (textX, textY + 4, textWidth, 18),
                    juce::Justification::centredLeft, false);

        // The length splits at its first space, so "4 bars" becomes the count "4" and the
        // droppable tail " bars".
        const auto count = label.length.upToFirstOccurrenceOf (" ", false, false);
        g.setColour (juce::Colour (EditorPalette::dimmerText));
        g.setFont (lengthFont);
        g.drawText (fitLabelLine (count, label.length.substring (count.length()), lengthFont, (float) textWidth),
                    juce::Rectangle<int> (textX, textY + 22, textWidth, 14), juce::Justification::centredLeft, false);
    }
}

void PianoRollComponent::drawAddButton (juce::Graphics& g, juce::Rectangle<int> area, float fontHeight)
{
    // An empty area draws nothing. This covers a hidden column, whose area may be empty.
    if (area.getWidth() <= 0 || area.getHeight() <= 0)
        return;

    const auto a = area.toFloat();
    g.setColour (addColumnHovered ? juce::Colour (EditorPalette::hoverFill).withAlpha (0.58f)
                                  : juce::Colour (EditorPalette::baseFill).withAlpha (0.44f));
    // The fill is inset 1 px and the outline 1.5 px, so the stroke stays inside the area.
    g.fillRoundedRectangle ({ a.getX() + 1.0f, a.getY() + 1.0f, juce::jmax (a.getWidth() - 2.0f, 0.0f), juce::jmax (a.getHeight() - 2.0f, 0.0f) }, 8.0f);

    g.setColour (addColumnHovered ? juce::Colour (0xff39c5cf).withAlpha (0.62f) : juce::Colour (EditorPalette::outline));
    g.drawRoundedRectangle ({ a.getX() + 1.5f, a.getY() + 1.5f, juce::jmax (a.getWidth() - 3.0f, 0.0f), juce::jmax (a.getHeight() - 3.0f, 0.0f) },
                            8.0f, addColumnHovered ? 1.5f : 1.0f);

    g.setColour (addColumnHovered ? juce::Colour (0xff39c5cf).withAlpha (0.88f) : juce::Colour (EditorPalette::accent).withAlpha (0.46f));
    g.setFont (editorFont (fontHeight, true));
    g.drawText ("+", area, juce::Justification::centred, false);
}

//==============================================================================
void PianoRollComponent::updateCursor()
{
    // The pointing hand shows only when the roll is editable and stopped; mouseDown ignores
    // presses in the same cases.
    setMouseCursor (editable && ! playing ? juce::MouseCursor::PointingHandCursor : juce::MouseCursor::NormalCursor);
}

void PianoRollComponent::setAddColumnHovered (bool hovered)
{
    if (addColumnHovered == hovered)
        return;
    addColumnHovered = hovered;
    // The callback fires only on a real change, because of the early return above.
    if (onAddColumnHover)
        onAddColumnHover (hovered);
    repaint();
}

void PianoRollComponent::clearChordHover()
{
    // When onChordHovered is set, the owner keeps hoveredIndex and is told -1. Otherwise the roll
    // clears and repaints its own hover.
    if (onChordHovered)
    {
        onChordHovered (-1);
    }
    else if (hoveredIndex != -1)
    {
        hoveredIndex = -1;
        repaint();
    }
}

void PianoRollComponent::mouseDown (const juce::MouseEvent& e)
{
    if (! editable || playing)
        return;

    const auto position = e.getPosition();
    // A right click goes only to the context menu, with whatever index chordIndexAt gives for the
    // point.
    if (e.mods.isRightButtonDown())
    {
        if (onChordContextMenu)
            onChordContextMenu (chordIndexAt (position), this, e.getScreenPosition());
        return;
    }

    // The add column is checked first, then the empty roll, then a chord. A click that hits no
    // chord does nothing.
    if (isInAddColumn (position))
    {
        if (onAddColumnClicked)
            onAddColumnClicked();
    }
    else if (chords.empty())
    {
        if (onEmptyClicked)
            onEmptyClicked();
    }
    else if (const auto index = chordIndexAt (position); index >= 0)
    {
        // Marks the press so mouseUp sends the release even if editing has been turned off in the
        // meantime.
        pressReported = true;
        if (onChordPressed)
            onChordPressed (index, this, position);
    }
}

void PianoRollComponent::mouseDrag (const juce::MouseEvent& e)
{
    if (! editable || playing)
        return;
    // Every drag position is reported, including positions over no chord.
    if (onChordDragged)
        onChordDragged (chordIndexAt (e.getPosition()), this, e.getPosition());
}

void PianoRollComponent::mouseUp (const juce::MouseEvent& e)
{
    const auto position = e.getPosition();
    // A press that went out as onChordPressed always gets its release, so an
    // audition started by holding it can never be left sounding.
    const auto endsReportedPress = std::exchange (pressReported, false);
    // A release that ends no reported press is dropped when the roll is read-only or the release
    // lands on the add column.
    if (! endsReportedPress && (! editable || isInAddColumn (position)))
        return;

    if (onChordReleased)
        onChordReleased (chordIndexAt (position), this, position);
    else
        processor.stopPreview();
}

void PianoRollComponent::mouseMove (const juce::MouseEvent& e)
{
    if (! editable)
        return;

    const auto position = e.getPosition();
    if (isInAddColumn (position))
    {
        setAddColumnHovered (true);
        clearChordHover();
        return;
    }

    setAddColumnHovered (false);
    const auto index = chordIndexAt (position);
    // Only a move onto another chord, or off all chords, is reported.
    if (index == hoveredIndex)
        return;
    if (onChordHovered)
    {
        onChordHovered (index);
    }
    else
    {
        hoveredIndex = index;
        repaint();
    }
}

void PianoRollComponent::mouseExit (const juce::MouseEvent&)
{
    // Leaving the roll clears both the add-column hover and the chord hover.
    setAddColumnHovered (false);
    clearChordHover();
}
