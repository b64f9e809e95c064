// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "tests/support/MessageLoopStep.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

// Tests that need an X display (windows, popup menus, the clipboard) run under
// xvfb-run (their "*OnDisplay.*" run in tests/CMakeLists.txt) and are skipped
// elsewhere, unless MAROVANE_REQUIRE_DISPLAY demands that they run. True when
// the display (and xclip, when asked for) can be used.
inline bool virtualDisplayUsable (bool needsXclip)
{
    const auto required = std::getenv ("MAROVANE_REQUIRE_DISPLAY") != nullptr;
    const auto haveDisplay = std::getenv ("DISPLAY") != nullptr;
    const auto haveXclip = ! needsXclip || juce::File ("/usr/bin/xclip").existsAsFile();
    if (required)
    {
        EXPECT_TRUE (haveDisplay) << "no X display";
        EXPECT_TRUE (haveXclip) << "xclip is not installed (scripts/setup.sh installs it)";
    }
    if (! (haveDisplay && haveXclip))
        return false;

    // Without a window manager Xvfb refuses a few window properties, and
    // Xlib's default handler ends the process at the first such error; a
    // test program has no application object to install JUCE's lenient one.
    static juce::DynamicLibrary x11 ("libX11.so.6");
    using Handler = int (*) (void*, void*);
    if (auto* setHandler = reinterpret_cast<Handler (*) (Handler)> (x11.getFunction ("XSetErrorHandler")))
        setHandler ([] (void*, void*) { return 0; });
    return true;
}

// What another application gets when it pastes: xclip asks the owner of the
// clipboard, which is this process, so this thread's messages are pumped
// meanwhile, as a message thread does. Waits for xclip to end; the limit only
// ends a paste that would never be answered. A test that wants something to
// happen between xclip's start and the pumping passes it as beforePumping.
inline juce::String pasteElsewhere (const std::function<void (juce::ChildProcess&)>& beforePumping = {}, int hangLimitMs = 60000)
{
    juce::ChildProcess xclip;
    if (! xclip.start (juce::StringArray { "/usr/bin/xclip", "-o", "-selection", "clipboard" }, juce::ChildProcess::wantStdOut))
        return "<xclip did not start>";

    if (beforePumping)
        beforePumping (xclip);

    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) hangLimitMs;
    while (xclip.isRunning() && juce::Time::getMillisecondCounter() < deadline)
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);

    // Past the limit xclip still waits for an answer that no one will pump
    // any more, so reading its output would hang.
    if (xclip.isRunning())
    {
        xclip.kill();
        return "<xclip got no answer>";
    }
    return xclip.readAllProcessOutput();
}
