// SPDX-License-Identifier: GPL-3.0-or-later
// Where the keys go when the window gets the keyboard focus back. A window
// that regains the system's focus gives it to the component that held it when
// it was lost; after a popup menu that is the editor, even when the menu's
// choice opened a dialog whose field has taken the focus since: typing a
// section's new name after "Rename section..." then went nowhere.
#include "EditorFixture.h"
#include "tests/support/VirtualDisplay.h"

#include <functional>

namespace
{
using Access = EditorTestAccess;
using EditorFocusOnDisplay = EditorFixture;

TEST_F (EditorFocusOnDisplay, TheWindowTakingTheFocusBackHandsItToTheOpenSurface)
{
    if (! virtualDisplayUsable (false))
        GTEST_SKIP() << "needs an X display";

    useSections ({ section ("A", "C G Am"), section ("B", "F C") });
    open();
    editor->addToDesktop (0);
    editor->setVisible (true);

    struct Case
    {
        const char* surface;
        std::function<void()> openIt;
        std::function<juce::Component&()> owner;
        std::function<void()> closeIt;
    };
    const Case cases[] = {
        { "rename dialog", [this] { editor->openRenameDialog (idAt (1)); },
          [this]() -> juce::Component& { return Access::renameDialog (*editor).nameEditor; },
          [this] { Access::renameDialog (*editor).setVisible (false); } },
        { "progression text", [this] { editor->openProgressionTextEditor(); },
          [this]() -> juce::Component& { return child<juce::Component> ("progressionEditor"); },
          [this] { click ("progressionCloseButton"); } },
        { "chord edit popover", [this] { editor->openChordForEdit (1); },
          [this]() -> juce::Component& { return editor->getChordEditPopover(); },
          [this] { editor->discardChordEdit(); } },
        { "JSON overlay", [this] { editor->openSectionJsonOverlay(); },
          [this]() -> juce::Component& { return editor->getJsonOverlay().textField; },
          [this] { editor->getJsonOverlay().close(); } },
        { "project library", [this] { editor->openProjectLibrary(); },
          [this]() -> juce::Component& { return editor->getProjectLibrary().nameField; },
          [this] { editor->getProjectLibrary().close(); } },
        // Its Escape closes it, so it keeps the keys after a click on Send.
        { "support dialog", [this] { editor->contactSupport(); },
          [this]() -> juce::Component& { return *editor->getSupportDialog(); },
          [this] { Access::supportDialog (*editor).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.surface);
        c.openIt();
        ASSERT_TRUE (c.owner().isShowing());
        // What the window does when the system gives it the focus back.
        editor->grabKeyboardFocus();
        EXPECT_TRUE (c.owner().hasKeyboardFocus (false));
        c.closeIt();
    }

    // A question over an open surface keeps the keys in the window itself,
    // and with nothing open so does the window.
    editor->openChordForEdit (0);
    editor->buttonClicked (&child<juce::Button> ("moodButton")); // asks "Abandon Chord Edit"
    ASSERT_TRUE (Access::confirmation (*editor).isVisible());
    editor->grabKeyboardFocus();
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    Access::confirmation (*editor).buttonClicked (&Access::confirmation (*editor).cancelButton);
    editor->discardChordEdit();

    editor->grabKeyboardFocus();
    EXPECT_TRUE (editor->hasKeyboardFocus (false));
    editor->removeFromDesktop();
}
} // namespace
