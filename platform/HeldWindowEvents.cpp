// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeldWindowEvents.h"

#include <juce_core/juce_core.h> // the platform macros

// JUCE's own X11 declarations (the display connection and its Xlib entry
// points), as JUCE's other modules use them. The X headers' macros stay in
// this file.
#if JUCE_LINUX || JUCE_BSD
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#define MAROVANE_WINDOW_EVENTS_X11 1
#endif

#include <juce_gui_basics/juce_gui_basics.h>

#if MAROVANE_WINDOW_EVENTS_X11
#include <juce_events/native/juce_linux_EventLoopInternal.h>
#endif

namespace marovane
{

void dispatchHeldWindowEvents()
{
#if MAROVANE_WINDOW_EVENTS_X11
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto* x11 = juce::X11Symbols::getInstance();
    int held = 0;
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // QueuedAlready: only what Xlib has read, no flush and no read.
        held = x11->xEventsQueued (display, QueuedAlready);
    }

    // The same call JUCE makes when the connection's socket has news: it
    // dispatches every event Xlib holds.
    if (held > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11->xConnectionNumber (display));
#endif
}

} // namespace marovane
