// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace marovane
{

// The system clipboard, for text that other applications paste.
//
// On X11 nothing is copied anywhere: the process that copied becomes the
// owner of the selection and answers each other application's request for it
// on its message thread. JUCE reads those requests only when the display
// connection's socket has news, but Xlib takes in every event that arrives
// while it waits for the reply to another request (a mouse-position query, as
// tooltips and mouse listeners make many times a second), and a paste request
// taken in that way then waits, unanswered, until some other event reaches
// the process. While any SystemClipboard object lives after a copy, events
// that Xlib holds are handed to JUCE's own dispatch a few tens of
// milliseconds later, so a paste elsewhere is always answered. Keep the object
// for as long as what was copied may be pasted (the window's lifetime).
//
// Elsewhere it is JUCE's clipboard and nothing more. Message thread only.
class SystemClipboard
{
public:
    SystemClipboard();
    ~SystemClipboard();

    SystemClipboard (const SystemClipboard&) = delete;
    SystemClipboard& operator= (const SystemClipboard&) = delete;

    void copyText (const juce::String& text) const;

private:
    class QueuedEventDispatch;
    juce::SharedResourcePointer<QueuedEventDispatch> queuedEvents;
};

} // namespace marovane
