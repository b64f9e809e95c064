// SPDX-License-Identifier: GPL-3.0-or-later
#include "editor/library/ProjectLibraryOverlay.h"

#include <gtest/gtest.h>

namespace
{
// Records every callback as one string in calls, so a test can compare both the order of calls and
// their arguments with a single StringArray.
struct OverlayFixture : ::testing::Test
{
    juce::Component parent;
    ProjectLibraryOverlay overlay;
    juce::StringArray calls;

    OverlayFixture()
    {
        parent.setSize (600, 860);
        // addChildComponent leaves the overlay hidden until show() runs, which also sizes it to
        // this 600 by 860 parent.
        parent.addChildComponent (overlay);
        overlay.onSave = [this] (const juce::String& n, const juce::String& d) { calls.add ("save " + n + "|" + d); };
        // Records whether the overlay was still visible when onLoad ran; the "hidden" expected in
        // SaveAndLoadRequests proves the overlay hides itself before it calls onLoad.
        overlay.onLoad = [this] (const juce::File& f) { calls.add ("load " + f.getFileName() + (overlay.isVisible() ? " shown" : " hidden")); };
        overlay.onDelete = [this] (const juce::File& f) { calls.add ("delete " + f.getFileName()); };
        overlay.onOpenFolder = [this] { calls.add ("folder"); };
    }

    // Gives a one-line description, a two-line description and an empty one, each under a distinct
    // file, because selection is matched by file.
    static std::vector<ProjectEntry> threeEntries()
    {
        return { { juce::File ("/p/a.json"), "Alpha", "first" },
                 { juce::File ("/p/b.json"), "Beta", "second\nline" },
                 { juce::File ("/p/c.json"), "Gamma", "" } };
    }

    juce::String message() const { return overlay.messageLabel.getText(); }
    // Tells an error from a success by the label's text colour; the success colour is checked
    // separately in SaveAndLoadRequests.
    bool messageIsError() const { return overlay.messageLabel.findColour (juce::Label::textColourId) == juce::Colour (0xffffd4da); }
};
} // namespace

// In every case the two columns take the panel width less 64: 220 + 236 = 520 - 64, 376 + 260 =
// 700 - 64 and 220 + 36 = 320 - 64.
TEST_F (OverlayFixture, LayoutOfThePanelAndItsColumns)
{
    // At 600 by 860 the 520 square panel is centred, (600 - 520) / 2 = 40 and (860 - 520) / 2 =
    // 170; at 300 by 300 the panel stays 320 wide and centred, so it starts at -10.
    const struct
    {
        int width, height;
        juce::Rectangle<int> panel;
        int left, right;
    } cases[] = {
        { 600, 860, { 40, 170, 520, 520 }, 220, 236 },
        { 780, 600, { 40, 40, 700, 520 }, 376, 260 },
        { 300, 300, { -10, 0, 320, 300 }, 220, 36 },
    };
    for (const auto& c : cases)
    {
        const auto layout = ProjectLibraryOverlay::panelLayoutFor (c.width, c.height);
        // The width is streamed into each failure so the failing case can be identified.
        EXPECT_EQ (layout.panel, c.panel) << c.width;
        EXPECT_EQ (layout.leftWidth, c.left) << c.width;
        EXPECT_EQ (layout.rightWidth, c.right) << c.width;
    }

    // show() sizes the overlay to its parent, so these bounds follow from the 600 by 860 case
    // above.
    overlay.show (threeEntries());
    EXPECT_EQ (overlay.getBounds(), juce::Rectangle<int> (0, 0, 600, 860));
    EXPECT_EQ (overlay.closeButton.getBounds(), juce::Rectangle<int> (465, 184, 70, 27));
    EXPECT_EQ (overlay.listView.getBounds(), juce::Rectangle<int> (62, 267, 220, 405));
    EXPECT_EQ (overlay.openFolderLink.getBounds(), juce::Rectangle<int> (156, 243, 126, 24));
    // The right column starts at 302 = 62 + 220 + 20, which leaves 20 pixels between the list and
    // the fields.
    EXPECT_EQ (overlay.nameField.getBounds(), juce::Rectangle<int> (302, 269, 236, 32));
    EXPECT_EQ (overlay.descriptionCaption.getBounds(), juce::Rectangle<int> (302, 311, 236, 18));
    EXPECT_EQ (overlay.descriptionField.getBounds(), juce::Rectangle<int> (302, 333, 236, 185));
    EXPECT_EQ (overlay.saveButton.getBounds(), juce::Rectangle<int> (302, 536, 236, 30));
    EXPECT_EQ (overlay.loadButton.getBounds(), juce::Rectangle<int> (302, 574, 236, 30));
    EXPECT_EQ (overlay.deleteButton.getBounds(), juce::Rectangle<int> (302, 612, 236, 30));
    EXPECT_EQ (overlay.messageLabel.getBounds(), juce::Rectangle<int> (302, 644, 236, 38));
    // The second row starts 34 pixels down the list and is 18 pixels narrower than the 220 list
    // view.
    EXPECT_EQ (overlay.rows[1]->getBounds(), juce::Rectangle<int> (0, 34, 202, 28));

    overlay.selectEntry (0);
    // During a question the save button's bounds are emptied, and the question label takes its
    // exact place, 302, 536, 236 by 30.
    overlay.requestDelete();
    EXPECT_TRUE (overlay.saveButton.getBounds().isEmpty());
    EXPECT_EQ (overlay.questionLabel.getBounds(), juce::Rectangle<int> (302, 536, 236, 30));
    // Cancel and confirm share one row: 113 + 10 + 113 = 236, the right column's width.
    EXPECT_EQ (overlay.cancelButton.getBounds(), juce::Rectangle<int> (302, 577, 113, 30));
    EXPECT_EQ (overlay.confirmButton.getBounds(), juce::Rectangle<int> (425, 577, 113, 30));

    // The smallest panel still gives the name field what is left of its 32.
    overlay.setSize (300, 300);
    // At 300 by 300 the name field gets 29 pixels instead of 32.
    EXPECT_EQ (overlay.nameField.getHeight(), 29);
}

// The label draws what does not fit its lines cut off with "...".
bool showsWhole (const juce::Label& label)
{
    // The area is measured inside the label's border, where the text is drawn.
    const auto area = label.getBorderSize().subtractedFrom (label.getLocalBounds());
    const auto font = label.getFont();
    juce::GlyphArrangement glyphs;
    // The line count is the area height over the font height, truncated and at least 1; for
    // example, a 38-pixel area with a 15-pixel font gives 2 lines.
    glyphs.addFittedText (font, label.getText(), (float) area.getX(), (float) area.getY(), (float) area.getWidth(),
                          (float) area.getHeight(), label.getJustificationType(),
                          juce::jmax (1, (int) ((float) area.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
    juce::String drawn;
    for (const auto& glyph : glyphs)
        drawn << juce::String::charToString (glyph.getCharacter());
    // An ellipsis among the arranged glyphs means the fitting had to cut the text.
    return ! drawn.contains ("...");
}

// Each message is shown as an error in the 600 by 860 layout, where the label is 236 by 38.
TEST_F (OverlayFixture, TheLongestMessagesAreShownWhole)
{
    overlay.show ({});
    for (const auto* text : { "Project was deleted outside Marovane. Reload or save with a new name.",
                              "A project with this name was created outside Marovane. Choose another name.",
                              "Current project is invalid: Section C has an invalid progression." })
    {
        overlay.showMessage (text, true);
        EXPECT_TRUE (showsWhole (overlay.messageLabel)) << text;
    }
}

TEST_F (OverlayFixture, EmptyListAndSelection)
{
    // An empty list still shows the overlay, but it swaps the list view for the empty label and
    // leaves Load and Delete disabled.
    overlay.show ({});
    EXPECT_TRUE (overlay.isVisible());
    EXPECT_FALSE (overlay.listView.isVisible());
    EXPECT_TRUE (overlay.emptyLabel.isVisible());
    EXPECT_FALSE (overlay.loadButton.isEnabled());
    EXPECT_FALSE (overlay.deleteButton.isEnabled());

    // Opened on the current project: its row is selected and fills the fields.
    overlay.nameField.setText ("typed");
    // Passing the current file selects the row with that file and overwrites the text typed into
    // the name field before.
    overlay.show (threeEntries(), juce::File ("/p/b.json"));
    EXPECT_EQ (overlay.selectedIndex, 1);
    EXPECT_EQ (overlay.nameField.getText(), "Beta");
    EXPECT_EQ (overlay.descriptionField.getText(), "second\nline");
    EXPECT_TRUE (overlay.loadButton.isEnabled());
    // The selected row's colours differ from an unselected row's; row 0 shows the plain colour.
    EXPECT_EQ (overlay.rows[1]->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff343a50));
    EXPECT_EQ (overlay.rows[1]->findColour (juce::TextButton::textColourOffId), juce::Colour (0xff8bd5ca));
    EXPECT_EQ (overlay.rows[0]->findColour (juce::TextButton::buttonColourId), juce::Colour (0xff24273a));

    // Without one: nothing selected, empty fields.
    overlay.show (threeEntries());
    // A later show() without a current file clears the earlier selection and both fields.
    EXPECT_EQ (overlay.selectedIndex, -1);
    EXPECT_TRUE (overlay.nameField.isEmpty());
    EXPECT_TRUE (overlay.descriptionField.isEmpty());

    // A row click selects; a new list keeps the selection by file.
    overlay.rows[2]->onClick();
    EXPECT_EQ (overlay.nameField.getText(), "Gamma");
    auto shorter = threeEntries();
    shorter.erase (shorter.begin());
    // Removing Alpha moves Gamma from index 2 to index 1, and the selection follows its file
    // there.
    overlay.setEntriesKeepingSelection (shorter);
    EXPECT_EQ (overlay.selectedIndex, 1);
    EXPECT_EQ (overlay.rows.size(), 2u);
}

TEST_F (OverlayFixture, SaveAndLoadRequests)
{
    overlay.show (threeEntries());
    // A name of only spaces is rejected before onSave, so calls stays empty.
    overlay.nameField.setText ("   ");
    overlay.requestSave();
    EXPECT_EQ (message(), "Name cannot be empty.");
    EXPECT_TRUE (messageIsError());
    EXPECT_TRUE (calls.isEmpty());

    // Both texts are trimmed before onSave is called: "  New  " becomes "New" and "  notes \n"
    // becomes "notes".
    overlay.nameField.setText ("  New  ");
    overlay.descriptionField.setText ("  notes \n");
    overlay.requestSave();
    // Nothing is selected since show() got no current file, so Load only sets the message.
    overlay.requestLoad();
    EXPECT_EQ (message(), "Choose a project first.");
    overlay.selectEntry (0);
    overlay.requestLoad();
    // Load hides the overlay before it calls onLoad, which the recorded "hidden" shows.
    EXPECT_EQ (calls, juce::StringArray ({ "save New|notes", "load a.json hidden" }));
    EXPECT_FALSE (overlay.isVisible());

    overlay.showMessage ("Saved: New", false);
    EXPECT_FALSE (messageIsError());
    EXPECT_EQ (overlay.messageLabel.findColour (juce::Label::textColourId), juce::Colour (0xffa6e3a1));
    // The open-folder link reaches onOpenFolder, recorded third after the save and the load.
    overlay.openFolderLink.onClick();
    EXPECT_EQ (calls[2], "folder");
}

TEST_F (OverlayFixture, ConfirmationState)
{
    overlay.show (threeEntries());
    // Delete with no selection only sets the message and never enters the question.
    overlay.requestDelete();
    EXPECT_EQ (message(), "Choose a project first.");
    EXPECT_FALSE (overlay.confirming);

    overlay.selectEntry (1);
    overlay.requestDelete();
    EXPECT_TRUE (overlay.confirming);
    // The question quotes the entry's name, not its file name.
    EXPECT_EQ (overlay.questionLabel.getText(), "Delete \"Beta\" from the local project library?");
    EXPECT_EQ (overlay.confirmButton.getButtonText(), "Delete");
    // The Delete confirmation uses its colour at 36% alpha, unlike the plain colour of the
    // overwrite question below.
    EXPECT_EQ (overlay.confirmButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xffed8796).withAlpha (0.36f));
    EXPECT_TRUE (overlay.confirmButton.isVisible());
    EXPECT_FALSE (overlay.loadButton.isVisible());
    EXPECT_FALSE (overlay.saveButton.isEnabled());
    EXPECT_FALSE (overlay.nameField.isEnabled());

    // Save, Load and Delete do nothing meanwhile.
    overlay.requestSave();
    overlay.requestLoad();
    EXPECT_TRUE (calls.isEmpty());

    // Escape cancels; a row click cancels; Return confirms, once.
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay.confirming);
    EXPECT_TRUE (overlay.isVisible());
    overlay.requestDelete();
    // Choosing another row cancels the pending question without deleting.
    overlay.selectEntry (2);
    EXPECT_FALSE (overlay.confirming);
    EXPECT_TRUE (calls.isEmpty());

    overlay.requestDelete();
    // Return confirms and ends the question, so the direct confirm() that follows does nothing and
    // onDelete runs only once, for the file of index 2.
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (overlay.confirming);
    EXPECT_FALSE (overlay.confirmButton.isVisible());
    overlay.confirm();
    EXPECT_EQ (calls, juce::StringArray ({ "delete c.json" }));

    // Return outside the question is not ours; Escape closes.
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    EXPECT_FALSE (overlay.keyPressed (juce::KeyPress ('a')));
    EXPECT_TRUE (overlay.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (overlay.isVisible());

    // The overwrite question is not dangerous; closing drops its action.
    overlay.show (threeEntries());
    overlay.askOverwrite ("Song", [this] { calls.add ("overwrite"); });
    EXPECT_EQ (overlay.questionLabel.getText(), "Overwrite existing project \"Song\"?");
    EXPECT_EQ (overlay.confirmButton.getButtonText(), "Overwrite");
    EXPECT_EQ (overlay.confirmButton.findColour (juce::TextButton::buttonColourId), juce::Colour (0xff24273a));
    // Closing drops the pending overwrite action; the one recorded call is the earlier delete.
    overlay.close();
    overlay.confirm();
    EXPECT_EQ (calls.size(), 1);
}

// Return in the name field saves; here the description is empty, so the recorded text ends after
// the bar.
TEST_F (OverlayFixture, FieldKeys)
{
    overlay.show (threeEntries());
    overlay.nameField.setText ("Keyed");
    ASSERT_TRUE (overlay.nameField.onReturnKey != nullptr);
    overlay.nameField.onReturnKey();
    EXPECT_EQ (calls, juce::StringArray ({ "save Keyed|" }));
    // The description field has no Return handler; it is multi-line and Return starts a new line
    // there.
    EXPECT_EQ (overlay.descriptionField.onReturnKey, nullptr);
    EXPECT_TRUE (overlay.descriptionField.isMultiLine());
    EXPECT_TRUE (overlay.descriptionField.getReturnKeyStartsNewLine());

    ASSERT_TRUE (overlay.descriptionField.onEscapeKey != nullptr);
    // Escape in either field closes the overlay.
    overlay.descriptionField.onEscapeKey();
    EXPECT_FALSE (overlay.isVisible());
    overlay.show (threeEntries());
    overlay.nameField.onEscapeKey();
    EXPECT_FALSE (overlay.isVisible());
}
