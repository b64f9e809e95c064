// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/net/HttpRequest.h"

#include "kit/files/BoundedRead.h"

namespace tulvex
{
HttpResponse HttpRequest::perform (const juce::URL& url, const Options& options)
{
    HttpResponse response;
    const bool post = options.method == "POST";
    const auto target = post ? url.withPOSTData (options.body) : url;

    juce::WebInputStream stream (target, post);
    stream.withExtraHeaders (options.extraHeaders).withConnectionTimeout (options.connectionTimeoutMs);

    {
        const juce::ScopedLock lock (streamLock);

        if (cancelled)
        {
            response.cancelled = true;
            return response;
        }

        inFlight = &stream;
    }

    struct Unregister
    {
        HttpRequest& owner;
        ~Unregister()
        {
            const juce::ScopedLock lock (owner.streamLock);
            owner.inFlight = nullptr;
        }
    } unregister { *this };

    const auto connected = stream.connect (nullptr);

    if (cancelled)
    {
        response.cancelled = true;
        return response;
    }

    // The stream's error check reads its handle without the framework's own
    // lock, and cancel() on another thread frees that handle: ask it under
    // the lock cancel() holds. Reading the body after it is safe, as the
    // stream checks its handle under its own lock there.
    bool failed = ! connected;
    if (! failed)
    {
        const juce::ScopedLock lock (streamLock);
        failed = stream.isError();
    }

    if (failed)
        return response;

    response.connected = true;
    response.status = stream.getStatusCode();
    response.bodyTooLarge = ! BoundedRead::readAtMost (stream, options.maxBodyBytes, response.body);

    if (response.bodyTooLarge)
        response.body.setSize (options.maxBodyBytes);

    response.cancelled = cancelled;
    return response;
}

void HttpRequest::cancel()
{
    const juce::ScopedLock lock (streamLock);
    cancelled = true;

    if (inFlight != nullptr)
        inFlight->cancel();
}
} // namespace tulvex
