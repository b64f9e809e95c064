// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <functional>
#include <utility>
#include <vector>

// An outside tool talking to one instance through the MCP file bridge, as an
// MCP server does: each request is staged and moved into the instance's
// requests folder whole, and its response is waited for.
using McpFields = std::vector<std::pair<const char*, juce::var>>;

// A request's text, with the fields every request carries and the extra ones.
inline juce::String mcpRequestText (const juce::String& instanceId, const juce::String& requestId, const juce::String& operation,
                                    const McpFields& extra = {})
{
    const auto now = juce::Time::currentTimeMillis();
    auto* request = new juce::DynamicObject();
    const juce::var body (request);
    request->setProperty ("format", "tulvex-mcp-request");
    request->setProperty ("version", 1);
    request->setProperty ("requestId", requestId);
    request->setProperty ("instanceId", instanceId);
    request->setProperty ("operation", operation);
    request->setProperty ("createdAtMs", now);
    request->setProperty ("expiresAtMs", now + 60000);
    for (const auto& [name, value] : extra)
        request->setProperty (name, value);
    return juce::JSON::toString (body, true);
}

class McpToolRequests
{
public:
    // waitFor (done) runs whatever answers the request (the message loop)
    // until done() holds, and says whether it did within the hang guard.
    using WaitFor = std::function<bool (const std::function<bool()>&)>;

    explicit McpToolRequests (WaitFor wait) : waitFor (std::move (wait)) {}

    // A request given as text, and its response.
    juce::var exchange (const juce::File& instance, const juce::String& requestId, const juce::String& text) const
    {
        const auto staged = instance.getChildFile ("requests/" + requestId + ".part");
        EXPECT_TRUE (staged.replaceWithText (text));
        EXPECT_TRUE (staged.moveFileTo (instance.getChildFile ("requests/" + requestId + ".json")));
        const auto response = instance.getChildFile ("responses/" + requestId + ".json");
        EXPECT_TRUE (waitFor ([&] { return response.existsAsFile(); }));
        return juce::JSON::parse (response.loadFileAsString());
    }

    // One request with an id of its own, and its response.
    juce::var ask (const juce::File& instance, const juce::String& operation, const McpFields& fields = {})
    {
        const auto requestId = operation + "-" + juce::String (++requests);
        return exchange (instance, requestId, mcpRequestText (instance.getFileName(), requestId, operation, fields));
    }

    // A change at the revision of the previous answer, with a change id of
    // its own, which must succeed.
    juce::var change (const juce::File& instance, const juce::String& operation, const juce::var& previous, McpFields fields = {})
    {
        fields.emplace_back ("expectedRevision", previous["revision"]);
        fields.emplace_back ("changeId", "change-" + juce::String (requests));
        const auto answer = ask (instance, operation, fields);
        EXPECT_EQ (answer["ok"], juce::var (true)) << operation << ": " << answer["errorCode"].toString() << ": "
                                                   << answer["errorMessage"].toString();
        return answer;
    }

private:
    WaitFor waitFor;
    int requests = 0;
};
