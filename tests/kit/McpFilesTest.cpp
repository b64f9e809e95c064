// SPDX-License-Identifier: GPL-3.0-or-later
// The bridge's folder, presence and response files, the canonical form and
// revisions, and how request files are taken up, checked and answered.
#include "McpTestSupport.h"

#include "kit/common/UuidText.h"

#include <atomic>
#include <limits>
#include <set>
#include <thread>

// Windows runs the cases that need no POSIX-only tool: permissions and the
// umask, symbolic links.
#if ! JUCE_WINDOWS
#include "tests/support/ScopedUmask.h"

#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace mcptest;
using tulvex::JsonWriter::multiLine;

namespace
{
#if ! JUCE_WINDOWS
int permissionsOf (const juce::File& f)
{
    struct stat info;
    return ::lstat (f.getFullPathName().toRawUTF8(), &info) == 0 ? (int) (info.st_mode & 0777) : -1;
}
#endif

juce::StringArray namesIn (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());

    names.sort (false);
    return names;
}

juce::var withProperty (juce::var value, const char* name, const juce::var& property)
{
    value.getDynamicObject()->setProperty (name, property);
    return value;
}

juce::var withoutProperty (juce::var value, const char* name)
{
    value.getDynamicObject()->removeProperty (name);
    return value;
}
} // namespace

//==============================================================================
TEST (McpIds, IdRuleAndReadOnlyCodes)
{
    for (const auto* id : { "a", "A-z_0.9", "a.", "0", "req-00001" })
        EXPECT_TRUE (Bridge::isValidId (id)) << id;

    for (const auto* id : { "", ".a", "a b", "a/b", "a\\b", "..", "caf\xc3\xa9", "a:b" })
        EXPECT_FALSE (Bridge::isValidId (juce::String::fromUTF8 (id))) << id;

    EXPECT_TRUE (Bridge::isValidId (juce::String::repeatedString ("x", 128)));
    EXPECT_FALSE (Bridge::isValidId (juce::String::repeatedString ("x", 129)));

    struct Case
    {
        const char* reason;
        const char* code;
    };
    const Case cases[] = {
        { "INSTANCE_READ_ONLY_SYNC_FOLLOWER", "INSTANCE_READ_ONLY_SYNC_FOLLOWER" },
        { "INSTANCE_LOCKED: the user locked it", "INSTANCE_LOCKED" },
        { "INSTANCE_LOCKED because", "INSTANCE_LOCKED" },
        { "locked by the user", "INSTANCE_READ_ONLY" },
        { "INSTANCE_Locked", "INSTANCE_READ_ONLY" },
        { " INSTANCE_LOCKED", "INSTANCE_READ_ONLY" }, // cut at the first blank
        { "LOCKED", "INSTANCE_READ_ONLY" },
        { "", "INSTANCE_READ_ONLY" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Bridge::readOnlyErrorCode (c.reason), c.code) << c.reason;
}

TEST (McpCanonicalForm, SortsKeysByCodePointKeepsKindsAndSharesNothing)
{
    const auto input = parseJson (juce::String::fromUTF8 (
        R"({"b": 1, "a": {"d": 2, "c": 3}, "B": [3, 1.5, 2.0, "x", null, true, 3000000000], "\u00e9": {}, "Z": []})"));

    juce::var canonical;
    ASSERT_TRUE (Bridge::canonicalizeJson (input, canonical).wasOk());

    EXPECT_EQ (text (canonical), juce::String::fromUTF8 (
                                     "{\"B\": [3, 1.5, 2.0, \"x\", null, true, 3000000000], \"Z\": [], \"a\": {\"c\": 3, \"d\": 2}, \"b\": 1, \"\xc3\xa9\": {}}"));
    EXPECT_TRUE (canonical["b"].isInt());
    EXPECT_TRUE (canonical["B"][2].isDouble());
    EXPECT_TRUE (canonical["B"][6].isInt64());

    input["a"].getDynamicObject()->setProperty ("c", 99);
    input["B"].getArray()->set (0, 99);
    EXPECT_EQ ((int) canonical["a"]["c"], 3);
    EXPECT_EQ ((int) canonical["B"][0], 3);
}

TEST (McpCanonicalForm, RefusesWhatJsonCannotHold)
{
    struct Opaque : juce::ReferenceCountedObject
    {};
    juce::MemoryBlock bytes ("ab", 2);

    struct Case
    {
        juce::var value;
        const char* message;
    };
    const Case cases[] = {
        { std::numeric_limits<double>::quiet_NaN(), "Project contains a non-finite number" },
        { -std::numeric_limits<double>::infinity(), "Project contains a non-finite number" },
        { juce::var::undefined(), "Project contains a non-JSON value" },
        { juce::var (bytes), "Project contains a non-JSON value" },
        { juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs&) { return juce::var(); })), "Project contains a non-JSON value" },
        { juce::var (new Opaque()), "Project contains an unsupported object" },
    };

    for (const auto& c : cases)
    {
        // Deep inside, to show the walk reaches it and the first failure ends it.
        const auto value = object ({ { "ok", 1 }, { "deep", juce::Array<juce::var> { object ({ { "x", c.value } }) } } });
        juce::var canonical ("untouched");
        const auto result = Bridge::canonicalizeJson (value, canonical);
        EXPECT_EQ (result.getErrorMessage(), c.message);
        EXPECT_EQ (canonical.toString(), "untouched");
    }
}

//==============================================================================
TEST_F (BridgeTest, PresenceFileFieldsOrderAndOwnerOnlyPermissions)
{
    // Permissions must not depend on the umask the host happens to run with,
    // for the folders made on the way to the root too.
    bridge.reset();
    const auto mcpFolder = Bridge::getRootFolder().getParentDirectory().getParentDirectory().getParentDirectory();
    ASSERT_EQ (mcpFolder.getFileName(), "MCP");
    mcpFolder.deleteRecursively();
    {
#if ! JUCE_WINDOWS
        const ScopedUmask openMask (0);
#endif
        makeBridge();
    }

    ASSERT_TRUE (bridge->isStarted()) << bridge->getLastError();
    const auto id = bridge->getInstanceId();
    EXPECT_TRUE (tulvex::UuidText::isDashedLowerCase (id));
    EXPECT_EQ (bridge->getInstanceFolder(), Bridge::getRootFolder().getChildFile (id));
    EXPECT_EQ (Bridge::getRootFolder(), juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
                                            .getChildFile ("TULVEX/MCP/bridge/v1/instances"));

    const auto presenceText = presence().loadFileAsString();
    const auto p = parseJson (presenceText);
    EXPECT_EQ (keysOf (p), juce::StringArray ({ "format", "version", "instanceId", "product", "pluginVersion",
                                                "displayName", "activeSectionName", "sectionCount", "writable",
                                                "readOnlyReason", "revision", "contentRevision", "updatedAtMs",
                                                "leaseUntilMs" }));
    EXPECT_EQ (p["format"].toString(), "tulvex-mcp-instance");
    EXPECT_EQ ((int) p["version"], 1);
    EXPECT_EQ (p["instanceId"].toString(), id);
    EXPECT_EQ (p["product"].toString(), "Marovane");
    EXPECT_EQ (p["pluginVersion"].toString(), "1.1.0");
    EXPECT_EQ (p["displayName"].toString(), "Marovane - A - " + id.substring (0, 8));
    EXPECT_EQ (p["activeSectionName"].toString(), "A");
    EXPECT_EQ ((int) p["sectionCount"], 2);
    EXPECT_EQ (p["writable"], juce::var (true));
    EXPECT_EQ (p["readOnlyReason"].toString(), "");
    EXPECT_EQ ((juce::int64) p["revision"], 1);
    EXPECT_EQ (p["contentRevision"].toString(), contentRevisionOf (owner.project));
    EXPECT_EQ ((juce::int64) p["updatedAtMs"], nowMs);
    EXPECT_EQ ((juce::int64) p["leaseUntilMs"], nowMs + 15000);

    // The writer's multi-line form with CR LF line ends.
    EXPECT_EQ (presenceText, multiLine (p));
    EXPECT_TRUE (presenceText.contains ("\r\n"));

    exchange (request ("get_json", "perm"));

#if ! JUCE_WINDOWS
    for (const auto& folder : { mcpFolder, Bridge::getRootFolder().getParentDirectory(), Bridge::getRootFolder(),
                                bridge->getInstanceFolder(), requests(), responses() })
        EXPECT_EQ (permissionsOf (folder), 0700) << folder.getFullPathName();

    EXPECT_EQ (permissionsOf (presence()), 0600);
    EXPECT_EQ (permissionsOf (responses().getChildFile ("perm.json")), 0600);
#endif
}

TEST_F (BridgeTest, PresenceIsRenewedEveryFiveSecondsOnceTheSnapshotCanBeRefreshed)
{
    const auto startedAt = nowMs;

    nowMs += 4999;
    bridge->tick();
    EXPECT_EQ ((juce::int64) parseJson (presence().loadFileAsString())["updatedAtMs"], startedAt);

    nowMs += 1;
    bridge->tick();
    auto p = parseJson (presence().loadFileAsString());
    EXPECT_EQ ((juce::int64) p["updatedAtMs"], startedAt + 5000);
    EXPECT_EQ ((juce::int64) p["leaseUntilMs"], startedAt + 5000 + 15000);

    // While the owner cannot export, the old presence stays and each tick tries again.
    owner.failExport = true;
    nowMs += 5000;
    bridge->tick();
    EXPECT_EQ (bridge->getLastError(), "exportJson must return a JSON object");
    EXPECT_EQ ((juce::int64) parseJson (presence().loadFileAsString())["updatedAtMs"], startedAt + 5000);

    owner.failExport = false;
    owner.edit ("Edited");
    nowMs += 100;
    bridge->tick();
    p = parseJson (presence().loadFileAsString());
    EXPECT_EQ ((juce::int64) p["updatedAtMs"], startedAt + 10100);
    EXPECT_EQ ((juce::int64) p["revision"], 2);
    EXPECT_EQ (bridge->getLastError(), "");
}

// The owner is asked to bring its state up to date before each request file
// is taken up, and at no other time: the request finds the project as it
// stands, and the bridge's own ticks change nothing of the owner's.
TEST_F (BridgeTest, TheOwnerBringsItsStateUpToDateBeforeEachRequest)
{
    owner.version = 1;
    int calls = 0;
    auto callbacks = owner.callbacks();
    callbacks.beforeRequest = [this, &calls] {
        ++calls;
        owner.edit ("Taken in " + juce::String (calls));
    };
    makeBridge (std::move (callbacks));
    ASSERT_TRUE (bridge->isStarted());

    for (int i = 0; i < 3; ++i)
    {
        nowMs += Bridge::presenceIntervalMs;
        bridge->tick();
    }
    EXPECT_EQ (calls, 0);

    const auto got = exchange (request ("get_json", "first"));
    EXPECT_EQ (calls, 1);
    EXPECT_EQ (got["project"]["name"].toString(), "Taken in 1");
    EXPECT_EQ ((juce::int64) got["revision"], 2);
}

// A host prepares the plug-in (which starts its bridge) and restores the
// project afterwards, or the user opens another one: the presence shows the
// restored project at the next tick, not at its renewal five seconds on,
// and is not written while what it shows stays the same.
TEST_F (BridgeTest, PresenceIsWrittenAgainAtTheTickAfterWhatItShowsChanged)
{
    owner.version = 1;
    owner.project = object ({ { "sections", juce::Array<juce::var>() } });
    owner.description = { "Marovane", "1.1.0", "", "", 0, true, "" };
    makeBridge();
    ASSERT_TRUE (bridge->isStarted());
    const auto startedAt = nowMs;

    const auto shown = [this] { return parseJson (presence().loadFileAsString()); };
    EXPECT_EQ ((int) shown()["sectionCount"], 0);
    EXPECT_EQ ((juce::int64) shown()["revision"], 1);

    owner.project = object ({ { "sections", juce::Array<juce::var> { "Verse", "Chorus" } } });
    owner.description = { "Marovane", "1.1.0", "", "Verse", 2, true, "" };
    owner.moved();
    nowMs += Bridge::timerIntervalMs;
    bridge->tick();
    auto p = shown();
    EXPECT_EQ ((int) p["sectionCount"], 2);
    EXPECT_EQ (p["activeSectionName"].toString(), juce::String ("Verse"));
    EXPECT_EQ ((juce::int64) p["revision"], 2);
    EXPECT_EQ (p["contentRevision"].toString(), contentRevisionOf (owner.project));
    EXPECT_EQ ((juce::int64) p["updatedAtMs"], startedAt + 100);
    EXPECT_EQ ((juce::int64) p["leaseUntilMs"], startedAt + 100 + Bridge::presenceLeaseMs);

    // What describes the instance alone (the selection, the sync role) shows too.
    owner.description = { "Marovane", "1.1.0", "", "Chorus", 2, false, "INSTANCE_READ_ONLY_SYNC_FOLLOWER" };
    owner.moved();
    nowMs += Bridge::timerIntervalMs;
    bridge->tick();
    p = shown();
    EXPECT_EQ (p["activeSectionName"].toString(), juce::String ("Chorus"));
    EXPECT_EQ (p["writable"], juce::var (false));
    EXPECT_EQ ((juce::int64) p["revision"], 2);
    EXPECT_EQ ((juce::int64) p["updatedAtMs"], startedAt + 200);

    // A change that shows nothing new writes nothing; while the state does
    // not move, a tick does not even export it.
    owner.moved();
    nowMs += Bridge::timerIntervalMs;
    bridge->tick();
    const auto exports = owner.exportCalls;
    nowMs += Bridge::timerIntervalMs;
    bridge->tick();
    EXPECT_EQ (owner.exportCalls, exports);
    EXPECT_EQ ((juce::int64) shown()["updatedAtMs"], startedAt + 200);

    // The renewal keeps its five seconds from the last write.
    nowMs = startedAt + 200 + Bridge::presenceIntervalMs - 1;
    bridge->tick();
    EXPECT_EQ ((juce::int64) shown()["updatedAtMs"], startedAt + 200);
    nowMs += 1;
    bridge->tick();
    EXPECT_EQ ((juce::int64) shown()["updatedAtMs"], startedAt + 200 + Bridge::presenceIntervalMs);
}

TEST_F (BridgeTest, DescriptionIsNormalisedForThePresence)
{
    struct Case
    {
        Bridge::Description description;
        const char* displayName; // "#" stands for the first 8 characters of the instance id
        int sectionCount;
        const char* readOnlyReason;
    };
    const Case cases[] = {
        { { "", "1", "   ", "", -3, true, "" }, "Plugin - #", 0, "" },
        { { " Marovane ", "1", "", " Verse ", 4, true, "" }, "Marovane - Verse - #", 4, "" },
        { { "Marovane", "1", " Mine ", "Verse", 1, true, "ignored" }, " Mine ", 1, "" },
        { { "Marovane", "1", "", "", 1, false, "" }, "Marovane - #", 1, "INSTANCE_READ_ONLY" },
        { { "Marovane", "1", "", "", 1, false, " kept as is " }, "Marovane - #", 1, " kept as is " },
    };

    for (const auto& c : cases)
    {
        owner.description = c.description;
        nowMs += 5000;
        bridge->tick();

        const auto p = parseJson (presence().loadFileAsString());
        const auto expected = juce::String (c.displayName).replace ("#", bridge->getInstanceId().substring (0, 8));
        EXPECT_EQ (p["displayName"].toString(), expected);
        EXPECT_EQ ((int) p["sectionCount"], c.sectionCount);
        EXPECT_EQ (p["writable"], juce::var (c.description.writable));
        EXPECT_EQ (p["readOnlyReason"].toString(), c.readOnlyReason);
    }
}

//==============================================================================
TEST_F (BridgeTest, ContentRevisionIsTheHashOfTheCanonicalTextAndTheRevisionCountsChanges)
{
    owner.project = parseJson (R"({"b": 1, "a": {"d": 2, "c": 3}})");
    auto response = getJson();

    const juce::String canonicalText = "{\r\n  \"a\": {\r\n    \"c\": 3,\r\n    \"d\": 2\r\n  },\r\n  \"b\": 1\r\n}";
    EXPECT_EQ (response["contentRevision"].toString(), sha256 (canonicalText));
    EXPECT_EQ (response["contentRevision"].toString().length(), 64);
    EXPECT_EQ ((juce::int64) response["revision"], 2); // the start saw the first project
    EXPECT_EQ (multiLine (response["project"]), canonicalText);

    // The same content built in another order: same content revision, same revision.
    owner.project = parseJson (R"({"a": {"c": 3, "d": 2}, "b": 1})");
    response = getJson();
    EXPECT_EQ (response["contentRevision"].toString(), sha256 (canonicalText));
    EXPECT_EQ ((juce::int64) response["revision"], 2);

    owner.edit ("x");
    response = getJson();
    const auto changedRevision = response["contentRevision"].toString();
    EXPECT_EQ ((juce::int64) response["revision"], 3);

    // A failed refresh keeps the last snapshot.
    owner.failExport = true;
    expectError (response = getJson(), "EXPORT_FAILED", "exportJson must return a JSON object");
    EXPECT_EQ ((juce::int64) response["revision"], 3);
    EXPECT_EQ (response["contentRevision"].toString(), changedRevision);

    owner.failExport = false;
    owner.project = object ({ { "x", std::numeric_limits<double>::quiet_NaN() } });
    expectError (getJson(), "EXPORT_FAILED", "Project contains a non-finite number");
}

TEST_F (BridgeTest, ExportedProjectSizeLimitIsExact)
{
    const auto overhead = (int) multiLine (object ({ { "a", "" } })).getNumBytesAsUTF8();

    owner.project = object ({ { "a", juce::String::repeatedString ("x", Bridge::maxProjectBytes - overhead) } });
    expectSuccess (getJson(), false);

    owner.project = object ({ { "a", juce::String::repeatedString ("x", Bridge::maxProjectBytes - overhead + 1) } });
    expectError (getJson(), "MESSAGE_TOO_LARGE", "Exported project exceeds the 4 MB limit");
}

//==============================================================================
TEST_F (BridgeTest, GetJsonExchange)
{
    owner.project = parseJson (R"({"sections": [{"name": "A"}], "name": "Song"})");
    const auto responseFile = responses().getChildFile ("get-1.json");
    drop (request ("get_json", "get-1"));
    bridge->tick();

    ASSERT_TRUE (responseFile.existsAsFile());
    EXPECT_FALSE (requests().getChildFile ("get-1.json").exists());

    const auto responseText = responseFile.loadFileAsString();
    const auto response = parseJson (responseText);
    EXPECT_EQ (responseText, multiLine (response));
    EXPECT_EQ (keysOf (response), juce::StringArray ({ "format", "version", "requestId", "instanceId", "operation", "ok",
                                                       "revision", "contentRevision", "contentChanged", "changeId",
                                                       "project", "payload", "errorCode", "errorMessage" }));
    EXPECT_EQ (response["format"].toString(), "tulvex-mcp-response");
    EXPECT_EQ ((int) response["version"], 1);
    EXPECT_EQ (response["requestId"].toString(), "get-1");
    EXPECT_EQ (response["instanceId"].toString(), bridge->getInstanceId());
    EXPECT_EQ (response["operation"].toString(), "get_json");
    expectSuccess (response, false);
    EXPECT_EQ ((juce::int64) response["revision"], 2);
    EXPECT_EQ (response["contentRevision"].toString(), contentRevisionOf (owner.project));
    EXPECT_EQ (response["changeId"].toString(), "");
    EXPECT_EQ (text (response["project"]), R"({"name": "Song", "sections": [{"name": "A"}]})");
    EXPECT_EQ (text (response["payload"]), "{}");
}

// An owner that tells its export version is exported once per version: every
// request in between is answered from that export, each get_json with the
// same text but for its id, and a failed export is not tried again either.
// Whatever moves the version (the owner's own edit, even in the middle of a
// tick, or an apply of the bridge) is seen by the next request.
TEST_F (BridgeTest, WithAnExportVersionTheProjectIsExportedOncePerVersion)
{
    owner.version = 1;
    owner.exportCalls = 0;
    makeBridge();
    ASSERT_TRUE (bridge->isStarted());
    EXPECT_EQ (owner.exportCalls, 1);

    for (const auto* id : { "g1", "g2", "g3" })
        drop (request ("get_json", id));
    bridge->tick();
    EXPECT_EQ (owner.exportCalls, 1);

    juce::StringArray texts;
    for (const auto* id : { "g1", "g2", "g3" })
    {
        const auto responseText = responses().getChildFile (juce::String (id) + ".json").loadFileAsString();
        const auto response = parseJson (responseText);
        expectSuccess (response, false);
        EXPECT_EQ (responseText, multiLine (response));
        EXPECT_EQ (response["requestId"].toString(), id);
        EXPECT_EQ ((juce::int64) response["revision"], 1);
        EXPECT_EQ (response["contentRevision"].toString(), contentRevisionOf (owner.project));
        texts.add (responseText.replace (id, "#"));
    }
    EXPECT_EQ (texts[0], texts[1]);
    EXPECT_EQ (texts[0], texts[2]);

    // An edit made while a tick runs is seen by the next request of that tick.
    owner.onValidate = [this] { owner.edit ("During"); };
    drop (withProperty (request ("validate_json", "t1"), "project", object ({ { "x", 1 } })));
    drop (request ("get_json", "t2"));
    bridge->tick();
    auto response = readResponse ("t2");
    EXPECT_EQ ((juce::int64) response["revision"], 2);
    EXPECT_EQ (response["project"]["name"].toString(), "During");
    EXPECT_EQ (response["contentRevision"].toString(), contentRevisionOf (owner.project));
    owner.onValidate = nullptr;

    // The bridge's own change is verified against a fresh export.
    auto changed = owner.project.clone();
    changed.getDynamicObject()->setProperty ("name", "Set");
    expectSuccess (setJson (changed, 2, "c1"), true);
    response = getJson();
    EXPECT_EQ ((juce::int64) response["revision"], 3);
    EXPECT_EQ (response["project"]["name"].toString(), "Set");

    owner.failExport = true;
    owner.moved();
    const auto calls = owner.exportCalls;
    expectError (getJson(), "EXPORT_FAILED", "exportJson must return a JSON object");
    expectError (getJson(), "EXPORT_FAILED", "exportJson must return a JSON object");
    EXPECT_EQ (owner.exportCalls, calls + 1);

    owner.failExport = false;
    owner.moved();
    response = getJson();
    expectSuccess (response, false);
    EXPECT_EQ ((juce::int64) response["revision"], 3);
}

TEST_F (BridgeTest, ValidateJsonExchanges)
{
    // A valid candidate comes back in canonical form; nothing is applied or recorded,
    // and no revision or change id is needed, not even on a read-only instance.
    owner.description.writable = false;
    auto r = request ("validate_json", "v1");
    r.getDynamicObject()->setProperty ("project", parseJson (R"({"z": 1, "a": [true]})"));
    auto response = exchange (r);
    expectSuccess (response, false);
    EXPECT_EQ (response["operation"].toString(), "validate_json");
    EXPECT_EQ (response["changeId"].toString(), "");
    EXPECT_EQ (text (response["project"]), R"({"a": [true], "z": 1})");
    EXPECT_EQ (text (owner.validated.back()), R"({"a": [true], "z": 1})");
    EXPECT_EQ ((juce::int64) response["revision"], 1);
    EXPECT_EQ (owner.applyCalls, 0);

    r = request ("validate_json", "v2");
    r.getDynamicObject()->setProperty ("project", parseJson (R"({"bad": 1})"));
    r.getDynamicObject()->setProperty ("changeId", "c-1");
    response = exchange (r);
    expectError (response, "VALIDATION_FAILED", "Project is bad");
    EXPECT_EQ (response["changeId"].toString(), "c-1");

    // Fits in a request, but its canonical text is over the project limit.
    r = request ("validate_json", "v3");
    r.getDynamicObject()->setProperty ("project", object ({ { "a", juce::String::repeatedString ("x", Bridge::maxProjectBytes) } }));
    expectError (exchange (r), "MESSAGE_TOO_LARGE", "Project exceeds the 4 MB limit");

    // Escaped characters beyond U+FFFF arrive whole.
    drop ("v4.json", R"({"format": "tulvex-mcp-request", "version": 1, "requestId": "v4", "instanceId": ")"
                         + bridge->getInstanceId() + R"(", "operation": "validate_json", "createdAtMs": )"
                         + juce::String (nowMs) + R"(, "expiresAtMs": )" + juce::String (nowMs + 1000)
                         + R"(, "project": {"t": "\uD83C\uDFB5"}})");
    bridge->tick();
    EXPECT_EQ (readResponse ("v4")["project"]["t"].toString(), juce::String::fromUTF8 ("\xf0\x9f\x8e\xb5"));
}

//==============================================================================
TEST_F (BridgeTest, ParseErrors)
{
    const auto base = [this] { return multiLine (request ("get_json", "p")); };

    struct Case
    {
        const char* name;
        std::function<juce::String()> body;
        const char* code;
        const char* message;
        const char* operation; // as far as it was read
    };

    const auto with = [this] (const char* name, juce::var value) {
        return [this, name, value] { return multiLine (withProperty (request ("get_json", "p"), name, value)); };
    };
    const auto without = [this] (const char* name) {
        return [this, name] { return multiLine (withoutProperty (request ("get_json", "p"), name)); };
    };
    const auto operation = [this] (const char* op, std::vector<std::pair<const char*, juce::var>> extra) {
        return [this, op, extra] {
            auto r = request (op, "p");

            for (const auto& [name, value] : extra)
                r.getDynamicObject()->setProperty (name, value);

            return multiLine (r);
        };
    };
    const auto replaced = [base] (const char* from, const char* to) {
        return [base, from, to] { return base().replace (from, to); };
    };

    const Case cases[] = {
        { "not JSON", [] { return juce::String ("{\"format\": "); }, "INVALID_REQUEST", "Request is not a JSON object", "" },
        { "an array", [] { return juce::String ("[1]"); }, "INVALID_REQUEST", "Request is not a JSON object", "" },
        { "other format", with ("format", "tulvex-other"), "UNSUPPORTED_FORMAT", "Unsupported MCP request format", "" },
        { "no format", without ("format"), "UNSUPPORTED_FORMAT", "Unsupported MCP request format", "" },
        { "version 2", with ("version", 2), "UNSUPPORTED_VERSION", "Unsupported MCP request version", "" },
        { "version 1.0", replaced ("\"version\": 1,", "\"version\": 1.0,"), "UNSUPPORTED_VERSION", "Unsupported MCP request version", "" },
        { "version text", with ("version", "1"), "UNSUPPORTED_VERSION", "Unsupported MCP request version", "" },
        { "no request id", without ("requestId"), "INVALID_REQUEST", "Request ID is invalid", "" },
        { "bad request id", with ("requestId", "p q"), "INVALID_REQUEST", "Request ID is invalid", "" },
        { "other instance", with ("instanceId", tulvex::UuidText::create()), "WRONG_INSTANCE", "Request targets a different plugin instance", "" },
        { "unknown operation", with ("operation", "delete_all"), "UNSUPPORTED_OPERATION", "Unsupported MCP operation", "" },
        { "no operation", without ("operation"), "UNSUPPORTED_OPERATION", "Unsupported MCP operation", "" },
        { "created at 0", with ("createdAtMs", 0), "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "created as text", with ("createdAtMs", "5"), "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "created with fraction", with ("createdAtMs", 1.5), "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "no expiry", without ("expiresAtMs"), "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "expires at creation", [this] { return multiLine (withProperty (request ("get_json", "p"), "expiresAtMs", nowMs)); },
          "INVALID_REQUEST", "Request timestamps are invalid", "get_json" },
        { "created in the future", [this] { return multiLine (withProperty (withProperty (request ("get_json", "p"), "createdAtMs", nowMs + 5001),
                                                                            "expiresAtMs", nowMs + 9000)); },
          "INVALID_REQUEST", "Request creation time is in the future", "get_json" },
        { "expired", [this] { return multiLine (withProperty (withProperty (request ("get_json", "p"), "createdAtMs", nowMs - 10),
                                                              "expiresAtMs", nowMs)); },
          "REQUEST_EXPIRED", "Request has expired", "get_json" },
        { "revision 0", with ("expectedRevision", 0), "INVALID_REQUEST", "expectedRevision is invalid", "get_json" },
        { "revision as text", with ("expectedRevision", "1"), "INVALID_REQUEST", "expectedRevision is invalid", "get_json" },
        { "payload array", with ("payload", juce::Array<juce::var> {}), "INVALID_REQUEST", "payload must be a JSON object", "get_json" },
        { "payload null", with ("payload", juce::var()), "INVALID_REQUEST", "payload must be a JSON object", "get_json" },
        { "empty transaction", with ("transactionId", ""), "INVALID_REQUEST", "transactionId is invalid", "get_json" },
        { "numeric transaction", with ("transactionId", 5), "INVALID_REQUEST", "transactionId is invalid", "get_json" },
        { "bad change id", with ("changeId", ".x"), "INVALID_REQUEST", "changeId is invalid", "get_json" },
        { "validate, no project", operation ("validate_json", {}), "INVALID_REQUEST", "This operation requires a project object", "validate_json" },
        { "set, null project", operation ("set_json", { { "project", juce::var() }, { "expectedRevision", 1 }, { "changeId", "c" } }),
          "INVALID_REQUEST", "This operation requires a project object", "set_json" },
        { "set, no revision", operation ("set_json", { { "project", object ({}) }, { "changeId", "c" } }),
          "INVALID_REQUEST", "This operation requires expectedRevision", "set_json" },
        { "commit, no transaction", operation ("commit", {}), "INVALID_REQUEST", "This operation requires transactionId", "commit" },
        { "undo, no change id", operation ("undo", { { "expectedRevision", 1 } }), "INVALID_REQUEST", "This operation requires changeId", "undo" },
        { "resource, no payload", operation ("vorst_list_output_profiles", {}), "INVALID_REQUEST", "This operation requires a payload object", "vorst_list_output_profiles" },
        { "resource, no owner", operation ("vorst_list_output_profiles", { { "payload", object ({}) } }),
          "UNSUPPORTED_OPERATION", "Product resource operations are not supported by this plugin", "vorst_list_output_profiles" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        responses().getChildFile ("p.json").deleteFile();
        drop ("p.json", c.body());
        bridge->tick();

        const auto response = readResponse ("p");
        EXPECT_EQ (response["requestId"].toString(), "p");
        EXPECT_EQ (response["operation"].toString(), c.operation);
        expectError (response, c.code, c.message);
        EXPECT_FALSE (requests().getChildFile ("p.json").exists());
        responses().getChildFile ("p.json").deleteFile();

        // Answers are cached by request id: the next case needs a fresh bridge.
        makeBridge();
    }
}

TEST_F (BridgeTest, ParseAcceptsTheEdgesOfItsRules)
{
    // Created exactly 5000 ms ahead; a null project on an operation that needs none.
    auto r = request ("get_json", "edge1");
    r.getDynamicObject()->setProperty ("createdAtMs", nowMs + 5000);
    r.getDynamicObject()->setProperty ("expiresAtMs", nowMs + 5001);
    r.getDynamicObject()->setProperty ("project", juce::var());
    expectSuccess (exchange (r), false);

    // A set_json's change id reaches the error response of a later check.
    r = request ("set_json", "edge2");
    r.getDynamicObject()->setProperty ("changeId", "change-7");
    r.getDynamicObject()->setProperty ("project", object ({}));
    const auto response = exchange (r);
    expectError (response, "INVALID_REQUEST", "This operation requires expectedRevision");
    EXPECT_EQ (response["changeId"].toString(), "change-7");
}

TEST_F (BridgeTest, RequestFileContentsAndSizeLimits)
{
    drop ("empty.json", "");
    bridge->tick();
    expectError (readResponse ("empty"), "INVALID_REQUEST", "Request file is empty");

    // Bytes that are not UTF-8 never reach a juce::String.
    auto body = multiLine (request ("get_json", "utf8"));
    juce::MemoryBlock bytes (body.toRawUTF8(), body.getNumBytesAsUTF8());
    static_cast<char*> (bytes.getData())[body.indexOf ("tulvex") + 2] = (char) 0xff;
    ASSERT_TRUE (requests().getChildFile ("utf8.part").replaceWithData (bytes.getData(), bytes.getSize()));
    ASSERT_TRUE (requests().getChildFile ("utf8.part").moveFileTo (requests().getChildFile ("utf8.json")));
    bridge->tick();
    expectError (readResponse ("utf8"), "INVALID_REQUEST", "Request is not a JSON object");

    // Exactly at the limit: read and answered.
    body = multiLine (request ("get_json", "limit"));
    body << juce::String::repeatedString (" ", Bridge::maxRequestBytes - (int) body.getNumBytesAsUTF8());
    ASSERT_EQ ((int) body.getNumBytesAsUTF8(), Bridge::maxRequestBytes);
    drop ("limit.json", body);
    bridge->tick();
    expectSuccess (readResponse ("limit"), false);

    // One byte over.
    body = multiLine (request ("get_json", "over"));
    body << juce::String::repeatedString (" ", Bridge::maxRequestBytes + 1 - (int) body.getNumBytesAsUTF8());
    drop ("over.json", body);
    bridge->tick();
    const auto response = readResponse ("over");
    expectError (response, "MESSAGE_TOO_LARGE", "Request exceeds the 4 MB limit");
    EXPECT_EQ (response["operation"].toString(), "");
    EXPECT_FALSE (requests().getChildFile ("over.json").exists());
}

//==============================================================================
TEST_F (BridgeTest, FilesAreTakenInNameOrderAtMost32PerTick)
{
    // By code point: capitals first. (Names that differ only in case would
    // be one file on Windows.)
    for (const auto* name : { "b", "C", "a" })
        drop (withProperty (request ("validate_json", name), "project", object ({ { "tag", name } })));

    bridge->tick();
    juce::StringArray order;

    for (const auto& v : owner.validated)
        order.add (v["tag"].toString());

    EXPECT_EQ (order, juce::StringArray ({ "C", "a", "b" }));

    for (int i = 0; i < 40; ++i)
        drop (request ("get_json", "n" + juce::String (i).paddedLeft ('0', 2)));

    bridge->tick();
    EXPECT_EQ (responses().getNumberOfChildFiles (juce::File::findFiles, "n*.json"), 32);
    EXPECT_EQ (namesIn (requests()), juce::StringArray ({ "n32.json", "n33.json", "n34.json", "n35.json",
                                                          "n36.json", "n37.json", "n38.json", "n39.json" }));
    bridge->tick();
    EXPECT_EQ (responses().getNumberOfChildFiles (juce::File::findFiles, "n*.json"), 40);
    EXPECT_EQ (requests().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (BridgeTest, RequestWhoseResponseExistsIsDeletedUnanswered)
{
    ASSERT_TRUE (responses().getChildFile ("dup.json").replaceWithText ("earlier"));
    drop (request ("get_json", "dup"));
    bridge->tick();

    EXPECT_FALSE (requests().getChildFile ("dup.json").exists());
    EXPECT_EQ (responses().getChildFile ("dup.json").loadFileAsString(), "earlier");
}

TEST_F (BridgeTest, RepeatedIdIsAnsweredFromTheCache)
{
    const auto first = exchange (request ("get_json", "again"));
    ASSERT_TRUE (responses().getChildFile ("again.json").deleteFile());

    // Whatever the new file asks, the first answer comes back.
    owner.edit ("Changed");
    const auto second = exchange (withProperty (request ("validate_json", "again"), "project", object ({ { "bad", 1 } })));
    EXPECT_EQ (text (second), text (first));
    EXPECT_EQ (second["operation"].toString(), "get_json");
}

TEST_F (BridgeTest, VanishedRequestIsAnsweredAsEmpty)
{
    // The owner's validation of the first file removes the second before its turn.
    auto callbacks = owner.callbacks();
    callbacks.validateJson = [this] (const juce::var&) {
        requests().getChildFile ("b.json").deleteFile();
        return juce::Result::ok();
    };
    makeBridge (std::move (callbacks));

    drop (withProperty (request ("validate_json", "a"), "project", object ({})));
    drop (request ("get_json", "b"));
    bridge->tick();

    expectSuccess (readResponse ("a"), false);
    expectError (readResponse ("b"), "INVALID_REQUEST", "Request file is empty");
}

#if ! JUCE_WINDOWS
TEST_F (BridgeTest, SymbolicLinkRequestIsAnsweredAndRemovedWithoutTouchingItsTarget)
{
    const auto outside = Bridge::getRootFolder().getParentDirectory().getChildFile ("outside.json");
    const auto outsideText = multiLine (request ("get_json", "link"));
    ASSERT_TRUE (outside.replaceWithText (outsideText));

    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), requests().getChildFile ("link.json").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("/nonexistent/target", requests().getChildFile ("dangling.json").getFullPathName().toRawUTF8()), 0);
    bridge->tick();

    for (const auto* id : { "link", "dangling" })
    {
        expectError (readResponse (id), "INVALID_REQUEST", "Request files cannot be symbolic links");
        EXPECT_FALSE (requests().getChildFile (juce::String (id) + ".json").isSymbolicLink());
    }

    EXPECT_EQ (outside.loadFileAsString(), outsideText);

    // A link whose name has an answer already is removed, the answer kept.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), requests().getChildFile ("link.json").getFullPathName().toRawUTF8()), 0);
    const auto answer = responses().getChildFile ("link.json").loadFileAsString();
    bridge->tick();
    EXPECT_FALSE (requests().getChildFile ("link.json").isSymbolicLink());
    EXPECT_EQ (responses().getChildFile ("link.json").loadFileAsString(), answer);
    EXPECT_EQ (outside.loadFileAsString(), outsideText);
    outside.deleteFile();
}
#endif

TEST_F (BridgeTest, RequestNamingAnotherIdNeverTakesThatRequestsPlace)
{
    // x.json asking as y: answered as y.
    drop ("x.json", multiLine (request ("get_json", "y")));
    bridge->tick();
    auto response = readResponse ("y");
    expectError (response, "INVALID_REQUEST", "Request filename must match requestId");
    EXPECT_EQ (response["requestId"].toString(), "y");
    EXPECT_FALSE (requests().getChildFile ("x.json").exists());

    // The real y, once the tool has taken that answer away, gets its own answer:
    // nothing was cached under y.
    ASSERT_TRUE (responses().getChildFile ("y.json").deleteFile());
    expectSuccess (exchange (request ("get_json", "y")), false);

    // Another file asking as y, now that y's answer is there: y's answer stays,
    // and this one is answered under its own name.
    const auto yAnswer = responses().getChildFile ("y.json").loadFileAsString();
    drop ("x2.json", multiLine (request ("get_json", "y")));
    bridge->tick();
    EXPECT_EQ (responses().getChildFile ("y.json").loadFileAsString(), yAnswer);
    expectError (readResponse ("x2"), "INVALID_REQUEST", "Request filename must match requestId");

    // Nor the place of a request still waiting its turn.
    drop ("w1.json", multiLine (request ("get_json", "w2")));
    drop (request ("get_json", "w2"));
    bridge->tick();
    expectError (readResponse ("w1"), "INVALID_REQUEST", "Request filename must match requestId");
    expectSuccess (readResponse ("w2"), false);

    // A name that is not an id: answered under the body's id, or under a new random one.
    drop ("a b.json", multiLine (request ("get_json", "abc")));
    drop ("c d.json", multiLine (withoutProperty (request ("get_json", "ignored"), "requestId")));
    bridge->tick();
    expectError (readResponse ("abc"), "INVALID_REQUEST", "Request filename must match requestId");

    juce::StringArray random;

    for (const auto& f : responses().findChildFiles (juce::File::findFiles, false, "*.json"))
        if (tulvex::UuidText::isDashedLowerCase (f.getFileNameWithoutExtension()))
            random.add (f.getFileNameWithoutExtension());

    ASSERT_EQ (random.size(), 1);
    const auto randomResponse = readResponse (random[0]);
    expectError (randomResponse, "INVALID_REQUEST", "Request ID is invalid");
    EXPECT_EQ (randomResponse["requestId"].toString(), random[0]);
    EXPECT_EQ (requests().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST_F (BridgeTest, ResponseSizeLimitIsExact)
{
    juce::String blob;
    auto callbacks = owner.callbacks();
    callbacks.productResource = [&blob] (const juce::String&, const juce::var&, Bridge::ProductResourceResult& result) {
        result.payload = object ({ { "blob", blob } });
        return juce::Result::ok();
    };
    makeBridge (std::move (callbacks));

    const auto ask = [this] (const char* id) {
        drop (withProperty (request ("vorst_list_output_profiles", id), "payload", object ({})));
        bridge->tick();
        return responses().getChildFile (juce::String (id) + ".json");
    };

    const auto probeSize = ask ("big1").getSize();
    blob = juce::String::repeatedString ("x", Bridge::maxResponseBytes - (int) probeSize);
    EXPECT_EQ (ask ("big2").getSize(), Bridge::maxResponseBytes);

    blob << "x";
    EXPECT_FALSE (ask ("big3").exists());
    EXPECT_EQ (bridge->getLastError(), "MCP JSON output exceeds the 8 MB limit");
    EXPECT_TRUE (requests().getChildFile ("big3.json").existsAsFile()); // tried again at every tick
}

TEST_F (BridgeTest, RemovedFolders)
{
    // The responses folder comes back with the next answer, owner-only.
    ASSERT_TRUE (responses().deleteRecursively());
    expectSuccess (exchange (request ("get_json", "back")), false);
#if ! JUCE_WINDOWS
    EXPECT_EQ (permissionsOf (responses()), 0700);
#endif

    // So does the requests folder, at the next tick, and requests are read from it again.
    ASSERT_TRUE (requests().deleteRecursively());
    bridge->tick();
#if ! JUCE_WINDOWS
    EXPECT_EQ (permissionsOf (requests()), 0700);
#endif
    expectSuccess (exchange (request ("get_json", "read-again")), false);

#if ! JUCE_WINDOWS
    // A requests folder replaced by a link is neither made again nor looked into.
    ASSERT_TRUE (requests().deleteRecursively());
    const auto elsewhere = Bridge::getRootFolder().getParentDirectory().getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory());
    ASSERT_TRUE (elsewhere.getChildFile ("keep.json").replaceWithText (multiLine (request ("get_json", "keep"))));
    ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), requests().getFullPathName().toRawUTF8()), 0);
    bridge->tick();
    EXPECT_TRUE (elsewhere.getChildFile ("keep.json").existsAsFile());
    EXPECT_FALSE (responses().getChildFile ("keep.json").exists());
    elsewhere.deleteRecursively();
#endif
}

// Another process's sweep removes an instance folder whose presence ran out
// over an hour ago, which a live instance's presence looks like after its
// message thread stalled that long or the clock jumped ahead. The bridge makes
// its folders again at its next tick, publishes its presence at once and
// answers again; so it does when only the presence went.
TEST_F (BridgeTest, FoldersSweptUnderALiveBridgeComeBack)
{
    const auto folder = bridge->getInstanceFolder();
    const auto jumpedClock = juce::Time (nowMs + Bridge::presenceLeaseMs + Bridge::expiredInstanceKeptMs + 1);
    ASSERT_EQ (Bridge::removeExpiredInstances (Bridge::getRootFolder(), jumpedClock), 1);
    ASSERT_FALSE (folder.exists());

    nowMs += 100;
    bridge->tick();

#if ! JUCE_WINDOWS
    for (const auto& f : { folder, requests(), responses() })
        EXPECT_EQ (permissionsOf (f), 0700) << f.getFullPathName();
    EXPECT_EQ (permissionsOf (presence()), 0600);
#endif
    EXPECT_EQ ((juce::int64) parseJson (presence().loadFileAsString())["updatedAtMs"], nowMs);
    expectSuccess (exchange (request ("get_json", "after-sweep")), false);

    ASSERT_TRUE (presence().deleteFile());
    nowMs += 100;
    bridge->tick();
    EXPECT_EQ ((juce::int64) parseJson (presence().loadFileAsString())["updatedAtMs"], nowMs);
}

// However many requests wait, a tick stops taking new ones once it has spent
// its time on answering them, so the message thread stays free for the
// window; the rest come first in the next tick. One is always taken, however
// long it takes. The time is the steady clock's: the wall clock stepping
// ahead (a time server's correction) takes nothing from the tick.
TEST_F (BridgeTest, ATickSpendsBoundedTimeOnAnsweringButTakesOneAtLeast)
{
    struct Case
    {
        const char* what;
        std::function<void()> eachRequest;
        std::vector<int> answeredAfterEachTick;
    };

    const std::vector<Case> cases {
        { "10 ms each", [this] { spend (10); }, { 2, 4, 5 } },
        { "a second each", [this] { spend (1000); }, { 1, 2, 3, 4, 5 } },
        { "the wall clock 20 ms ahead at each", [this] { nowMs += 20; }, { 5 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        makeBridge();
        owner.onValidate = c.eachRequest;

        for (const auto* name : { "e", "d", "c", "b", "a" })
            drop (withProperty (request ("validate_json", name), "project", object ({ { "tag", name } })));

        for (const auto expected : c.answeredAfterEachTick)
        {
            bridge->tick();
            EXPECT_EQ (namesIn (responses()).size(), expected);
        }

        EXPECT_EQ (namesIn (responses()), juce::StringArray ({ "a.json", "b.json", "c.json", "d.json", "e.json" }));
    }
}

// A tool's request behind thousands of waiting ones is answered at 32 a
// tick, in name order, through a folder far longer than one reading keeps:
// every tick answers a full 32 until the backlog is gone. (How the time a
// slow reading takes is kept from the answering: the test after this one.)
TEST_F (BridgeTest, ABacklogIsAnsweredAFullTickAtATime)
{
    constexpr int backlog = 3000;

    for (int i = 0; i < backlog; ++i)
        ASSERT_TRUE (requests().getChildFile ("junk-" + juce::String (i).paddedLeft ('0', 5) + ".json").replaceWithText ("junk"));

    drop (request ("get_json", "zz-get"));

    bridge->tick();
    EXPECT_EQ (requests().getNumberOfChildFiles (juce::File::findFiles), backlog + 1 - Bridge::maxRequestFilesPerTick);

    int ticks = 1;
    while (! responses().getChildFile ("zz-get.json").exists() && ticks < 200)
    {
        bridge->tick();
        ++ticks;
    }

    EXPECT_EQ (ticks, (backlog + 1 + Bridge::maxRequestFilesPerTick - 1) / Bridge::maxRequestFilesPerTick);
    expectSuccess (readResponse ("zz-get"), false);
    expectError (readResponse ("junk-02999"), "INVALID_REQUEST", "Request is not a JSON object");
    EXPECT_EQ (requests().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

// On a machine so slow that a tick reads only part of a long folder, what the
// last reading found keeps being answered meanwhile. A request that arrives
// with an earlier name is answered as soon as a reading that began after it
// has ended, not after the whole backlog; a request the tool took back before
// its turn is not answered; nothing answered is answered again; and nothing
// is answered as empty.
TEST_F (BridgeTest, ARequestListingKeptOverTicksStaysTrue)
{
    elapsedStepMs = 100;

    for (int i = 0; i < 150; ++i)
        drop (request ("get_json", "r" + juce::String (i).paddedLeft ('0', 3)));

    const auto answered = [this] { return responses().getNumberOfChildFiles (juce::File::findFiles, "*.json"); };
    const auto tickUntil = [this] (const std::function<bool()>& done, int most) {
        for (int i = 0; i < most && ! done(); ++i)
            bridge->tick();
        return done();
    };

    ASSERT_TRUE (tickUntil ([&] { return answered() >= 5; }, 50));

    // The next ten in line, taken back by the tool.
    const auto takenBack = answered();
    const auto wasTakenBack = [takenBack] (int i) { return i >= takenBack && i < takenBack + 10; };

    for (int i = takenBack; i < takenBack + 10; ++i)
        ASSERT_TRUE (requests().getChildFile ("r" + juce::String (i).paddedLeft ('0', 3) + ".json").deleteFile());

    drop (request ("get_json", "a-late"));
    EXPECT_TRUE (tickUntil ([&] { return responses().getChildFile ("a-late.json").exists(); }, 12));

    EXPECT_TRUE (tickUntil ([&] { return requests().getNumberOfChildFiles (juce::File::findFiles) == 0; }, 400));

    for (int i = 0; i < 150; ++i)
    {
        const auto id = "r" + juce::String (i).paddedLeft ('0', 3);
        const auto file = responses().getChildFile (id + ".json");

        if (wasTakenBack (i))
            EXPECT_FALSE (file.exists()) << id;
        else
            expectSuccess (readResponse (id), false);
    }

    EXPECT_EQ (answered(), 141);
}

#if ! JUCE_WINDOWS
// The instance folder removed while a reading of it goes on (another
// process's sweep): the folders come back, the names read before are not
// answered, and requests in the new folder are. (Windows refuses to remove a
// folder that is being listed.)
TEST_F (BridgeTest, ARequestListingForgetsTheFolderRemovedUnderIt)
{
    elapsedStepMs = 100;

    for (int i = 0; i < 150; ++i)
        drop (request ("get_json", "r" + juce::String (i).paddedLeft ('0', 3)));

    for (int i = 0; i < 4; ++i)
        bridge->tick();

    ASSERT_TRUE (bridge->getInstanceFolder().deleteRecursively());
    bridge->tick();
    ASSERT_TRUE (requests().isDirectory());
    drop (request ("get_json", "after"));

    for (int i = 0; i < 20 && ! responses().getChildFile ("after.json").exists(); ++i)
        bridge->tick();

    expectSuccess (readResponse ("after"), false);
    EXPECT_EQ (namesIn (responses()), juce::StringArray ({ "after.json" }));
}
#endif

//==============================================================================
TEST_F (BridgeTest, StartChecksTheCallbacksInOrder)
{
    struct Case
    {
        std::function<void (Bridge::Callbacks&)> clear;
        const char* message;
    };
    const Case cases[] = {
        { [] (Bridge::Callbacks& c) { c.exportJson = nullptr; c.describe = nullptr; }, "Missing MCP exportJson callback" },
        { [] (Bridge::Callbacks& c) { c.validateJson = nullptr; c.applyJson = nullptr; }, "Missing MCP validateJson callback" },
        { [] (Bridge::Callbacks& c) { c.applyJson = nullptr; }, "Missing MCP applyJson callback" },
        { [] (Bridge::Callbacks& c) { c.describe = nullptr; }, "Missing MCP describe callback" },
    };

    for (const auto& c : cases)
    {
        auto callbacks = owner.callbacks();
        c.clear (callbacks);
        makeBridge (std::move (callbacks));

        EXPECT_FALSE (bridge->isStarted());
        EXPECT_EQ (bridge->getLastError(), c.message);
        EXPECT_FALSE (bridge->getInstanceFolder().exists());
    }
}

TEST_F (BridgeTest, BuiltOffTheMessageThreadItStartsAtTheFirstTick)
{
    bridge.reset();
    std::thread ([this] { makeBridge(); }).join();

    EXPECT_FALSE (bridge->isStarted());
    EXPECT_FALSE (bridge->getInstanceFolder().exists());

    bridge->tick();
    EXPECT_TRUE (bridge->isStarted());
    EXPECT_TRUE (presence().existsAsFile());
}

TEST_F (BridgeTest, FailedStartIsRetriedEverySecond)
{
    bridge.reset();
    const auto root = Bridge::getRootFolder();
    root.deleteRecursively();
    ASSERT_TRUE (root.replaceWithText ("a file where the folder belongs"));

    makeBridge();
    EXPECT_FALSE (bridge->isStarted());
    EXPECT_TRUE (bridge->getLastError().startsWith ("Could not create MCP bridge folder: " + root.getFullPathName() + " ("))
        << bridge->getLastError();

    ASSERT_TRUE (root.deleteFile());
    nowMs += 999;
    bridge->tick();
    EXPECT_FALSE (bridge->isStarted());

    nowMs += 1;
    bridge->tick();
    EXPECT_TRUE (bridge->isStarted());
    EXPECT_EQ (bridge->getLastError(), "");
    EXPECT_TRUE (presence().existsAsFile());
}

#if ! JUCE_WINDOWS
// A link planted at any level of the bridge's path, from "TULVEX" down to
// its own folders, would put its presence and requests wherever the link
// points: a bridge neither starts there nor makes itself again there, and the
// sweep of expired instances removes nothing through it.
TEST_F (BridgeTest, ALinkAtAnyLevelOfThePathIsNeverEntered)
{
    bridge.reset();
    const auto data = juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    const auto root = Bridge::getRootFolder();
    const auto elsewhere = data.getParentDirectory().getChildFile ("elsewhere-" + tulvex::UuidText::create());
    const auto plantLink = [&] (const juce::File& level) {
        ASSERT_TRUE (level.getParentDirectory().createDirectory());
        ASSERT_EQ (::symlink (elsewhere.getFullPathName().toRawUTF8(), level.getFullPathName().toRawUTF8()), 0);
    };

    for (const auto* path : { "TULVEX", "TULVEX/MCP", "TULVEX/MCP/bridge", "TULVEX/MCP/bridge/v1", "TULVEX/MCP/bridge/v1/instances" })
    {
        SCOPED_TRACE (path);
        const auto level = data.getChildFile (path);
        ASSERT_TRUE (data.getChildFile ("TULVEX").deleteRecursively());
        ASSERT_TRUE (elsewhere.createDirectory());
        plantLink (level);

        makeBridge();
        EXPECT_FALSE (bridge->isStarted());
        EXPECT_EQ (bridge->getLastError(), "MCP bridge path is not a real directory: " + level.getFullPathName());
        nowMs += Bridge::startRetryMs;
        bridge->tick();
        EXPECT_FALSE (bridge->isStarted());
        bridge.reset();

        EXPECT_EQ (namesIn (elsewhere), juce::StringArray());
        ASSERT_TRUE (elsewhere.deleteRecursively());
    }

    // A running bridge whose folder was swept, with "v1" a link by then, does
    // not make itself again behind the link, and says why it cannot publish.
    ASSERT_TRUE (data.getChildFile ("TULVEX").deleteRecursively());
    makeBridge();
    ASSERT_TRUE (bridge->isStarted());
    const auto v1 = root.getParentDirectory();
    ASSERT_TRUE (v1.moveFileTo (v1.getSiblingFile ("v1-moved")));
    ASSERT_TRUE (elsewhere.createDirectory());
    plantLink (v1);
    nowMs += Bridge::presenceIntervalMs;
    bridge->tick();
    EXPECT_EQ (namesIn (elsewhere), juce::StringArray());
    EXPECT_EQ (bridge->getLastError(), "MCP output folder is not a real directory: " + bridge->getInstanceFolder().getFullPathName());

    // An instance folder behind the link that looks long expired stays.
    const auto behindLink = root.getChildFile (tulvex::UuidText::create());
    ASSERT_TRUE (behindLink.createDirectory());
    ASSERT_TRUE (behindLink.getChildFile ("presence.json").replaceWithText (R"({"leaseUntilMs": 1})"));
    EXPECT_EQ (Bridge::removeExpiredInstances (root, juce::Time::getCurrentTime()), 0);
    EXPECT_TRUE (behindLink.isDirectory());

    bridge.reset();
    elsewhere.deleteRecursively();
    data.getChildFile ("TULVEX").deleteRecursively();
}
#endif

TEST_F (BridgeTest, DestructionRemovesOnlyItsOwnFolder)
{
    const auto root = Bridge::getRootFolder();
    const auto sibling = root.getChildFile (tulvex::UuidText::create());
    ASSERT_TRUE (sibling.getChildFile ("requests").createDirectory());
    ASSERT_TRUE (root.getChildFile ("notes.txt").replaceWithText ("keep"));

    const auto outside = root.getParentDirectory().getChildFile ("outside-folder");
    ASSERT_TRUE (outside.createDirectory());
    ASSERT_TRUE (outside.getChildFile ("precious.json").replaceWithText ("keep"));
#if ! JUCE_WINDOWS
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(),
                          responses().getChildFile ("link").getFullPathName().toRawUTF8()),
               0);
#endif
    exchange (request ("get_json", "answered"));

    const auto folder = bridge->getInstanceFolder();
    ASSERT_TRUE (folder.isDirectory());
    bridge.reset();

    EXPECT_FALSE (folder.exists());
    EXPECT_TRUE (sibling.getChildFile ("requests").isDirectory());
    EXPECT_EQ (root.getChildFile ("notes.txt").loadFileAsString(), "keep");
    EXPECT_EQ (outside.getChildFile ("precious.json").loadFileAsString(), "keep");

    sibling.deleteRecursively();
    root.getChildFile ("notes.txt").deleteFile();
    outside.deleteRecursively();
}

//==============================================================================
// An outside writer drops requests while the bridge ticks and a reader polls
// the answers: every request is answered once, and no reader ever sees a
// partial answer.
TEST_F (BridgeTest, StressOutsideWriterAndReader)
{
    constexpr int count = 1000;
    const auto instanceId = bridge->getInstanceId();
    const auto requestsFolder = requests();
    const auto responsesFolder = responses();
    const auto created = nowMs;

    std::atomic<bool> writerDone { false }, stop { false };
    std::atomic<int> unreadable { 0 };
    std::set<juce::String> seen;

    std::thread writer ([&] {
        for (int i = 0; i < count; ++i)
        {
            const auto id = "s" + juce::String (i).paddedLeft ('0', 4);
            const auto body = "{\"format\": \"tulvex-mcp-request\", \"version\": 1, \"requestId\": \"" + id
                              + "\", \"instanceId\": \"" + instanceId + "\", \"operation\": \"get_json\", \"createdAtMs\": "
                              + juce::String (created) + ", \"expiresAtMs\": " + juce::String (created + 600000) + "}";
            const auto staged = requestsFolder.getChildFile (id + ".tmp");
            staged.replaceWithText (body);
            staged.moveFileTo (requestsFolder.getChildFile (id + ".json"));
        }

        writerDone = true;
    });

    // Reads every answer as a tool would: names that are ids (the bridge
    // stages its files under hidden names, which shell globs skip too).
    std::thread reader ([&] {
        while (! stop)
        {
            for (const auto& f : responsesFolder.findChildFiles (juce::File::findFiles, false, "*.json"))
            {
                const auto id = f.getFileNameWithoutExtension();

                if (! Bridge::isValidId (id) || seen.count (id) > 0)
                    continue;

                juce::var value;
                const auto parsed = tulvex::JsonReader::parse (f.loadFileAsString(), value, tulvex::JsonReader::Limits (1 << 20, 16));

                if (parsed.failed() || value["requestId"].toString() != id || value["ok"] != juce::var (true))
                    ++unreadable;

                seen.insert (id);
            }
        }
    });

    const auto deadline = juce::Time::getMillisecondCounter() + 60000;

    while (juce::Time::getMillisecondCounter() < deadline)
    {
        bridge->tick();

        if (writerDone && requestsFolder.getNumberOfChildFiles (juce::File::findFiles, "*.json") == 0)
            break;
    }

    writer.join();
    stop = true;
    reader.join();

    EXPECT_EQ (unreadable.load(), 0);
    const auto answers = responsesFolder.findChildFiles (juce::File::findFiles, false, "*");
    EXPECT_EQ (answers.size(), count); // no staging file left behind either

    for (const auto& f : answers)
    {
        const auto response = parseJson (f.loadFileAsString());
        EXPECT_EQ (response["requestId"].toString(), f.getFileNameWithoutExtension());
        EXPECT_EQ (response["ok"], juce::var (true));
    }

    EXPECT_EQ (requestsFolder.getNumberOfChildFiles (juce::File::findFiles, "*"), 0);
}

//==============================================================================
#if ! JUCE_WINDOWS
// A host that was killed leaves its instance folder with a presence whose
// lease runs out. Another process removes such folders once the lease is an
// hour gone, and nothing else. (JUCE cannot set a folder's time on Windows.)
TEST (McpLeftovers, OnlyInstancesExpiredOverAnHourAgoGoAndNoLinkIsFollowed)
{
    FakeOwner owner;
    const Bridge live (owner.callbacks()); // on the real clock
    ASSERT_TRUE (live.isStarted());
    const auto root = Bridge::getRootFolder();
    const auto now = juce::Time::getCurrentTime();
    const auto minutes = [&] (double ago) { return now.toMilliseconds() - (juce::int64) (ago * 60000.0); };

    const auto outside = root.getParentDirectory().getChildFile ("outside-" + tulvex::UuidText::create());
    ASSERT_TRUE (outside.getChildFile ("responses").createDirectory());
    ASSERT_TRUE (outside.getChildFile ("precious.json").replaceWithText ("keep"));
    ASSERT_TRUE (outside.getChildFile ("presence.json").replaceWithText (R"({"leaseUntilMs": 1})"));

    struct Case
    {
        juce::String name;
        juce::String presence; // empty: none
        double folderAgeMinutes;
        bool removed;
    };
    const auto lease = [] (juce::int64 until) { return R"({"format": "tulvex-mcp-instance", "leaseUntilMs": )" + juce::String (until) + "}"; };
    const auto id = [] { return tulvex::UuidText::create(); };
    const Case cases[] = {
        { id(), lease (minutes (120)), 0, true },
        { id(), lease (minutes (61)), 0, true },
        { id(), lease (minutes (30)), 0, false },             // expired, but recently: its host may be stuck
        { id(), lease (minutes (-1)), 60 * 48, false },        // live
        { id(), "", 60 * 48, true },                           // no presence, and unchanged for two days
        { id(), "{broken", 60 * 48, true },
        { id(), "", 60, false },                               // no presence yet
        { id(), R"({"leaseUntilMs": "1"})", 60, false },
        { "not-an-instance", lease (minutes (120)), 60 * 48, false },
        { id().toUpperCase(), lease (minutes (120)), 60 * 48, false },
    };
    for (const auto& c : cases)
    {
        const auto folder = root.getChildFile (c.name);
        ASSERT_TRUE (folder.getChildFile ("requests").createDirectory() && folder.getChildFile ("responses").createDirectory());
        ASSERT_TRUE (folder.getChildFile ("responses").getChildFile ("r1.json").replaceWithText ("{}"));
        ASSERT_TRUE (folder.getChildFile ("responses").getChildFile (".r2_temp1f.json").replaceWithText ("{"));
        // What a link inside points to is never touched.
        ASSERT_TRUE (outside.createSymbolicLink (folder.getChildFile ("responses").getChildFile ("link"), false));
        if (c.presence.isNotEmpty())
        {
            ASSERT_TRUE (folder.getChildFile ("presence.json").replaceWithText (c.presence));
        }
        ASSERT_TRUE (folder.setLastModificationTime (now - juce::RelativeTime::minutes (c.folderAgeMinutes)));
    }
    // A link named like an instance, to a folder with an old presence, and
    // a file of such a name.
    const auto linkedInstance = root.getChildFile (id());
    ASSERT_TRUE (outside.createSymbolicLink (linkedInstance, false));
    const auto fileInstance = root.getChildFile (id());
    ASSERT_TRUE (fileInstance.replaceWithText ("{}"));

    EXPECT_EQ (Bridge::removeExpiredInstances (root, now, [] { return true; }), 0);
    EXPECT_EQ (Bridge::removeExpiredInstances (root, now), 4);

    for (const auto& c : cases)
        EXPECT_EQ (root.getChildFile (c.name).exists(), ! c.removed) << c.name << " " << c.presence;
    EXPECT_TRUE (live.getInstanceFolder().getChildFile ("presence.json").existsAsFile());
    EXPECT_TRUE (linkedInstance.isSymbolicLink());
    EXPECT_TRUE (fileInstance.existsAsFile());
    EXPECT_EQ (outside.getChildFile ("precious.json").loadFileAsString(), "keep");
    EXPECT_TRUE (outside.getChildFile ("responses").isDirectory());

    for (const auto& c : cases)
        root.getChildFile (c.name).deleteRecursively();
    linkedInstance.deleteFile();
    fileInstance.deleteFile();
    outside.deleteRecursively();
}
#endif

// The last instance of a process can go while its sweep removes a folder.
// Wherever the sweep stops, what it leaves is still recognised as expired,
// and the next sweep finishes the work.
TEST (McpLeftovers, ASweepStoppedAnywhereLeavesTheFolderToTheNext)
{
    const auto root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("stopped-" + tulvex::UuidText::create());
    const auto now = juce::Time::getCurrentTime();
    for (int stopAt = 1;; ++stopAt)
    {
        SCOPED_TRACE (stopAt);
        const auto folder = root.getChildFile (tulvex::UuidText::create());
        for (const auto* name : { "requests/a.json", "requests/b.json", "responses/a.json", "responses/.b_temp1.json" })
        {
            ASSERT_TRUE (folder.getChildFile (name).getParentDirectory().createDirectory().wasOk());
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("{}"));
        }
        ASSERT_TRUE (folder.getChildFile ("presence.json").replaceWithText (R"({"leaseUntilMs": 1})"));

        int asked = 0;
        const auto removed = Bridge::removeExpiredInstances (root, now, [&] { return ++asked >= stopAt; });
        if (removed == 1)
            break; // never stopped: every point before this one was tried
        ASSERT_TRUE (folder.getChildFile ("presence.json").existsAsFile());
        EXPECT_EQ (Bridge::removeExpiredInstances (root, now), 1);
        EXPECT_FALSE (folder.exists());
    }
    root.deleteRecursively();
}
