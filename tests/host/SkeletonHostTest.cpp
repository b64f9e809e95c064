// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessHost.h"

#include <gtest/gtest.h>

using namespace marovane::host;

namespace
{
std::unique_ptr<juce::AudioPluginInstance> loadMarovane()
{
    juce::String error;
    auto plugin = loadPlugin (juce::File (MAROVANE_VST3_BUNDLE), 44100.0, 512, error);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}
}

TEST (HostedPlugin, DescribesItselfAsAMidiInstrumentWithOneStereoOutput)
{
    auto plugin = loadMarovane();
    ASSERT_NE (plugin, nullptr);

    EXPECT_EQ (plugin->getName(), "Marovane");
    EXPECT_EQ (plugin->getBusCount (true), 0);
    ASSERT_EQ (plugin->getBusCount (false), 1);
    EXPECT_EQ (plugin->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (plugin->getBus (false, 0)->getNumberOfChannels(), 2);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_TRUE (plugin->producesMidi());
}

TEST (HostedPlugin, OutputAudioIsSilent)
{
    auto plugin = loadMarovane();
    ASSERT_NE (plugin, nullptr);

    BlockRunner runner (*plugin, 44100.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    for (int block = 0; block < 8; ++block)
    {
        audio.clear();
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.5f, 512);
        juce::MidiBuffer midi;
        plugin->setPlayHead (&runner.playHead);
        plugin->processBlock (audio, midi);
        EXPECT_EQ (audio.getMagnitude (0, 512), 0.0f);
        runner.playHead.ppq += 512.0 / 44100.0 * 2.0;
    }
}
