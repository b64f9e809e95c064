// SPDX-License-Identifier: GPL-3.0-or-later
//
// The first opening of the plug-in window in a fresh process, as a musician
// meets it: from the request to open until the first paint of the window is
// on the screen. The headline is the window asked for at once (argument 0),
// as a DAW that opens a plug-in's window when it is inserted asks for it,
// before the plug-in has had time to prepare anything; a window opened a
// second after loading (argument 1000) is reported beside. Goal: 100 ms
// median for both. The median, minimum and maximum of 20 fresh processes are
// reported: the maximum is what an unlucky first open costs.
//
// Every repetition starts the headless host with the built bundle in its
// session mode, in a home of its own (the welcome already seen), waits until
// the plug-in is loaded, lets it sit for the argument's milliseconds (0: the
// window asked for at once, as a DAW that opens a plug-in's window when it is
// inserted; 1000: opened a moment after loading, as a click on a loaded
// project's plug-in), then asks for the window ("open") and reads a few
// patches of the screen until they show what the finished window shows
// there. The screen is read from an X client of its own, so what is timed is
// what reached the display, with no hook in the plug-in. Needs a display
// (run under xvfb-run -a); without one the benchmark is skipped.
// MAROVANE_BENCH_HOST and MAROVANE_BENCH_BUNDLE time another build's host or
// bundle (a copy kept from before a change, say) in place of this build's.
//
// Counters: "reply_ms" is when the host answered the open request (the
// window built and shown, not yet painted), "frame_ms" when the first of the
// patches changed (the host's frame around the window is on the screen). The
// CPU column is this program's own polling, not the host's.

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>

#if MAROVANE_BENCH_HAS_X11 && defined(MAROVANE_HOST_EXE) && defined(MAROVANE_VST3_BUNDLE)

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
using Clock = std::chrono::steady_clock;

double millisecondsBetween (Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli> (to - from).count();
}

// The headless host in its session mode, in a home of its own, with its
// answers read on a thread that notes when each line came.
class HostProcess
{
public:
    HostProcess()
        : home (juce::File::getSpecialLocation (juce::File::tempDirectory)
                    .getChildFile ("marovane-first-open-" + juce::Uuid().toString()))
    {
        // Seen welcome: the window a returning musician opens.
        const auto product = home.getChildFile (".config/TULVEX/Marovane");
        product.createDirectory();
        product.getChildFile ("settings.json").replaceWithText (R"({"telemetry":{"welcome_version":")" + welcomeVersion() + "\"}}");

        int toHost[2], fromHost[2];
        if (pipe (toHost) != 0 || pipe (fromHost) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, toHost[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fromHost[1], STDOUT_FILENO);
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        for (const auto fd : { toHost[0], toHost[1], fromHost[0], fromHost[1] })
            posix_spawn_file_actions_addclose (&actions, fd);

        std::vector<std::string> environment;
        for (auto** variable = environ; *variable != nullptr; ++variable)
        {
            const std::string entry (*variable);
            if (entry.rfind ("HOME=", 0) != 0 && entry.rfind ("TMPDIR=", 0) != 0 && entry.rfind ("MAROVANE_WEB_HOST=", 0) != 0)
                environment.push_back (entry);
        }
        environment.push_back ("HOME=" + home.getFullPathName().toStdString());
        environment.push_back ("TMPDIR=" + home.getFullPathName().toStdString());
        environment.push_back ("MAROVANE_WEB_HOST=http://127.0.0.1:9"); // a closed port: no network
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back (entry.data());
        envp.push_back (nullptr);

        std::string program = fromEnvironment ("MAROVANE_BENCH_HOST", MAROVANE_HOST_EXE), session ("--session"),
                    bundle = fromEnvironment ("MAROVANE_BENCH_BUNDLE", MAROVANE_VST3_BUNDLE);
        char* argv[] = { program.data(), session.data(), bundle.data(), nullptr };
        if (posix_spawn (&pid, program.c_str(), &actions, nullptr, argv, envp.data()) != 0)
            pid = -1;
        posix_spawn_file_actions_destroy (&actions);

        close (toHost[0]);
        close (fromHost[1]);
        input = toHost[1];
        output = fromHost[0];
        if (pid > 0)
            reader = std::thread ([this] { readLines(); });
    }

    ~HostProcess()
    {
        if (pid > 0)
        {
            send ("quit");
            close (input);
            input = -1;
            if (! waitForExit (10000))
            {
                kill (pid, SIGKILL);
                waitpid (pid, nullptr, 0);
            }
        }
        if (input >= 0)
            close (input);
        if (reader.joinable())
            reader.join();
        if (output >= 0)
            close (output);
        home.deleteRecursively();
    }

    bool started() const { return pid > 0; }

    void send (const std::string& command)
    {
        const auto line = command + "\n";
        if (input >= 0)
            [[maybe_unused]] const auto written = write (input, line.data(), line.size());
    }

    // Waits for a line starting with the prefix that came after `since`; gives
    // its arrival time and text.
    std::optional<std::pair<Clock::time_point, std::string>> waitForLine (const std::string& prefix, Clock::time_point since,
                                                                          int timeoutMs)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
        for (;;)
        {
            {
                const std::lock_guard<std::mutex> guard (lock);
                for (const auto& [time, text] : lines)
                    if (time >= since && text.rfind (prefix, 0) == 0)
                        return std::make_pair (time, text);
                if (ended)
                    return std::nullopt;
            }
            if (Clock::now() > deadline)
                return std::nullopt;
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    }

private:
    static std::string fromEnvironment (const char* name, const char* fallback)
    {
        const auto* value = std::getenv (name);
        return value != nullptr && *value != 0 ? value : fallback;
    }

    static juce::String welcomeVersion()
    {
        // The version the processor asks the welcome for; read where it is set.
        const auto source = juce::File (MAROVANE_SOURCE_DIR).getChildFile ("processor/MarovaneProcessor.cpp").loadFileAsString();
        return source.fromFirstOccurrenceOf ("welcomeVersion = \"", false, false).upToFirstOccurrenceOf ("\"", false, false);
    }

    void readLines()
    {
        std::string pending;
        char buffer[4096];
        for (;;)
        {
            const auto count = read (output, buffer, sizeof (buffer));
            if (count <= 0)
                break;
            const auto now = Clock::now();
            pending.append (buffer, (size_t) count);
            for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
            {
                const std::lock_guard<std::mutex> guard (lock);
                lines.emplace_back (now, pending.substr (0, end));
                pending.erase (0, end + 1);
            }
        }
        const std::lock_guard<std::mutex> guard (lock);
        ended = true;
    }

    bool waitForExit (int timeoutMs)
    {
        for (int waited = 0; waited < timeoutMs; waited += 5)
        {
            if (waitpid (pid, nullptr, WNOHANG) == pid)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
        return false;
    }

    juce::File home;
    pid_t pid = -1;
    int input = -1, output = -1;
    std::thread reader;
    std::mutex lock;
    std::vector<std::pair<Clock::time_point, std::string>> lines;
    bool ended = false;
};

// Places of the window (at scale 1, from its top left corner) whose pixels
// the first paint decides and no later refresh changes: the product name,
// the header buttons' texts, captions and the artwork at the right edge.
struct Origin
{
    int x = 0, y = 0;
};

struct Patch
{
    int x, y, width, height;
};
const Patch patches[] = { { 16, 30, 140, 22 }, { 250, 20, 120, 14 }, { 400, 20, 80, 14 }, { 380, 118, 50, 14 },
                          { 100, 236, 100, 14 }, { 584, 560, 14, 60 } };

class Screen
{
public:
    Screen()
        : display (XOpenDisplay (nullptr))
    {
    }

    ~Screen()
    {
        if (display != nullptr)
            XCloseDisplay (display);
    }

    bool isOpen() const { return display != nullptr; }

    // The pixels of every patch of a window whose top left corner is at `origin`.
    std::vector<std::vector<unsigned long>> read (Origin origin)
    {
        std::vector<std::vector<unsigned long>> result;
        for (const auto& patch : patches)
        {
            std::vector<unsigned long> pixels;
            if (auto* image = XGetImage (display, DefaultRootWindow (display), origin.x + patch.x, origin.y + patch.y,
                                         (unsigned) patch.width, (unsigned) patch.height, AllPlanes, ZPixmap))
            {
                for (int y = 0; y < patch.height; ++y)
                    for (int x = 0; x < patch.width; ++x)
                        pixels.push_back (XGetPixel (image, x, y));
                XDestroyImage (image);
            }
            result.push_back (std::move (pixels));
        }
        return result;
    }

private:
    Display* display = nullptr;
};

// Where the window lands and what its patches show once it is finished:
// learnt once from a host whose window is left to settle.
struct FinishedWindow
{
    Origin origin;
    std::vector<std::vector<unsigned long>> patches;
    bool valid = false;
};

const FinishedWindow& finishedWindow (Screen& screen)
{
    static const FinishedWindow window = [&screen] {
        FinishedWindow learnt;
        HostProcess host;
        if (! host.started() || ! host.waitForLine ("=ready", {}, 30000))
            return learnt;
        const auto opened = Clock::now();
        host.send ("open");
        if (! host.waitForLine ("=ok", opened, 30000))
            return learnt;
        std::this_thread::sleep_for (std::chrono::seconds (2));
        const auto asked = Clock::now();
        host.send ("window");
        const auto place = host.waitForLine ("= ", asked, 10000);
        if (! place)
            return learnt;
        const auto numbers = juce::StringArray::fromTokens (juce::String (place->second.substr (2)), " ", "");
        learnt.origin = { numbers[0].getIntValue(), numbers[1].getIntValue() };
        learnt.patches = screen.read (learnt.origin);
        learnt.valid = numbers.size() == 4;
        return learnt;
    }();
    return window;
}

// Says why on the console too: Google Benchmark keeps a skipped run's reason
// out of the aggregate lines that this benchmark reports.
void skip (benchmark::State& state, const char* why)
{
    std::fprintf (stderr, "firstOpenInFreshProcess: %s\n", why);
    state.SkipWithError (why);
}

void firstOpenInFreshProcess (benchmark::State& state)
{
    // One connection for the whole run: a display that went away mid-run
    // fails the run rather than one repetition.
    static Screen screen;
    if (! screen.isOpen())
    {
        skip (state, "no display: run under xvfb-run -a");
        return;
    }
    const auto& finished = finishedWindow (screen);
    if (! finished.valid)
    {
        skip (state, "the host did not open the window");
        return;
    }

    for (auto _ : state)
    {
        HostProcess host;
        if (! host.started() || ! host.waitForLine ("=ready", {}, 30000))
        {
            skip (state, "the host did not start");
            return;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (state.range (0)));

        const auto before = screen.read (finished.origin);
        std::vector<bool> changed (before.size(), false);
        std::optional<Clock::time_point> firstPixel;

        const auto asked = Clock::now();
        host.send ("open");
        Clock::time_point painted;
        for (;;)
        {
            const auto now = Clock::now();
            const auto current = screen.read (finished.origin);
            if (! firstPixel && current != before)
                firstPixel = now;
            if (current == finished.patches)
            {
                painted = now;
                break;
            }
            if (millisecondsBetween (asked, now) > 20000)
            {
                skip (state, "the window's first paint never reached the screen");
                return;
            }
            std::this_thread::sleep_for (std::chrono::microseconds (250));
        }

        const auto reply = host.waitForLine ("=ok", asked, 10000);
        state.SetIterationTime (millisecondsBetween (asked, painted) / 1000.0);
        state.counters["reply_ms"] = reply ? millisecondsBetween (asked, reply->first) : -1.0;
        state.counters["frame_ms"] = millisecondsBetween (asked, *firstPixel);
    }
}

double smallest (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::min_element (values.begin(), values.end());
}

double largest (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : *std::max_element (values.begin(), values.end());
}

// At once first: it is the headline.
BENCHMARK (firstOpenInFreshProcess)
    ->ArgName ("opened_after_ms")
    ->Arg (0)
    ->Arg (1000)
    ->Iterations (1)
    ->Repetitions (20)
    ->ComputeStatistics ("min", smallest)
    ->ComputeStatistics ("max", largest)
    ->ReportAggregatesOnly (true)
    ->UseManualTime()
    ->Unit (benchmark::kMillisecond);
} // namespace

#endif
