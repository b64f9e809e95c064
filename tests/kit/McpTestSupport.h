// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "kit/json/JsonReader.h"
#include "kit/json/JsonWriter.h"
#include "kit/mcp/McpPluginBridge.h"
#include "tests/support/VarObject.h"

#include <juce_cryptography/juce_cryptography.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace mcptest
{
using Bridge = tulvex::McpPluginBridge;

inline juce::var parseJson (const juce::String& text)
{
    juce::var value;
    const auto result = tulvex::JsonReader::parse (text, value, tulvex::JsonReader::Limits (64 << 20, 512));
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    return value;
}

using ::object;

inline juce::StringArray keysOf (const juce::var& value)
{
    juce::StringArray keys;

    if (auto* o = value.getDynamicObject())
        for (const auto& property : o->getProperties())
            keys.add (property.name.toString());

    return keys;
}

inline juce::String sha256 (const juce::String& text)
{
    return juce::SHA256 (text.toRawUTF8(), text.getNumBytesAsUTF8()).toHexString();
}

/** The content revision an owner's project has. */
inline juce::String contentRevisionOf (const juce::var& project)
{
    juce::var canonical;
    EXPECT_TRUE (Bridge::canonicalizeJson (project, canonical).wasOk());
    return sha256 (tulvex::JsonWriter::multiLine (canonical));
}

/** A project owner whose behaviour each test sets: by default it exports its
    project, accepts every candidate without a "bad" key, installs what it is
    given and is writable. */
struct FakeOwner
{
    juce::var project = object ({ { "name", "Song" }, { "sections", juce::Array<juce::var> { "A", "B" } } });
    Bridge::Description description { "Marovane", "1.1.0", "", "A", 2, true, "" };

    bool failExport = false;
    std::function<juce::Result (const juce::var&)> apply; // replaces the default install when set
    juce::StringArray appliedChangeIds;
    int applyCalls = 0;
    int exportCalls = 0;
    std::vector<juce::var> validated;
    std::function<void()> onValidate; // runs inside validateJson when set

    // When set before the bridge is made, it is the owner's export version:
    // the test moves it with every change it makes (edit() does).
    std::optional<std::uint64_t> version;

    Bridge::Callbacks callbacks()
    {
        Bridge::Callbacks c;
        c.exportJson = [this] {
            ++exportCalls;
            return failExport ? juce::var ("broken") : project;
        };
        c.validateJson = [this] (const juce::var& candidate) {
            validated.push_back (candidate);

            if (onValidate != nullptr)
                onValidate();

            return candidate.hasProperty ("bad") ? juce::Result::fail ("Project is bad") : juce::Result::ok();
        };
        c.applyJson = [this] (const juce::var& candidate) {
            ++applyCalls;

            if (apply != nullptr)
                return apply (candidate);

            project = candidate;
            moved();
            return juce::Result::ok();
        };
        c.describe = [this] { return description; };
        c.changeApplied = [this] (const juce::String& id) { appliedChangeIds.add (id); };

        if (version.has_value())
            c.exportVersion = [this] { return *version; };

        return c;
    }

    void moved()
    {
        if (version.has_value())
            ++*version;
    }

    void edit (const juce::String& name)
    {
        project = project.clone();
        project.getDynamicObject()->setProperty ("name", name);
        moved();
    }
};

/** A bridge on a fake owner and a fake clock, with the tool's side of the
    exchange: drop a request file, tick, read the response. */
class BridgeTest : public ::testing::Test
{
protected:
    juce::int64 nowMs = 1783684985000;
    std::deque<juce::int64> earlierReadings; // the clock gives these first, one per read, then nowMs

    // The bridge's steady clock: it moves when a test spends time, and by
    // elapsedStepMs at every reading (a machine so slow that every look at
    // the clock finds the tick's time spent).
    juce::int64 elapsedMs = 0;
    juce::int64 elapsedStepMs = 0;

    FakeOwner owner;
    std::unique_ptr<Bridge> bridge;

    void SetUp() override { makeBridge(); }

    void TearDown() override { bridge.reset(); }

    /** Time passes: both clocks move on. */
    void spend (juce::int64 ms)
    {
        nowMs += ms;
        elapsedMs += ms;
    }

    /** A bridge on the test's clocks. */
    void makeBridge (Bridge::Callbacks callbacks)
    {
        bridge.reset();

        const auto wallClock = [this] {
            if (earlierReadings.empty())
                return nowMs;

            const auto reading = earlierReadings.front();
            earlierReadings.pop_front();
            return reading;
        };

        bridge = std::make_unique<Bridge> (std::move (callbacks), wallClock, [this] {
            const auto reading = elapsedMs;
            elapsedMs += elapsedStepMs;
            return reading;
        });
    }

    void makeBridge() { makeBridge (owner.callbacks()); }

    juce::File requests() const { return bridge->getInstanceFolder().getChildFile ("requests"); }
    juce::File responses() const { return bridge->getInstanceFolder().getChildFile ("responses"); }
    juce::File presence() const { return bridge->getInstanceFolder().getChildFile ("presence.json"); }

    /** A request with every field a get_json needs. */
    juce::var request (const juce::String& operation, const juce::String& requestId)
    {
        return object ({ { "format", "tulvex-mcp-request" },
                         { "version", 1 },
                         { "requestId", requestId },
                         { "instanceId", bridge->getInstanceId() },
                         { "operation", operation },
                         { "createdAtMs", nowMs },
                         { "expiresAtMs", nowMs + 60000 } });
    }

    /** Writes a request file as a tool does: under another name, then renamed. */
    void drop (const juce::String& fileName, const juce::String& text)
    {
        const auto staged = requests().getChildFile (fileName + ".part");
        ASSERT_TRUE (staged.replaceWithText (text, false, false, nullptr));
        ASSERT_TRUE (staged.moveFileTo (requests().getChildFile (fileName)));
    }

    void drop (const juce::var& requestValue)
    {
        drop (requestValue["requestId"].toString() + ".json", tulvex::JsonWriter::multiLine (requestValue));
    }

    juce::var readResponse (const juce::String& requestId)
    {
        const auto file = responses().getChildFile (requestId + ".json");

        if (! file.existsAsFile())
        {
            ADD_FAILURE() << "no response " << requestId;
            return {};
        }

        return parseJson (file.loadFileAsString());
    }

    /** Drops the request, ticks once and returns the parsed response. */
    juce::var exchange (const juce::var& requestValue)
    {
        drop (requestValue);
        bridge->tick();
        return readResponse (requestValue["requestId"].toString());
    }

    int counter = 0;

    juce::String nextId (const char* prefix = "r") { return prefix + juce::String (++counter); }

    juce::var getJson() { return exchange (request ("get_json", nextId ("get"))); }

    juce::int64 currentRevision() { return (juce::int64) getJson()["revision"]; }

    juce::var setJson (const juce::var& project, juce::int64 expectedRevision, const juce::String& changeId)
    {
        auto r = request ("set_json", nextId ("set"));
        r.getDynamicObject()->setProperty ("project", project);
        r.getDynamicObject()->setProperty ("expectedRevision", expectedRevision);
        r.getDynamicObject()->setProperty ("changeId", changeId);
        return exchange (r);
    }

    juce::var undo (juce::int64 expectedRevision, const juce::String& changeId)
    {
        auto r = request ("undo", nextId ("undo"));
        r.getDynamicObject()->setProperty ("expectedRevision", expectedRevision);
        r.getDynamicObject()->setProperty ("changeId", changeId);
        return exchange (r);
    }

    /** A transaction request; an empty changeId is left out. */
    juce::var transaction (const juce::String& operation, const juce::String& transactionId,
                           const juce::String& changeId = {}, const juce::var& project = {},
                           juce::int64 expectedRevision = 0)
    {
        auto r = request (operation, nextId ("tx"));
        auto* o = r.getDynamicObject();
        o->setProperty ("transactionId", transactionId);

        if (changeId.isNotEmpty())
            o->setProperty ("changeId", changeId);

        if (! project.isVoid())
            o->setProperty ("project", project);

        if (expectedRevision > 0)
            o->setProperty ("expectedRevision", expectedRevision);

        return exchange (r);
    }
};

inline void expectError (const juce::var& response, const char* code, const char* message)
{
    EXPECT_EQ (response["ok"], juce::var (false));
    EXPECT_EQ (response["errorCode"].toString(), code);
    EXPECT_EQ (response["errorMessage"].toString(), message);
    EXPECT_EQ (response["contentChanged"], juce::var (false));
    EXPECT_TRUE (response["project"].isVoid());
    EXPECT_EQ (keysOf (response["payload"]).size(), 0);
}

inline void expectSuccess (const juce::var& response, bool contentChanged)
{
    EXPECT_EQ (response["ok"], juce::var (true)) << response["errorCode"].toString() << ": "
                                                 << response["errorMessage"].toString();
    EXPECT_EQ (response["contentChanged"], juce::var (contentChanged));
    EXPECT_EQ (response["errorCode"].toString(), "");
    EXPECT_EQ (response["errorMessage"].toString(), "");
}

inline juce::String text (const juce::var& value) { return tulvex::JsonWriter::oneLine (value); }
} // namespace mcptest
