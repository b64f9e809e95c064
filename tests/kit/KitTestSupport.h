// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/common/UuidText.h"

#include <juce_core/juce_core.h>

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

// The bytes of a file as text, or "<missing>".
inline juce::String fileText (const juce::File& file)
{
    juce::MemoryBlock data;
    return file.existsAsFile() && file.loadFileAsData (data) ? data.toString() : juce::String ("<missing>");
}
