// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <atomic>

namespace tulvex
{
/** What came back from one HTTP request. */
struct HttpResponse
{
    bool connected = false;    ///< a response arrived (whatever its status)
    bool cancelled = false;    ///< cancel() stopped the request
    int status = 0;            ///< the HTTP status; 0 when none arrived
    juce::MemoryBlock body;    ///< the body, at most the request's maxBodyBytes
    bool bodyTooLarge = false; ///< the body was longer; the rest was not read

    /** A response with a status of 200 to 299. */
    bool succeeded() const noexcept { return connected && ! cancelled && status >= 200 && status <= 299; }

    /** The body as text (UTF-8 as it arrived; check it before trusting it). */
    juce::String bodyText() const { return body.toString(); }
};

/** One blocking HTTP request at a time over JUCE's web streams, which can be
    cancelled from any other thread. The kit's clients run it on their worker
    threads and cancel it from their destructors, so a hanging server never
    keeps the host waiting and no thread is ever killed.

    JUCE 7 offers no way to stop a request that is waiting for its reply but
    WebInputStream::cancel, and that stream only exists inside the request:
    this class keeps it under a lock while it is in flight, so cancel() can
    reach it. With curl (Linux) the blocked step notices within about a second.
*/
class HttpRequest
{
public:
    struct Options
    {
        juce::String method { "GET" }; ///< "GET" or "POST"
        juce::String body;             ///< sent as UTF-8 with a POST
        juce::String extraHeaders;     ///< "Name: value\r\n" lines
        int connectionTimeoutMs = 10000;
        std::size_t maxBodyBytes = 1 << 20; ///< bodies are read up to this, never whole
    };

    HttpRequest() = default;

    /** Sends the request and reads the reply; blocks until done, failed or
        cancelled. Call it on a worker thread. Returns at once with
        cancelled set when cancel() came first. */
    HttpResponse perform (const juce::URL& url, const Options& options);

    /** Stops the request in flight and every later perform(), until reset().
        Thread-safe; returns at once. */
    void cancel();

    /** Allows requests again after cancel(). */
    void reset() noexcept { cancelled = false; }

    bool isCancelled() const noexcept { return cancelled; }

private:
    juce::CriticalSection streamLock;
    juce::WebInputStream* inFlight = nullptr;
    std::atomic<bool> cancelled { false };

    JUCE_DECLARE_NON_COPYABLE (HttpRequest)
};
} // namespace tulvex
