// SPDX-License-Identifier: GPL-3.0-or-later
#include "XlibQueue.h"

#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

namespace
{
::Display* display()
{
    // Null until JUCE has created its windowing system; every function here then returns early, so
    // no display is opened on the tests' behalf.
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    return windowing != nullptr ? windowing->getDisplay() : nullptr;
}
} // namespace

int XlibQueue::eventsHeld()
{
    auto* connection = display();
    if (connection == nullptr)
        return 0;
    const juce::XWindowSystemUtilities::ScopedXLock lock;
    // QueuedAlready counts only events Xlib has already read, without reading the socket or
    // flushing, so counting does not change the queue it measures.
    return juce::X11Symbols::getInstance()->xEventsQueued (connection, QueuedAlready);
}

bool XlibQueue::pasteRequestHeld()
{
    auto* connection = display();
    if (connection == nullptr)
        return false;

    // Taken out of the queue and put back in front of it: JUCE finds it there.
    static juce::DynamicLibrary x11 ("libX11.so.6");
    using CheckTypedEvent = Bool (*) (::Display*, int, XEvent*);
    using PutBackEvent = int (*) (::Display*, XEvent*);
    const auto checkTypedEvent = reinterpret_cast<CheckTypedEvent> (x11.getFunction ("XCheckTypedEvent"));
    const auto putBackEvent = reinterpret_cast<PutBackEvent> (x11.getFunction ("XPutBackEvent"));
    // Either symbol missing counts as no request held.
    if (checkTypedEvent == nullptr || putBackEvent == nullptr)
        return false;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    XEvent event;
    // Removes the first SelectionRequest without blocking; False means none was queued.
    if (checkTypedEvent (connection, SelectionRequest, &event) == False)
        return false;
    putBackEvent (connection, &event);
    return true;
}

void XlibQueue::roundTrip()
{
    if (auto* connection = display())
    {
        const juce::XWindowSystemUtilities::ScopedXLock lock;
        // Discard is False, so queued events stay; Xlib waits for the server to answer every sent
        // request and queues the events that arrived before the reply.
        juce::X11Symbols::getInstance()->xSync (connection, False);
    }
}

void XlibQueue::dispatchHeld()
{
    if (auto* connection = display())
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (juce::X11Symbols::getInstance()->xConnectionNumber (connection));
}

void XlibQueue::sendButton (juce::ComponentPeer& peer, bool pressed, int x, int y)
{
    auto* connection = display();
    if (connection == nullptr)
        return;

    // The peer's native handle is the X window id, passed through a pointer-sized integer.
    const auto window = (::Window) reinterpret_cast<juce::pointer_sized_uint> (peer.getNativeHandle());
    XEvent event {};
    auto& button = event.xbutton;
    button.type = pressed ? ButtonPress : ButtonRelease;
    button.display = connection;
    button.window = window;
    button.root = juce::X11Symbols::getInstance()->xDefaultRootWindow (connection);
    button.time = CurrentTime;
    button.x = x;
    button.y = y;
    // The state gives the buttons held before the event: none before a press, button 1 before its
    // release.
    button.state = pressed ? 0 : Button1Mask;
    button.button = Button1;
    button.same_screen = True;

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    auto* x11 = juce::X11Symbols::getInstance();
    // No event mask: the server hands it to the window's owner, this process.
    x11->xSendEvent (connection, window, False, 0, &event);
    // Flush only sends; the event reaches the queue later, e.g. after roundTrip.
    x11->xFlush (connection);
}
