// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <cstdlib>

// Components and the processor's asynchronous updates need a JUCE message
// manager; the test's main thread is its message thread. The window keeps its
// scale in the user's settings file, so the tests get a home of their own.
int main (int argc, char** argv)
{
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-editor-tests-home-" + juce::Uuid().toString());
    home.createDirectory();
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    // MIDI clips go to a folder inside the temporary folder: a temporary
    // folder of its own keeps parallel test runs from replacing each other's.
    const auto temporary = home.getChildFile ("tmp");
    temporary.createDirectory();
    setenv ("TMPDIR", temporary.getFullPathName().toRawUTF8(), 1);
    // The plug-in's web services (update check, heartbeat) go to a closed
    // local port unless a test names its own server: no run reaches out.
    setenv ("MAROVANE_WEB_HOST", "http://127.0.0.1:9", 0);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    home.deleteRecursively();
    return result;
}
