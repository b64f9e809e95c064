// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemClipboard.h"

// JUCE's own X11 declarations (the display connection and its Xlib entry
// points), as JUCE's other modules use them. The X headers' macros stay in
// this file.
#if JUCE_LINUX || JUCE_BSD
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define MAROVANE_CLIPBOARD_X11 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#if MAROVANE_CLIPBOARD_X11
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace marovane
{

#if MAROVANE_CLIPBOARD_X11

namespace
{
    ::Display* openDisplay()
    {
        auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
        return windowing != nullptr ? windowing->getDisplay() : nullptr;
    }
} // namespace

class SystemClipboard::QueuedEventDispatch : private juce::Timer
{
public:
    ~QueuedEventDispatch() override { stopTimer(); }

    // After a copy. JUCE only queues its claim to the selection; it is sent
    // now, so that a paste elsewhere asks this process from the start.
    void start()
    {
        if (auto* display = openDisplay())
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            juce::X11Symbols::getInstance()->xFlush (display);
        }

        if (! isTimerRunning())
            startTimer (intervalMs);
    }

private:
    // A requesting application usually gives up after a few seconds; a
    // paste that waits a tick is not noticed.
    static constexpr int intervalMs = 25;

    void timerCallback() override
    {
        auto* display = openDisplay();
        if (display == nullptr)
            return;

        auto* x11 = juce::X11Symbols::getInstance();
        int held = 0;
        {
            const juce::XWindowSystemUtilities::ScopedXLock lock;
            held = x11->xEventsQueued (display, QueuedAlready);
        }

        // The same call JUCE makes when the connection's socket has news: it
        // dispatches every event Xlib holds, paste requests among them.
        if (held > 0)
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
    }
};

#else

class SystemClipboard::QueuedEventDispatch
{
public:
    void start() {}
};

#endif

SystemClipboard::SystemClipboard() = default;
SystemClipboard::~SystemClipboard() = default;

void SystemClipboard::copyText (const juce::String& text) const
{
    juce::SystemClipboard::copyTextToClipboard (text);
    queuedEvents->start();
}

} // namespace marovane
