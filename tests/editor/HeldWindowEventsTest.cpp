// SPDX-License-Identifier: GPL-3.0-or-later
// Window events that Xlib read ahead of JUCE's dispatch. Xlib takes in every
// event already on the X connection whenever a call waits for a reply (JUCE's
// mouse-position queries, a resize's round trips), and JUCE dispatches only
// when the connection's socket has news: such an event waited for the next
// unrelated one. A button release left the window sure that the button was
// still held; a paste elsewhere went unanswered. The window's tick hands them
// on. tests/CMakeLists.txt runs "*OnDisplay.*" under xvfb-run.
#include "EditorFixture.h"
#include "XlibQueue.h"
#include "platform/SystemClipboard.h"
#include "tests/support/VirtualDisplay.h"

#include <functional>

namespace
{
struct HeldWindowEventsOnDisplay : EditorFixture
{
    // Opens the window on the screen; false without a display.
    bool openOnScreen()
    {
        open();
        editor->addToDesktop (0);
        editor->setVisible (true);
        return editor->getPeer() != nullptr;
    }

    // Round trips alone, no dispatch, until Xlib holds what the condition
    // asks for (the limit only ends a wait for an event that never comes).
    static bool readAheadUntil (const std::function<bool()>& held)
    {
        const auto limit = juce::Time::getMillisecondCounter() + 10000;
        while (! held() && juce::Time::getMillisecondCounter() < limit)
            XlibQueue::roundTrip();
        return held();
    }

    static bool buttonDown() { return juce::ModifierKeys::currentModifiers.isAnyMouseButtonDown(); }
};
} // namespace

TEST_F (HeldWindowEventsOnDisplay, AButtonReleaseReadAheadReachesTheWindow)
{
    if (! virtualDisplayUsable (false))
        GTEST_SKIP() << "needs an X display";
    ASSERT_TRUE (openOnScreen());
    auto& peer = *editor->getPeer();

    struct Case
    {
        const char* surface;
        std::function<void()> openIt, closeIt;
    };
    const Case cases[] = {
        { "the window", [] {}, [] {} },
        // The overlay leaves the processor alone while it is open; the events
        // still come through.
        { "the JSON overlay",
          [this] {
              editor->openSectionJsonOverlay();
              // No blinking caret: nothing paints.
              editor->getJsonOverlay().textField.giveAwayKeyboardFocus();
          },
          [this] { editor->getJsonOverlay().close(); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.surface);
        c.openIt();
        XlibQueue::dispatchHeld();
        ASSERT_EQ (XlibQueue::eventsHeld(), 0);

        // The press reaches the window the usual way: the socket has news.
        XlibQueue::sendButton (peer, true, 40, 120);
        ASSERT_TRUE (pumpMessagesUntil (buttonDown)) << "the press was not seen";

        // The release is read ahead by a round trip before JUCE looks.
        XlibQueue::sendButton (peer, false, 40, 120);
        ASSERT_TRUE (readAheadUntil ([] { return XlibQueue::eventsHeld() > 0; }));

        EXPECT_TRUE (pumpMessagesUntil ([] { return ! buttonDown(); }, 3000)) << "the release stayed in Xlib's queue";
        c.closeIt();
    }
    editor->removeFromDesktop();
}

// Another application's paste asks this process; a request that Xlib read
// ahead is answered while the window is open, copy or no copy.
TEST_F (HeldWindowEventsOnDisplay, APasteRequestReadAheadIsAnswered)
{
    if (! virtualDisplayUsable (true))
        GTEST_SKIP() << "needs an X display and xclip";
    ASSERT_TRUE (openOnScreen());

    marovane::SystemClipboard().copyText ("read ahead");
    XlibQueue::dispatchHeld();
    ASSERT_EQ (XlibQueue::eventsHeld(), 0);

    bool readAhead = false;
    const auto pasted = pasteElsewhere ([&] (juce::ChildProcess& xclip) {
        readAhead = readAheadUntil ([&] { return XlibQueue::pasteRequestHeld() || ! xclip.isRunning(); })
                    && XlibQueue::pasteRequestHeld();
    });
    EXPECT_TRUE (readAhead);
    EXPECT_EQ (pasted, juce::String ("read ahead"));
    editor->removeFromDesktop();
}
