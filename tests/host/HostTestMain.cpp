// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessHost.h"

#include "tests/support/OwnTestHome.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Hosting needs a JUCE message manager on the main thread.
int main (int argc, char** argv)
{
    const OwnTestHome home ("host-tests");

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        marovane::host::installLenientXErrorHandler();
        ::testing::InitGoogleTest (&argc, argv);
        result = RUN_ALL_TESTS();
    }

    return result;
}
