// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessHost.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

#include <gtest/gtest.h>

using namespace marovane::host;

namespace
{
// Loads the plug-in at 44100 Hz with 512-sample blocks; on failure it records a non-fatal failure
// with the loader's error text and returns null, so each caller must still assert non-null before
// use.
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

    // The runner is used only for its play head: the test calls processBlock itself so it can fill
    // the buffer first.
    BlockRunner runner (*plugin, 44100.0, 512);
    juce::AudioBuffer<float> audio (2, 512);
    for (int block = 0; block < 8; ++block)
    {
        audio.clear();
        // Every sample starts at 0.5, so the magnitude check passes only if the plug-in overwrites
        // the whole buffer with zeros.
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (audio.getWritePointer (ch), 0.5f, 512);
        juce::MidiBuffer midi;
        plugin->setPlayHead (&runner.playHead);
        plugin->processBlock (audio, midi);
        EXPECT_EQ (audio.getMagnitude (0, 512), 0.0f);
        // Advances one block in quarter notes: 512 / 44100 s × 2 quarters per second ≈ 0.0232.
        runner.playHead.ppq += 512.0 / 44100.0 * 2.0;
    }
}

// The VST3 SDK's validator scans the program list and fails a program with
// an empty name; a host lists it by that name.
TEST (HostedPlugin, ItsOneProgramHasAName)
{
    auto plugin = loadMarovane();
    ASSERT_NE (plugin, nullptr);

    // The visitor reaches the raw VST3 component behind JUCE's hosted instance, whose program
    // lists JUCE does not expose.
    struct ComponentOf : juce::ExtensionsVisitor
    {
        Steinberg::Vst::IComponent* component = nullptr;
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
    } visitor;
    plugin->getExtensions (visitor);
    ASSERT_NE (visitor.component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    // A successful queryInterface adds a reference, which the release at the end gives back.
    ASSERT_EQ (visitor.component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);
    ASSERT_EQ (units->getProgramListCount(), 1);

    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    EXPECT_EQ (list.programCount, 1);
    // Zero-filled so the UTF-16 name read below stays terminated.
    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)), "Default");
    units->release();
}
