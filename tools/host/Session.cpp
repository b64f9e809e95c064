// SPDX-License-Identifier: GPL-3.0-or-later
#include "Session.h"

#include <deque>
#include <iostream>
#include <mutex>
#include <thread>

#if ! JUCE_WINDOWS
#include <cerrno>
#include <poll.h>
#include <unistd.h>
#endif

namespace marovane::host
{

bool describePluginWindows (const juce::File& bundleOrModule, juce::String& json, juce::String& error)
{
    // The module is opened only for this call; the library handle closes when `library` goes out
    // of scope on return, so the entry point is never kept past it.
    const auto module = pluginModuleFile (bundleOrModule);
    juce::DynamicLibrary library;
    if (! library.open (module.getFullPathName()))
    {
        error = "cannot open " + module.getFullPathName();
        return false;
    }
    using DescribeFunction = int (*) (char*, int);
    auto* describe = reinterpret_cast<DescribeFunction> (library.getFunction ("marovaneDescribeWindows"));
    if (describe == nullptr)
    {
        error = module.getFileName() + " has no window description entry point";
        return false;
    }

    juce::HeapBlock<char> buffer;
    // The entry point is asked to fill a buffer and returns the length of the full text; a result
    // that does not fit asks again with room for it. Example: 70000 with size 65536 sets size to
    // 70001, and the second call's 70000 < 70001 returns the text.
    int size = 1 << 16;
    for (;;)
    {
        // The buffer is cleared on every allocation, so an earlier, shorter attempt leaves no
        // bytes behind.
        buffer.allocate ((size_t) size, true);
        const auto length = describe (buffer.get(), size);
        if (length < size)
        {
            json = juce::String::fromUTF8 (buffer.get(), length);
            return true;
        }
        size = length + 1;
    }
}

namespace
{
    // Processes blocks at the pace of real time, as a DAW's audio thread does,
    // and keeps what the plug-in played until someone takes it.
    class AudioDriver : private juce::Thread
    {
    public:
        // The block period sets the pace: 512 samples at 44100 Hz give about 11.61 ms per block.
        // All members are built before the body starts the thread, so run() never sees a half-made
        // driver.
        AudioDriver (juce::AudioPluginInstance& plugin, const SessionOptions& options)
            : juce::Thread ("session audio")
            , runner (plugin, options.sampleRate, options.blockSize)
            , blockMs (1000.0 * options.blockSize / options.sampleRate)
        {
            runner.playHead.playing = false;
            runner.playHead.bpm = options.bpm;
            startThread (Priority::high);
        }

        // notify() wakes a wait() in run() at once instead of letting it sleep out the block
        // period; stopThread(-1) then waits with no time limit for run() to return.
        ~AudioDriver() override
        {
            signalThreadShouldExit();
            notify();
            stopThread (-1);
        }

        // The lock keeps transport changes between blocks, never in the middle of a processBlock
        // call.
        void setPlaying (bool playing)
        {
            const std::lock_guard<std::mutex> guard (lock);
            runner.playHead.playing = playing;
        }

        void seek (double ppq)
        {
            const std::lock_guard<std::mutex> guard (lock);
            runner.playHead.ppq = ppq;
        }

        // Hands over everything gathered so far and leaves an empty list, so each event is
        // reported once.
        std::vector<HostedEvent> takeEvents()
        {
            const std::lock_guard<std::mutex> guard (lock);
            return std::exchange (events, {});
        }

    private:
        void run() override
        {
            // Deadlines accumulate from this start, so rounding in wait() does not drift the
            // average rate away from real time.
            auto next = juce::Time::getMillisecondCounterHiRes();
            while (! threadShouldExit())
            {
                {
                    const std::lock_guard<std::mutex> guard (lock);
                    // Processing holds the lock, so setPlaying, seek and takeEvents on the message
                    // thread wait for at most one block.
                    auto played = runner.processBlock();
                    events.insert (events.end(), played.begin(), played.end());
                }
                next += blockMs;
                const auto now = juce::Time::getMillisecondCounterHiRes();
                // Up to 250 ms behind, blocks run back to back without waiting until the deadlines
                // catch up with the clock.
                if (next > now)
                    wait ((int) std::ceil (next - now));
                else if (now - next > 250.0)
                    next = now; // far behind (a stopped debugger, a loaded machine): do not race to catch up
            }
        }

        std::mutex lock;
        BlockRunner runner;
        std::vector<HostedEvent> events;
        const double blockMs;
    };

    // Reads standard input on a thread of its own and hands every line to the
    // message thread.
    class CommandReader
    {
    public:
        // The reading thread starts here and runs until end of input or until the destructor sets
        // stopping.
        explicit CommandReader (std::function<void (juce::String)> handler)
            : onLine (std::move (handler))
        {
            reader = std::thread ([this] { run(); });
#if JUCE_WINDOWS
            reader.detach(); // a console read cannot be interrupted; the process ends with it
#endif
        }

        // Elsewhere than Windows, poll wakes at least every 50 ms and checks stopping, so the join
        // returns soon after.
        ~CommandReader()
        {
            stopping = true;
            if (reader.joinable())
                reader.join();
        }

    private:
        void run()
        {
#if JUCE_WINDOWS
            // End of input, or a read error, ends the loop and is reported as "quit".
            std::string line;
            while (std::getline (std::cin, line))
                post (juce::String::fromUTF8 (line.c_str()).trimEnd());
            post ("quit");
#else
            // Read here rather than through cin: lines that one read brought
            // in together would wait in cin's buffer, which poll cannot see.
            std::string pending;
            for (;;)
            {
                // Each complete line is posted and removed; a part after the last newline waits
                // for more input. Example: "ping\nsta" posts "ping" and keeps "sta".
                for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
                {
                    post (juce::String::fromUTF8 (pending.c_str(), (int) end).trimEnd());
                    pending.erase (0, end + 1);
                }

                pollfd input { STDIN_FILENO, POLLIN, 0 };
                // The 50 ms timeout lets the thread notice stopping even when no input comes.
                const auto ready = poll (&input, 1, 50);
                if (stopping)
                    return;
                if (ready == 0 || (ready < 0 && errno == EINTR))
                    continue;

                char buffer[4096];
                // A poll failure other than an interruption gets -1 here and so ends the input
                // like end of file.
                const auto got = ready > 0 ? ::read (STDIN_FILENO, buffer, sizeof (buffer)) : -1;
                if (got < 0 && errno == EINTR)
                    continue;
                // Zero bytes means end of file; an unfinished last line without a newline is still
                // posted before "quit".
                if (got <= 0)
                {
                    if (! pending.empty())
                        post (juce::String::fromUTF8 (pending.c_str(), (int) pending.size()).trimEnd());
                    post ("quit");
                    return;
                }
                pending.append (buffer, (size_t) got);
            }
#endif
        }

        void post (const juce::String& line)
        {
            // Each line runs on the message thread in the order posted; the handler and the line
            // are captured by value.
            juce::MessageManager::callAsync ([handler = onLine, line] { handler (line); });
        }

        std::function<void (juce::String)> onLine;
        std::atomic<bool> stopping { false };
        std::thread reader;
    };

    class Session
    {
    public:
        // Building the driver starts the audio thread, so blocks are processed from the moment the
        // session exists.
        Session (juce::AudioPluginInstance& p, const SessionOptions& o)
            : plugin (p)
            , options (o)
            , audio (p, o)
        {}

        // The window is closed and its deletion awaited (up to 5000 ms) before the members, the
        // audio driver among them, are destroyed.
        ~Session()
        {
            stopped = true;
            closeWindow();
            finishClosingEditorWindows();
        }

        // The lines of the input, in order. A command after "close" waits
        // until that window is deleted (closeEditorWindow): the plug-in would
        // hand a new window the editor that the closing one still owns, and
        // the answers keep the order of the commands.
        void receive (const juce::String& line)
        {
            // After quit, later lines are dropped without an answer.
            if (stopped)
                return;
            waiting.push_back (line);
            handleWaiting();
        }

    private:
        // Lines are handled in order while no window is closing; the first line that meets a
        // closing window stops the loop, so no later line overtakes it.
        void handleWaiting()
        {
            while (! waiting.empty() && ! stopped && ! editorWindowsAreClosing())
            {
                const auto line = waiting.front();
                waiting.pop_front();
                handle (line);
            }
            // At most one retry is posted at a time; it runs after messages posted earlier, the
            // window's deletion among them. Example: "close" then "open" leaves "open" waiting
            // until the deleted window is gone.
            if (! waiting.empty() && ! stopped && ! std::exchange (retryPosted, true))
                juce::MessageManager::callAsync ([this] {
                    retryPosted = false;
                    handleWaiting();
                });
        }

        void handle (const juce::String& line)
        {
            // An empty line gets no answer at all, not even "=ok".
            if (line.isEmpty())
                return;

            // The line splits at its first space and the argument is trimmed: "set
            // outputLayerMode=Bass" gives "set" and "outputLayerMode=Bass"; a line without a space
            // is all command and no argument.
            const auto command = line.upToFirstOccurrenceOf (" ", false, false);
            const auto argument = line.fromFirstOccurrenceOf (" ", false, false).trim();
            juce::StringArray answer;
            juce::String error;

            if (command == "ping")
            {}
            else if (command == "state")
                answer.add (stateXml());
            else if (command == "ui")
            {
                juce::String json;
                // A failure leaves the answer empty and reports the reason through error.
                if (describePluginWindows (options.bundle, json, error))
                    answer.add (json);
            }
            else if (command == "midi")
            {
                // Drains the events gathered by the audio thread since the previous "midi".
                for (const auto& event : audio.takeEvents())
                    answer.add (event.describe());
            }
            else if (command == "transport")
                error = transport (argument);
            else if (command == "set")
                error = setParameterFromText (argument);
            else if (command == "load-xml")
                error = loadXml (argument);
            else if (command == "window")
                answer.add (describeWindow());
            else if (command == "open")
                error = openWindow();
            else if (command == "close")
                closeWindow();
            else if (command == "quit")
            {
                // The window's deletion is queued before the loop's stop.
                stopped = true;
                closeWindow();
                // This ends runDispatchLoop in runSession once the current message returns, and
                // the answer below is still written first.
                juce::MessageManager::getInstance()->stopDispatchLoop();
            }
            else
                error = "unknown command \"" + command + "\"";

            for (const auto& text : answer)
                std::cout << "= " << text << "\n";
            // std::endl flushes, so a script reading a pipe gets every "= " line and the status
            // line together at once.
            std::cout << (error.isEmpty() ? juce::String ("=ok") : "=error: " + error) << std::endl;
        }

    public:
        juce::String openWindow()
        {
            // Opening while a window is open answers ok and keeps the existing window.
            if (window != nullptr)
                return {};
            if (! windowsCanOpen())
                return "a window needs a display";
            // The editor's ownership moves into the window, which holds it until it is deleted.
            std::unique_ptr<juce::AudioProcessorEditor> editor (plugin.createEditorIfNeeded());
            if (editor == nullptr)
                return "the plug-in has no editor";
            window = std::make_unique<EditorWindow> (options.windowTitle, std::move (editor), options.windowPosition);
            return {};
        }

        // After the move window is null, so "window" answers none and "open" builds a new one.
        void closeWindow() { closeEditorWindow (std::move (window)); }

    private:
        juce::String stateXml()
        {
            const auto chunk = getPluginChunk (plugin);
            // A chunk that does not parse as binary XML answers a single empty "= " line.
            if (auto xml = juce::AudioProcessor::getXmlFromBinary (chunk.getData(), (int) chunk.getSize()))
                return xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
            return {};
        }

        juce::String transport (const juce::String& what)
        {
            if (what == "play")
                audio.setPlaying (true);
            else if (what == "stop")
                audio.setPlaying (false);
            else if (what.startsWith ("seek="))
                audio.seek (what.fromFirstOccurrenceOf ("=", false, false).getDoubleValue());
            else
                return "transport expects play, stop or seek=PPQ";
            return {};
        }

        juce::String setParameterFromText (const juce::String& assignment)
        {
            // The split is at the first "=", so a value may itself contain "=".
            const auto name = assignment.upToFirstOccurrenceOf ("=", false, false);
            const auto value = assignment.fromFirstOccurrenceOf ("=", false, false);
            auto* parameter = findParameter (plugin, name);
            if (parameter == nullptr || ! setParameter (*parameter, value))
                return "cannot set " + assignment;
            return {};
        }

        juce::String loadXml (const juce::String& path)
        {
            const juce::File file (path);
            if (! file.existsAsFile())
                return "cannot read " + path;
            juce::String error;
            const auto chunk = stateChunkFromXml (file.loadFileAsString(), error);
            // The XML is wrapped in the binary state header before the plug-in sees it; a wrapping
            // error leaves the plug-in's state unchanged.
            if (error.isNotEmpty())
                return path + ": " + error;
            setPluginChunk (plugin, chunk);
            return {};
        }

        juce::String describeWindow()
        {
            if (window == nullptr)
                return "none";
            // These are the editor's own bounds on the screen, without the window's frame and
            // title bar.
            const auto bounds = window->getEditor().getScreenBounds();
            return juce::String (bounds.getX()) + " " + juce::String (bounds.getY()) + " " + juce::String (bounds.getWidth()) + " "
                   + juce::String (bounds.getHeight());
        }

        juce::AudioPluginInstance& plugin;
        SessionOptions options;
        // Declared after plugin and options, so the driver is built once both are set.
        AudioDriver audio;
        // Declared after the driver, so the window is destroyed before the audio thread stops.
        std::unique_ptr<EditorWindow> window;
        std::deque<juce::String> waiting;
        bool retryPosted = false;
        bool stopped = false; // quit: nothing more is handled
    };
} // namespace

namespace
{
    // A DAW opens plug-in windows in a desktop it set up long ago and paints
    // their frames with fonts it loaded long ago. This host's own first window
    // would set up its desktop (which asks the system for its colour scheme in
    // a child process) and load the glyphs of the frame's title: both are
    // done before the session reports ready, so the first paint of an opened
    // window is the plug-in's and not this host's cold start.
    void warmHostWindowing (const juce::String& title)
    {
        // Creating the desktop singleton here does its setup before the first window asks for it.
        juce::Desktop::getInstance();

        constexpr auto titleBarHeight = 26;
        const juce::Font font ((float) titleBarHeight * 0.65f, juce::Font::plain);
        // The image is at least one pixel wide, so an empty title still gives a valid image. The
        // font is 26 × 0.65 = 16.9 pixels high.
        juce::Image scratch (juce::Image::ARGB, juce::jmax (1, font.getStringWidth (title)), titleBarHeight, true);
        juce::Graphics g (scratch);
        g.setFont (font);
        // Drawing the title loads its glyphs, so later frames that draw the same text find them
        // ready.
        g.drawText (title, scratch.getBounds(), juce::Justification::centred, false);
    }
} // namespace

int runSession (juce::AudioPluginInstance& plugin, const SessionOptions& options)
{
    warmHostWindowing (options.windowTitle);
    Session session (plugin, options);
    if (options.openWindow)
    {
        // A window that cannot open ends the session with exit code 1 before any command is read
        // or "=ready" is written.
        if (const auto error = session.openWindow(); error.isNotEmpty())
        {
            std::cerr << "error: " << error << "\n";
            return 1;
        }
    }

    {
        // The reader sits in its own scope so its thread is stopped and joined before the session
        // is destroyed.
        CommandReader reader ([&session] (const juce::String& line) { session.receive (line); });
        // Written only after the warm-up and the optional window, so a script that waits for it
        // times nothing of the host's start.
        std::cout << "=ready" << std::endl;
        juce::MessageManager::getInstance()->runDispatchLoop();
    }
    return 0;
}

} // namespace marovane::host
