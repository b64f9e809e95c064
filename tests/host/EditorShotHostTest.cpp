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
    ASSERT_TRUE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 0.75, {}, png.getFile(), error)) << error;

    const auto image = juce::ImageFileFormat::loadFrom (png.getFile());
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getWidth(), 450);
    EXPECT_EQ (image.getHeight(), 645);
    // The painting works on a copy: the hosted instance is untouched.
    EXPECT_EQ (marovane::host::getPluginChunk (*plugin), before);

    // A scale beyond reason is refused with a reason.
    EXPECT_FALSE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 9.0, {}, png.getFile(), error));
    EXPECT_TRUE (error.contains ("scale")) << error;
}

// A view opens one of the window's questions or overlays before the picture
// is taken; an unknown view is refused and names the known ones.
TEST_F (HostedMarovane, EditorShotOpensANamedView)
{
    auto plugin = load();
    ASSERT_NE (plugin, nullptr);
    marovane::host::setPluginChunk (*plugin, chunkFromXml (juce::File (MAROVANE_SOURCE_DIR).getChildFile ("examples/demo-project.xml").loadFileAsString()));

    const juce::TemporaryFile plain (".png"), opened (".png");
    juce::String error;
    ASSERT_TRUE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 1.0, {}, plain.getFile(), error)) << error;
    const auto before = juce::ImageFileFormat::loadFrom (plain.getFile());
    ASSERT_TRUE (before.isValid());

    for (const auto* view : { "delete-section", "projects" })
    {
        SCOPED_TRACE (view);
        ASSERT_TRUE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 1.0, view, opened.getFile(), error))
            << error;
        const auto after = juce::ImageFileFormat::loadFrom (opened.getFile());
        ASSERT_TRUE (after.isValid());
        // A scrim darkens the window around the panel in the middle.
        EXPECT_LT (after.getPixelAt (300, 40).getBrightness(), before.getPixelAt (300, 40).getBrightness() * 0.8f);
        EXPECT_NE (after.getPixelAt (300, 360), before.getPixelAt (300, 360));
    }

    EXPECT_FALSE (marovane::host::paintEditorSnapshot (*plugin, juce::File (MAROVANE_VST3_BUNDLE), 1.0, "no-such-view", plain.getFile(), error));
    EXPECT_TRUE (error.contains ("rename-section") && error.contains ("projects-confirm")) << error;
}
