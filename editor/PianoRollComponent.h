// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "ChordLabel.h"
#include "PianoRollGeometry.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

class MarovaneProcessor;

// The chords of the active section as columns on a time axis, with the Bass,
// Body and Shimmer notes as coloured bars on a pitch axis, a band of chord
// names and lengths above the grid, the play position and an empty-state hint.
// It reports mouse gestures through its callbacks and never edits anything.
class PianoRollComponent : public juce::Component
{
public:
    explicit PianoRollComponent (MarovaneProcessor&);
    ~PianoRollComponent() override;

    // Chords from the processor's compiled bank; an unchanged list is a no-op.
    void setChords (const ParsedChordList& newChords);
    // The chords of a compiled snapshot with their layer notes, held by
    // pointer. A snapshot that shows the same chords and notes as the ones
    // on screen (the same compile, or a compile of the same result) changes
    // nothing and repaints nothing.
    void setCompiled (std::shared_ptr<const marovane::CompiledSnapshot> snapshot);
    // A chord-edit preview with its own layer notes.
    void setPreview (const ProgressionPreview& preview);
    const ParsedChordList& getChords() const noexcept { return chords; }

    void setBassAddOctave (bool on);
    void setOutputLayerMode (int mode);
    int getOutputLayerMode() const noexcept { return outputLayerMode; }
    void setLegatoFlags (bool bass, bool body, bool shimmer);
    // Repaints only where the play line was and where it is now.
    void setPlayback (double loopPositionBars, bool isPlaying);
    void setVisibleHeight (int height);
    void setAddColumnVisible (bool visible);
    bool isAddColumnVisible() const noexcept { return addColumnVisible; }
    void setEditable (bool shouldBeEditable);
    bool isEditable() const noexcept { return editable; }

    // Recomputes the MIDI rows shown and the preferred height, then reports
    // the layout change.
    void updateNoteRange();

    juce::String getHoverText() const;
    int chordIndexAt (juce::Point<int>) const;
    int getUsableWidth() const;
    double getTotalBars() const;
    int getLowestNote() const noexcept { return lowestNote; }
    int getHighestNote() const noexcept { return highestNote; }

    // The notes of a layer (1 Bass, 2 Body, 3 Shimmer) of chord index: the
    // preview's while one is shown, otherwise the processor's.
    NoteList getLayerNotes (int index, int layer) const;

    void paint (juce::Graphics&) override;
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void mouseMove (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;

    // Written by the editor, which repaints afterwards.
    std::vector<ChordLabel> labels;
    int hoveredIndex = -1;
    int selectedIndex = -1;

    std::function<void()> onLayoutChanged;
    std::function<void (int index, juce::Component* source, juce::Point<int> position)> onChordPressed;
    std::function<void (int index, juce::Component* source, juce::Point<int> position)> onChordDragged;
    std::function<void (int index, juce::Component* source, juce::Point<int> position)> onChordReleased;
    std::function<void (int index)> onChordHovered;
    std::function<void (int index, juce::Component* source, juce::Point<int> screenPosition)> onChordContextMenu;
    std::function<void()> onEmptyClicked;
    std::function<void()> onAddColumnClicked;
    std::function<void (bool inside)> onAddColumnHover;

private:
    MarovaneProcessor& processor;

    ParsedChordList chords;
    std::vector<PianoRollGeometry::LayerNotes> layerNotes; // only while a preview is shown
    std::shared_ptr<const marovane::CompiledSnapshot> compiled; // the chords' notes, when given one
    std::vector<PianoRollGeometry::LayerNotes> shownLayers;     // the notes drawn, one entry per chord
    int outputLayerMode = 0;
    double playPositionBars = -1.0;
    bool playing = false;
    bool bassLegato = false, bodyLegato = true, shimmerLegato = true;
    bool addColumnVisible = false, addColumnHovered = false, editable = true;
    int lowestNote = 0, highestNote = 127, visibleHeight = 0;
    bool bassAddOctave = false;
    bool pressReported = false; // a press went out through onChordPressed

    std::vector<PianoRollGeometry::LayerNotes> collectLayerNotes() const;
    bool showsNotesOf (const marovane::CompiledSnapshot& snapshot) const;
    // The top of the label band, which stays at the top of the visible area
    // while the roll is scrolled; the grid shows only below the band.
    float labelBandTop() const;
    // The pixel column of the play line, or -1 while none is drawn.
    int playLineX() const;
    void repaintPlayLine (int x);
    bool isInAddColumn (juce::Point<int>) const;
    void setAddColumnHovered (bool hovered);
    void clearChordHover();
    void updateCursor();
    void paintEmptyRoll (juce::Graphics&);
    void paintChordNotes (juce::Graphics&, size_t index, float x, float width, float gridBottom, float rowHeight,
                          const std::vector<PianoRollGeometry::LayerNotes>& layers);
    void drawLabelBand (juce::Graphics&, int usableWidth, double pixelsPerBar);
    void drawAddButton (juce::Graphics&, juce::Rectangle<int> area, float fontHeight);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PianoRollComponent)
};
