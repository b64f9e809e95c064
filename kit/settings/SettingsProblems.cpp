// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/settings/SettingsProblems.h"

namespace tulvex
{
namespace SettingsStoreParts
{
    void Problems::note (const juce::String& problem, Until endedBy)
    {
        const std::lock_guard<std::mutex> guard (textLock);
        replace (problem, endedBy);
    }

    void Problems::noteDefect (const juce::String& problem)
    {
        const std::lock_guard<std::mutex> guard (textLock);

        // A defect takes the place of any problem except a standing one that only a write ends.
        if (until != Until::written || text.isEmpty())
            replace (problem, Until::usable);
    }

    void Problems::say (const juce::String& notice)
    {
        const std::lock_guard<std::mutex> guard (textLock);
        lastSaid = notice;
        // Unlike replace, this counts every notice, even one repeated word for word.
        count.fetch_add (1);
    }

    void Problems::clearAfterRead()
    {
        const std::lock_guard<std::mutex> guard (textLock);

        // A problem ended only by a write (a full disk) stays through reads; clearAfterWrite
        // clears either kind.
        if (until == Until::usable)
            text.clear();
    }

    void Problems::clearAfterWrite()
    {
        const std::lock_guard<std::mutex> guard (textLock);
        text.clear();
    }

    juce::String Problems::current()
    {
        const std::lock_guard<std::mutex> guard (textLock);
        return text;
    }

    juce::String Problems::said()
    {
        const std::lock_guard<std::mutex> guard (textLock);
        return lastSaid;
    }

    void Problems::replace (const juce::String& problem, Until endedBy)
    {
        // The same text again changes nothing: count does not rise and until keeps its first
        // value, so a lasting problem is said once.
        if (text == problem)
            return;

        text = problem;
        until = endedBy;
        lastSaid = problem;
        count.fetch_add (1);
    }
} // namespace SettingsStoreParts
} // namespace tulvex
