// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>

// A test program's own home, made before JUCE starts and removed after it
// stops. The plug-in keeps files under the user's application-data folder
// (settings, the leader-sync file, MCP instance folders), which JUCE on Linux
// takes from HOME only: a home of its own keeps a run from touching the real
// one or meeting another run's leader. MIDI clips go to a temporary folder
// inside it, so parallel runs never replace each other's; the plug-in's web
// services (update check, heartbeat) go to a closed local port unless a test
// names its own server, so no run reaches out to the network.
//
// On Windows the application-data folder is the account's own whatever the
// environment says (scripts/test-windows.sh runs the tests in a wine prefix
// of their own); the temporary folder (TEMP, TMP) is the program's own
// there.
class OwnTestHome
{
public:
    explicit OwnTestHome (const char* programName)
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile (juce::String ("marovane-") + programName + "-home-" + juce::Uuid().toString()))
    {
        home.createDirectory();
        const auto temporary = home.getChildFile ("tmp");
        temporary.createDirectory();
#if JUCE_WINDOWS
        _putenv_s ("TEMP", temporary.getFullPathName().toRawUTF8());
        _putenv_s ("TMP", temporary.getFullPathName().toRawUTF8());
        if (std::getenv ("MAROVANE_WEB_HOST") == nullptr)
            _putenv_s ("MAROVANE_WEB_HOST", "http://127.0.0.1:9");
#else
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);
        setenv ("MAROVANE_WEB_HOST", "http://127.0.0.1:9", 0);
#endif
    }

    ~OwnTestHome() { home.deleteRecursively(); }

    OwnTestHome (const OwnTestHome&) = delete;
    OwnTestHome& operator= (const OwnTestHome&) = delete;

private:
    juce::File home;
};
