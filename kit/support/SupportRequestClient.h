// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/net/HttpRequest.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>
#include <memory>

namespace tulvex
{
/** One support message as the user wrote it. */
struct SupportRequest
{
    juce::String replyEmail;   ///< "reply_email", trimmed
    juce::String message;      ///< "message", trimmed
    juce::String productId;    ///< "product", trimmed, lower case
    juce::String productName;  ///< "product_name", trimmed
    juce::String version;      ///< "version", trimmed
    juce::String platform;     ///< "platform", trimmed, lower case
    juce::String pluginFormat; ///< "format", trimmed, lower case
    juce::String projectJson;  ///< "project_json", sent unchanged and only when not empty
};

/** The outcome of one support request. */
struct SupportResponse
{
    bool ok = false;        ///< a 2xx status and the reply's "ok" was true
    int status = 0;         ///< the HTTP status; 0 when none arrived
    juce::String message;   ///< the reply's own message, or a built-in text
    juce::String requestId; ///< the reply's "requestId", trimmed
};

/** Sends one support message to the maker's support endpoint on a worker
    thread of its own and hands the outcome to a callback on the message
    thread. It never retries and never queues.

    cancel() (and the destructor) stops a request that is sending or waiting
    for its reply, and guarantees that its completion callback is never
    called afterwards, not even one already posted to the message thread.
    The destructor waits for the worker to end; it never kills it.
*/
class SupportRequestClient : private juce::Thread
{
public:
    /** The maker's support endpoint; the owner puts it into Config. */
    static constexpr const char* defaultEndpointUrl = "https://tulvex.example/api/plugin-support";

    /** The largest project text a request carries (4 MiB). */
    static constexpr std::size_t maxProjectBytes = 4 << 20;

    struct Config
    {
        juce::String endpointUrl;
        int timeoutMs = 10000; ///< connection time-out of the POST
    };

    using Completion = std::function<void (const SupportResponse&)>;

    explicit SupportRequestClient (const Config& config);
    ~SupportRequestClient() override;

    /** Starts sending. False, and nothing starts, when a request is still
        running (also shortly after cancel()) or the callback is empty. Call it
        on the message thread. */
    bool submit (SupportRequest request, Completion onComplete);

    /** Stops the request under way; its callback is never called. */
    void cancel();

    /** A request is running. */
    bool isBusy() const { return requestUnderWay.load(); }

    /** The operating system name sent with requests ("windows", ...). */
    static juce::String getPlatformName();

    /** The request body: "schema": 1, then the request's cleaned fields in
        order, as multi-line JSON. */
    static juce::String buildBody (const SupportRequest& request);

    /** The built-in texts. */
    static constexpr const char* noConnectionText = "Could not reach TULVEX support. Check your connection and try again.";
    static constexpr const char* rateLimitText = "Too many support requests. Please wait a minute and try again.";
    static constexpr const char* unavailableText = "TULVEX support is temporarily unavailable. Please try again.";
    static constexpr const char* sentText = "Message sent.";
    static constexpr const char* notSentText = "The support request could not be sent.";
    static constexpr const char* projectTooLargeText = "The current project is too large to attach.";

private:
    const Config config;
    HttpRequest request;

    juce::CriticalSection requestLock;
    SupportRequest pendingRequest;                  // guarded by requestLock
    Completion completionCallback;                  // guarded by requestLock
    std::shared_ptr<std::atomic<bool>> deliverable; // the current submit's callback may still run
    std::atomic<bool> requestUnderWay { false };    // from submit until run() has finished with it

    void run() override;
    void complete (const SupportResponse& response);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SupportRequestClient)
};
} // namespace tulvex
