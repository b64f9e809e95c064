// SPDX-License-Identifier: GPL-3.0-or-later
// What the settings store says about changes that are not saved: the problem
// that keeps them from being saved, said once for as long as it lasts, and
// what happened to a change that is not saved as it was made, said once when
// it happens. Only the store's own sources include it.
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <mutex>

namespace tulvex
{
namespace SettingsStoreParts
{
    // (Not a juce::String: a static store's last write runs while the
    // process's statics go.)
    constexpr const char* notSaved = "Settings are not saved: ";

    // What keeps changes from being saved, said once for as long as it
    // lasts, and what happened to a change that is not saved as it was made
    // (refused, kept aside, left out), said once when it happens.
    struct Problems
    {
        // What ends a problem: the lock had and the file read, or only a
        // write that worked (a full disk lets reads through).
        enum class Until
        {
            usable,
            written
        };

        std::atomic<juce::uint64> count { 0 };

        void note (const juce::String& problem, Until endedBy = Until::usable);

        // The file is no settings document: said unless a write that failed
        // is, which waits for the same file and says why it is not replaced
        // (taking turns with it, each would be said again at every try).
        void noteDefect (const juce::String& problem);

        void say (const juce::String& notice);

        // The settings were found usable: the lock was had and the file read.
        void clearAfterRead();

        // The file was written.
        void clearAfterWrite();

        juce::String current();
        juce::String said();

    private:
        std::mutex textLock;
        juce::String text;    // textLock: the problem that lasts
        Until until = Until::usable;
        juce::String lastSaid; // textLock: for the owner that shows what was said

        // textLock held.
        void replace (const juce::String& problem, Until endedBy);
    };
} // namespace SettingsStoreParts
} // namespace tulvex
