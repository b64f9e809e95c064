// SPDX-License-Identifier: GPL-3.0-or-later
#include <juce_gui_basics/juce_gui_basics.h>

#include "RealtimeProbe.h"
#include "tests/support/OwnTestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

// The processor's parameter state and asynchronous updates need a JUCE
// message manager; the test's main thread is its message thread.
int main (int argc, char** argv)
{
    const OwnTestHome home ("processor-tests");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        // The real-time tests count posts to the message queue as well.
        rtprobe::watchMessagePosts ([] { juce::MessageManager::callAsync ([] {}); });
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    return result;
}
