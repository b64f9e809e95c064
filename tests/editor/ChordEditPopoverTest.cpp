// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ChordEditPopover.h"

#include <gtest/gtest.h>

namespace
{
// Fixture that wires every popover callback into a recorder, so each test acts on the popover and
// then reads what it reported and in what order.
struct Popover : ::testing::Test
{
    ChordEditPopover popover;
    std::vector<std::pair<int, juce::String>> changes, applies;
    // One entry per undo or redo request, false for Ctrl+Z and true for Ctrl+Shift+Z, as the key
    // test below checks.
    std::vector<bool> undoRequests;
    int cancels = 0;

    void SetUp() override
    {
        // The layout checks depend on this 580 by 151 size. For example, seven 70-pixel buttons
        // with 8-pixel gaps take 538 pixels, and (580 - 538) / 2 = 21 is the first button's x.
        popover.setBounds (0, 0, 580, 151);
        popover.onChange = [this] (int index, const juce::String& token) { changes.emplace_back (index, token); };
        popover.onApply = [this] (int index, const juce::String& token) { applies.emplace_back (index, token); };
        popover.onUndoRedo = [this] (bool redo) { undoRequests.push_back (redo); };
        popover.onCancel = [this] { ++cancels; };
    }

    // The key and scale are set before the chord opens, because they decide the order and colour
    // of the box items. The default is C Major.
    void openToken (int index, const juce::String& text, const juce::String& root = "C", const juce::String& scale = "Major")
    {
        popover.setKeyAndScale (root, scale);
        popover.openForChord (index, marovane::parseChordToken (text));
    }

    static juce::StringArray itemsOf (const juce::ComboBox& box)
    {
        juce::StringArray items;
        for (int i = 0; i < box.getNumItems(); ++i)
            items.add (box.getItemText (i));
        return items;
    }

    // The items drawn in the colour of a choice outside the key and scale.
    static juce::StringArray outsideItemsOf (juce::ComboBox& box)
    {
        juce::StringArray items;
        // Walks the box's root menu and keeps only the items whose colour equals the popover's
        // outside-scale colour.
        for (juce::PopupMenu::MenuItemIterator it (*box.getRootMenu()); it.next();)
            if (it.getItem().colour == ChordEditPopover::outsideScaleColour())
                items.add (it.getItem().text);
        return items;
    }

    // A user's pick in a box, reported as the box reports it.
    static void choose (juce::ComboBox& box, const juce::String& text)
    {
        // A listed item is picked by index with a synchronous notification, so the popover reacts
        // as it would to a user.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                return box.setSelectedItemIndex (i, juce::sendNotificationSync);
        // Text that matches no item is typed into the box and also reported synchronously.
        box.setText (text, juce::sendNotificationSync);
    }

    // Returns whether the popover consumed the key, which lets tests tell handled shortcuts from
    // ignored ones.
    bool press (int key, juce::ModifierKeys modifiers = {}) { return popover.keyPressed (juce::KeyPress (key, modifiers, 0)); }
};
} // namespace

// Each case opens the loaded token, overrides only the non-null controls, sets the rest toggle
// explicitly, and then checks composeToken.
TEST_F (Popover, ComposesTheTokenOfItsControls)
{
    const struct
    {
        const char* loaded; // the token opened
        const char* root;   // then the controls set to these (null: as loaded)
        const char* quality;
        const char* bass;
        const char* bars;
        bool rest;
        const char* expected;
    } cases[] = {
        { "C", "A", "m7", "G", "2", false, "Am7/G:2" },
        { "Am7/G{V/V}:2", nullptr, nullptr, nullptr, nullptr, false, "Am7/G{V/V}:2" }, // the marker is kept
        { "C", nullptr, nullptr, nullptr, nullptr, false, "C" },                       // a new chord: no length
        { "C", nullptr, "Major", "None", "1", false, "C" },
        { "C", nullptr, "M", "", "", false, "C" }, // an alias of major, an empty bass and length
        { "C", nullptr, "maj7", nullptr, nullptr, false, "Cmaj7" },
        { "C", nullptr, "min7", nullptr, nullptr, false, "Cm7" },
        { "C", nullptr, "xyz", nullptr, nullptr, false, "Cxyz" }, // an unknown quality as typed
        { "C", nullptr, "6/9", nullptr, nullptr, false, "C6/9" }, // a listed quality keeps its slash
        { "C:1", nullptr, nullptr, nullptr, "", false, "C:1" },   // a loaded length stays written
        { "D#dim{TT}", nullptr, nullptr, "F#", "T256", false, "D#dim/F#{TT}:T256" },
        { "F", nullptr, nullptr, nullptr, nullptr, true, "R" },
        { "F", nullptr, nullptr, nullptr, "2", true, "R:2" },
        { "R:0.5", nullptr, nullptr, nullptr, nullptr, true, "R:0.5" },
        { "Bb7", nullptr, nullptr, nullptr, nullptr, false, "Bb7" }, // a flat root survives as text
    };
    // The same popover is reopened for each case, so every case relies on openToken resetting the
    // controls.
    for (const auto& c : cases)
    {
        // Labels any failure with the token the case expected.
        SCOPED_TRACE (c.expected);
        openToken (0, c.loaded);
        // Every override below is made without a notification, so no onChange fires and only
        // composeToken is under test.
        if (c.root != nullptr)
            popover.rootBox.setText (c.root, juce::dontSendNotification);
        if (c.quality != nullptr)
            popover.qualityBox.setText (c.quality, juce::dontSendNotification);
        if (c.bass != nullptr)
            popover.bassBox.setText (c.bass, juce::dontSendNotification);
        // The false argument sends no text-change message for the length field.
        if (c.bars != nullptr)
            popover.barsField.setText (c.bars, false);
        // The toggle is set in every case, so a case with rest false also clears a rest that was
        // loaded.
        popover.restToggle.setToggleState (c.rest, juce::dontSendNotification);
        EXPECT_EQ (popover.composeToken(), c.expected);
    }
}

// A quality typed with spaces, colons, slashes or braces must not add a bass, marker, length or
// second chord. Parsing the result back checks that it is still exactly one token on root A with
// length 2.
TEST_F (Popover, ATypedQualityNeverSplitsTheChord)
{
    openToken (0, "A:2");
    for (const auto* typed : { "m7 b5", "m7:3", "7/G", "m{TT}", " sus4 ", "m7/ E:1 {CM}" })
    {
        SCOPED_TRACE (typed);
        popover.qualityBox.setText (typed, juce::dontSendNotification);
        const auto composed = popover.composeToken();
        // The composed text is parsed back to confirm it still reads as a single chord.
        const auto tokens = marovane::parseChordTokens (composed);
        ASSERT_EQ (tokens.size(), 1u) << composed;
        EXPECT_EQ (tokens[0].root, "A");
        EXPECT_TRUE (tokens[0].bass.isEmpty());
        EXPECT_TRUE (tokens[0].marker.isEmpty());
        EXPECT_EQ (tokens[0].duration, "2");
    }
    // The space is dropped from the quality, so "m7 b5" composes to "Am7b5:2".
    popover.qualityBox.setText ("m7 b5", juce::dontSendNotification);
    EXPECT_EQ (popover.composeToken(), "Am7b5:2");
}

// Opens E7 at chord index 3 in A minor. Index 3 is the index the later change report must carry.
TEST_F (Popover, ChoicesInTheKeyAndScaleComeFirstAndTheOthersAreMarked)
{
    openToken (3, "E7:0.5", "A", "Minor");

    const juce::StringArray inScale { "C", "D", "E", "F", "G", "A", "B" };
    const juce::StringArray outside { "C#", "D#", "F#", "G#", "A#" };
    auto notes = inScale;
    notes.addArray (outside);
    EXPECT_EQ (itemsOf (popover.rootBox), notes);
    EXPECT_EQ (outsideItemsOf (popover.rootBox), outside);

    // The bass list starts with "None", which is never drawn in the outside colour.
    auto basses = notes;
    basses.insert (0, "None");
    EXPECT_EQ (itemsOf (popover.bassBox), basses);
    EXPECT_EQ (outsideItemsOf (popover.bassBox), outside);

    // Qualities: those whose every tone on E lies in A minor first, in list order.
    const auto qualities = itemsOf (popover.qualityBox);
    ASSERT_EQ (qualities.size(), ChordEditPopover::qualityNames().size());
    // A quality fits when chordFitsScale puts every tone on root E inside A minor.
    const auto fits = [] (const juce::String& q) { return marovane::chordFitsScale ("A", "Minor", "E", q); };
    juce::StringArray expected, unfit;
    for (const auto& q : ChordEditPopover::qualityNames())
        (fits (q) ? expected : unfit).add (q);
    // E G B D lies in A minor, while the G sharp of E7 does not.
    EXPECT_TRUE (expected.contains ("m7"));
    EXPECT_FALSE (expected.contains ("7"));
    const auto fitting = expected;
    expected.addArray (unfit);
    EXPECT_EQ (qualities, expected);
    EXPECT_EQ (outsideItemsOf (popover.qualityBox), unfit);

    // The loaded token fills the controls: no bass shows as "None", and the length shows as "0.5".
    EXPECT_EQ (popover.rootBox.getText(), "E");
    EXPECT_EQ (popover.qualityBox.getText(), "7");
    EXPECT_EQ (popover.bassBox.getText(), "None");
    EXPECT_EQ (popover.barsField.getText(), "0.5");
    EXPECT_TRUE (changes.empty()); // loading reports nothing

    // A new root orders the qualities for that root.
    choose (popover.rootBox, "B");
    EXPECT_EQ (itemsOf (popover.qualityBox)[0], "dim"); // B D F
    EXPECT_EQ (popover.qualityBox.getText(), "7");
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes.back(), std::make_pair (3, juce::String ("B7:0.5")));

    // A key root that names no note counts as C.
    popover.setKeyAndScale ("H", "Major");
    EXPECT_EQ (popover.keyRoot, "C");
    EXPECT_EQ (itemsOf (popover.rootBox).joinIntoString (" "), "C D E F G A B C# D# F# G# A#");
}

TEST_F (Popover, DiatonicButtonsFollowTheScale)
{
    openToken (0, "Am", "A", "Minor");
    // A minor yields seven chords, and each button shows its numeral followed by the chord.
    ASSERT_EQ (popover.diatonic.size(), 7u);
    EXPECT_EQ (popover.diatonicButtons[0].getButtonText(), "i Am");
    EXPECT_EQ (popover.diatonicButtons[1].getButtonText(), "iidim Bdim");
    EXPECT_TRUE (popover.diatonicButtons[0].getToggleState());
    for (size_t i = 1; i < 7; ++i)
        EXPECT_FALSE (popover.diatonicButtons[i].getToggleState());

    // Seven buttons of 70 pixels, 8 apart, centred in the row.
    EXPECT_EQ (popover.diatonicButtons[0].getBounds(), juce::Rectangle<int> (21, 50, 70, 25));
    EXPECT_EQ (popover.diatonicButtons[6].getBounds(), juce::Rectangle<int> (489, 50, 70, 25));

    // A click takes the chord, turns a rest off and reports once.
    popover.restToggle.setToggleState (true, juce::dontSendNotification);
    popover.buttonClicked (&popover.diatonicButtons[4]);
    EXPECT_EQ (popover.rootBox.getText(), "E");
    EXPECT_EQ (popover.qualityBox.getText(), "m");
    EXPECT_FALSE (popover.restToggle.getToggleState());
    EXPECT_TRUE (popover.rootBox.isEnabled());
    EXPECT_TRUE (popover.diatonicButtons[4].getToggleState());
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes.back().second, "Em");

    // A major chord is highlighted from "major"; a typed alias highlights nothing.
    popover.buttonClicked (&popover.diatonicButtons[2]);
    EXPECT_EQ (popover.qualityBox.getText(), "major");
    EXPECT_TRUE (popover.diatonicButtons[2].getToggleState());
    EXPECT_EQ (changes.back().second, "C");

    // A pentatonic scale has five chords; the other buttons hide with empty bounds.
    popover.setKeyAndScale ("A", "Pent. Minor");
    const auto count = popover.diatonic.size();
    ASSERT_LT (count, 7u);
    for (size_t i = 0; i < 7; ++i)
    {
        EXPECT_EQ (popover.diatonicButtons[i].isVisible(), i < count);
        if (i >= count)
        {
            EXPECT_TRUE (popover.diatonicButtons[i].getBounds().isEmpty());
        }
    }
}

TEST_F (Popover, ARestHasALengthButNoChord)
{
    openToken (4, "R:0.5", "A", "Minor");
    EXPECT_TRUE (popover.restToggle.getToggleState());
    // A rest disables the three chord boxes but leaves the length field enabled.
    for (auto* box : { &popover.rootBox, &popover.qualityBox, &popover.bassBox })
        EXPECT_FALSE (box->isEnabled());
    EXPECT_TRUE (popover.barsField.isEnabled());
    for (auto& button : popover.diatonicButtons)
        EXPECT_FALSE (button.getToggleState()); // its boxes' "C" is not III C

    popover.barsField.setText ("2", false);
    // setText with false sends no message, so the test calls the callback a keystroke would
    // trigger.
    popover.barsField.onTextChange(); // what the field reports after a keystroke
    ASSERT_EQ (changes.size(), 1u);
    EXPECT_EQ (changes.back(), std::make_pair (4, juce::String ("R:2")));

    popover.restToggle.setToggleState (false, juce::dontSendNotification);
    // Turning the rest off re-enables the boxes, and "C" now lights button 2, the III chord of A
    // minor.
    popover.buttonClicked (&popover.restToggle);
    EXPECT_TRUE (popover.rootBox.isEnabled());
    EXPECT_EQ (changes.back().second, "C:2");
    EXPECT_TRUE (popover.diatonicButtons[2].getToggleState());
}

TEST_F (Popover, NoChordStateAppliesNothingAndReportsNothing)
{
    openToken (1, "G");
    // With no chord, the chord controls are hidden with empty bounds, but Apply stays visible.
    popover.showNoChord();
    EXPECT_FALSE (popover.hasChord);
    EXPECT_EQ (popover.chordIndex, -1);
    EXPECT_FALSE (popover.rootBox.isVisible());
    EXPECT_TRUE (popover.rootBox.getBounds().isEmpty());
    EXPECT_FALSE (popover.diatonicButtons[0].isVisible());
    EXPECT_TRUE (popover.applyButton.isVisible());

    // Length edits report no change while no chord is open.
    popover.barsField.setText ("3", false);
    popover.barsField.onTextChange();
    EXPECT_TRUE (changes.empty());

    // Return and Apply each report one apply, both carrying index -1 and an empty token.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    popover.buttonClicked (&popover.applyButton);
    ASSERT_EQ (applies.size(), 2u);
    EXPECT_EQ (applies[0], std::make_pair (-1, juce::String()));
    EXPECT_EQ (applies[1], applies[0]);
}

TEST_F (Popover, KeysAndButtons)
{
    openToken (2, "Dm7");
    // Ctrl+Z asks for undo and Ctrl+Shift+Z for redo. With Alt added, or with no modifier, the key
    // is not consumed.
    EXPECT_TRUE (press ('z', juce::ModifierKeys::ctrlModifier));
    EXPECT_TRUE (press ('Z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::shiftModifier));
    EXPECT_FALSE (press ('z', juce::ModifierKeys::ctrlModifier | juce::ModifierKeys::altModifier));
    EXPECT_FALSE (press ('z'));
    EXPECT_EQ (undoRequests, (std::vector<bool> { false, true }));

    // The length field hands Ctrl+Z to the popover instead of undoing a keystroke.
    EXPECT_FALSE (popover.barsField.keyPressed (juce::KeyPress ('z', juce::ModifierKeys::ctrlModifier, 0)));

    // Return applies the untouched chord with its own index and its token unchanged.
    EXPECT_TRUE (press (juce::KeyPress::returnKey));
    ASSERT_EQ (applies.size(), 1u);
    EXPECT_EQ (applies[0], std::make_pair (2, juce::String ("Dm7")));

    // The popover is made visible first, so the test can show that cancelling hides it.
    popover.setVisible (true);
    popover.buttonClicked (&popover.cancelButton);
    EXPECT_FALSE (popover.isVisible());
    EXPECT_EQ (cancels, 1);

    // The header buttons sit at the right, inside the margin.
    EXPECT_EQ (popover.cancelButton.getBounds(), juce::Rectangle<int> (477, 8, 78, 29));
    EXPECT_EQ (popover.applyButton.getBounds(), juce::Rectangle<int> (339, 8, 128, 29));
    EXPECT_EQ (popover.rootBox.getBounds(), juce::Rectangle<int> (25, 98, 80, 28));
    EXPECT_EQ (popover.restToggle.getBounds(), juce::Rectangle<int> (473, 98, 86, 28));

    // The length field takes only digits, "." and "T", eight at most.
    popover.barsField.setText ({}, false);
    // "x" and ":" are filtered out, leaving "12.5T99999". That is cut to eight characters, giving
    // "12.5T999".
    popover.barsField.insertTextAtCaret ("1x2.5T:99999");
    EXPECT_EQ (popover.barsField.getText(), "12.5T999");
}
