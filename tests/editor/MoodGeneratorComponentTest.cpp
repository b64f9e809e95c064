// SPDX-License-Identifier: GPL-3.0-or-later
// The mood generator panel on its own: settings, the painted table's hit
// areas, hover texts and "Generate 5".
#include "MouseEvents.h"
#include "editor/MoodGeneratorComponent.h"
#include "tests/support/SectionContent.h"

#include <gtest/gtest.h>

namespace
{
// Each test gets a panel 480 wide at its preferred height, and the fixture counts
// onSettingsChanged calls so tests can tell user picks, which report, from restores, which must
// not.
struct MoodPanel : ::testing::Test
{
    MoodGeneratorComponent panel;
    int settingsChanges = 0;

    MoodPanel()
    {
        panel.setSize (480, MoodGeneratorComponent::preferredHeight);
        panel.onSettingsChanged = [this] { ++settingsChanges; };
    }

    // The table's hit areas exist once the panel has been painted.
    void paintOnce()
    {
        // Painting the whole panel fills keyChipAreas and moodRowAreas, so chip, row, clickAt and
        // moveTo only find targets after a paint, and again after anything that may move them.
        juce::Image image (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
        juce::Graphics g (image);
        panel.paintEntireComponent (g, false);
    }

    // Returns the area of the first chip matching both mood and key; if none matches, it records a
    // non-fatal failure and returns an empty rectangle so the test can carry on.
    juce::Rectangle<int> chip (const juce::String& mood, const juce::String& key) const
    {
        for (const auto& c : panel.keyChipAreas)
            if (c.mood == mood && c.key == key)
                return c.area;
        ADD_FAILURE() << "no chip " << mood << " " << key;
        return {};
    }

    juce::Rectangle<int> row (const juce::String& mood) const
    {
        for (const auto& r : panel.moodRowAreas)
            if (r.mood == mood)
                return r.area;
        ADD_FAILURE() << "no row " << mood;
        return {};
    }

    // These call the panel's handlers directly with a left-button event at a point in the panel's
    // own coordinates, without needing a window.
    void clickAt (juce::Point<int> p) { panel.mouseDown (mouseEventAt (panel, p)); }
    void moveTo (juce::Point<int> p) { panel.mouseMove (mouseEventAt (panel, p)); }
    juce::String description() const { return panel.descriptionLabel.getText(); }
};

// The bars of a progression: the sum of its chord lengths.
double totalBars (const juce::String& progression)
{
    // Each token's length follows its last colon, so a progression of "Am7:2 D7:1.5" totals 3.5
    // bars.
    double total = 0.0;
    for (const auto& token : juce::StringArray::fromTokens (progression, " ", {}))
        total += token.fromLastOccurrenceOf (":", false, false).getDoubleValue();
    return total;
}
} // namespace

TEST_F (MoodPanel, StartsOnSpaceWithItsOwnBarCountAndSlashChords)
{
    EXPECT_EQ (panel.getMoodId(), 1);
    EXPECT_EQ (panel.moodCombo.getText(), "Space");
    EXPECT_EQ (panel.getKeyId(), 1);
    EXPECT_EQ (panel.keyCombo.getText(), "C");
    EXPECT_EQ (panel.getBars(), 32);
    EXPECT_FALSE (panel.getFifthOfFifth());
    EXPECT_FALSE (panel.getTritoneSub());
    EXPECT_FALSE (panel.getChromaticMediant());
    EXPECT_TRUE (panel.getSlashChords());
    EXPECT_EQ (description(), panel.generator.getDescription ("Space"));

    // The separators take up the places 7 and 13, which no mood has.
    EXPECT_EQ (panel.moodCombo.getNumItems(), 16);
    const std::pair<const char*, int> ids[] = { { "Aurora", 6 }, { "Tribal", 8 }, { "Sands", 12 }, { "Velvet", 14 }, { "Ember", 18 } };
    for (const auto& [mood, id] : ids)
    {
        panel.setMoodId (id);
        EXPECT_EQ (panel.moodCombo.getText(), mood);
    }
    for (int i = 0; i < panel.moodCombo.getNumItems(); ++i)
        EXPECT_TRUE (panel.moodCombo.getItemId (i) != 7 && panel.moodCombo.getItemId (i) != 13);
}

TEST_F (MoodPanel, BarTextIsReadAsANumberWithinOneTo128)
{
    // Text is read by its leading number and clamped to at most 128, even for a 20-digit overflow,
    // while anything non-numeric, zero, negative or empty falls back to 16 rather than the mood's
    // own 32.
    const std::pair<const char*, int> cases[] = { { "200", 128 }, { "128", 128 }, { "129", 128 }, { "abc", 16 }, { "0", 16 }, { "-3", 16 }, { "", 16 }, { "7", 7 }, { "1", 1 }, { " 24", 24 }, { "12 bars", 12 }, { "99999999999999999999", 128 } };
    for (const auto& [text, bars] : cases)
    {
        panel.barsCombo.setText (text, juce::dontSendNotification);
        EXPECT_EQ (panel.getBars(), bars) << "\"" << text << "\"";
    }
}

TEST_F (MoodPanel, RestoringSettingsNeverCallsBackAndTheMoodSetsItsBars)
{
    panel.setMoodId (10);
    EXPECT_EQ (panel.moodCombo.getText(), "Fog");
    EXPECT_EQ (panel.getBars(), 48);
    EXPECT_EQ (description(), panel.generator.getDescription ("Fog"));

    // The owner restores the stored bars after the mood.
    panel.setBars (24);
    EXPECT_EQ (panel.getBars(), 24);
    // A bar count of 24 is one of the combo's items (id 5), but 20 is not, so it is kept as typed
    // text that getBars still reads.
    EXPECT_EQ (panel.barsCombo.getSelectedId(), 5);
    panel.setBars (20);
    EXPECT_EQ (panel.getBars(), 20);
    EXPECT_EQ (panel.barsCombo.getText(), "20");

    panel.setKeyId (7);
    panel.setFifthOfFifth (true);
    panel.setTritoneSub (true);
    panel.setChromaticMediant (true);
    panel.setSlashChords (false);
    EXPECT_EQ (panel.keyCombo.getText(), "F#");
    EXPECT_TRUE (panel.getFifthOfFifth() && panel.getTritoneSub() && panel.getChromaticMediant());
    EXPECT_FALSE (panel.getSlashChords());
    // Every setter used here restores silently, so none of them reaches onSettingsChanged.
    EXPECT_EQ (settingsChanges, 0);
}

TEST_F (MoodPanel, ChoosingAMoodResetsTheBarsAndReportsOnce)
{
    // A synchronous notification acts like the user's pick: Forest brings its own 16 bars and
    // triggers exactly one report.
    panel.moodCombo.setSelectedId (2, juce::sendNotificationSync); // Forest, as the user picks it
    EXPECT_EQ (panel.getBars(), 16);
    EXPECT_EQ (settingsChanges, 1);

    // A click on a row picks its mood as the selector would.
    paintOnce();
    // Bars typed before picking a different mood are overwritten by that mood's bars, here Rust's
    // 48.
    panel.barsCombo.setText ("40", juce::dontSendNotification);
    clickAt (row ("Rust").getCentre());
    EXPECT_EQ (panel.moodCombo.getText(), "Rust");
    EXPECT_EQ (panel.getBars(), 48);
    EXPECT_EQ (settingsChanges, 2);

    // The row of the mood already chosen changes nothing, typed bars included.
    panel.barsCombo.setText ("40", juce::dontSendNotification);
    paintOnce();
    // Clicking the row of the mood already selected is ignored, so the typed 40 survives and
    // nothing is reported.
    clickAt (row ("Rust").getCentre());
    EXPECT_EQ (panel.getBars(), 40);
    EXPECT_EQ (settingsChanges, 2);

    // Clicks outside the table do nothing.
    clickAt ({ 240, 30 });
    EXPECT_EQ (settingsChanges, 2);
}

TEST_F (MoodPanel, AKeyChipPicksMoodKeyAndBarsInOneReport)
{
    paintOnce();
    // The hit areas made by one paint: 16 mood rows and 64 key chips.
    ASSERT_EQ (panel.moodRowAreas.size(), 16u);
    ASSERT_EQ (panel.keyChipAreas.size(), 64u);

    // One chip click sets mood (Fog, id 10), key (F#, id 7) and the mood's 48 bars together, yet
    // reports only once.
    clickAt (chip ("Fog", "F#").getCentre());
    EXPECT_EQ (panel.moodCombo.getText(), "Fog");
    EXPECT_EQ (panel.getMoodId(), 10);
    EXPECT_EQ (panel.keyCombo.getText(), "F#");
    EXPECT_EQ (panel.getKeyId(), 7);
    EXPECT_EQ (panel.getBars(), 48);
    EXPECT_EQ (description(), panel.generator.getDescription ("Fog"));
    EXPECT_EQ (settingsChanges, 1);

    // Chips of one row lie side by side, in the row's order, inside its row.
    paintOnce();
    // Water's chips run from A# to C left to right, so A#'s right edge lies before C's left edge.
    const auto first = chip ("Water", "A#"), last = chip ("Water", "C");
    EXPECT_LT (first.getRight(), last.getX());
    EXPECT_TRUE (row ("Water").contains (first.getCentre()));
    clickAt (last.getCentre());
    EXPECT_EQ (panel.moodCombo.getText(), "Water");
    EXPECT_EQ (panel.keyCombo.getText(), "C");
    EXPECT_EQ (settingsChanges, 2);
}

TEST_F (MoodPanel, HoverShowsTheMoodUnderThePointerAndReturnsToTheSelectedOne)
{
    paintOnce();
    const auto space = panel.generator.getDescription ("Space");

    // Hovering a row sets only hoverMood; hoverKey stays empty until the pointer is over a chip.
    moveTo (row ("Noir").getCentre());
    EXPECT_EQ (panel.hoverMood, "Noir");
    EXPECT_EQ (panel.hoverKey, "");
    EXPECT_EQ (description(), panel.generator.getDescription ("Noir"));

    moveTo (chip ("Glass", "G#").getCentre());
    EXPECT_EQ (panel.hoverMood, "Glass");
    EXPECT_EQ (panel.hoverKey, "G#");
    EXPECT_EQ (description(), panel.generator.getDescription ("Glass"));

    moveTo ({ 240, 30 }); // off the table
    EXPECT_EQ (panel.hoverMood, "");
    EXPECT_EQ (description(), space);

    moveTo (row ("Tribal").getCentre());
    // Leaving the panel clears the hover even from over a row, and the description returns to the
    // selected mood, Space.
    panel.mouseExit (mouseEventAt (panel, { 0, 0 })); // out of the panel
    EXPECT_EQ (panel.hoverMood, "");
    EXPECT_EQ (description(), space);

    // The option buttons explain themselves; Slash Chords in the words of the mood.
    panel.mouseEnter (mouseEventAt (panel.tritoneSubButton, { 5, 5 }));
    EXPECT_EQ (description(), "Tritone Sub: Smooth jazz tension through shared tendency tones. Guaranteed when enabled.");
    panel.mouseExit (mouseEventAt (panel.tritoneSubButton, { 5, 5 }));
    EXPECT_EQ (description(), space);
    // Mood 15 is Noir, so the slash-chord text is given in that mood's words.
    panel.setMoodId (15);
    panel.mouseEnter (mouseEventAt (panel.slashChordsButton, { 5, 5 }));
    EXPECT_EQ (description(), marovane::MoodGenerator::getSlashChordText ("Noir"));
}

TEST_F (MoodPanel, GenerateHandsOverFiveDifferentSectionsThenCloses)
{
    // A fixed seed makes generate repeatable, and the chosen settings (Forest in D, 24 typed bars,
    // fifth-of-fifth) are what each section must carry.
    panel.generator.reseed (20240611u);
    panel.setMoodId (2); // Forest
    panel.setKeyId (3);  // D
    panel.barsCombo.setText ("24", juce::dontSendNotification);
    panel.setFifthOfFifth (true);

    std::vector<juce::String> calls;
    SectionList handed;
    // Both callbacks append to calls, so the check below proves the sections are handed over
    // before the panel closes.
    panel.onSectionsGenerated = [&] (const SectionList& sections) {
        calls.push_back ("sections");
        handed = sections;
    };
    panel.onClose = [&] { calls.push_back ("close"); };

    panel.generate();

    EXPECT_EQ (calls, (std::vector<juce::String> { "sections", "close" }));
    ASSERT_EQ (handed.size(), 5u);
    juce::StringArray progressions;
    for (const auto& section : handed)
    {
        EXPECT_EQ (section.name, "Forest");
        EXPECT_EQ (section.rootKey, "D");
        EXPECT_EQ (section.scale, "Dorian");
        EXPECT_EQ (section.bodyVoicing, "Smooth");
        // Every progression fills the typed 24 bars, and with fifth-of-fifth on, each one includes
        // a {V/V} chord.
        EXPECT_DOUBLE_EQ (totalBars (section.progression), 24.0) << section.progression;
        EXPECT_TRUE (section.progression.contains ("{V/V}")) << section.progression;
        // Only unseen trimmed progressions are added, so a final count of 5 means all five differ.
        progressions.addIfNotAlreadyThere (section.progression.trim());
    }
    EXPECT_EQ (progressions.size(), 5);

    // The same seed gives the same ideas.
    SectionList first = handed;
    // Reseeding with the same value and generating again must reproduce the first five sections
    // exactly.
    panel.generator.reseed (20240611u);
    panel.generate();
    EXPECT_PRED_FORMAT2 (sameContent, handed, first);
}
