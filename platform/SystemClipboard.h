// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace marovane
{

// The system clipboard, for text that other applications paste.
//
// On X11 nothing is copied anywhere: the process that copied becomes the
// owner of the selection and answers each other application's request for it
// on its message thread. JUCE only queues its claim to the selection; a copy
// here sends it at once, so that a paste elsewhere asks this process from the
// start. A paste request that Xlib reads ahead of JUCE's dispatch is answered
// by the window's tick (see HeldWindowEvents.h).
//
// Elsewhere it is JUCE's clipboard and nothing more. Message thread only.
class SystemClipboard
{
public:
    void copyText (const juce::String& text) const;
};

} // namespace marovane
