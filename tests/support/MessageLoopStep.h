// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
// JUCE's Linux message loop step (this build permits no modal loops):
// dispatches one pending message, or returns false when there is none.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// Runs the message loop until done() holds (true) or timeoutMs have passed
// (false). What is queued is dispatched before the time is looked at, so a
// short run still delivers a message posted before it (a click), however
// long a loaded machine kept this thread from running meanwhile.
template <typename Condition>
bool pumpMessageLoopUntil (Condition done, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::dispatchNextMessageOnSystemQueue (true))
            continue;

        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}
