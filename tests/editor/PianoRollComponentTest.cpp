// SPDX-License-Identifier: GPL-3.0-or-later
#include "MouseEvents.h"
#include "editor/EditorFonts.h"
#include "editor/PianoRollComponent.h"
#include "processor/MarovaneProcessor.h"

#include <gtest/gtest.h>

namespace
{
struct PianoRollFixture : ::testing::Test
{
    MarovaneProcessor processor;
    PianoRollComponent roll { processor };
    int layoutChanges = 0;
    std::vector<juce::String> calls;

    void SetUp() override
    {
        roll.setSize (580, 524);
        roll.onLayoutChanged = [this] { ++layoutChanges; };
        roll.onChordPressed = [this] (int i, juce::Component*, juce::Point<int>) { calls.push_back ("press " + juce::String (i)); };
        roll.onChordDragged = [this] (int i, juce::Component*, juce::Point<int>) { calls.push_back ("drag " + juce::String (i)); };
        roll.onChordReleased = [this] (int i, juce::Component*, juce::Point<int>) { calls.push_back ("release " + juce::String (i)); };
        roll.onEmptyClicked = [this] { calls.push_back ("empty"); };
        roll.onAddColumnClicked = [this] { calls.push_back ("add"); };
        roll.onChordContextMenu = [this] (int i, juce::Component*, juce::Point<int>) { calls.push_back ("menu " + juce::String (i)); };
    }

    void showFourChords() { roll.setPreview (processor.previewProgression ("Am F C G")); }
};
} // namespace

TEST_F (PianoRollFixture, AnUnchangedChordListIsANoOp)
{
    const auto preview = processor.previewProgression ("Am F C G");
    ASSERT_EQ (preview.chords.size(), 4u);

    roll.setChords (preview.chords);
    EXPECT_EQ (layoutChanges, 1);
    roll.labels = { { "Am", "vi", "1 bar", 1 } };
    roll.setChords (preview.chords);
    EXPECT_EQ (layoutChanges, 1);
    EXPECT_EQ (roll.labels.size(), 1u);

    auto changed = preview.chords;
    changed[2].voicedNotes.push_back (90);
    roll.setChords (changed);
    EXPECT_EQ (layoutChanges, 2);

    // After a preview the same list is taken again: the processor's notes replace the preview's.
    roll.setPreview (preview);
    roll.setChords (preview.chords);
    EXPECT_EQ (layoutChanges, 4);
}

TEST_F (PianoRollFixture, TheRollTakesThePreferredHeight)
{
    showFourChords();
    roll.setVisibleHeight (524);
    EXPECT_EQ (roll.getWidth(), 580);
    EXPECT_EQ (roll.getHeight(), 524); // within 8 pixels of the view: exactly the view
    EXPECT_EQ (roll.getHighestNote() - roll.getLowestNote() + 1, (524 - 78) / 8);

    // A chord spanning six octaves needs more than the view: the roll grows.
    roll.setPreview ({ { processor.previewProgression ("C").chords[0] }, { { NoteList { 24 }, NoteList { 60 }, NoteList { 108 } } } });
    EXPECT_EQ (roll.getLowestNote(), 22);
    EXPECT_EQ (roll.getHighestNote(), 110);
    EXPECT_EQ (roll.getHeight(), 78 + 89 * 8);
}

TEST_F (PianoRollFixture, PressesAndReleases)
{
    showFourChords();
    const juce::Point<int> firstChord (40, 200), thirdChord (330, 200);

    roll.mouseDown (mouseEventAt (roll, firstChord));
    roll.mouseDrag (mouseEventAt (roll, thirdChord));
    roll.mouseUp (mouseEventAt (roll, thirdChord));
    EXPECT_EQ (calls, (std::vector<juce::String> { "press 0", "drag 2", "release 2" }));
    calls.clear();

    // A press that went out is always released, even when the roll stops
    // being editable in between (a hold audition must not keep sounding).
    roll.mouseDown (mouseEventAt (roll, firstChord));
    roll.setEditable (false);
    roll.mouseUp (mouseEventAt (roll, firstChord));
    EXPECT_EQ (calls, (std::vector<juce::String> { "press 0", "release 0" }));
    calls.clear();

    // A follower's roll ignores presses and plain releases.
    roll.mouseDown (mouseEventAt (roll, firstChord));
    roll.mouseUp (mouseEventAt (roll, firstChord));
    EXPECT_TRUE (calls.empty());
    roll.setEditable (true);

    // While the host plays, presses and drags do nothing; releases still arrive.
    roll.setPlayback (1.5, true);
    roll.mouseDown (mouseEventAt (roll, firstChord));
    roll.mouseDrag (mouseEventAt (roll, thirdChord));
    roll.mouseUp (mouseEventAt (roll, thirdChord));
    EXPECT_EQ (calls, (std::vector<juce::String> { "release 2" }));
    calls.clear();
    roll.setPlayback (1.5, false);

    // Right button: the context menu, also beside the chords.
    roll.mouseDown (mouseEventAt (roll, { 40, 10 }, rightButton));
    EXPECT_EQ (calls, (std::vector<juce::String> { "menu -1" }));
}

TEST_F (PianoRollFixture, AddColumnAndEmptyRoll)
{
    roll.mouseDown (mouseEventAt (roll, { 290, 300 }));
    EXPECT_EQ (calls, (std::vector<juce::String> { "empty" }));
    calls.clear();

    // With the add column shown the empty roll is one big "+": a click adds.
    roll.setAddColumnVisible (true);
    roll.mouseDown (mouseEventAt (roll, { 290, 300 }));
    EXPECT_EQ (calls, (std::vector<juce::String> { "add" }));
    calls.clear();

    // Next to chords the column is the rightmost 40 pixels; the chords share the rest.
    showFourChords();
    EXPECT_EQ (roll.getUsableWidth(), 540);
    roll.mouseDown (mouseEventAt (roll, { 560, 300 }));
    roll.mouseUp (mouseEventAt (roll, { 560, 300 }));
    roll.mouseDown (mouseEventAt (roll, { 539, 300 }));
    EXPECT_EQ (calls, (std::vector<juce::String> { "add", "press 3" }));

    bool hovering = false;
    roll.onAddColumnHover = [&] (bool inside) { hovering = inside; };
    roll.mouseMove (mouseEventAt (roll, { 560, 300 }));
    EXPECT_TRUE (hovering);
    roll.setAddColumnVisible (false);
    EXPECT_FALSE (hovering);
}

// A label too long for its column ends in "...". Cut short without a mark,
// it read as another chord ("F#m7b5" as "F#m7", or as "F#" where only two
// letters fit) or another length ("1.25 bars" as "1.2"): the column looked
// exactly as that one's would.
TEST_F (PianoRollFixture, ALabelTooLongForItsColumnEndsInAnEllipsis)
{
    const struct
    {
        ChordLabel tooLong, readAs;
        float fontHeight; // of the line that differs
    } cases[] = {
        { { "F#m7b5", "", "1 bar", 0 }, { "F#m7", "", "1 bar", 0 }, 13.0f },
        { { "F#m7b5", "", "1 bar", 0 }, { "F#", "", "1 bar", 0 }, 13.0f },
        { { "Cmaj9", "", "1 bar", 0 }, { "Cmaj", "", "1 bar", 0 }, 13.0f },
        { { "C", "", "1.25 bars", 0 }, { "C", "", "1.2", 0 }, 10.0f },
    };

    roll.setPreview (processor.previewProgression ("C C C C"));
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.tooLong.label + " " + c.tooLong.length);
        // Columns whose text box holds the shorter text and no more (the box
        // is the column less 6 pixels on each side).
        const auto shorter = c.fontHeight > 12.0f ? c.readAs.label : c.readAs.length;
        const auto column = (int) std::ceil (editorFont (c.fontHeight, true).getStringWidthFloat (shorter)) + 1 + 12;
        roll.setSize (4 * column, roll.getHeight());

        const auto band = [&] (const ChordLabel& label) {
            roll.labels.assign (4, label);
            return roll.createComponentSnapshot ({ 0, 36, column, 42 });
        };
        const auto tooLong = band (c.tooLong), readAs = band (c.readAs);

        bool differs = false;
        for (int y = 0; y < tooLong.getHeight() && ! differs; ++y)
            for (int x = 0; x < tooLong.getWidth() && ! differs; ++x)
                differs = tooLong.getPixelAt (x, y) != readAs.getPixelAt (x, y);
        EXPECT_TRUE (differs);
    }
}

TEST_F (PianoRollFixture, HoverWithoutAnOwner)
{
    showFourChords();
    roll.mouseMove (mouseEventAt (roll, { 180, 200 }));
    EXPECT_EQ (roll.hoveredIndex, 1);
    EXPECT_EQ (roll.getHoverText(), "F");
    roll.mouseExit (mouseEventAt (roll, { 180, 200 }));
    EXPECT_EQ (roll.hoveredIndex, -1);
    EXPECT_EQ (roll.getHoverText(), "");
}

// Scrolled, the grid passes under the margin and the label band, which stay
// at the top of the view: neither bar lines nor the play line show through
// the margin, where the window's "Piano Roll | N bars" line sits.
TEST_F (PianoRollFixture, AScrolledGridStaysBelowTheMarginAndLabelBand)
{
    const auto wide = processor.previewProgression ("C C").chords;
    const PianoRollGeometry::LayerNotes sixOctaves { NoteList { 24 }, NoteList { 60 }, NoteList { 108 } };
    roll.setPreview ({ wide, { sixOctaves, sixOctaves } });
    roll.setPlayback (0.5, true);

    juce::Viewport view;
    view.setViewedComponent (&roll, false);
    view.setScrollBarsShown (false, false, false, false);
    view.setBounds (0, 0, 580, 524);
    roll.setSize (580, roll.getHeight());
    ASSERT_GT (roll.getHeight(), 524);

    for (const auto scroll : { 0, 300 })
    {
        view.setViewPosition (0, scroll);
        const auto image = view.createComponentSnapshot (view.getLocalBounds());
        // Bar line between the chords at 290, play line half a bar in at 145:
        // in the margin each pixel is the same as its neighbour's.
        for (const auto x : { 145, 290 })
            for (int y = 4; y < 32; y += 9)
                EXPECT_EQ (image.getPixelAt (x, y), image.getPixelAt (x + 20, y)) << scroll << " " << x << " " << y;
    }
    view.setViewedComponent (nullptr, false);
}
