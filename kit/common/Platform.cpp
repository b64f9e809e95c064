// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/common/Platform.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#if JUCE_LINUX || JUCE_BSD
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#endif

namespace tulvex::Platform
{
struct ScopedOverride::State
{
    juce::String name, architecture;
    juce::StringArray openedUrls, openedFolders;
};

namespace
{
    std::mutex overrideMutex;
    std::shared_ptr<ScopedOverride::State> currentOverride;

    std::shared_ptr<ScopedOverride::State> activeOverride()
    {
        const std::lock_guard<std::mutex> lock (overrideMutex);
        return currentOverride;
    }

    // Records into the test override when there is one.
    bool recorded (juce::StringArray ScopedOverride::State::*list, const juce::String& text)
    {
        const std::lock_guard<std::mutex> lock (overrideMutex);

        if (currentOverride == nullptr)
            return false;

        ((*currentOverride).*list).add (text);
        return true;
    }

    //==========================================================================
    // RFC 3986: unreserved, gen-delims and sub-delims ("%" is checked apart).
    // Only ASCII is looked up: strchr compares the low byte of what it is
    // given, so U+0421 (a Cyrillic look-alike of C) would pass as "!", and
    // it finds the list's own terminating NUL for 0.
    bool isUriCharacter (juce::juce_wchar c)
    {
        if (c == 0 || c > 0x7f)
            return false;

        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
               || std::strchr ("-._~:/?#[]@!$&'()*+,;=", (int) c) != nullptr;
    }

    bool isHexDigit (juce::juce_wchar c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }

    // A host between "//" and the first "/", "?" or "#": a name (unreserved,
    // sub-delims and percent-encodings) or a bracketed IPv6 address, then an
    // optional ":" and port. A user name before the host ("@") is refused:
    // it only serves to make an address look like another.
    bool isAuthority (const juce::String& authority)
    {
        if (authority.containsChar ('@'))
            return false;

        juce::String host = authority, port;

        if (authority.startsWithChar ('['))
        {
            const auto close = authority.indexOfChar (']');
            if (close < 2)
                return false;

            host = authority.substring (1, close);
            const auto after = authority.substring (close + 1);

            if (! host.containsOnly ("0123456789abcdefABCDEF:.") || (after.isNotEmpty() && ! after.startsWithChar (':')))
                return false;

            port = after.substring (1);
        }
        else
        {
            if (authority.containsChar (':'))
            {
                host = authority.upToFirstOccurrenceOf (":", false, false);
                port = authority.fromFirstOccurrenceOf (":", false, false);
            }

            if (host.isEmpty() || host.containsAnyOf (":/?#[]@"))
                return false;
        }

        // Empty (the scheme's default) or a number of 0 to 65535.
        return port.length() <= 5 && port.containsOnly ("0123456789") && port.getIntValue() <= 65535;
    }
} // namespace

bool isWebAddress (const juce::String& address, bool allowHttp)
{
    if (address.length() > maxWebAddressLength)
        return false;

    int prefix = 0;

    if (address.startsWithIgnoreCase ("https://"))
        prefix = 8;
    else if (allowHttp && address.startsWithIgnoreCase ("http://"))
        prefix = 7;
    else
        return false;

    int fragments = 0;

    for (auto p = address.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        if (c == '%')
        {
            if (! isHexDigit (p.getAndAdvance()) || ! isHexDigit (p.getAndAdvance()))
                return false;
        }
        else if (! isUriCharacter (c) || (c == '#' && ++fragments > 1))
        {
            return false;
        }
    }

    const auto rest = address.substring (prefix);
    const auto end = rest.indexOfAnyOf ("/?#");
    const auto authority = end < 0 ? rest : rest.substring (0, end);
    const auto tail = end < 0 ? juce::String() : rest.substring (end);

    // Brackets belong to an IPv6 host only.
    return isAuthority (authority) && ! tail.containsAnyOf ("[]");
}

//==============================================================================
#if JUCE_LINUX || JUCE_BSD
namespace
{
    // The program's path when it is an executable regular file, itself or
    // found on PATH; empty otherwise.
    std::string findProgram (const juce::String& name)
    {
        const auto executable = [] (const std::string& path) {
            struct stat info;
            return ::stat (path.c_str(), &info) == 0 && S_ISREG (info.st_mode) && ::access (path.c_str(), X_OK) == 0;
        };

        if (name.containsChar ('/'))
            return executable (name.toStdString()) ? name.toStdString() : std::string();

        const auto* path = std::getenv ("PATH");

        for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin", ":", ""))
        {
            if (folder.isEmpty())
                continue;

            const auto candidate = (folder + "/" + name).toStdString();
            if (executable (candidate))
                return candidate;
        }

        return {};
    }

    // The descriptor on which a start that fails reports its error number.
    constexpr int reportDescriptor = 3;

    // Runs in the copy of a threaded process: only calls that are safe there
    // (async-signal-safe) until the program replaces it. The report pipe
    // closes when the program starts; when it cannot start, the error number
    // is written into it first.
    [[noreturn]] void becomeProgram (const char* program, char* const* argv, int report)
    {
        // Above the standard streams, which are replaced next, and below the
        // descriptors that are closed. It closes itself when the program starts.
        if (report != reportDescriptor && ::dup3 (report, reportDescriptor, O_CLOEXEC) < 0)
            ::_exit (127);

        ::setsid(); // the host's terminal signals stay the host's

        sigset_t none;
        sigemptyset (&none);
        ::sigprocmask (SIG_SETMASK, &none, nullptr);

        struct sigaction usual
        {};
        usual.sa_handler = SIG_DFL;
        for (const auto number : { SIGPIPE, SIGCHLD, SIGINT, SIGTERM, SIGHUP })
            ::sigaction (number, &usual, nullptr);

        const auto devNull = ::open ("/dev/null", O_RDWR);
        if (devNull >= 0)
        {
            ::dup2 (devNull, 0);
            ::dup2 (devNull, 1);
            ::dup2 (devNull, 2);
        }

#ifdef SYS_close_range
        ::syscall (SYS_close_range, (unsigned) reportDescriptor + 1, ~0u, 0u); // none of the host's files
#endif

        ::execve (program, argv, environ);

        const int error = errno;
        [[maybe_unused]] const auto written = ::write (reportDescriptor, &error, sizeof (error));
        ::_exit (127);
    }

    // Whether the program started: the report pipe closed without a word.
    // Only the started program (or its failure) holds the pipe's other end,
    // so the answer comes within the time an exec takes; should a copy of
    // this process made by another thread hold it too, the start is taken as
    // made after a short bound, as no failure was reported.
    bool programStarted (int report)
    {
        constexpr int boundMs = 1000;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) boundMs;

        for (;;)
        {
            const auto left = (int) (deadline - juce::Time::getMillisecondCounter());
            if (left <= 0 || left > boundMs)
                return true;

            pollfd entry { report, POLLIN, 0 };
            const auto ready = ::poll (&entry, 1, left);

            if (ready < 0 && errno == EINTR)
                continue;
            if (ready <= 0)
                return true; // nothing reported a failure

            int error = 0;
            const auto got = ::read (report, &error, sizeof (error));
            if (got < 0 && errno == EINTR)
                continue;
            return got == 0;
        }
    }

    pid_t forkAgain()
    {
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        return ::_Fork(); // no fork handlers: safe in the copy of a threaded process
#else
        return ::fork();
#endif
    }

    // Starts the first program of the list found on PATH with the argument,
    // detached: an intermediate process starts it and ends at once, so the
    // program belongs to init, which reaps it. Only the intermediate is
    // waited for, and it ends within microseconds.
    bool startDetached (std::initializer_list<const char*> programs, const juce::String& argument)
    {
        std::string program;
        for (const auto* candidate : programs)
            if (! (program = findProgram (candidate)).empty())
                break;

        if (program.empty())
            return false;

        std::string first = program, second = argument.toStdString();
        char* const argv[] = { first.data(), second.data(), nullptr };

        // A start that fails in the detached program (an opener that is no
        // program, an argument beyond the system's limit) is only seen there:
        // it reports through this pipe.
        int report[2];
        if (::pipe2 (report, O_CLOEXEC) != 0)
            return false;

        const auto child = ::fork();

        if (child < 0)
        {
            ::close (report[0]);
            ::close (report[1]);
            return false;
        }

        if (child == 0)
        {
            ::close (report[0]);
            const auto grandchild = forkAgain();

            if (grandchild == 0)
                becomeProgram (program.c_str(), argv, report[1]);

            ::_exit (grandchild < 0 ? 1 : 0);
        }

        ::close (report[1]);

        int status = 0;
        pid_t waited;

        do
        {
            waited = ::waitpid (child, &status, 0);
        } while (waited < 0 && errno == EINTR);

        // A host that reaps every child itself leaves nothing to learn here.
        const auto intermediateOk = waited < 0 ? errno == ECHILD : WIFEXITED (status) && WEXITSTATUS (status) == 0;
        const auto started = intermediateOk && programStarted (report[0]);
        ::close (report[0]);
        return started;
    }

    const std::initializer_list<const char*> openers = { "xdg-open", "x-www-browser", "sensible-browser", "firefox",
                                                         "chromium", "google-chrome" };
} // namespace
#endif

juce::String name()
{
    if (auto o = activeOverride())
        return o->name;

#if JUCE_WINDOWS
    return "windows";
#elif JUCE_MAC
    return "macos";
#else
    return "linux";
#endif
}

juce::String architecture()
{
    if (auto o = activeOverride())
        return o->architecture;

#if JUCE_ARM && JUCE_64BIT
    return "arm64";
#elif JUCE_64BIT
    return "x64";
#else
    return "x86";
#endif
}

bool openUrl (const juce::String& address)
{
    if (! isWebAddress (address, true))
        return false;

    if (recorded (&ScopedOverride::State::openedUrls, address))
        return true;

#if JUCE_LINUX || JUCE_BSD
    return startDetached (openers, address);
#else
    return juce::URL (address).launchInDefaultBrowser();
#endif
}

bool openFolder (const juce::File& folder)
{
    if (! folder.isDirectory())
        return false;

    if (recorded (&ScopedOverride::State::openedFolders, folder.getFullPathName()))
        return true;

#if JUCE_LINUX || JUCE_BSD
    return startDetached (openers, folder.getFullPathName());
#else
    folder.revealToUser();
    return true;
#endif
}

ScopedOverride::ScopedOverride (const juce::String& n, const juce::String& a)
    : state (std::make_shared<State>())
{
    state->name = n;
    state->architecture = a;

    const std::lock_guard<std::mutex> lock (overrideMutex);
    previous = currentOverride;
    currentOverride = state;
}

ScopedOverride::~ScopedOverride()
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    currentOverride = previous;
}

juce::StringArray ScopedOverride::getOpenedUrls() const
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    return state->openedUrls;
}

juce::StringArray ScopedOverride::getOpenedFolders() const
{
    const std::lock_guard<std::mutex> lock (overrideMutex);
    return state->openedFolders;
}
} // namespace tulvex::Platform
