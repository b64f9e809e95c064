// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace juce
{
class ComponentPeer;
}

// The events of JUCE's X display connection as Xlib holds them, for tests
// that need an event read ahead of JUCE's dispatch (a file of its own keeps
// the X headers' macros away from the tests).
namespace XlibQueue
{
// Events Xlib has read from the display that JUCE has not dispatched yet;
// 0 without a display.
int eventsHeld();

// Whether a selection request (another application's paste) is among them.
bool pasteRequestHeld();

// One request that waits for the server's reply, as a mouse-position query
// does: Xlib reads whatever arrived before the reply into its queue.
void roundTrip();

// JUCE's own dispatch of the connection, as when its socket has news.
void dispatchHeld();

// Sends a press or a release of the left mouse button at a point of the
// peer's window through the X server, as the server sends a real one.
void sendButton (juce::ComponentPeer& peer, bool pressed, int x, int y);
} // namespace XlibQueue
