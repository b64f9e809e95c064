// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_gui_basics/juce_gui_basics.h>

#include "tests/support/OwnTestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Components and the processor's asynchronous updates need a JUCE message
// manager; the test's main thread is its message thread. The window keeps its
// scale in the user's settings file, so the tests get a home of their own.
int main (int argc, char** argv)
{
    const OwnTestHome home ("editor-tests");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    return result;
}
