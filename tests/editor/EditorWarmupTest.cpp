// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorFixture.h"
#include "MarovaneBinaryData.h"
#include "editor/EditorWarmup.h"

#include <gtest/gtest.h>

namespace
{
bool sameImages (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    const juce::Image::BitmapData pa (a, juce::Image::BitmapData::readOnly), pb (b, juce::Image::BitmapData::readOnly);
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (pa.getPixelColour (x, y) != pb.getPixelColour (x, y))
                return false;
    return true;
}

juce::Image textPicture (const juce::Font& font)
{
    juce::Image image (juce::Image::ARGB, 420, 60, true);
    juce::Graphics g (image);
    g.setColour (juce::Colours::white);
    g.setFont (font);
    g.drawText ("Mood Generator {} Piano Roll | 0 bars", 4, 4, 412, 24, juce::Justification::centredLeft);
    g.drawText ("AVAST Wa To Ty 5th Cmaj9:T256 G/B (R) ~!@#$%^&*_+", 4, 30, 412, 24, juce::Justification::centredLeft);
    return image;
}
} // namespace

// The artwork is drawn in steps (decoding, then bands) by whoever needs it
// first: no seam may show where two bands meet, nor where the one who asks
// for it goes on from the warm-up's drawing.
TEST (EditorWarmup, ArtworkDrawnInStepsIsTheWholeDrawing)
{
    juce::Image artwork;
    {
        EditorWarmup::Hold hold;
        hold.start();
        juce::Thread::sleep (5); // the warm-up is drawing
        artwork = EditorWarmup::backgroundArtwork();
    }
    ASSERT_TRUE (artwork.isValid());

    const auto source = juce::ImageFileFormat::loadFrom (MarovaneBinaryData::BgImage_png, (size_t) MarovaneBinaryData::BgImage_pngSize);
    ASSERT_TRUE (source.isValid());
    juce::Image whole (juce::Image::RGB, MarovaneEditor::designWidth, MarovaneEditor::designHeight, true);
    juce::Graphics g (whole);
    g.drawImage (source, 0, 0, whole.getWidth(), whole.getHeight(), 0, 0, source.getWidth(), source.getHeight());

    EXPECT_TRUE (sameImages (artwork, whole));
}

void expectDrawnAsTheFrameworksOwn()
{
    for (const auto style : { juce::Font::plain, juce::Font::bold })
    {
        SCOPED_TRACE (style == juce::Font::bold ? "bold" : "plain");
        const auto prepared = EditorWarmup::preparedTypeface (style == juce::Font::bold);
        ASSERT_NE (prepared, nullptr);
        const auto own = juce::Font::getDefaultTypefaceForFont (juce::Font (13.0f, style));
        EXPECT_NE (prepared.get(), own.get());
        EXPECT_EQ (prepared->getName(), own->getName());
        EXPECT_EQ (prepared->getStyle(), own->getStyle());

        // The module's default look-and-feel hands it to the typeface cache.
        EXPECT_EQ (juce::LookAndFeel::getDefaultLookAndFeel().getTypefaceForFont (juce::Font (13.0f, style)).get(), prepared.get());

        for (const auto height : { 10.5f, 13.0f, 26.0f })
            EXPECT_TRUE (sameImages (textPicture (juce::Font (prepared).withHeight (height)), textPicture (juce::Font (own).withHeight (height))))
                << height;
    }
}

// The warm-up's typefaces stand in for the ones the framework would make for
// the default sans-serif face: same face, same pictures of text.
TEST (EditorWarmup, PreparedTypefacesDrawAsTheFrameworksOwn)
{
    {
        EditorWarmup::Hold hold;
        hold.start();
        ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil (
            [] { return EditorWarmup::preparedTypeface (false) != nullptr && EditorWarmup::preparedTypeface (true) != nullptr; },
            60000));
    }
    expectDrawnAsTheFrameworksOwn();
}

// Windows opened and painted while the warm-up works: built as without it
// (the thread sanitizer run checks that nothing is shared unguarded).
struct EditorWarmupWindows : EditorFixture
{
    juce::Image picture (MarovaneEditor& window)
    {
        poll();
        return window.createComponentSnapshot (window.getLocalBounds());
    }
};

// A window opened while the warm-up loads the typefaces' glyphs takes the
// typefaces as they are and makes none of its own (its texts load the glyphs
// still missing); the warm-up loads no more.
TEST_F (EditorWarmupWindows, OpenedPartWayItTakesOverTheTypefaces)
{
    if (EditorWarmup::preparedTypeface (false) != nullptr)
        GTEST_SKIP() << "typefaces were offered earlier in this process";
    juce::Typeface::clearTypefaceCache(); // as in a process whose texts have not asked for any yet

    EditorWarmup::Hold hold;
    hold.start();
    ASSERT_TRUE (ProcessorFixture::pumpMessagesUntil ([] { return EditorWarmup::glyphsPrepared() > 0; }, 60000));
    auto& window = open();
    const auto taken = EditorWarmup::glyphsPrepared();

    const auto regular = EditorWarmup::preparedTypeface (false), bold = EditorWarmup::preparedTypeface (true);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (bold, nullptr);
    EXPECT_EQ (juce::Font (13.0f).getTypefacePtr().get(), regular.get());
    EXPECT_EQ (juce::Font (13.0f, juce::Font::bold).getTypefacePtr().get(), bold.get());

    const auto painted = picture (window);
    ProcessorFixture::pumpMessagesUntil ([] { return false; }, 50);
    EXPECT_EQ (EditorWarmup::glyphsPrepared(), taken);
    expectDrawnAsTheFrameworksOwn();

    // As a window without the warm-up paints it.
    editor.reset();
    juce::Typeface::clearTypefaceCache();
    juce::LookAndFeel_V4 framework;
    juce::LookAndFeel::setDefaultLookAndFeel (&framework);
    EXPECT_TRUE (sameImages (picture (open()), painted));
    editor.reset();
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

TEST_F (EditorWarmupWindows, OpenWhileItWorks)
{
    const auto plain = picture (open());
    editor.reset();

    // Windows opened as a host opens them: as the warm-up starts and as it
    // works.
    for (const auto waitMs : { 0, 5, 15, 40, 100 })
    {
        EditorWarmup::Hold hold;
        hold.start();
        ProcessorFixture::pumpMessagesUntil ([] { return false; }, waitMs);
        EXPECT_TRUE (sameImages (picture (open()), plain)) << waitMs;
        editor.reset();
    }
}

// Windows built without saying so keep the warm-up preparing typefaces (a
// window says so and it stops): they open and paint all through it.
TEST_F (EditorWarmupWindows, BuiltWhileItPreparesTypefaces)
{
    const auto plain = picture (open());
    editor.reset();

    EditorWarmup::Hold hold;
    hold.start();
    for (int built = 0; EditorWarmup::preparedTypeface (true) == nullptr; ++built)
    {
        ASSERT_LT (built, 2000);
        ProcessorFixture::pumpMessagesUntil ([] { return false; }, 5);
        editor = std::make_unique<MarovaneEditor> (*processor);
        EXPECT_TRUE (sameImages (picture (*editor), plain)) << built;
        editor.reset();
    }
}
