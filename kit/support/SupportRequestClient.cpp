// SPDX-License-Identifier: GPL-3.0-or-later
#include "kit/support/SupportRequestClient.h"

#include "kit/common/Platform.h"
#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"

namespace tulvex
{
namespace
{
    constexpr std::size_t maxReplyBytes = 1 << 20;
} // namespace

SupportRequestClient::SupportRequestClient (const Config& c)
    : juce::Thread ("TulvexSupportRequest")
    , config (c)
{}

SupportRequestClient::~SupportRequestClient()
{
    cancel();
    waitForThreadToExit (-1); // the cancelled request ends the run

    const juce::ScopedLock lock (requestLock);
    completionCallback = nullptr;
}

juce::String SupportRequestClient::getPlatformName()
{
    return Platform::name();
}

juce::String SupportRequestClient::buildBody (const SupportRequest& r)
{
    auto* object = new juce::DynamicObject();
    const juce::var body (object);
    object->setProperty ("schema", 1);
    object->setProperty ("reply_email", r.replyEmail.trim());
    object->setProperty ("message", r.message.trim());
    object->setProperty ("product", r.productId.trim().toLowerCase());
    object->setProperty ("product_name", r.productName.trim());
    object->setProperty ("version", r.version.trim());
    object->setProperty ("platform", r.platform.trim().toLowerCase());
    object->setProperty ("format", r.pluginFormat.trim().toLowerCase());

    if (r.projectJson.isNotEmpty())
        object->setProperty ("project_json", r.projectJson);

    return JsonWriter::multiLine (body);
}

bool SupportRequestClient::submit (SupportRequest r, Completion onComplete)
{
    if (requestUnderWay.load() || onComplete == nullptr)
        return false;

    // The thread of the last request may still be on its way out after its
    // answer was posted: it has nothing left to do, so its end is waited for
    // (briefly) instead of refusing a send the user made after the answer.
    if (isThreadRunning() && ! waitForThreadToExit (1000))
        return false;

    {
        const juce::ScopedLock lock (requestLock);
        pendingRequest = std::move (r);
        completionCallback = std::move (onComplete);
        deliverable = std::make_shared<std::atomic<bool>> (true);
    }

    request.reset();
    requestUnderWay = true;
    if (startThread())
        return true;

    requestUnderWay = false;
    return false;
}

void SupportRequestClient::cancel()
{
    signalThreadShouldExit();
    request.cancel();

    const juce::ScopedLock lock (requestLock);
    completionCallback = nullptr;

    // A completion already posted to the message thread finds this cleared.
    if (deliverable != nullptr)
        *deliverable = false;
}

void SupportRequestClient::run()
{
    // However the request ends (cancelled, too), the client takes the next one.
    const juce::ScopeGuard ended { [this] { requestUnderWay = false; } };

    SupportRequest r;
    {
        const juce::ScopedLock lock (requestLock);
        r = pendingRequest;
    }

    if (r.projectJson.getNumBytesAsUTF8() > maxProjectBytes)
    {
        complete ({ false, 0, projectTooLargeText, {} });
        return;
    }

    HttpRequest::Options options;
    options.method = "POST";
    options.body = buildBody (r);
    options.extraHeaders = "Accept: application/json\r\nContent-Type: application/json\r\nX-Tulvex-Client: plugin-support/1\r\n";
    options.connectionTimeoutMs = config.timeoutMs;
    options.maxBodyBytes = maxReplyBytes;

    const auto response = request.perform (juce::URL (config.endpointUrl), options);

    if (threadShouldExit() || response.cancelled)
        return;

    if (! response.connected)
    {
        complete ({ false, response.status, noConnectionText, {} });
        return;
    }

    juce::var reply;
    JsonReader::parse (response.body.getData(), response.body.getSize(), reply, { maxReplyBytes, 32 });
    const bool isObject = reply.getDynamicObject() != nullptr;
    const auto status = response.status;

    SupportResponse outcome;
    outcome.status = status;
    outcome.ok = status >= 200 && status <= 299 && isObject && JsonReader::isOn (reply["ok"]);
    outcome.requestId = isObject ? reply["requestId"].toString().trim() : juce::String();

    const juce::String builtIn = status == 429   ? rateLimitText
                                 : status >= 500 ? unavailableText
                                 : outcome.ok    ? sentText
                                                 : notSentText;
    const auto ownMessage = isObject ? reply["message"].toString().trim() : juce::String();
    outcome.message = ownMessage.isNotEmpty() ? ownMessage : builtIn;

    complete (outcome);
}

void SupportRequestClient::complete (const SupportResponse& response)
{
    Completion callback;
    std::shared_ptr<std::atomic<bool>> stillWanted;
    {
        const juce::ScopedLock lock (requestLock);
        callback = std::move (completionCallback);
        completionCallback = nullptr;
        stillWanted = deliverable;
    }

    // Free for the next request before the answer can be seen: a send made
    // from the answer waits only for this thread's end, not for a refusal.
    requestUnderWay = false;

    if (callback == nullptr || stillWanted == nullptr)
        return;

    // The posted call carries everything it needs and never touches the client.
    juce::MessageManager::callAsync ([callback = std::move (callback), stillWanted, response] {
        if (*stillWanted)
            callback (response);
    });
}
} // namespace tulvex
