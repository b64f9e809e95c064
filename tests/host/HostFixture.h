// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "HeadlessHost.h"

#include <cstdlib>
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

// The same with HOME pointed at a folder of the test's own, which makes the
// plug-in's user application-data folder (its sync file, its MCP bridge
// folders) private to the test.
struct HostedInOwnHome : HostedMarovane
{
    juce::File home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marovane-host-home-" + juce::Uuid().toString());
    juce::String previousHome;
    bool hadHome = false;

    void SetUp() override
    {
        if (const char* h = std::getenv ("HOME"))
        {
            previousHome = h;
            hadHome = true;
        }
        home.createDirectory();
        setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    }

    // Waits for what the plug-in does on its own threads (the message thread
    // it serves itself included): until done() holds, or false after
    // timeoutMs, by default far beyond what a loaded sanitizer build needs.
    template <typename Predicate>
    static bool waitFor (Predicate done, int timeoutMs = 60000)
    {
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        while (! done())
        {
            if (juce::Time::getMillisecondCounter() > deadline)
                return false;
            settle (5);
        }
        return true;
    }

    void TearDown() override
    {
        if (hadHome)
            setenv ("HOME", previousHome.toRawUTF8(), 1);
        else
            unsetenv ("HOME");
        home.deleteRecursively();
    }
};
