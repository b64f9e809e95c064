// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/common/UuidText.h"
#include "kit/json/JsonWriter.h"
#include "tests/support/MessageLoopStep.h"
#include "tests/support/OffMessageThread.h"

#include <juce_events/juce_events.h>

#include <cstdlib>

// Run as "<test binary> --settings-writer <namespace> <key prefix> <count>",
// the binary sets <count> keys "<prefix>0".. in the section "shared", one
// call each, prints how many calls were told the key is written, and exits.
inline constexpr const char* settingsWriterFlag = "--settings-writer";
int runSettingsWriter (const juce::String& settingsNamespace, const juce::String& keyPrefix, int count);

// Run as "<test binary> --settings-script <namespace> <step>...", the binary
// is one more process of the user that uses the settings: it takes the steps
// in order with a store of the namespace, prints one line per step that says
// something, and exits (its last store goes as the plug-in's does when it is
// unloaded). Steps (see runSettingsScript):
//   message-thread                 the calls that follow are made on the message thread (this
//                                  thread becomes it), as the window makes them
//   log                            what the process logs is printed, each line as "log <text>"
//   set:<section>/<key>=<JSON>     sets the key; prints "set 1" when written, "set 0" when not
//   update:<section>/<key>=<JSON>  sets the key through updateSection, from the section as read
//                                  (as the telemetry client changes its section); prints as set
//   text:<section>/<key>=<count>   sets the key to a text of count letters; prints as set
//   read:<section>/<key>           prints "read " and the key's value as JSON
//   unload                         the store goes (as an unloaded plug-in's), a new one comes
//   touch:<path>                   makes the file, for the test to wait for
//   wait:<path>                    waits (at most a minute) until the file is there; prints
//                                  "wait gave up" when it never came
//   problems                       prints "problems <count> <text>"
//   said                           prints "said <count>", then ": <what was said last>" when the
//                                  count is not 0
//   settled                        waits (at most a minute) until no change waits; prints
//                                  "settled", or "still waiting" when some still do
inline constexpr const char* settingsScriptFlag = "--settings-script";
int runSettingsScript (const juce::StringArray& arguments);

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

// A settings file's text without the record of when its keys were changed
// (which holds the moments of the changes).
inline juce::String sectionsText (const juce::File& file)
{
    auto parsed = juce::JSON::parse (fileText (file));

    if (auto* object = parsed.getDynamicObject())
    {
        object->removeProperty ("changed_at");
        return tulvex::JsonWriter::oneLine (parsed);
    }

    return fileText (file);
}

// Runs the message loop until the condition holds (true) or the time is up.
template <typename Condition>
bool pumpMessagesUntil (Condition done, int timeoutMs = hangGuardMs)
{
    return pumpMessageLoopUntil (done, timeoutMs);
}

// Runs the message loop for a while, for things that must not happen.
inline void pumpMessagesFor (int ms)
{
    pumpMessagesUntil ([] { return false; }, ms);
}

#if ! JUCE_WINDOWS
// While it exists, a fake "xdg-open" comes first on PATH, as the desktop's
// opener of addresses and folders: it records the arguments it is started
// with, then waits until the test lets it end (at the latest after 10 s).
class FakeOpener
{
public:
    const juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                  .getChildFile ("marovane-opener-" + tulvex::UuidText::create());

    FakeOpener()
    {
        folder.createDirectory();
        const auto script = folder.getChildFile ("xdg-open");
        script.replaceWithText ("#!/bin/sh\n"
                                "printf '%s\\0' \"$@\" > \"$0.args.part\" && mv \"$0.args.part\" \"$0.args\"\n"
                                "i=0\n"
                                "while [ ! -e \"$0.go\" ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done\n"
                                "touch \"$0.done\"\n",
                                false, false, "\n");
        script.setExecutePermission (true);

        const auto* path = std::getenv ("PATH");
        previousPath = path != nullptr ? path : "";
        setenv ("PATH", (folder.getFullPathName() + ":" + previousPath).toRawUTF8(), 1);
    }

    ~FakeOpener()
    {
        letEnd();
        setenv ("PATH", previousPath.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    // Waits until the opener has recorded its arguments.
    bool waitForStart (int timeoutMs = 5000) const
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! file ("args").existsAsFile())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            juce::Thread::sleep (5);
        }
        return true;
    }

    bool wasStarted() const { return file ("args").existsAsFile(); }
    bool hasEnded() const { return file ("done").existsAsFile(); }

    // The arguments of the last start, program name excluded.
    juce::StringArray arguments() const
    {
        juce::MemoryBlock data;
        file ("args").loadFileAsData (data);
        juce::StringArray result;
        const auto* bytes = static_cast<const char*> (data.getData());
        for (size_t start = 0, i = 0; i < data.getSize(); ++i)
            if (bytes[i] == 0)
            {
                result.add (juce::String::fromUTF8 (bytes + start, (int) (i - start)));
                start = i + 1;
            }
        return result;
    }

    // Lets a started opener end, waits for it, and forgets what it recorded.
    void letEnd()
    {
        if (! wasStarted())
            return;
        file ("go").create();
        for (int i = 0; i < 500 && ! hasEnded(); ++i)
            juce::Thread::sleep (10);
        for (const auto* name : { "args", "go", "done" })
            file (name).deleteFile();
    }

private:
    juce::String previousPath;

    juce::File file (const char* suffix) const { return folder.getChildFile (juce::String ("xdg-open.") + suffix); }
};
#endif
