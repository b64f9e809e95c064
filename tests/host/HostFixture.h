// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HeadlessHost.h"

#include <set>

#include <gtest/gtest.h>

// Loads the built Marovane bundle through the VST3 hosting code, as a DAW would.
struct HostedMarovane : ::testing::Test
{
    static constexpr double sampleRate = 44100.0;
    static constexpr int blockSize = 512;

    static std::unique_ptr<juce::AudioPluginInstance> load()
    {
        juce::String error;
        auto plugin = marovane::host::loadPlugin (juce::File (MAROVANE_VST3_BUNDLE), sampleRate, blockSize, error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    static std::unique_ptr<juce::XmlElement> stateXml (juce::AudioPluginInstance& plugin)
    {
        const auto chunk = marovane::host::getPluginChunk (plugin);
        return juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize());
    }

    static juce::MemoryBlock chunkFromXml (const juce::String& xml)
    {
        juce::String error;
        auto chunk = marovane::host::stateChunkFromXml (xml, error);
        EXPECT_TRUE (error.isEmpty()) << error;
        return chunk;
    }

    // Lets the plug-in's own message thread run what it queued.
    static void settle (int ms = 100) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); }
};
