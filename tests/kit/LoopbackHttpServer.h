// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <vector>

/** A small HTTP/1.1 server on 127.0.0.1 for the kit's client tests, on a port
    the system picks. Each test scripts its replies: status, headers, body, a
    delay before answering, an answer that never comes, or a connection closed
    without one. It records every request it received.

    One connection at a time, each answered and closed ("Connection: close").
    A reply that is late or never comes ends early when the server is
    destroyed, so a test never waits for its own server.
*/
class LoopbackHttpServer : private juce::Thread
{
public:
    struct Request
    {
        juce::String method, path, httpVersion;
        juce::StringPairArray headers; // names compared without case
        juce::String body;             // the body's bytes as UTF-8 text
    };

    struct Reply
    {
        int status = 200;
        juce::String body;
        juce::StringPairArray headers;   // added after Content-Length and Connection
        int delayMs = 0;                 // wait before the status line
        bool neverAnswer = false;        // keep the connection open and silent
        bool closeWithoutAnswer = false; // read the request, then close

        static Reply json (int status, const juce::String& body)
        {
            Reply r;
            r.status = status;
            r.body = body;
            r.headers.set ("Content-Type", "application/json");
            return r;
        }
    };

    /** Starts listening on a loopback address (any of 127.0.0.0/8 on Linux);
        every request gets `200 {}` until told otherwise. */
    explicit LoopbackHttpServer (const juce::String& address = "127.0.0.1");
    ~LoopbackHttpServer() override;

    int getPort() const noexcept { return port; }

    /** "http://<address>:<port>" followed by the path. */
    juce::String url (const juce::String& path) const;

    /** The same reply for every request from now on. */
    void replyWith (const Reply& reply);

    /** A reply chosen per request. */
    void replyWith (std::function<Reply (const Request&)> chooser);

    /** Copies of the requests received so far, oldest first. */
    std::vector<Request> getRequests() const;

    /** Waits until at least n requests have arrived (true) or the time is up. */
    bool waitForRequests (int n, int timeoutMs) const;

    /** A port on 127.0.0.1 on which nothing listens. */
    static int closedPort();

private:
    juce::StreamingSocket listener;
    juce::String address;
    int port = 0;

    mutable juce::CriticalSection lock;
    std::function<Reply (const Request&)> chooseReply;
    std::vector<Request> requests;
    juce::WaitableEvent requestArrived;

    void run() override;
    void serve (juce::StreamingSocket& connection);
};
