// SPDX-License-Identifier: GPL-3.0-or-later
// The mood generator panel in the window: generated sections replace the
// list as one undo step, and the panel's settings outlive the window.
#include "EditorFixture.h"
#include "MouseEvents.h"

namespace
{
struct EditorMood : EditorFixture
{
    MoodGeneratorComponent& panel() { return child<MoodGeneratorComponent> ("moodPanel"); }

    void clickChip (const juce::String& mood, const juce::String& key)
    {
        auto& p = panel();
        juce::Image image (juce::Image::ARGB, p.getWidth(), p.getHeight(), true);
        juce::Graphics g (image);
        p.paintEntireComponent (g, false);
        for (const auto& chip : p.keyChipAreas)
            if (chip.mood == mood && chip.key == key)
                return p.mouseDown (mouseEventAt (p, chip.area.getCentre()));
        ADD_FAILURE() << "no chip " << mood << " " << key;
    }
};
} // namespace

TEST_F (EditorMood, GenerateFiveReplacesTheSectionsAsOneUndoStep)
{
    useSections ({ section ("A", "C G"), section ("B - Chorus", "F Am"), section ("C", "Dm G") }, 1);
    open();
    const auto before = processor->getSections();

    click ("moodButton");
    ASSERT_TRUE (panel().isVisible());
    panel().getGenerator().reseed (7u);
    panel().setMoodId (14); // Velvet
    panel().generate();

    const auto sections = processor->getSections();
    ASSERT_EQ (sections.size(), 5u);
    EXPECT_EQ (namesOf (sections), juce::StringArray ("A", "B", "C", "D", "E"));
    juce::StringArray progressions;
    for (const auto& s : sections)
    {
        EXPECT_EQ (s.scale, "Melodic Min.");
        EXPECT_EQ (s.bodyVoicing, "Jazz");
        progressions.addIfNotAlreadyThere (s.progression);
    }
    EXPECT_EQ (progressions.size(), 5);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 0);
    EXPECT_EQ (processor->getProgression(), sections[0].progression);

    // The panel closed itself, and the window knows it.
    EXPECT_FALSE (panel().isVisible());
    EXPECT_FALSE (processor->isMoodVisible());
    EXPECT_FALSE (child<juce::Component> ("modalScrim").isVisible());

    EXPECT_TRUE (editor->keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));
    EXPECT_PRED_FORMAT2 (sameContent, processor->getSections(), before);
    EXPECT_EQ (processor->getSelectedSectionViewIndex(), 1);
    EXPECT_EQ (processor->getProgression(), "F Am");
}

TEST_F (EditorMood, PanelSettingsComeBackWithTheNextWindow)
{
    open();
    click ("moodButton");
    clickChip ("Fog", "F#");
    panel().barsCombo.setText ("24", juce::sendNotificationSync);
    panel().tritoneSubButton.setToggleState (true, juce::dontSendNotification);
    panel().tritoneSubButton.onClick();
    panel().slashChordsButton.setToggleState (false, juce::dontSendNotification);
    panel().slashChordsButton.onClick();

    EXPECT_EQ (processor->getMoodId(), 10);
    EXPECT_EQ (processor->getMoodKeyId(), 7);
    EXPECT_EQ (processor->getMoodBars(), 24);
    EXPECT_TRUE (processor->getMoodTritone());
    EXPECT_FALSE (processor->getMoodSlashChords());
    EXPECT_FALSE (processor->getMoodFifthOfFifth());

    editor.reset();
    open();
    EXPECT_TRUE (panel().isVisible());
    EXPECT_EQ (panel().moodCombo.getText(), "Fog");
    EXPECT_EQ (panel().keyCombo.getText(), "F#");
    EXPECT_EQ (panel().getBars(), 24);
    EXPECT_TRUE (panel().getTritoneSub());
    EXPECT_FALSE (panel().getSlashChords());
    EXPECT_FALSE (panel().getChromaticMediant());

    // Closed with its own button it stays closed; no stored bars means the mood's own.
    panel().closeButton.onClick();
    EXPECT_FALSE (panel().isVisible());
    processor->setMoodBars (0);
    editor.reset();
    open();
    EXPECT_FALSE (panel().isVisible());
    EXPECT_EQ (panel().getBars(), 48);
}

// The Bars box takes typed text as a bar count and then shows the count it
// stored, not the text: "200" is stored as 128 and shows 128.
TEST_F (EditorMood, TheBarsBoxShowsTheCountItStored)
{
    open();
    click ("moodButton");

    const std::pair<const char*, int> typed[] = { { "200", 128 }, { "abc", 16 }, { "0", 16 }, { " 12 bars", 12 }, { "20", 20 }, { "24", 24 } };
    for (const auto& [text, bars] : typed)
    {
        panel().barsCombo.setText (text, juce::sendNotificationSync);
        EXPECT_EQ (processor->getMoodBars(), bars) << text;
        EXPECT_EQ (panel().barsCombo.getText(), juce::String (bars)) << text;
    }

    // A count beyond the box's range in a stored state shows as the count taken.
    processor->setMoodBars (500);
    editor.reset();
    open();
    EXPECT_EQ (panel().barsCombo.getText(), juce::String ("128"));
}
