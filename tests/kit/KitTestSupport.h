// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/common/UuidText.h"
#include "tests/support/MessageLoopStep.h"

#include <juce_events/juce_events.h>

// Run as "<test binary> --settings-writer <namespace> <key prefix> <count>",
// the binary sets <count> keys "<prefix>0".. in the section "shared" and exits.
inline constexpr const char* settingsWriterFlag = "--settings-writer";
int runSettingsWriter (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count);

// A settings namespace no other test uses, and its folder removed afterwards.
struct ScopedSettingsNamespace
{
    juce::String name = "TULVEX-test-" + tulvex::UuidText::create() + "/Marovane";

    juce::File folder() const
    {
        return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
            .getChildFile (name.upToFirstOccurrenceOf ("/", false, false));
    }

    ~ScopedSettingsNamespace() { folder().deleteRecursively(); }
};

// A folder of the test's own in the temporary folder, removed afterwards.
struct TempFolder
{
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                            .getChildFile ("marovane-kit-test-" + tulvex::UuidText::create());
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};

// The bytes of a file as text, or "<missing>".
inline juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock data;
    return file.existsAsFile() && file.loadFileAsData (data) ? data.toString() : juce::String ("<missing>");
}

// Runs the message loop until the condition holds (true) or the time is up.
template <typename Condition>
bool pumpMessagesUntil (Condition done, int timeoutMs = 5000)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! done())
    {
        if (juce::Time::getMillisecondCounter() > deadline)
            return false;

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }

    return true;
}

// Runs the message loop for a while, for things that must not happen.
inline void pumpMessagesFor (int ms)
{
    pumpMessagesUntil ([] { return false; }, ms);
}
