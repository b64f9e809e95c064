// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorWarmup.h"

#include "EditorPalette.h"
#include "MarovaneBinaryData.h"
#include "MarovaneEditor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#if JUCE_LINUX || JUCE_BSD
// The framework reads fonts with FreeType here, loading each glyph's outline
// and kerning on its first use (about a millisecond a glyph): that is what the
// prepared typefaces save. Elsewhere the system's own font service does that
// work and the warm-up leaves typefaces alone.
#define MAROVANE_PREPARE_TYPEFACES 1
#else
#define MAROVANE_PREPARE_TYPEFACES 0
#endif

namespace
{
using StopCheck = std::function<bool()>;

// The artwork stretched over the design, drawn in bands so that a stop request
// waits for one band only; an invalid image when stopped.
juce::Image drawArtwork (const StopCheck& shouldStop)
{
    constexpr auto width = MarovaneEditor::designWidth, height = MarovaneEditor::designHeight, band = 108;
    const auto artwork = juce::ImageFileFormat::loadFrom (MarovaneBinaryData::BgImage_png, (size_t) MarovaneBinaryData::BgImage_pngSize);
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics canvas (image);
    if (! artwork.isValid())
    {
        canvas.fillAll (juce::Colour (EditorPalette::windowBackground));
        return image;
    }
    for (int top = 0; top < height; top += band)
    {
        if (shouldStop())
            return {};
        const juce::Graphics::ScopedSaveState state (canvas);
        canvas.reduceClipRegion (0, top, width, band);
        canvas.drawImage (artwork, 0, 0, width, height, 0, 0, artwork.getWidth(), artwork.getHeight());
    }
    return image;
}

// What has been prepared for the windows of this framework lifetime. It is
// made by whoever needs it first and deleted when the framework shuts down
// (after the last processor, whose hold has stopped the warm-up by then).
struct Prepared;
std::mutex preparedLock; // guards `prepared` and its fields; held only to read or write them
Prepared* prepared = nullptr;

struct Prepared : private juce::DeletedAtShutdown
{
    ~Prepared() override
    {
        const std::lock_guard<std::mutex> guard (preparedLock);
        prepared = nullptr;
    }

    juce::Image artwork;
    juce::Typeface::Ptr regular, bold;
};

// Runs the function on what was prepared, made first when `make` says so.
template <typename Function>
void withPrepared (Function&& function, bool make = true)
{
    const std::lock_guard<std::mutex> guard (preparedLock);
    if (prepared == nullptr && make)
        prepared = new Prepared();
    if (prepared != nullptr)
        function (*prepared);
}

std::atomic<bool> windowHasOpened { false };

#if MAROVANE_PREPARE_TYPEFACES
// Every text of the window is in the framework's default sans-serif face,
// plain or bold, and in printable ASCII.
juce::String windowCharacters()
{
    juce::String characters;
    for (juce::juce_wchar c = 0x20; c < 0x7f; ++c)
        characters += juce::String::charToString (c);
    return characters;
}

// A style the default sans-serif face does not have: the typeface cache keeps
// the warm-up's regular typeface under it, apart from the one it makes for the
// windows, and the framework opens the face's first (regular) style for it.
const char* const warmupStyle = "Marovane warm-up";

// The module's default look-and-feel, which the typeface cache asks for a
// typeface whenever a font's face is not cached yet: the default sans-serif
// face, plain or bold, comes from the warm-up once it is offered.
class PreparedTypefaceLookAndFeel final : public juce::LookAndFeel_V4
    , private juce::DeletedAtShutdown
{
public:
    PreparedTypefaceLookAndFeel() { installed = this; }
    ~PreparedTypefaceLookAndFeel() override { installed = nullptr; }

    // Message thread: sets it as the default once per framework lifetime.
    static void install()
    {
        if (installed == nullptr)
            juce::LookAndFeel::setDefaultLookAndFeel (new PreparedTypefaceLookAndFeel());
    }

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override
    {
        if (font.getTypefaceName() == juce::Font::getDefaultSansSerifFontName())
        {
            const auto style = font.getTypefaceStyle();
            juce::Typeface::Ptr typeface;
            withPrepared ([&] (Prepared& p) { typeface = style == "Regular" ? p.regular : style == "Bold" ? p.bold : nullptr; }, false);
            if (typeface != nullptr)
                return typeface;
        }
        return juce::LookAndFeel_V4::getTypefaceForFont (font);
    }

private:
    static inline PreparedTypefaceLookAndFeel* installed = nullptr;
};

// Makes the two typefaces, loads the glyphs of the window's texts and offers
// them; false when stopped first.
bool prepareTypefaces (const StopCheck& shouldStop)
{
    // Typefaces offered before belong to the module's texts now: an earlier
    // warm-up of this framework lifetime prepared them, and no thread but the
    // message thread may touch them again.
    bool offered = false;
    withPrepared ([&] (Prepared& p) { offered = p.regular != nullptr; });
    if (offered || shouldStop())
        return offered;

    // Made through the typeface cache, which opens font files under its lock
    // (the framework's font scan included), as every other thread does. The
    // cache keeps them under keys no text of the module asks for: the private
    // style above, and the bold face under its family's real name (texts name
    // the default face by its placeholder). An earlier warm-up that stopped
    // before offering them left them there, with some glyphs loaded.
    const auto regular = juce::Font (juce::Font::getDefaultSansSerifFontName(), warmupStyle, 14.0f).getTypefacePtr();
    if (regular == nullptr || regular->getName().isEmpty())
        return false; // no font file at all: a nameless font would be the windows' own
    const auto bold = juce::Font (regular->getName(), "Bold", 14.0f).getTypefacePtr();

    // No one else holds these yet: loading their glyphs races nothing.
    const auto characters = windowCharacters();
    for (auto* typeface : { regular.get(), bold.get() })
        for (const auto c : characters)
        {
            if (shouldStop())
                return false;
            typeface->getStringWidth (juce::String::charToString (c));
        }

    withPrepared ([&] (Prepared& p) {
        p.regular = regular;
        p.bold = bold;
    });
    return true;
}
#endif
} // namespace

//==============================================================================
struct EditorWarmup::Hold::Work : private juce::Thread
{
    Work()
        : juce::Thread ("Marovane window warm-up")
    {
        control->work = this;
        windowHasOpened = false;

        // The work starts on the message thread a moment later: a host that
        // builds a processor only to read its description (a plug-in scan)
        // has let it go by then, and nothing is started for it.
        juce::MessageManager::callAsync ([control = control] {
            juce::Timer::callAfterDelay (startDelayMs, [control] { control->start(); });
        });
    }

    ~Work() override
    {
        {
            const std::lock_guard<std::mutex> guard (control->lock);
            control->work = nullptr;
        }
        signalThreadShouldExit();
        waitForThreadToExit (-1);
    }

private:
    static constexpr int startDelayMs = 100;

    // Shared with the calls posted to the message thread, which may come
    // after the work is gone.
    struct Control
    {
        std::mutex lock;
        Work* work = nullptr;

        void start()
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (work == nullptr)
                return;
#if MAROVANE_PREPARE_TYPEFACES
            // The typeface cache asks the default look-and-feel from any
            // thread: setting it here also makes the framework's desktop,
            // which the warm-up's thread must not be the one to make.
            if (! windowHasOpened)
                PreparedTypefaceLookAndFeel::install();
#endif
            work->startThread (juce::Thread::Priority::low);
        }
    };

    void run() override
    {
        bool drawn = false;
        withPrepared ([&] (Prepared& p) { drawn = p.artwork.isValid(); });
        if (! drawn)
            if (const auto artwork = drawArtwork ([this] { return threadShouldExit(); }); artwork.isValid())
                withPrepared ([&] (Prepared& p) {
                    if (! p.artwork.isValid())
                        p.artwork = artwork;
                });

#if MAROVANE_PREPARE_TYPEFACES
        // A window that has started building has asked for its typefaces.
        prepareTypefaces ([this] { return threadShouldExit() || windowHasOpened.load(); });
#endif
    }

    const std::shared_ptr<Control> control = std::make_shared<Control>();
};

EditorWarmup::Hold::Hold() = default;
EditorWarmup::Hold::~Hold() = default;

//==============================================================================
juce::Image EditorWarmup::backgroundArtwork()
{
    juce::Image artwork;
    withPrepared ([&] (Prepared& p) { artwork = p.artwork; });
    if (artwork.isValid())
        return artwork;

    artwork = drawArtwork ([] { return false; });
    withPrepared ([&] (Prepared& p) {
        if (p.artwork.isValid())
            artwork = p.artwork;
        else
            p.artwork = artwork;
    });
    return artwork;
}

void EditorWarmup::windowOpening()
{
    windowHasOpened = true;
}

juce::Typeface::Ptr EditorWarmup::preparedTypeface (bool bold)
{
    juce::Typeface::Ptr typeface;
    withPrepared ([&] (Prepared& p) { typeface = bold ? p.bold : p.regular; }, false);
    return typeface;
}
