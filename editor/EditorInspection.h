// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// What the plug-in's windows show right now, as JSON, for a program that
// drives the window from outside (the project's scenario runner): every
// showing component of every window of the module (the plug-in window, its
// popup menus, the file chooser) with its screen bounds, its text as a screen
// reader would read it, whether it is enabled, ticked or focused; the editor's
// own controls under their member names; and the painted targets that are no
// components (the piano roll's chord columns and add button, the section
// row's tabs, the mood table's rows and keys). Message thread only.
juce::String describeOpenWindows();

/* The plug-in module's second diagnostic entry point, used by the headless
   host's session mode (tools/host): writes describeOpenWindows() as UTF-8
   into the buffer, with a terminating zero when it fits, and returns its
   length in bytes without the zero, so a caller with a buffer too small calls
   again with a larger one. Runs the work on the module's message thread. */
extern "C"
#if defined(_WIN32)
    __declspec(dllexport)
#else
    __attribute__ ((visibility ("default")))
#endif
        int marovaneDescribeWindows (char* buffer, int bufferSize);
