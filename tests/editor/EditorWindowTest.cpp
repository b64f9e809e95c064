// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorTestAccess.h"
#include "MouseEvents.h"
#include "kit/settings/SettingsStore.h"
#include "processor/MarovaneProcessor.h"
#include "tests/support/MessageLoopStep.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{
// Made on the spot, as the editor makes its own: a store that lived until the
// program's statics go would make its last write after main has returned.
tulvex::SettingsStore settingsStore()
{
    // Each call builds a new store on the same namespace, so nothing outlives the test that used
    // it.
    return tulvex::SettingsStore ("TULVEX/Marovane");
}

// Every test gets its own processor; SetUp first lets earlier windows finish writing, then removes
// the settings file so each test starts with nothing stored.
struct EditorWindowFixture : ::testing::Test
{
    std::unique_ptr<MarovaneProcessor> processor = std::make_unique<MarovaneProcessor>();

    void SetUp() override
    {
        // Fails the test when earlier writes have not finished within hangGuardMs, because
        // deleting the file now would let a late write bring the old scale back.
        ASSERT_TRUE (settingsWritten());
        settingsStore().getSettingsFile().deleteFile();
    }

    // Waits until nothing a window stored waits for the settings' own thread
    // (a scale that still waits shows through this process's reads, and
    // would be written over the file a test writes next).
    static bool settingsWritten()
    {
        // Returns whether the store had no waiting changes before hangGuardMs ran out, pumping the
        // message loop meanwhile.
        return pumpMessageLoopUntil ([] { return ! settingsStore().hasChangesWaiting(); }, hangGuardMs);
    }

    std::unique_ptr<MarovaneEditor> openEditor()
    {
        // The test owns the editor the processor creates, and the cast gives access to the
        // editor's own accessors.
        return std::unique_ptr<MarovaneEditor> (dynamic_cast<MarovaneEditor*> (processor->createEditor()));
    }

    // Yields -1.0 when the "ui"/"scale" key is absent, so a test can tell an unstored scale from a
    // stored 1.0.
    static double storedScale() { return settingsStore().getDouble ("ui", "scale", -1.0); }

    // Writes raw text, so malformed JSON and wrongly typed values reach the editor exactly as
    // given.
    static void writeSettingsText (const juce::String& json)
    {
        const auto file = settingsStore().getSettingsFile();
        // The settings folder may not exist yet, and replaceWithText needs it in order to write
        // the file.
        file.getParentDirectory().createDirectory();
        ASSERT_TRUE (file.replaceWithText (json));
    }

    static juce::Rectangle<int> boundsOf (MarovaneEditor& editor, const char* name)
    {
        return EditorTestAccess::child (editor, name).getBounds();
    }
};
} // namespace

TEST_F (EditorWindowFixture, OpensAtTheStoredScale)
{
    // The window's design size is 600x860 and a valid stored scale multiplies it, e.g. 0.75 gives
    // 450x645. Scales below the minimum fall back to 1.0 rather than to the smallest size, scales
    // above the maximum become 2.0 (1200x1720), and non-finite, non-numeric or unparsable values
    // give 1.0.
    const struct
    {
        const char* settingsText; // nullptr: no settings file
        int width, height;
    } cases[] = {
        { nullptr, 600, 860 },
        { R"({"schema":1,"ui":{"scale":1.5}})", 900, 1290 },
        { R"({"schema":1,"ui":{"scale":0.75}})", 450, 645 },
        { R"({"schema":1,"ui":{"scale":0.3}})", 600, 860 },   // tiny: the design size
        { R"({"schema":1,"ui":{"scale":50}})", 1200, 1720 },  // huge: the largest window
        { R"({"schema":1,"ui":{"scale":1e999}})", 600, 860 }, // not a finite number
        { R"({"schema":1,"ui":{"scale":"big"}})", 600, 860 },
        { "not json", 600, 860 },
    };
    for (const auto& c : cases)
    {
        // What the window of the case before stored is written first.
        ASSERT_TRUE (settingsWritten());
        // Deleting the file before each case keeps a case without text from reading the previous
        // case's file.
        settingsStore().getSettingsFile().deleteFile();
        if (c.settingsText != nullptr)
            writeSettingsText (c.settingsText);
        const auto editor = openEditor();
        EXPECT_EQ (editor->getWidth(), c.width) << (c.settingsText != nullptr ? c.settingsText : "no file");
        EXPECT_EQ (editor->getHeight(), c.height) << (c.settingsText != nullptr ? c.settingsText : "no file");
        // The content keeps its design size; only its scale follows the window.
        EXPECT_EQ (editor->getContent().getBounds(), juce::Rectangle<int> (0, 0, 600, 860));
        // mat00 is the horizontal scale of the content's transform, e.g. 900 / 600 = 1.5 for the
        // 1.5 case.
        EXPECT_FLOAT_EQ (editor->getContent().getTransform().mat00, (float) c.width / 600.0f);
    }
}

TEST_F (EditorWindowFixture, ResizingStoresTheScaleAndTheCornerResetsIt)
{
    const auto editor = openEditor();
    // Opening with no stored scale already writes 1.0.
    EXPECT_DOUBLE_EQ (storedScale(), 1.0);

    editor->setSize (450, 645);
    // The stored scale is the new width over the design width: 450 / 600 = 0.75.
    EXPECT_DOUBLE_EQ (storedScale(), 0.75);
    EXPECT_FLOAT_EQ (editor->getContent().getTransform().mat00, 0.75f);
    auto& corner = EditorTestAccess::child (*editor, "scaleResetCorner");
    // The reset corner is an 18-pixel square in the window's bottom-right: 450 - 18 = 432 and 645
    // - 18 = 627.
    EXPECT_EQ (corner.getBounds(), juce::Rectangle<int> (432, 627, 18, 18));
    // The layout stays in design pixels.
    EXPECT_EQ (boundsOf (*editor, "helpButton"), juce::Rectangle<int> (546, 12, 44, 30));

    // The double click lands at the corner's centre, in the corner's own coordinates.
    corner.mouseDoubleClick (mouseEventAt (corner, { 9, 9 }));
    EXPECT_EQ (editor->getWidth(), 600);
    EXPECT_EQ (editor->getHeight(), 860);
    EXPECT_DOUBLE_EQ (storedScale(), 1.0);

    // The next window opens where the last one was left.
    editor->setSize (780, 1118);
    // 780x1118 is scale 1.3, so the stored value is read back when the second editor is
    // constructed.
    const auto next = openEditor();
    EXPECT_EQ (next->getWidth(), 780);
    EXPECT_EQ (next->getHeight(), 1118);

    // Host resizes keep the aspect ratio within the limits.
    auto* constrainer = next->getConstrainer();
    ASSERT_NE (constrainer, nullptr);
    // Minimum width 300 and maximum height 1720 are scales 0.5 and 2.0 of the 600x860 design size.
    EXPECT_DOUBLE_EQ (constrainer->getFixedAspectRatio(), 600.0 / 860.0);
    EXPECT_EQ (constrainer->getMinimumWidth(), 300);
    EXPECT_EQ (constrainer->getMaximumHeight(), 1720);
}

TEST_F (EditorWindowFixture, NormalModeLayout)
{
    const auto editor = openEditor();
    // These bounds are at scale 1; the octave and voicing labels share their top-left with their
    // knobs.
    const std::pair<const char*, juce::Rectangle<int>> expected[] = {
        { "makerLabel", { 10, 10, 160, 14 } },
        { "productLabel", { 10, 24, 160, 34 } },
        { "helpButton", { 546, 12, 44, 30 } },
        { "jsonButton", { 494, 12, 44, 30 } },
        { "projectsButton", { 388, 12, 98, 30 } },
        { "moodButton", { 238, 12, 142, 30 } },
        { "keyLabel", { 10, 64, 30, 24 } },
        { "keyBox", { 40, 64, 72, 24 } },
        { "scaleLabel", { 120, 64, 42, 24 } },
        { "scaleBox", { 162, 64, 132, 24 } },
        { "sectionsLabel", { 20, 111, 72, 16 } },
        { "sectionHoverLabel", { 92, 111, 258, 16 } },
        { "sectionRow", { 20, 132, 330, 27 } },
        { "activeSectionLabel", { 20, 162, 330, 23 } },
        { "outputsLabel", { 378, 111, 70, 16 } },
        { "outputHintLabel", { 448, 111, 132, 16 } },
        { "pillAll", { 378, 131, 50, 24 } },
        { "pillBass", { 428, 131, 50, 24 } },
        { "pillBody", { 478, 131, 50, 24 } },
        { "pillShimmer", { 528, 131, 52, 24 } },
        { "progressionClipButton", { 419, 161, 24, 24 } },
        { "bassClip", { 451, 161, 24, 24 } },
        { "bodyClip", { 483, 161, 24, 24 } },
        { "shimmerClip", { 515, 161, 24, 24 } },
        { "roleTabShimmer", { 18, 206, 74, 24 } },
        { "roleTabBody", { 18, 230, 74, 24 } },
        { "roleTabBass", { 18, 254, 74, 24 } },
        { "bodyOctaveLabel", { 100, 206, 50, 20 } },
        { "bodyOctaveKnob", { 100, 206, 116, 72 } },
        { "bodyVoicingLabel", { 224, 206, 50, 20 } },
        { "bodyVoicingKnob", { 224, 206, 116, 72 } },
        { "bodyAddRootToggle", { 348, 215, 74, 24 } },
        { "bodyAddFifthToggle", { 428, 215, 74, 24 } },
        { "bodyWithShimmerToggle", { 508, 215, 74, 24 } },
        { "legatoToggle", { 512, 246, 70, 22 } },
        { "pianoRollViewport", { 10, 294, 580, 524 } },
        { "pianoRollLabel", { 20, 302, 220, 24 } },
        { "chordInfoLabel", { 240, 302, 340, 24 } },
        { "hintLabel", { 22, 826, 556, 22 } },
    };
    for (const auto& [name, bounds] : expected)
        EXPECT_EQ (boundsOf (*editor, name), bounds) << name;

    // The Body tab is open: its controls show, the others' and the hidden boxes do not.
    const std::pair<const char*, bool> visible[] = {
        { "bodyVoicingKnob", true },
        { "bodyAddRootToggle", true },
        { "legatoToggle", true },
        { "bassOctaveKnob", false },
        { "shimmerOctaveKnob", false },
        { "bassOctaveBox", false },
        { "bodyVoicingBox", false },
        { "shimmerVoicingBox", false },
        { "chordEditPopover", false },
        { "modalScrim", false },
        { "sectionRow", true },
    };
    for (const auto& [name, shown] : visible)
        EXPECT_EQ (EditorTestAccess::child (*editor, name).isVisible(), shown) << name;

    // With no sections loaded the bar count is zero.
    EXPECT_EQ (dynamic_cast<juce::Label&> (EditorTestAccess::child (*editor, "pianoRollLabel")).getText(), "Piano Roll | 0 bars");
}

TEST_F (EditorWindowFixture, MusicRowWithAndWithoutATempoHint)
{
    const struct
    {
        const char* tempo;
        bool shown;
        // syncLabelX and firstSyncX place the sync row, and syncWidth is the width of each of its
        // three buttons.
        int syncLabelX, firstSyncX, syncWidth;
    } cases[] = {
        { "", false, 306, 350, 80 },
        { "slow", false, 306, 350, 80 },
        { "60-80 BPM", true, 402, 446, 48 },
        { "90", true, 402, 446, 48 },
    };
    for (const auto& c : cases)
    {
        // Set before the editor opens, because the editor reads the scale and tempo when it is
        // built.
        processor->setGlobalScale ("Minor", "A", c.tempo);
        const auto editor = openEditor();
        SCOPED_TRACE (c.tempo);
        EXPECT_EQ (EditorTestAccess::child (*editor, "bpmLabel").isVisible(), c.shown);
        EXPECT_EQ (EditorTestAccess::child (*editor, "bpmCaption").isVisible(), c.shown);
        if (c.shown)
        {
            EXPECT_EQ (boundsOf (*editor, "bpmCaption"), juce::Rectangle<int> (306, 64, 34, 24));
            EXPECT_EQ (boundsOf (*editor, "bpmLabel"), juce::Rectangle<int> (340, 64, 56, 24));
        }
        else
        {
            EXPECT_TRUE (boundsOf (*editor, "bpmLabel").isEmpty());
        }
        // With the hint shown, the label follows bpmLabel's right edge (396) plus 6 = 402, and the
        // buttons start at 402 + 38 + 6 = 446. At 48 each they again end at 590.
        EXPECT_EQ (boundsOf (*editor, "syncLabel"), juce::Rectangle<int> (c.syncLabelX, 64, 38, 24));
        EXPECT_EQ (boundsOf (*editor, "syncOff"), juce::Rectangle<int> (c.firstSyncX, 64, c.syncWidth, 24));
        EXPECT_EQ (boundsOf (*editor, "syncLeader"), juce::Rectangle<int> (c.firstSyncX + c.syncWidth, 64, c.syncWidth, 24));
        EXPECT_EQ (boundsOf (*editor, "syncFollower"), juce::Rectangle<int> (c.firstSyncX + 2 * c.syncWidth, 64, c.syncWidth, 24));
    }
}

TEST_F (EditorWindowFixture, EditingModeAndPanels)
{
    const auto editor = openEditor();
    auto& popover = EditorTestAccess::child (*editor, "chordEditPopover");
    popover.setVisible (true);
    // Changing visibility does not re-lay out the window on its own, so each step calls
    // updateLayout.
    editor->updateLayout();

    EXPECT_EQ (boundsOf (*editor, "chordEditPopover"), juce::Rectangle<int> (10, 134, 580, 151));
    EXPECT_EQ (boundsOf (*editor, "bodyVoicingBox"), juce::Rectangle<int> (50, 104, 245, 24));
    EXPECT_EQ (boundsOf (*editor, "shimmerVoicingLabel"), juce::Rectangle<int> (305, 104, 62, 24));
    EXPECT_EQ (boundsOf (*editor, "pianoRollViewport"), juce::Rectangle<int> (10, 293, 580, 525));
    // The highlight is the popover grown by 4 on each side (10 - 4 = 6, 134 - 4 = 130, 580 + 8 =
    // 588), reaching down to 4 below the viewport's bottom: 130 + 692 = 822 = 818 + 4.
    EXPECT_EQ (EditorTestAccess::editHighlightArea (*editor), juce::Rectangle<int> (6, 130, 588, 692));
    for (const auto* name : { "sectionRow", "roleTabBody", "legatoToggle", "pillAll", "bodyVoicingKnob" })
        EXPECT_FALSE (EditorTestAccess::child (*editor, name).isVisible()) << name;
    EXPECT_TRUE (EditorTestAccess::child (*editor, "bodyVoicingBox").isVisible());
    EXPECT_TRUE (dynamic_cast<PianoRollComponent&> (EditorTestAccess::child (*editor, "pianoRoll")).isAddColumnVisible());

    popover.setVisible (false);
    editor->updateLayout();
    EXPECT_TRUE (EditorTestAccess::child (*editor, "sectionRow").isVisible());
    // An empty rectangle means that no edit highlight is drawn.
    EXPECT_EQ (EditorTestAccess::editHighlightArea (*editor), juce::Rectangle<int>());

    // The mood panel is centred at its preferred height over a dimming scrim.
    auto& mood = EditorTestAccess::child (*editor, "moodPanel");
    mood.setVisible (true);
    editor->updateLayout();
    // The 480x672 panel is centred: (600 - 480) / 2 = 60 and (860 - 672) / 2 = 94.
    EXPECT_EQ (mood.getBounds(), juce::Rectangle<int> (60, 94, 480, 672));
    auto& scrim = dynamic_cast<ModalScrimComponent&> (EditorTestAccess::child (*editor, "modalScrim"));
    EXPECT_TRUE (scrim.isVisible());
    EXPECT_TRUE (scrim.isDimmed());
    EXPECT_EQ (scrim.getBounds(), juce::Rectangle<int> (0, 0, 600, 860));
}

TEST_F (EditorWindowFixture, OpensOnTheStoredStateWithoutTouchingIt)
{
    // These values are out of range: the window shows tab 1 (Body) and octaves clamped to +4 and
    // -4. The state comparison checks that this clamping is only displayed and never written back
    // to the processor.
    processor->setSelectedArrangementVoiceTab (5);
    processor->setBassOctave (5);
    processor->setShimmerOctave (-5);
    processor->setMoodVisible (true);
    const auto before = [this] {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }();

    const auto editor = openEditor();
    EXPECT_EQ (EditorTestAccess::selectedRoleTab (*editor), 1);
    EXPECT_TRUE (dynamic_cast<juce::Button&> (EditorTestAccess::child (*editor, "roleTabBody")).getToggleState());
    EXPECT_EQ (dynamic_cast<juce::ComboBox&> (EditorTestAccess::child (*editor, "bassOctaveBox")).getText(), "+4");
    EXPECT_EQ (dynamic_cast<juce::ComboBox&> (EditorTestAccess::child (*editor, "shimmerOctaveBox")).getText(), "-4");
    EXPECT_EQ (dynamic_cast<juce::Slider&> (EditorTestAccess::child (*editor, "bassOctaveKnob")).getValue(), 4.0);
    EXPECT_TRUE (EditorTestAccess::child (*editor, "moodPanel").isVisible());

    juce::MemoryBlock after;
    processor->getStateInformation (after);
    // Byte-for-byte equal state shows that opening the editor changed no stored value.
    EXPECT_EQ (after, before);
}
