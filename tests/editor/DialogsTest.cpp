// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/ConfirmationDialog.h"
#include "editor/SectionRenameDialog.h"

#include <gtest/gtest.h>

// Confirm runs onConfirm and then onClosed; Cancel runs only onClosed. Either one hides the dialog
// and clears onConfirm, so an action runs at most once.
TEST (ConfirmationDialog, EitherButtonUsesUpTheActionAndCloses)
{
    ConfirmationDialog dialog;
    // At width 500 the buttons sit right-aligned: Cancel spans 387 to 475, leaving a 25-pixel
    // margin, and Confirm spans 257 to 377, 10 pixels before it.
    dialog.setBounds (50, 345, 500, 170);
    EXPECT_EQ (dialog.getTitle(), "Confirm");
    EXPECT_EQ (dialog.confirmButton.getBounds(), juce::Rectangle<int> (257, 124, 120, 28));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (387, 124, 88, 28));

    std::vector<juce::String> calls;
    dialog.onClosed = [&] { calls.push_back ("closed"); };

    const struct
    {
        juce::Button* button;
        std::vector<juce::String> expected;
    } cases[] = {
        { &dialog.confirmButton, { "confirm", "closed" } },
        { &dialog.cancelButton, { "closed" } },
    };
    for (const auto& c : cases)
    {
        calls.clear();
        dialog.setVisible (true);
        // The action is set again each round because the previous click cleared it.
        dialog.onConfirm = [&] { calls.push_back ("confirm"); };
        dialog.buttonClicked (c.button);
        EXPECT_EQ (calls, c.expected);
        EXPECT_FALSE (dialog.isVisible());
        EXPECT_FALSE (dialog.onConfirm);
    }

    // Opened again without a new action, Confirm confirms nothing.
    calls.clear();
    // A third opening with no new onConfirm: Confirm then only closes.
    dialog.setVisible (true);
    dialog.buttonClicked (&dialog.confirmButton);
    EXPECT_EQ (calls, std::vector<juce::String> { "closed" });
}

// A name of only spaces and tabs is ignored with the dialog left open; a real name is trimmed and
// reported with the section id.
TEST (SectionRenameDialog, CommitsATrimmedNameAndStaysOpenForABlankOne)
{
    SectionRenameDialog dialog;
    dialog.setBounds (90, 345, 420, 170);
    // At width 420 the editor and Cancel both end at 395, 25 pixels from the right, and Rename
    // ends at 297, 10 pixels before Cancel.
    EXPECT_EQ (dialog.nameEditor.getBounds(), juce::Rectangle<int> (25, 82, 370, 28));
    EXPECT_EQ (dialog.renameButton.getBounds(), juce::Rectangle<int> (197, 124, 100, 28));
    EXPECT_EQ (dialog.cancelButton.getBounds(), juce::Rectangle<int> (307, 124, 88, 28));

    std::vector<juce::String> calls;
    dialog.onClosed = [&] { calls.push_back ("closed"); };
    dialog.onRename = [&] (SectionId section, const juce::String& name) {
        calls.push_back (juce::String ((juce::int64) section.value) + ":" + name);
    };
    dialog.section = SectionId { 3 };
    dialog.setVisible (true);

    dialog.nameEditor.setText (" \t  ");
    dialog.buttonClicked (&dialog.renameButton);
    EXPECT_TRUE (calls.empty());
    EXPECT_TRUE (dialog.isVisible());

    dialog.nameEditor.setText ("  Bridge - Build ");
    dialog.buttonClicked (&dialog.renameButton);
    // onClosed fires before onRename, as the order of the two entries shows.
    EXPECT_EQ (calls, (std::vector<juce::String> { "closed", "3:Bridge - Build" }));
    EXPECT_FALSE (dialog.isVisible());

    calls.clear();
    dialog.setVisible (true);
    // Cancel reports only the close, never a rename.
    dialog.buttonClicked (&dialog.cancelButton);
    EXPECT_EQ (calls, std::vector<juce::String> { "closed" });
}
