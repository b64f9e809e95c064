// SPDX-License-Identifier: GPL-3.0-or-later
#include "LoopbackHttpServer.h"

#include <stdexcept>

#if JUCE_LINUX || JUCE_MAC
#include <csignal>
#endif

// Binds to a port the system picks on the given address and sets the default reply before starting
// the thread, so serve never runs without a port or a reply chooser. It throws if the listener
// cannot be created.
LoopbackHttpServer::LoopbackHttpServer (const juce::String& a)
    : juce::Thread ("LoopbackHttpServer")
    , address (a)
{
  #if JUCE_LINUX || JUCE_MAC
    // The framework's socket writes without MSG_NOSIGNAL: an answer written
    // after the client under test has gone (a cancelled request, a dialog
    // closed at the end of a test) would otherwise kill the test process
    // with SIGPIPE instead of failing the write.
    std::signal (SIGPIPE, SIG_IGN);
  #endif

    if (! listener.createListener (0, address))
        throw std::runtime_error ("the loopback server cannot listen");

    // Binding to port 0 lets the system choose, so the real port is read back here for url().
    port = listener.getBoundPort();
    replyWith (Reply::json (200, "{}"));
    startThread();
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    signalThreadShouldExit();
    waitForThreadToExit (-1); // its waits are short slices; nothing is killed
    // The listener is closed only after the thread has stopped, because run keeps polling it until
    // then.
    listener.close();
}

juce::String LoopbackHttpServer::url (const juce::String& path) const
{
    return "http://" + address + ":" + juce::String (port) + path;
}

void LoopbackHttpServer::replyWith (const Reply& reply)
{
    // The reply is copied into a lambda, so both overloads fill the same chooser slot.
    replyWith ([reply] (const Request&) { return reply; });
}

void LoopbackHttpServer::replyWith (std::function<Reply (const Request&)> chooser)
{
    // The lock is needed because serve calls chooseReply on the server thread.
    const juce::ScopedLock sl (lock);
    chooseReply = std::move (chooser);
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::getRequests() const
{
    const juce::ScopedLock sl (lock);
    return requests;
}

// Checks the request count under the lock every 5 ms until the deadline. If n is 0 or less, it
// returns true at once.
bool LoopbackHttpServer::waitForRequests (int n, int timeoutMs) const
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);
            if ((int) requests.size() >= n)
                return true;
        }

        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;

        juce::Thread::sleep (5);
    }
}

// Binds a listener to a free port and closes it again, so nothing was listening on the port when
// it was read.
int LoopbackHttpServer::closedPort()
{
    juce::StreamingSocket socket;
    socket.createListener (0, "127.0.0.1");
    const auto freePort = socket.getBoundPort();
    socket.close();
    return freePort;
}

void LoopbackHttpServer::run()
{
    while (! threadShouldExit())
    {
        // A 20 ms wait means the exit flag is checked at least that often. Any result other than
        // 1, whether a timeout or an error, just loops again.
        if (listener.waitUntilReady (true, 20) != 1)
            continue;

        // The unique_ptr closes the accepted socket when serve returns, which ends each
        // connection.
        std::unique_ptr<juce::StreamingSocket> connection (listener.waitForNextConnection());

        if (connection != nullptr)
            serve (*connection);
    }
}

namespace
{
// Reads until the text holds the end of the header block; false on close.
bool readSome (juce::StreamingSocket& connection, juce::MemoryBlock& data, const std::function<bool()>& stop)
{
    // Each call appends one chunk of at most 4096 bytes. A wait error, a read of zero bytes or a
    // stop request gives false.
    char buffer[4096];

    while (! stop())
    {
        const auto ready = connection.waitUntilReady (true, 20);

        if (ready < 0)
            return false;

        if (ready == 0)
            continue;

        const auto got = connection.read (buffer, (int) sizeof (buffer), false);

        if (got <= 0)
            return false;

        data.append (buffer, (size_t) got);
        return true;
    }

    return false;
}

juce::String reasonPhrase (int status)
{
    switch (status)
    {
        case 200: return "OK";
        case 201: return "Created";
        case 204: return "No Content";
        case 404: return "Not Found";
        case 429: return "Too Many Requests";
        case 500: return "Internal Server Error";
        case 503: return "Service Unavailable";
        // Any status code not listed gets this generic phrase.
        default: return "Status";
    }
}
} // namespace

void LoopbackHttpServer::serve (juce::StreamingSocket& connection)
{
    const auto stop = [this] { return threadShouldExit(); };
    juce::MemoryBlock data;
    int headerEnd = -1;

    while (headerEnd < 0)
    {
        if (! readSome (connection, data, stop))
            return;

        // The whole buffer is searched again after each chunk. For "GET / HTTP/1.1\r\n\r\n",
        // headerEnd is 14, so bodyStart is 18.
        headerEnd = data.toString().indexOf ("\r\n\r\n");
    }

    Request request;
    const auto headText = juce::String::fromUTF8 ((const char*) data.getData(), headerEnd);
    auto lines = juce::StringArray::fromLines (headText);
    // Fields the request line lacks are left empty.
    auto requestLine = juce::StringArray::fromTokens (lines[0], " ", "");
    request.method = requestLine[0];
    request.path = requestLine[1];
    request.httpVersion = requestLine[2];

    for (int i = 1; i < lines.size(); ++i)
        if (lines[i].containsChar (':'))
            request.headers.set (lines[i].upToFirstOccurrenceOf (":", false, false).trim(),
                                 lines[i].fromFirstOccurrenceOf (":", false, false).trim());

    // A missing or non-numeric Content-Length reads as 0, so the request has no body.
    const auto contentLength = (size_t) request.headers["Content-Length"].getLargeIntValue();

    // A client that sent this header waits for the interim answer before sending its body. Without
    // it, the body read below would stall.
    if (request.headers["Expect"].equalsIgnoreCase ("100-continue"))
        connection.write ("HTTP/1.1 100 Continue\r\n\r\n", 25);

    const auto bodyStart = (size_t) headerEnd + 4;

    while (data.getSize() < bodyStart + contentLength)
        if (! readSome (connection, data, stop))
            return;

    request.body = juce::String::fromUTF8 ((const char*) data.getData() + bodyStart, (int) contentLength);

    Reply reply;
    {
        // The request is recorded and its reply chosen under one lock. waitForRequests can
        // therefore return before the answer has been written.
        const juce::ScopedLock sl (lock);
        requests.push_back (request);
        reply = chooseReply (request);
    }

    // Returning here closes the connection without writing any bytes.
    if (reply.closeWithoutAnswer)
        return;

    // Waits, but gives up when the server stops or the client hangs up.
    const auto waitWhileConnected = [&] (int ms) {
        // Each slice also reads one byte the client sends, and a read of 0 or less means the
        // client hung up. With ms of 50, the waits are 20, 20 and 10 ms.
        for (int waited = 0; waited < ms; waited += 20)
        {
            if (threadShouldExit())
                return false;

            if (connection.waitUntilReady (true, juce::jmin (20, ms - waited)) == 1)
            {
                char byte;
                if (connection.read (&byte, 1, false) <= 0)
                    return false;
            }
        }

        return ! threadShouldExit();
    };

    if (reply.neverAnswer)
    {
        // Keeps waiting in one-second rounds until the server stops or the client leaves, then
        // closes without answering.
        while (waitWhileConnected (1000))
        {}
        return;
    }

    if (reply.delayMs > 0 && ! waitWhileConnected (reply.delayMs))
        return;

    // Content-Length counts UTF-8 bytes, not characters.
    const auto bodyBytes = reply.body.getNumBytesAsUTF8();
    juce::String head;
    head << "HTTP/1.1 " << reply.status << " " << reasonPhrase (reply.status) << "\r\n"
         << "Content-Length: " << (int) bodyBytes << "\r\n"
         << "Connection: close\r\n";

    for (const auto& key : reply.headers.getAllKeys())
        head << key << ": " << reply.headers[key] << "\r\n";

    head << "\r\n";
    // The results of the writes are not checked, so a client that has gone only makes them fail.
    connection.write (head.toRawUTF8(), (int) head.getNumBytesAsUTF8());

    if (bodyBytes > 0)
        connection.write (reply.body.toRawUTF8(), (int) bodyBytes);
}
