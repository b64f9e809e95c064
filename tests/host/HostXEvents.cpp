// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostXEvents.h"

// Hands the host's X display connection to JUCE's Linux event loop again and again until the
// deadline passes, sleeping 5 ms between passes, so that other posted messages stay queued.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>
#include <juce_events/native/juce_linux_EventLoopInternal.h>

bool HostXEvents::dispatchOnly (int ms)
{
    auto* windowing = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowing != nullptr ? windowing->getDisplay() : nullptr;
    if (display == nullptr)
        return false;

    const auto connection = juce::X11Symbols::getInstance()->xConnectionNumber (display);
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ms;
    while (juce::Time::getMillisecondCounter() < end)
    {
        // Runs only the callback registered for the X connection's descriptor, whether or not
        // events are waiting.
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (connection);
        juce::Thread::sleep (5);
    }
    return true;
}
