// SPDX-License-Identifier: GPL-3.0-or-later
// Single changes through the bridge: set_json with its checks, the apply step
// with its verification and rollback, one level of undo, read-only
// instances, change ids and the product-resource operations.
#include "McpTestSupport.h"

using namespace mcptest;

namespace
{
const juce::var songB = object ({ { "name", "Song B" }, { "sections", juce::Array<juce::var> { "A" } } });

juce::var presenceOf (const juce::File& file) { return parseJson (file.loadFileAsString()); }
} // namespace

TEST_F (BridgeTest, SetUndoAndUndoAgain)
{
    // The starting project is shown by the undo response further down: name "Song" with sections A
    // and B, at revision 1.
    const auto original = owner.project;
    const auto originalRevision = contentRevisionOf (original);

    // The expected revision of 1 matches a freshly made bridge, so the set is accepted and the
    // owner's project becomes songB.
    auto response = setJson (songB, 1, "change-1");
    EXPECT_EQ (response["requestId"].toString(), "set1");
    EXPECT_EQ (response["operation"].toString(), "set_json");
    expectSuccess (response, true);
    EXPECT_EQ (response["changeId"].toString(), "change-1");
    // A content change moves the revision by one, here from 1 to 2.
    EXPECT_EQ ((juce::int64) response["revision"], 2);
    EXPECT_EQ (response["contentRevision"].toString(), contentRevisionOf (songB));
    EXPECT_EQ (text (response["project"]), R"({"name": "Song B", "sections": ["A"]})");
    EXPECT_EQ (text (response["payload"]), "{}");
    // The response's project is the owner's exported state after the apply, not just an echo of
    // the request.
    EXPECT_EQ (text (owner.project), text (response["project"]));
    EXPECT_EQ (owner.appliedChangeIds, juce::StringArray ({ "change-1" }));
    // The presence file is updated in the same exchange, so it already shows revision 2 and
    // songB's content revision.
    EXPECT_EQ ((juce::int64) presenceOf (presence())["revision"], 2);
    EXPECT_EQ (presenceOf (presence())["contentRevision"].toString(), contentRevisionOf (songB));

    // Undo takes the revision left by the set (2) and restores the original content as a new
    // change, moving the revision on to 3 rather than back to 1.
    response = undo (2, "undo-1");
    expectSuccess (response, true);
    EXPECT_EQ (response["changeId"].toString(), "undo-1");
    EXPECT_EQ ((juce::int64) response["revision"], 3);
    EXPECT_EQ (response["contentRevision"].toString(), originalRevision);
    EXPECT_EQ (text (response["project"]), R"({"name": "Song", "sections": ["A", "B"]})");
    EXPECT_EQ (contentRevisionOf (owner.project), originalRevision);
    // The undo's own change id is recorded as applied, just as a set's is.
    EXPECT_EQ (owner.appliedChangeIds, juce::StringArray ({ "change-1", "undo-1" }));
    EXPECT_EQ ((juce::int64) presenceOf (presence())["revision"], 3);

    // One level only: an undo is not undone in turn.
    response = undo (3, "undo-2");
    // Even a refused request echoes its change id and reports the current revision.
    expectError (response, "NO_UNDO", "No MCP change is available to undo");
    EXPECT_EQ (response["changeId"].toString(), "undo-2");
    EXPECT_EQ ((juce::int64) response["revision"], 3);

    // Change ids are used once, whatever the operation.
    expectError (setJson (songB, 3, "change-1"), "DUPLICATE_CHANGE", "changeId has already been used");
    expectError (setJson (songB, 3, "undo-1"), "DUPLICATE_CHANGE", "changeId has already been used");
    // "undo-2" was sent with a refused undo above, so it was never recorded and is still accepted
    // here.
    expectSuccess (setJson (songB, 3, "undo-2"), true); // a refused request leaves its id free
}

TEST_F (BridgeTest, SetWithTheCurrentContentChangesNothing)
{
    // Same keys and values as the current project in the opposite order; the content comparison
    // ignores key order.
    const auto sameInOtherOrder = object ({ { "sections", juce::Array<juce::var> { "A", "B" } }, { "name", "Song" } });
    const auto response = setJson (sameInOtherOrder, 1, "same");

    expectSuccess (response, false);
    EXPECT_EQ (response["changeId"].toString(), "same");
    // Nothing changed, so the revision stays at 1 and apply is never called.
    EXPECT_EQ ((juce::int64) response["revision"], 1);
    EXPECT_EQ (text (response["project"]), R"({"name": "Song", "sections": ["A", "B"]})");
    EXPECT_EQ (owner.applyCalls, 0);
    EXPECT_TRUE (owner.appliedChangeIds.isEmpty());

    // The id was still used up, even though the change was a no-op.
    expectError (setJson (sameInOtherOrder, 1, "same"), "DUPLICATE_CHANGE", "changeId has already been used");
    // A no-op leaves nothing that undo could reverse.
    expectError (undo (1, "u"), "NO_UNDO", "No MCP change is available to undo");
}

TEST_F (BridgeTest, ChecksComeInOrderAndRefusalsUseNothingUp)
{
    // A stale revision does not use up the change id.
    expectError (setJson (songB, 2, "c"), "REVISION_CONFLICT", "Project revision has changed");
    // A user edit moves the revision to 2, which makes 1 stale.
    owner.edit ("By the user");
    expectError (setJson (songB, 1, "c"), "REVISION_CONFLICT", "Project revision has changed");

    // Invalid candidates, in the order of the checks.
    expectError (setJson (object ({ { "bad", 1 } }), 2, "c"), "VALIDATION_FAILED", "Project is bad");
    // The string alone is maxProjectBytes long, and the JSON key and punctuation push the
    // serialized project past the limit.
    auto big = object ({ { "a", juce::String::repeatedString ("x", Bridge::maxProjectBytes) } });
    expectError (setJson (big, 2, "c"), "MESSAGE_TOO_LARGE", "Project exceeds the 4 MB limit");
    // The same oversized project with a stale revision is reported as a conflict, so the revision
    // check comes before the size check.
    expectError (setJson (big, 1, "c"), "REVISION_CONFLICT", "Project revision has changed");

    EXPECT_EQ (owner.applyCalls, 0);
    // Every refusal above left the change id "c" free and never called apply.
    expectSuccess (setJson (songB, 2, "c"), true);
}

TEST_F (BridgeTest, ApplyWhoseExportDiffersIsRolledBack)
{
    // The owner silently drops a field it does not know.
    owner.apply = [this] (const juce::var& candidate) {
        owner.project = candidate;
        owner.project.getDynamicObject()->removeProperty ("extra");
        return juce::Result::ok();
    };

    const auto before = contentRevisionOf (owner.project);
    // Cloned so that adding "extra" leaves the shared songB untouched.
    auto candidate = songB.clone();
    candidate.getDynamicObject()->setProperty ("extra", 1);

    // The bridge exports after applying, sees that "extra" is missing, and applies the previous
    // project again.
    const auto response = setJson (candidate, 1, "c");
    expectError (response, "APPLY_MISMATCH", "Applied project differs from the validated candidate");
    EXPECT_EQ (response["changeId"].toString(), "c");
    EXPECT_EQ (contentRevisionOf (owner.project), before);
    EXPECT_EQ (response["contentRevision"].toString(), before);
    // Revision 1 to 2 for the candidate, then 2 to 3 for the restore.
    EXPECT_EQ ((juce::int64) response["revision"], 3); // changed and restored: two steps
    EXPECT_EQ (owner.applyCalls, 2);
    EXPECT_TRUE (owner.appliedChangeIds.isEmpty());

    // Nothing to undo, and the change id is still free.
    expectError (undo (3, "u"), "NO_UNDO", "No MCP change is available to undo");
    // With the custom apply cleared, the same candidate and change id now go through at revision
    // 3.
    owner.apply = nullptr;
    expectSuccess (setJson (candidate, 3, "c"), true);
}

TEST_F (BridgeTest, ApplyFailures)
{
    struct Case
    {
        const char* name;
        std::function<juce::Result (FakeOwner&, const juce::var&)> apply;
        const char* code;
        const char* message;
        bool contentChanged; // in the error response: the project is not where it was
        // How far the response's revision moves past the starting revision of 1.
        juce::int64 revisionStep;
    };

    const auto fail = [] (const char* message) { return juce::Result::fail (message); };

    const Case cases[] = {
        { "refused, nothing changed",
          [&] (FakeOwner&, const juce::var&) { return fail ("Sections are locked"); },
          "APPLY_FAILED", "Sections are locked", false, 0 },
        { "refused without a message",
          [&] (FakeOwner&, const juce::var&) { return fail (""); },
          "APPLY_FAILED", "Could not apply project", false, 0 },
        { "half applied, then restored",
          [&] (FakeOwner& o, const juce::var& p) {
              // Only the restore carries the original name "Song", so the candidate install fails
              // and the restore succeeds: two steps, with the content back where it was.
              const auto wasRestore = p["name"].toString() == "Song";
              o.project = p;
              return wasRestore ? juce::Result::ok() : fail ("Disk full");
          },
          "APPLY_FAILED", "Disk full", false, 2 },
        { "half applied, restore refused too",
          [&] (FakeOwner& o, const juce::var&) { o.edit ("Half"); return fail ("Disk full"); },
          "ROLLBACK_FAILED", "Apply failed and the previous project could not be restored: Disk full", true, 1 },
        { "applied, export broken once",
          [&] (FakeOwner& o, const juce::var& p) {
              // Export breaks while the candidate is installed and works again after the restore,
              // so the bridge reports the export error with the content unchanged.
              o.failExport = p["name"].toString() != "Song";
              o.project = p;
              return juce::Result::ok();
          },
          "EXPORT_FAILED", "exportJson must return a JSON object", false, 0 },
        { "applied, export broken for good",
          [&] (FakeOwner& o, const juce::var& p) { o.failExport = true; o.project = p; return juce::Result::ok(); },
          "ROLLBACK_FAILED", "Project applied, but its state could not be verified or restored", true, 0 },
        { "applied differently, restore differs too",
          [&] (FakeOwner& o, const juce::var& p) {
              o.project = p.clone();
              // The stamp is the running apply count, so every install differs from what it was
              // given, including the restore.
              o.project.getDynamicObject()->setProperty ("stamp", o.applyCalls);
              return juce::Result::ok();
          },
          "ROLLBACK_FAILED", "Applied project differed from the candidate and rollback failed", true, 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case starts from a fresh owner and a new bridge, so revisions and used change ids
        // do not carry over between cases.
        owner = FakeOwner();
        // The case's apply receives the test's owner by reference, so its edits land on the
        // project the bridge exports.
        owner.apply = [this, &c] (const juce::var& p) { return c.apply (owner, p); };
        makeBridge();

        const auto response = setJson (songB, 1, "c");
        EXPECT_EQ (response["errorCode"].toString(), c.code);
        EXPECT_EQ (response["errorMessage"].toString(), c.message);
        EXPECT_EQ (response["ok"], juce::var (false));
        EXPECT_EQ (response["contentChanged"], juce::var (c.contentChanged));
        EXPECT_EQ (response["changeId"].toString(), "c");
        // Error responses never carry a project, even when the content has changed.
        EXPECT_TRUE (response["project"].isVoid());
        EXPECT_EQ ((juce::int64) response["revision"], 1 + c.revisionStep);
        EXPECT_TRUE (owner.appliedChangeIds.isEmpty());

        // What the response reports is what the owner holds, whenever it can export.
        if (! owner.failExport)
        {
            EXPECT_EQ (response["contentRevision"].toString(), contentRevisionOf (owner.project));
        }
    }
}

TEST_F (BridgeTest, UndoAfterAnEditInThePluginConflicts)
{
    // Revision goes from 1 to 2.
    expectSuccess (setJson (songB, 1, "c"), true);
    // An edit outside MCP moves the revision on and replaces the content the MCP update left.
    owner.edit ("Edited in the window");
    const auto current = currentRevision();
    // The current revision is accepted, but undo still refuses because the project no longer
    // matches what the MCP update left, and the user's edit stays.
    expectError (undo (current, "u"), "UNDO_CONFLICT", "Project changed after the MCP update");
    EXPECT_EQ (owner.project["name"].toString(), "Edited in the window");

    // Undo checks the record before the revision.
    expectError (undo (1, "u"), "UNDO_CONFLICT", "Project changed after the MCP update");
}

TEST_F (BridgeTest, ReadOnlyInstanceRefusesChangesButReads)
{
    // A transaction prepared while writable cannot be committed once read-only.
    expectSuccess (transaction ("prepare_set", "t1", "p1", songB, 1), false);
    expectSuccess (transaction ("rollback", "t1"), false);
    expectSuccess (setJson (songB, 1, "c0"), true);

    struct Case
    {
        const char* reason;
        const char* code;
    };
    // The error code is the reason up to the first colon, or INSTANCE_READ_ONLY when no reason is
    // given; the message is the full reason.
    const Case cases[] = {
        { "INSTANCE_READ_ONLY_SYNC_FOLLOWER", "INSTANCE_READ_ONLY_SYNC_FOLLOWER" },
        { "INSTANCE_LOCKED: the user locked it", "INSTANCE_LOCKED" },
        { "", "INSTANCE_READ_ONLY" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.reason);
        const auto message = juce::String (c.reason).isEmpty() ? juce::String ("INSTANCE_READ_ONLY") : juce::String (c.reason);
        const auto expectRefused = [&] (const juce::var& response) {
            EXPECT_EQ (response["errorCode"].toString(), c.code);
            EXPECT_EQ (response["errorMessage"].toString(), message);
        };

        owner.description.writable = false;
        owner.description.readOnlyReason = c.reason;
        // Revision 2 is current after "c0", so only the read-only state can cause these refusals.
        expectRefused (setJson (object ({ { "x", 1 } }), 2, "c1"));
        expectRefused (undo (2, "u1"));
        expectRefused (transaction ("prepare_set", "t-other", "p-other", songB, 2));

        // Reads and validation still work while read-only.
        expectSuccess (getJson(), false);
        auto validate = request ("validate_json", nextId ("val"));
        validate.getDynamicObject()->setProperty ("project", songB);
        expectSuccess (exchange (validate), false);

        // Prepared while writable, refused at the commit, free to roll back.
        const auto transactionId = juce::String ("t-") + c.code;
        owner.description.writable = true;
        expectSuccess (transaction ("prepare_set", transactionId, "p-" + transactionId, object ({ { "x", 1 } }), 2), false);
        owner.description.writable = false;
        expectRefused (transaction ("commit", transactionId));
        expectSuccess (transaction ("rollback", transactionId), false);
    }

    // Of all the changes in this test, only the first set went through.
    EXPECT_EQ (owner.appliedChangeIds, juce::StringArray ({ "c0" }));
}

TEST_F (BridgeTest, UsedChangeIdsKeepTheLatest256)
{
    // Changes that find the content already there succeed without an apply, so
    // 257 of them fill the queue cheaply; 32 files go per tick.
    const auto same = owner.project.clone();

    // 257 requests, ids id-0 to id-256; request file names are padded to three digits.
    for (int i = 0; i <= 256; ++i)
    {
        auto r = request ("set_json", "fill-" + juce::String (i).paddedLeft ('0', 3));
        r.getDynamicObject()->setProperty ("project", same);
        r.getDynamicObject()->setProperty ("expectedRevision", 1);
        r.getDynamicObject()->setProperty ("changeId", "id-" + juce::String (i));
        drop (r);

        // Ticks at i = 31, 63, … 255 answer the first 256 requests; the 257th waits for the tick
        // after the loop.
        if (i % 32 == 31)
            bridge->tick();
    }

    bridge->tick();
    ASSERT_EQ (requests().getNumberOfChildFiles (juce::File::findFiles), 0);
    // The last of the 257 is answered as a no-op, like the rest.
    expectSuccess (readResponse ("fill-256"), false);

    // The oldest was pushed out and may be used again; that pushes out the next.
    expectSuccess (setJson (same, 1, "id-0"), false);
    // Refused requests are not recorded, so these two checks push nothing out.
    expectError (setJson (same, 1, "id-2"), "DUPLICATE_CHANGE", "changeId has already been used");
    expectError (setJson (same, 1, "id-256"), "DUPLICATE_CHANGE", "changeId has already been used");
    // id-1 was pushed out when id-0 was reused.
    expectSuccess (setJson (same, 1, "id-1"), false);
}

TEST_F (BridgeTest, ProductResourceOperations)
{
    Bridge::ProductResourceResult next;
    juce::Result outcome = juce::Result::ok();
    juce::String calledWith;
    juce::var ownerPayload;

    auto callbacks = owner.callbacks();
    // The callback first checks that each call gets a fresh, empty result, then copies in whatever
    // the test has set up.
    callbacks.productResource = [&] (const juce::String& operation, const juce::var& payload, Bridge::ProductResourceResult& result) {
        calledWith = operation + " " + text (payload);
        EXPECT_TRUE (result.payload.isVoid());
        EXPECT_TRUE (result.errorCode.isEmpty());
        EXPECT_FALSE (result.contentChanged);
        result = next;
        return outcome;
    };
    makeBridge (std::move (callbacks));

    // Every request sends the payload {"id": "p1"} and a change id, so the tests can see that the
    // change id is not echoed back on success.
    const auto ask = [&] (const char* operation) {
        auto r = request (operation, nextId ("res"));
        r.getDynamicObject()->setProperty ("payload", object ({ { "id", "p1" } }));
        r.getDynamicObject()->setProperty ("changeId", "ignored");
        return exchange (r);
    };

    ownerPayload = object ({ { "profiles", juce::Array<juce::var> { "Main" } } });
    // Payload, no error code, and content changed.
    next = { ownerPayload, {}, true };
    auto response = ask ("vorst_update_output_profile");
    EXPECT_EQ (calledWith, R"(vorst_update_output_profile {"id": "p1"})");
    expectSuccess (response, true);
    // The request's change id "ignored" is not echoed back for a product-resource success.
    EXPECT_EQ (response["changeId"].toString(), "");
    EXPECT_TRUE (response["project"].isVoid());
    EXPECT_EQ (text (response["payload"]), R"({"profiles": ["Main"]})");

    // The answer keeps what the owner gave, even if the owner changes its object later.
    ownerPayload.getDynamicObject()->setProperty ("profiles", "changed");
    ASSERT_TRUE (responses().getChildFile (response["requestId"].toString() + ".json").deleteFile());
    // The same request id is sent again after its response file was deleted, and it is answered
    // with the earlier payload.
    drop (request ("get_json", response["requestId"].toString()));
    bridge->tick();
    // The answer still shows "Main", so the response kept its own copy and did not follow the
    // later change to the owner's object.
    EXPECT_EQ (text (readResponse (response["requestId"].toString())["payload"]), R"({"profiles": ["Main"]})");

    // A failed call answers with its own payload and no change id; a payload
    // that is no object gets the plain error response, with the request's.
    struct Case
    {
        Bridge::ProductResourceResult result;
        juce::Result outcome;
        const char* code;
        const char* message;
        const char* payload;
        const char* changeId;
    };
    const Case cases[] = {
        { { object ({ { "field", "name" } }), "PROFILE_NOT_FOUND", true }, juce::Result::fail ("No such profile"), "PROFILE_NOT_FOUND", "No such profile", R"({"field": "name"})", "" },
        { { {}, "not an id", false }, juce::Result::fail (""), "PRODUCT_RESOURCE_FAILED", "Product resource operation failed", "{}", "" },
        { { juce::Array<juce::var> { 1 }, {}, false }, juce::Result::ok(), "INVALID_PRODUCT_RESOURCE_RESPONSE", "Product resource response payload must be a JSON object", "{}", "ignored" },
        { { "text", {}, false }, juce::Result::fail ("x"), "INVALID_PRODUCT_RESOURCE_RESPONSE", "Product resource response payload must be a JSON object", "{}", "ignored" },
    };

    for (const auto& c : cases)
    {
        next = c.result;
        outcome = c.outcome;
        response = ask ("vorst_get_output_profile");
        EXPECT_EQ (response["ok"], juce::var (false));
        EXPECT_EQ (response["contentChanged"], juce::var (false));
        EXPECT_EQ (response["changeId"].toString(), c.changeId);
        EXPECT_EQ (response["errorCode"].toString(), c.code);
        EXPECT_EQ (response["errorMessage"].toString(), c.message);
        EXPECT_EQ (text (response["payload"]), c.payload);
    }
}
