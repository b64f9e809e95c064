// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/FileTurn.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <chrono>

namespace tulvex
{
bool FileTurn::take (int timeoutMs)
{
    std::unique_lock<std::mutex> guard (lock);
    const auto me = std::this_thread::get_id();

    if (depth > 0 && owner == me)
    {
        ++depth;
        return true;
    }

    // A thread told to exit stops waiting (a client's worker while the
    // plug-in is unloaded, whose owner waits for it, maybe on the host's
    // message thread): nothing wakes the wait when it is told, so it looks
    // every few milliseconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (juce::jmax (0, timeoutMs));

    while (depth > 0)
    {
        const auto now = std::chrono::steady_clock::now();

        if (now >= deadline || juce::Thread::currentThreadShouldExit())
            return false;

        free.wait_for (guard, std::min<std::chrono::steady_clock::duration> (deadline - now, std::chrono::milliseconds (5)));
    }

    owner = me;
    depth = 1;
    return true;
}

void FileTurn::give()
{
    {
        const std::lock_guard<std::mutex> guard (lock);

        if (--depth > 0)
            return;

        owner = {};
    }

    // Every waiter looks: one whose time is up as it wakes must not take the
    // wake-up from another.
    free.notify_all();
}
} // namespace tulvex
