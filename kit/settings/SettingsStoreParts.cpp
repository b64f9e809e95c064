// SPDX-License-Identifier: GPL-3.0-or-later
// The lock over what the process keeps in memory about its settings files,
// and whether a call comes from the message thread (which never waits for
// another process).
#include "kit/settings/SettingsStoreParts.h"

#include <juce_events/juce_events.h>

namespace tulvex
{
namespace SettingsStoreParts
{
    std::mutex& memoryLock()
    {
        static std::mutex lock;
        return lock;
    }

    bool onMessageThread()
    {
        return juce::MessageManager::existsAndIsCurrentThread();
    }
} // namespace SettingsStoreParts
} // namespace tulvex
