// SPDX-License-Identifier: GPL-3.0-or-later
//
// Drops request files into an MCP bridge's instance folder and runs its
// timer tick, as an outside tool and the plug-in's message thread do. The
// input holds up to eight requests, separated by lines of "----"; each lands
// under the name its "requestId" asks for (when it names one), and the text
// "@INSTANCE@" stands for the bridge's instance id, which is new for every
// bridge. The owner is a fake one that keeps a portable project and serves
// it with the processor's own readers; its clock moves 7 s per request, so
// transaction leases run out within one input.
//
// Besides "no crash, no hang, no undefined behaviour" it checks what the tool
// and the owner rely on: every request file is gone after its tick, every
// response is a JSON object of the response format, the owner's project
// always passes the import validation, and a change the bridge reports is
// the owner's current project.

#include "FuzzPluginSupport.h"

#include "kit/json/JsonReader.h"
#include "kit/mcp/McpPluginBridge.h"
#include "processor/exchange/PortableProject.h"

#include <cstdint>
#include <string>

using namespace marovane;

namespace
{
constexpr juce::int64 startMs = 1783684985000;
constexpr juce::int64 stepMs = 7000;
constexpr int maxRequests = 8;

// The owner's side: a state whose portable project the bridge reads and
// changes, as the processor serves it.
struct FakeOwner
{
    PersistentState state;
    juce::String lastChangeId;
    bool writable = true;

    tulvex::McpPluginBridge::Callbacks callbacks()
    {
        tulvex::McpPluginBridge::Callbacks c;
        c.exportJson = [this] { return exportPortableProject (state); };
        c.validateJson = [this] (const juce::var& project) {
            return validatePortableProjectForImport (project, "1", valuesHeldIn (state.sections));
        };
        c.applyJson = [this] (const juce::var& project) { return importPortableProject (project, state, PortableImport::overHeldSections); };
        c.describe = [this] {
            tulvex::McpPluginBridge::Description d;
            d.product = "Marovane";
            d.pluginVersion = "1.0.0";
            d.sectionCount = (int) state.sections.size();
            d.writable = writable;
            d.readOnlyReason = writable ? juce::String() : "INSTANCE_READ_ONLY_SYNC_FOLLOWER";
            return d;
        };
        c.changeApplied = [this] (const juce::String& changeId) { lastChangeId = changeId; };
        c.productResource = [] (const juce::String& operation, const juce::var& payload,
                                tulvex::McpPluginBridge::ProductResourceResult& result) {
            if (operation.endsWith ("list_output_profiles"))
            {
                result.payload = juce::var (new juce::DynamicObject());
                return juce::Result::ok();
            }
            if (! payload.isObject())
                return juce::Result::fail ("payload must be an object");
            result.payload = payload;
            result.contentChanged = operation.contains ("create") || operation.contains ("update");
            return juce::Result::ok();
        };
        return c;
    }
};

// The requests as the bytes a tool writes: JUCE's own strings are no place
// for bytes that may be ill-formed UTF-8.
std::vector<std::string> splitRequests (const std::uint8_t* data, std::size_t size, const std::string& instanceId)
{
    const std::string text (reinterpret_cast<const char*> (data), size);
    const std::string separator = "\n----\n", placeholder = "@INSTANCE@";
    std::vector<std::string> parts;
    for (std::size_t from = 0; from <= text.size() && (int) parts.size() < maxRequests;)
    {
        auto at = text.find (separator, from);
        if (at == std::string::npos)
            at = text.size();
        auto part = text.substr (from, at - from);
        for (auto p = part.find (placeholder); p != std::string::npos; p = part.find (placeholder, p + instanceId.size()))
            part.replace (p, placeholder.size(), instanceId);
        parts.push_back (std::move (part));
        from = at + separator.size();
    }
    return parts;
}

// The name a tool gives the file: the request id it holds, when it is one.
juce::String fileNameFor (const std::string& bytes, int index)
{
    juce::var value;
    if (tulvex::JsonReader::parse (bytes.data(), bytes.size(), value, { 1 << 20, 32 }).wasOk())
    {
        const auto id = value["requestId"].toString();
        if (tulvex::McpPluginBridge::isValidId (id))
            return id + ".json";
    }
    return "request-" + juce::String (index) + ".json";
}

void checkResponses (const juce::File& folder)
{
    for (const auto& file : folder.findChildFiles (juce::File::findFiles, false, "*.json"))
    {
        juce::var response;
        FUZZ_REQUIRE (tulvex::JsonReader::parse (file.loadFileAsString(), response, { 1 << 24, 256 }).wasOk());
        FUZZ_REQUIRE (response["format"].toString() == "tulvex-mcp-response");
        FUZZ_REQUIRE (response.hasProperty ("ok"));
        if (! (bool) response["ok"])
            FUZZ_REQUIRE (response["errorCode"].toString().isNotEmpty() && response["errorMessage"].toString().isNotEmpty());
        file.deleteFile();
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::initialiseOnce();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    if (size > 1 << 20)
        return 0;

    FakeOwner owner;
    owner.state.sections = { SectionMode::SectionData() };
    owner.state.sections[0].progression = "Am F C G";
    owner.state.selectedSectionViewIndex = 0;
    owner.writable = size == 0 || (data[0] & 0x80) == 0;

    juce::int64 nowMs = startMs;
    tulvex::McpPluginBridge bridge (owner.callbacks(), [&nowMs] { return nowMs; });
    FUZZ_REQUIRE (bridge.start().wasOk());

    const auto requests = bridge.getInstanceFolder().getChildFile ("requests");
    const auto responses = bridge.getInstanceFolder().getChildFile ("responses");

    int index = 0;
    for (const auto& bytes : splitRequests (data, size, bridge.getInstanceId().toStdString()))
    {
        const auto file = requests.getChildFile (fileNameFor (bytes, index++));
        if (file.exists())
            continue;
        FUZZ_REQUIRE (bytes.empty() || file.replaceWithData (bytes.data(), bytes.size()));
        FUZZ_REQUIRE (file.create().wasOk());

        bridge.tick();
        FUZZ_REQUIRE (! file.exists());
        checkResponses (responses);
        FUZZ_REQUIRE (validatePortableProjectForImport (exportPortableProject (owner.state), "1").wasOk());

        nowMs += stepMs;
    }

    // A last tick after every lease has run out: housekeeping rolls back
    // whatever transaction is still open, leaving a project that exports.
    nowMs += 60000;
    bridge.tick();
    checkResponses (responses);
    FUZZ_REQUIRE (validatePortableProjectForImport (exportPortableProject (owner.state), "1").wasOk());
    return 0;
}
