// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

namespace juce
{
// JUCE's Linux message loop step (this build permits no modal loops):
// dispatches one pending message, or returns false when there is none.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

// How long a wait for an event may take before a test calls it a hang: far
// beyond what a loaded sanitizer build needs, and never waited out by a pass.
inline constexpr int hangGuardMs = 60000;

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
