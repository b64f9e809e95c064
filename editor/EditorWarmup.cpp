// SPDX-License-Identifier: GPL-3.0-or-later
#include "EditorWarmup.h"

#include "EditorPalette.h"
#include "MarovaneBinaryData.h"
#include "MarovaneEditor.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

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

// What has been prepared for the windows of this framework lifetime, finished
// or under way. It is made by whoever needs it first and deleted when the
// framework shuts down (after the last processor, whose hold has stopped the
// warm-up by then).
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

    // The artwork once finished; before that the decoded picture and the
    // drawing so far, `artworkBands` bands of it.
    juce::Image artwork, artworkSource, artworkCanvas;
    int artworkBands = 0;

    // The typefaces offered to the module's texts; before that the ones being
    // prepared, with the first `glyphsLoaded` of the window's characters loaded.
    juce::Typeface::Ptr regular, bold, pendingRegular, pendingBold;
    int glyphsLoaded = 0;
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

//==============================================================================
// The artwork stretched over the design is made in steps (decoding the
// picture, then one band of the drawing after another) by whoever needs it:
// the warm-up's thread ahead of the windows, or a window that finds it
// unfinished and goes on from the step under way. Each step is taken under
// this lock, so a window waits for one step at most and nothing is drawn
// twice.
std::mutex artworkSteps;
constexpr int artworkBandHeight = 108;

// One step (under `artworkSteps`); true once the artwork is finished.
bool stepArtwork()
{
    constexpr auto width = MarovaneEditor::designWidth, height = MarovaneEditor::designHeight;
    juce::Image finished, source, canvas;
    int bands = 0;
    withPrepared ([&] (Prepared& p) {
        finished = p.artwork;
        source = p.artworkSource;
        canvas = p.artworkCanvas;
        bands = p.artworkBands;
    });
    if (finished.isValid())
        return true;

    if (! canvas.isValid())
    {
        source = juce::ImageFileFormat::loadFrom (MarovaneBinaryData::BgImage_png, (size_t) MarovaneBinaryData::BgImage_pngSize);
        canvas = juce::Image (juce::Image::RGB, width, height, true);
        if (! source.isValid())
        {
            juce::Graphics (canvas).fillAll (juce::Colour (EditorPalette::windowBackground));
            withPrepared ([&] (Prepared& p) { p.artwork = canvas; });
            return true;
        }
        withPrepared ([&] (Prepared& p) {
            p.artworkSource = source;
            p.artworkCanvas = canvas;
            p.artworkBands = 0;
        });
        return false;
    }

    {
        juce::Graphics g (canvas);
        g.reduceClipRegion (0, bands * artworkBandHeight, width, artworkBandHeight);
        g.drawImage (source, 0, 0, width, height, 0, 0, source.getWidth(), source.getHeight());
    }
    ++bands;
    const auto done = bands * artworkBandHeight >= height;
    withPrepared ([&] (Prepared& p) {
        p.artworkBands = bands;
        if (done)
        {
            p.artwork = canvas;
            p.artworkSource = {};
            p.artworkCanvas = {};
        }
    });
    return done;
}

#if MAROVANE_PREPARE_TYPEFACES
// Every text of the window is in the framework's default sans-serif face,
// plain or bold, and in printable ASCII: the glyphs to load are these
// characters, the most used first (a window that takes the typefaces over
// part way loads the rest as its texts need them), each plain and bold.
constexpr std::string_view windowCharacters = " etaoinsrhldcumfpgwybvkxjqz"
                                              "ETAOINSRHLDCUMFPGWYBVKXJQZ0123456789"
                                              ".,:-/()#+'&%!\"$*;<=>?@[\\]^_`{|}~";
constexpr int glyphsToLoad = 2 * (int) windowCharacters.size();

constexpr bool holdsPrintableAsciiOnce (std::string_view characters)
{
    for (char c = 0x20; c < 0x7f; ++c)
        if (characters.find (c) == std::string_view::npos || characters.find (c) != characters.rfind (c))
            return false;
    return characters.size() == 0x7f - 0x20;
}
static_assert (holdsPrintableAsciiOnce (windowCharacters));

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

// The typefaces are prepared in steps too (making them, then one glyph after
// another), each under this lock: a window that opens meanwhile takes them
// over after the step under way, with the glyphs loaded so far, and the
// warm-up never touches them again.
std::mutex typefaceSteps;

// Offers the typefaces being prepared, as far as they are (under `typefaceSteps`).
void offerPendingTypefaces (Prepared& p)
{
    if (p.regular == nullptr && p.pendingRegular != nullptr)
    {
        p.regular = p.pendingRegular;
        p.bold = p.pendingBold;
    }
    p.pendingRegular = p.pendingBold = nullptr;
}

// Makes the two typefaces, loads the glyphs of the window's texts and offers
// them, going on from where an earlier warm-up of this framework lifetime
// stopped; returns early when asked to stop.
void prepareTypefaces (const StopCheck& shouldStop)
{
    {
        const std::lock_guard<std::mutex> step (typefaceSteps);
        // Typefaces offered before belong to the module's texts now: no
        // thread but the message thread may touch them again.
        bool made = false, offered = false;
        withPrepared ([&] (Prepared& p) {
            offered = p.regular != nullptr;
            made = p.pendingRegular != nullptr;
        });
        if (offered || shouldStop())
            return;

        if (! made)
        {
            // Made through the typeface cache, which opens font files under
            // its lock (the framework's font scan included), as every other
            // thread does. The cache keeps them under keys no text of the
            // module asks for: the private style above, and the bold face
            // under its family's real name (texts name the default face by
            // its placeholder).
            const auto regular = juce::Font (juce::Font::getDefaultSansSerifFontName(), warmupStyle, 14.0f).getTypefacePtr();
            if (regular == nullptr || regular->getName().isEmpty())
                return; // no font file at all: a nameless font would be the windows' own
            const auto bold = juce::Font (regular->getName(), "Bold", 14.0f).getTypefacePtr();
            withPrepared ([&] (Prepared& p) {
                p.pendingRegular = regular;
                p.pendingBold = bold;
                p.glyphsLoaded = 0;
            });
        }
    }

    // Until they are offered, only the holder of `typefaceSteps` touches
    // these typefaces: loading their glyphs races nothing.
    for (;;)
    {
        const std::lock_guard<std::mutex> step (typefaceSteps);
        if (shouldStop())
            return;
        juce::Typeface::Ptr regular, bold;
        int loaded = 0;
        withPrepared ([&] (Prepared& p) {
            regular = p.pendingRegular;
            bold = p.pendingBold;
            loaded = p.glyphsLoaded;
        });
        if (regular == nullptr)
            return; // taken over by a window
        if (loaded >= glyphsToLoad)
        {
            withPrepared ([] (Prepared& p) { offerPendingTypefaces (p); });
            return;
        }
        auto* typeface = loaded % 2 == 0 ? regular.get() : bold.get();
        typeface->getStringWidth (juce::String::charToString ((juce::juce_wchar) windowCharacters[(size_t) loaded / 2]));
        withPrepared ([&] (Prepared& p) { p.glyphsLoaded = loaded + 1; });
    }
}

// Whether the typefaces are still to be prepared (not offered, and no window
// has asked for its own).
bool typefacesWanted()
{
    bool offered = false;
    withPrepared ([&] (Prepared& p) { offered = p.regular != nullptr; }, false);
    return ! offered && ! windowHasOpened;
}
#endif
} // namespace

//==============================================================================
// The work is started on the message thread, by the first hold asked to start
// (its processor is in use), never from a constructor: a processor built only
// to be described (a plug-in scan) and let go within a second starts nothing.
// The start makes the framework's desktop first. One thread draws the
// artwork; the other prepares the typefaces, once the module's default
// look-and-feel is set, which the start does right there, as the typeface
// cache needs the framework's desktop.
struct EditorWarmup::Hold::Work
{
    Work() { windowHasOpened = false; }

    ~Work()
    {
        for (auto* task : tasks())
            task->signalThreadShouldExit();
        for (auto* task : tasks())
            task->waitForThreadToExit (-1);
    }

    // Message thread; once. The holds are let go only once their processors
    // no longer start anything on the message thread.
    void start()
    {
        if (std::exchange (started, true))
            return;
        juce::Desktop::getInstance(); // see Hold::start
        artwork.startThread (juce::Thread::Priority::low);
#if MAROVANE_PREPARE_TYPEFACES
        // A window that has opened has made its typefaces without them.
        if (typefacesWanted())
        {
            PreparedTypefaceLookAndFeel::install();
            typefaces.startThread (juce::Thread::Priority::low);
        }
#endif
    }

private:
    // One part of the work, on a thread of its own.
    class Task final : public juce::Thread
    {
    public:
        Task (const juce::String& name, std::function<void()> work)
            : juce::Thread (name)
            , task (std::move (work))
        {
        }

    private:
        void run() override { task(); }

        const std::function<void()> task;
    };

    std::vector<Task*> tasks()
    {
#if MAROVANE_PREPARE_TYPEFACES
        return { &artwork, &typefaces };
#else
        return { &artwork };
#endif
    }

    static bool taskShouldStop() { return juce::Thread::currentThreadShouldExit(); }

    static void drawArtwork()
    {
        for (;;)
        {
            const std::lock_guard<std::mutex> step (artworkSteps);
            if (taskShouldStop() || stepArtwork())
                return;
        }
    }

    bool started = false; // message thread
    Task artwork { "Marovane window artwork", [] { drawArtwork(); } };
#if MAROVANE_PREPARE_TYPEFACES
    Task typefaces { "Marovane window typefaces", [] { prepareTypefaces ([] { return taskShouldStop() || windowHasOpened.load(); }); } };
#endif
};

EditorWarmup::Hold::Hold() = default;
EditorWarmup::Hold::~Hold() = default;

void EditorWarmup::Hold::start()
{
    work->start();
}

//==============================================================================
juce::Image EditorWarmup::backgroundArtwork()
{
    juce::Image artwork;
    withPrepared ([&] (Prepared& p) { artwork = p.artwork; });
    if (artwork.isValid())
        return artwork;

    // Unfinished: go on from the step under way.
    {
        const std::lock_guard<std::mutex> step (artworkSteps);
        while (! stepArtwork())
        {
        }
    }
    withPrepared ([&] (Prepared& p) { artwork = p.artwork; });
    return artwork;
}

void EditorWarmup::windowOpening()
{
    windowHasOpened = true;
#if MAROVANE_PREPARE_TYPEFACES
    // The window takes the typefaces as far as they are, after the glyph under
    // way, rather than making and loading its own beside them.
    const std::lock_guard<std::mutex> step (typefaceSteps);
    withPrepared ([] (Prepared& p) { offerPendingTypefaces (p); }, false);
#endif
}

juce::Typeface::Ptr EditorWarmup::preparedTypeface (bool bold)
{
    juce::Typeface::Ptr typeface;
    withPrepared ([&] (Prepared& p) { typeface = bold ? p.bold : p.regular; }, false);
    return typeface;
}

int EditorWarmup::glyphsPrepared()
{
    int loaded = 0;
    withPrepared ([&] (Prepared& p) { loaded = p.glyphsLoaded; }, false);
    return loaded;
}
