// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/OwnTestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "KitTestSupport.h"

// The kit's clients post to the message thread and its dialogs are
// components: the test's main thread is the JUCE message thread.
int main (int argc, char** argv)
{
    // A child run by a test to write settings from another process; it
    // inherits the parent's HOME.
    if (argc == 5 && std::strcmp (argv[1], settingsWriterFlag) == 0)
        return runSettingsWriter (argv[2], argv[3], std::atoi (argv[4]));

#if ! JUCE_WINDOWS
    // A writer killed by a test in the middle of its writes.
    if (argc == 5 && std::strcmp (argv[1], atomicWriterFlag) == 0)
        return runAtomicWriter (argv[2], std::atoi (argv[3]), std::atoi (argv[4]));
#endif

    if (argc >= 3 && std::strcmp (argv[1], settingsScriptFlag) == 0)
        return runSettingsScript (juce::StringArray (argv + 2, argc - 2));

    const OwnTestHome home ("kit-tests");

#if ! JUCE_WINDOWS
    // Every request goes to the test's own server on 127.0.0.1.
    for (auto* name : { "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY" })
        unsetenv (name);
#endif

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    return result;
}
