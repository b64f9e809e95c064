// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HeadlessHost.h"

namespace marovane::host
{

// A session: the host runs as a small DAW that a script drives. It processes
// blocks in real time on an audio thread of its own (the transport stopped
// until told otherwise, so chord auditions still play), can open the
// plug-in's editor in a real top-level window, and answers commands read
// line by line from standard input, one at a time, on its message thread.
// Like a DAW that has long been running, it sets up its own desktop and the
// fonts of its window frame before it reports "=ready", so the first window
// opened times the plug-in, not the host's own start.
//
// Every answer is a number of lines starting with "= " followed by one line
// "=ok" or "=error: <why>"; anything else on standard output is not part of
// the protocol. Commands:
//
//   ping                  answer once the message loop gets to it
//   state                 the plug-in's state chunk as XML on one line
//   ui                    what the plug-in's windows show, as JSON on one line
//                         (the module's marovaneDescribeWindows)
//   midi                  the MIDI events played since the last "midi", one line each:
//                         "block sample on|off channel note velocity"
//   transport play|stop|seek=PPQ
//   set PARAM=VALUE       as --set, from the message thread, as host automation
//   load-xml FILE         restore an XML state (wrapped as --load-xml does)
//   window                "= x y width height" of the editor on the screen, or "= none"
//   open / close          open or close the editor window (a closed window is
//                         deleted from a posted message, see closeEditorWindow;
//                         the next command waits until it is gone)
//   quit                  close the window, stop and answer
//
// End of input quits as well.
struct SessionOptions
{
    juce::File bundle;       // the bundle (or module) the plug-in was loaded from
    bool openWindow = false; // open the editor at the start
    juce::Point<int> windowPosition { 0, 0 };
    juce::String windowTitle { "Marovane" };
    double sampleRate = 44100.0;
    int blockSize = 512;
    double bpm = 120.0;
};

// Runs the session until "quit" or the end of input; returns the exit code.
// Call on the message thread with the plug-in loaded for real-time processing.
int runSession (juce::AudioPluginInstance& plugin, const SessionOptions& options);

// The JSON of marovaneDescribeWindows of the module the plug-in was loaded
// from (see editor/EditorInspection.h).
bool describePluginWindows (const juce::File& bundleOrModule, juce::String& json, juce::String& error);

} // namespace marovane::host
