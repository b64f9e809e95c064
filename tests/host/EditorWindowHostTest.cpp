// SPDX-License-Identifier: GPL-3.0-or-later
// The host's editor windows on a display: tests/CMakeLists.txt runs
// "*OnDisplay.*" under xvfb-run.
#include "HostFixture.h"
#include "HostXEvents.h"

#include <cstdlib>

using HostedWindowOnDisplay = HostedMarovane;

// JUCE's window embedding answers each change of the plug-in's window that
// the X server reports with a call it posts, holding a plain pointer to
// itself. The session's close and quit and the stress run's editor toggle
// deleted the window at once, and such a call then ran on freed memory
// (AddressSanitizer reports it; in a plain build the host crashed now and
// then).
TEST_F (HostedWindowOnDisplay, AWindowClosedAfterAResizeOutlivesTheCallsTheResizePosted)
{
    if (std::getenv ("DISPLAY") == nullptr)
        GTEST_SKIP() << "needs an X display";

    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    for (int round = 0; round < 3; ++round)
    {
        SCOPED_TRACE (round);
        ASSERT_FALSE (marovane::host::editorWindowsAreClosing());
        std::unique_ptr<juce::AudioProcessorEditor> editor (plugin->createEditorIfNeeded());
        ASSERT_NE (editor, nullptr);
        auto window = std::make_unique<marovane::host::EditorWindow> ("Marovane", std::move (editor), juce::Point<int> (10, 10));
        settle (300);

        auto& shown = window->getEditor();
        shown.setSize (shown.getWidth() + 150, shown.getHeight() + 215);
        // The X server's reports of the change reach the embedding, which
        // posts its calls; nothing runs them yet.
        ASSERT_TRUE (HostXEvents::dispatchOnly (300));

        marovane::host::closeEditorWindow (std::move (window));
        EXPECT_TRUE (marovane::host::finishClosingEditorWindows());
        settle (100);
    }
    plugin->releaseResources();
}
