// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace marovane
{

// Window events that the system has delivered to the process but nobody has
// handed to the window yet.
//
// On X11 JUCE dispatches the display connection's events when its socket has
// news. Xlib, however, reads every event already on the socket into a queue
// of its own whenever a call waits for a reply (JUCE asks where the pointer
// is many times a second while a window is open; a resize makes round trips
// too), and an event taken in that way (a button release, an expose, another
// application's paste request) then waits until some later traffic reaches
// the socket. A window that is not painting may get none for as long as the
// user keeps the mouse still: it still thinks the button is held, a part
// stays unpainted, a paste elsewhere hangs.
//
// dispatchHeldWindowEvents hands what Xlib holds to JUCE's own dispatch, as
// if the socket had news. Call it on a regular tick of the message thread
// while a window of the plug-in exists. When nothing is held it costs no
// system call. Elsewhere it does nothing.
void dispatchHeldWindowEvents();

} // namespace marovane
