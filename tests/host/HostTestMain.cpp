// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessHost.h"

#include <gtest/gtest.h>

// Hosting needs a JUCE message manager on the main thread.
int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;
    marovane::host::installLenientXErrorHandler();
    ::testing::InitGoogleTest (&argc, argv);
    return RUN_ALL_TESTS();
}
