// SPDX-License-Identifier: GPL-3.0-or-later
#include "HostFixture.h"

// The bundle paints its own window into a picture, on the plug-in's state.
TEST_F (HostedMarovane, EditorShotPaintsTheWindowAtItsScale)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    marovane::host::setPluginChunk (*plugin, chunkFromXml (juce::File (MAROVANE_SOURCE_DIR).getChildFile ("examples/demo-project.xml").loadFileAsString()));
    const auto before = marovane::host::getPluginChunk (*plugin);

    const juce::TemporaryFile png (".png");
    juce::String error;
    ASSERT_TRUE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 0.75, png.getFile(), error)) << error;

    const auto image = juce::ImageFileFormat::loadFrom (png.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 450);
    EXPECT_EQ (image.getHeight(), 645);
    // The painting works on a copy: the hosted instance is untouched.
    EXPECT_EQ (marovane::host::getPluginChunk (*plugin), before);

    // A scale beyond reason is refused with a reason.
    EXPECT_FALSE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 9.0, png.getFile(), error));
    EXPECT_TRUE (error.contains ("scale")) << error;
}

// A named view opens before the picture is taken; an unknown one is refused.
TEST_F (HostedMarovane, EditorShotOpensANamedView)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);

    const juce::TemporaryFile plain (".png"), library (".png");
    juce::String error;
    ASSERT_TRUE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 0.5, plain.getFile(), error)) << error;
    ASSERT_TRUE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 0.5, library.getFile(), error,
                                                      "projects")) << error;
    const auto a = juce::ImageFileFormat::loadFrom (plain.getFile());
    const auto b = juce::ImageFileFormat::loadFrom (library.getFile());
    ASSERT_TRUE (a.isValid() && b.isValid());
    // The overlay's panel covers the middle of the window.
    EXPECT_NE (a.getPixelAt (150, 215), b.getPixelAt (150, 215));

    EXPECT_FALSE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 0.5, library.getFile(), error,
                                                       "no-such-view"));
    EXPECT_TRUE (error.contains ("no-such-view")) << error;
}
