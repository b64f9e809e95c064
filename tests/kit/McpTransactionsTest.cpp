// SPDX-License-Identifier: GPL-3.0-or-later
// Two-phase changes: prepare, commit, finalize, rollback and status, their
// leases and the recovery after a tool that went away, and edits made in the
// plug-in meanwhile.
#include "McpTestSupport.h"

using namespace mcptest;

namespace
{
// Differs from the fake owner's default project (name "Song", sections A and B), so committing it
// changes content and moves the revision from 1 to 2.
const juce::var songB = object ({ { "name", "Song B" }, { "sections", juce::Array<juce::var> { "A" } } });
} // namespace

// Adds a status reader and a prepare-then-commit helper on top of BridgeTest's drop, tick and read
// exchange.
class TransactionTest : public BridgeTest
{
protected:
    // Each status read is a full request exchange, so it uses up a counter id and runs one tick;
    // only the response's payload is returned.
    juce::var status() { return exchange (request ("get_transaction_status", nextId ("status")))["payload"]; }

    /** Prepares and commits a change to songB (or to the given project). */
    void prepareAndCommit (const juce::String& transactionId, const juce::String& changeId,
                           const juce::var& project = songB)
    {
        // currentRevision runs its own get_json first, so the prepare always names the revision
        // the bridge reports right then; a prepare must report no content change.
        expectSuccess (transaction ("prepare_set", transactionId, changeId, project, currentRevision()), false);
        // Only ok is checked here, with the bridge's message printed on failure; callers check the
        // rest themselves.
        const auto committed = transaction ("commit", transactionId);
        EXPECT_EQ (committed["ok"], juce::var (true)) << committed["errorMessage"].toString();
    }
};

TEST_F (TransactionTest, FullTransaction)
{
    // Keeps the starting project for content-revision comparisons after commit and rollback have
    // replaced owner.project.
    const auto base = owner.project.clone();
    const auto baseText = R"({"name": "Song", "sections": ["A", "B"]})";
    // The prepare's lease is measured from this time: the status below expects preparedAt + 30000.
    const auto preparedAt = nowMs;

    // Revision 1 is the bridge's starting revision; the prepare answers with the current project,
    // not the candidate, and applyJson is not called until commit.
    auto response = transaction ("prepare_set", "tx-1", "chg-1", songB, 1);
    expectSuccess (response, false);
    EXPECT_EQ (response["changeId"].toString(), "chg-1");
    EXPECT_EQ (text (response["project"]), baseText);
    EXPECT_EQ ((juce::int64) response["revision"], 1);
    EXPECT_EQ (owner.applyCalls, 0);

    auto s = status();
    // The status payload keys are compared in order, so adding or reordering a field breaks this
    // test.
    EXPECT_EQ (keysOf (s), juce::StringArray ({ "phase", "transactionId", "changeId", "leaseUntilMs", "currentRevision",
                                                "currentContentRevision", "currentJson", "nextRevision",
                                                "nextContentRevision", "nextJson", "lastRecoveryTransactionId",
                                                "lastRecoveryError" }));
    EXPECT_EQ (s["phase"].toString(), "PREPARED");
    EXPECT_EQ (s["transactionId"].toString(), "tx-1");
    EXPECT_EQ (s["changeId"].toString(), "chg-1");
    EXPECT_EQ ((juce::int64) s["leaseUntilMs"], preparedAt + 30000);
    EXPECT_EQ ((juce::int64) s["currentRevision"], 1);
    EXPECT_EQ (s["currentContentRevision"].toString(), contentRevisionOf (base));
    EXPECT_EQ (text (s["currentJson"]), baseText);
    // nextRevision is the current revision plus one here because the candidate's content differs
    // from the current content.
    EXPECT_EQ ((juce::int64) s["nextRevision"], 2);
    EXPECT_EQ (s["nextContentRevision"].toString(), contentRevisionOf (songB));
    EXPECT_EQ (text (s["nextJson"]), R"({"name": "Song B", "sections": ["A"]})");
    EXPECT_EQ (s["lastRecoveryTransactionId"].toString(), "");
    EXPECT_EQ (s["lastRecoveryError"].toString(), "");

    // While it is open: no other change, reading goes on.
    expectError (setJson (songB, 1, "other"), "TRANSACTION_BUSY", "Another MCP transaction is active");
    expectError (undo (1, "other"), "TRANSACTION_BUSY", "Another MCP transaction is active");
    expectError (transaction ("prepare_set", "tx-2", "other", songB, 1), "TRANSACTION_BUSY", "Another MCP transaction is active");
    expectError (transaction ("commit", "tx-2"), "TRANSACTION_BUSY", "Another MCP transaction is active");
    // The open transaction's own id gets a phase error instead of TRANSACTION_BUSY, because
    // finalize needs COMMITTED.
    expectError (transaction ("finalize", "tx-1"), "TRANSACTION_NOT_COMMITTED", "Transaction must be committed first");
    // A supplied changeId is checked against the one given at prepare, even though commit can be
    // sent without it.
    expectError (transaction ("commit", "tx-1", "other"), "CHANGE_ID_MISMATCH", "changeId does not match the transaction");
    expectSuccess (getJson(), false);

    // The clock moves before commit so that the status below shows the lease renewed from commit
    // time (nowMs + 30000), not from prepare time.
    nowMs += 1000;
    response = transaction ("commit", "tx-1");
    expectSuccess (response, true);
    EXPECT_EQ (response["changeId"].toString(), "chg-1");
    EXPECT_EQ (text (response["project"]), R"({"name": "Song B", "sections": ["A"]})");
    EXPECT_EQ ((juce::int64) response["revision"], 2);
    EXPECT_EQ (text (owner.project), text (response["project"]));
    EXPECT_EQ (owner.appliedChangeIds, juce::StringArray ({ "chg-1" }));
    // The presence file is rewritten on commit and carries the new revision.
    EXPECT_EQ ((juce::int64) parseJson (presence().loadFileAsString())["revision"], 2);

    // A repeated commit answers as the first did, without applying again.
    const auto repeated = transaction ("commit", "tx-1", "chg-1");
    expectSuccess (repeated, true);
    EXPECT_EQ (text (repeated["project"]), text (response["project"]));
    // Still one apply: the repeat is answered from the stored result.
    EXPECT_EQ (owner.applyCalls, 1);
    EXPECT_EQ (owner.appliedChangeIds.size(), 1);

    s = status();
    EXPECT_EQ (s["phase"].toString(), "COMMITTED");
    EXPECT_EQ ((juce::int64) s["leaseUntilMs"], nowMs + 30000);

    nowMs += 1000;
    // Finalize is repeatable: both rounds succeed with contentChanged false and the committed
    // project.
    for (int i = 0; i < 2; ++i)
    {
        response = transaction ("finalize", "tx-1");
        expectSuccess (response, false);
        EXPECT_EQ (response["changeId"].toString(), "chg-1");
        EXPECT_EQ (text (response["project"]), R"({"name": "Song B", "sections": ["A"]})");
    }

    s = status();
    // After finalize the phase is IDLE, the lease and next fields are zeroed and nextJson is null,
    // while current shows revision 2 with songB's content hash.
    EXPECT_EQ (text (s), juce::String (R"({"phase": "IDLE", "transactionId": "", "changeId": "", "leaseUntilMs": 0, )")
                             + R"("currentRevision": 2, "currentContentRevision": ")" + contentRevisionOf (songB) + "\", "
                             + R"("currentJson": {"name": "Song B", "sections": ["A"]}, "nextRevision": 0, )"
                             + R"("nextContentRevision": "", "nextJson": null, "lastRecoveryTransactionId": "", "lastRecoveryError": ""})");
    expectSuccess (transaction ("commit", "tx-1"), true); // replayed from the finalized record

    // Within its retain time a finalized transaction can still be taken back.
    nowMs += 10000;
    // 10000 ms after finalize is inside the 30000 ms retain time; rollback reinstalls the base as
    // a new revision 3, not by going back to 1, and changeApplied reports chg-1 a second time.
    response = transaction ("rollback", "tx-1");
    expectSuccess (response, true);
    EXPECT_EQ (response["changeId"].toString(), "chg-1");
    EXPECT_EQ (text (response["project"]), baseText);
    EXPECT_EQ ((juce::int64) response["revision"], 3);
    EXPECT_EQ (contentRevisionOf (owner.project), contentRevisionOf (base));
    EXPECT_EQ (owner.appliedChangeIds, juce::StringArray ({ "chg-1", "chg-1" }));

    // Aborting a rolled-back transaction succeeds with no change and an empty changeId; afterwards
    // the id refuses commit as completed and prepare as already used.
    response = transaction ("abort_transaction", "tx-1");
    expectSuccess (response, false);
    EXPECT_EQ (response["changeId"].toString(), "");
    expectError (transaction ("commit", "tx-1"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectError (transaction ("prepare_set", "tx-1", "chg-new", songB, 3), "DUPLICATE_TRANSACTION", "transactionId has already been used");
    // After the rollback no MCP change is left to undo.
    expectError (undo (3, "u"), "NO_UNDO", "No MCP change is available to undo");
}

// The retain time counts from finalize: at 29999 ms the record still answers for the id, and at
// 30000 ms a tick has dropped it.
TEST_F (TransactionTest, FinalizedTransactionIsKeptThirtySeconds)
{
    prepareAndCommit ("tx", "chg");
    expectSuccess (transaction ("finalize", "tx"), false);
    const auto finalizedAt = nowMs;

    nowMs = finalizedAt + 29999;
    bridge->tick();
    // A wrong changeId probes whether the record is still held without rolling anything back.
    expectError (transaction ("rollback", "tx", "other"), "CHANGE_ID_MISMATCH", "changeId does not match the transaction");
    expectError (transaction ("finalize", "tx", "other"), "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

    nowMs = finalizedAt + 30000;
    bridge->tick();
    expectError (transaction ("rollback", "tx"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectError (transaction ("finalize", "tx"), "DUPLICATE_TRANSACTION", "transactionId has already completed");

    // The undo record outlives it.
    expectSuccess (undo (currentRevision(), "u"), true);
    EXPECT_EQ (owner.project["name"].toString(), "Song");
}

TEST_F (TransactionTest, PreparedTransactionIsDroppedAtLeaseEnd)
{
    expectSuccess (transaction ("prepare_set", "tx", "chg", songB, 1), false);

    // The lease ends while a tick runs: its check came too early, the commit is late.
    earlierReadings = { nowMs + 29999 };
    nowMs += 30000;
    expectError (transaction ("commit", "tx"), "TRANSACTION_EXPIRED", "Transaction has expired");

    // This tick reads 30000 ms and drops the prepared transaction as a recovery; since nothing was
    // applied, a later rollback succeeds with no change.
    bridge->tick();
    expectError (transaction ("commit", "tx"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectSuccess (transaction ("rollback", "tx"), false);

    const auto s = status();
    EXPECT_EQ (s["phase"].toString(), "IDLE");
    EXPECT_EQ (s["lastRecoveryTransactionId"].toString(), "tx");
    EXPECT_EQ (s["lastRecoveryError"].toString(), "");
    EXPECT_EQ (owner.applyCalls, 0);
    // The changeId stays spent even though its transaction never applied.
    expectError (setJson (songB, 1, "chg"), "DUPLICATE_CHANGE", "changeId has already been used");
}

TEST_F (TransactionTest, CommittedTransactionOfALostToolIsRolledBack)
{
    const auto base = contentRevisionOf (owner.project);
    prepareAndCommit ("tx", "chg");
    const auto committedAt = nowMs;

    // One millisecond before the lease ends the tick leaves the committed project in place.
    nowMs = committedAt + 29999;
    bridge->tick();
    EXPECT_EQ (owner.project["name"].toString(), "Song B");

    // Both queued readings keep the lease check inside each request's tick at 29999 ms, so the
    // finalize meets the expiry and the commit replay is not rolled back first.
    earlierReadings = { committedAt + 29999 };
    nowMs = committedAt + 30000;
    expectError (transaction ("finalize", "tx"), "TRANSACTION_EXPIRED", "Transaction has expired");
    earlierReadings = { committedAt + 29999 };
    expectSuccess (transaction ("commit", "tx"), true); // a replay: no lease test

    // Now the tick reads committedAt + 30000 and rolls back: the base is reinstalled as revision
    // 3, changeApplied reports chg again and presence follows.
    bridge->tick();
    EXPECT_EQ (contentRevisionOf (owner.project), base);
    EXPECT_EQ (owner.appliedChangeIds, juce::StringArray ({ "chg", "chg" }));
    const auto presenceNow = parseJson (presence().loadFileAsString());
    EXPECT_EQ (presenceNow["contentRevision"].toString(), base);
    EXPECT_EQ ((juce::int64) presenceNow["revision"], 3);

    const auto s = status();
    EXPECT_EQ (s["lastRecoveryTransactionId"].toString(), "tx");
    EXPECT_EQ (s["lastRecoveryError"].toString(), "");
    expectSuccess (transaction ("rollback", "tx"), false);
}

TEST_F (TransactionTest, EditsInThePluginDuringATransaction)
{
    // After prepare_set: the commit is refused, also when the content came back
    // but the revision moved on.
    expectSuccess (transaction ("prepare_set", "tx-1", "chg-1", songB, 1), false);
    // The owner edits its own project outside the bridge after prepare_set.
    owner.edit ("Edited");
    expectError (transaction ("commit", "tx-1"), "TRANSACTION_CONFLICT", "Project changed after prepare_set");
    // Renaming back restores the original content, yet the commit is still refused.
    owner.edit ("Song");
    expectError (transaction ("commit", "tx-1"), "TRANSACTION_CONFLICT", "Project changed after prepare_set");
    // A refused commit leaves the transaction PREPARED, so it can still be rolled back.
    EXPECT_EQ (status()["phase"].toString(), "PREPARED");
    expectSuccess (transaction ("rollback", "tx-1"), false);

    // After commit: neither finalize nor rollback touches the user's edit, and
    // the lease end leaves it too.
    prepareAndCommit ("tx-2", "chg-2");
    owner.edit ("The user's");
    // Finalize and rollback report the edit with different error codes.
    expectError (transaction ("finalize", "tx-2"), "TRANSACTION_CONFLICT", "Project changed after commit");
    expectError (transaction ("rollback", "tx-2"), "ROLLBACK_CONFLICT", "Project changed after commit");

    // Kept so the lease-end tick can be shown to make no install.
    const auto applyCalls = owner.applyCalls;
    nowMs += 30000;
    bridge->tick();
    EXPECT_EQ (owner.project["name"].toString(), "The user's");
    EXPECT_EQ (owner.applyCalls, applyCalls);

    const auto s = status();
    EXPECT_EQ (s["phase"].toString(), "IDLE");
    EXPECT_EQ (s["lastRecoveryTransactionId"].toString(), "tx-2");
    // Recovery records why it skipped instead of overwriting the user's edit.
    EXPECT_EQ (s["lastRecoveryError"].toString(), "Committed project changed independently; automatic rollback was skipped");
    expectError (transaction ("rollback", "tx-2"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
}

TEST_F (TransactionTest, CandidateEqualToTheProjectIsNeverApplied)
{
    // Same content with the keys in another order; canonical JSON makes the content revisions
    // equal.
    const auto same = object ({ { "sections", juce::Array<juce::var> { "A", "B" } }, { "name", "Song" } });
    expectSuccess (transaction ("prepare_set", "tx", "chg", same, 1), false);

    const auto s = status();
    // nextRevision stays at the current revision when the candidate's content equals the current
    // content.
    EXPECT_EQ ((juce::int64) s["nextRevision"], 1);
    EXPECT_EQ (s["nextContentRevision"].toString(), s["currentContentRevision"].toString());

    expectSuccess (transaction ("commit", "tx"), false);
    expectSuccess (transaction ("commit", "tx"), false);
    expectSuccess (transaction ("finalize", "tx"), false);
    // Nothing was applied, so there is no MCP change to undo.
    expectError (undo (1, "u"), "NO_UNDO", "No MCP change is available to undo");
    expectSuccess (transaction ("rollback", "tx"), false);
    EXPECT_EQ (owner.applyCalls, 0);
    EXPECT_TRUE (owner.appliedChangeIds.isEmpty());
}

TEST_F (TransactionTest, UndoAfterFinalizeRestoresTheBase)
{
    prepareAndCommit ("tx", "chg");
    expectSuccess (transaction ("finalize", "tx"), false);

    const auto response = undo (currentRevision(), "u");
    expectSuccess (response, true);
    EXPECT_EQ (owner.project["name"].toString(), "Song");
    // Once an undo has restored the base, the finalized record no longer matches the project and
    // rollback is refused.
    expectError (transaction ("rollback", "tx"), "ROLLBACK_CONFLICT", "Project changed after finalize");
}

TEST_F (TransactionTest, UnknownAndForeignTransactions)
{
    // Commit names the missing prepare; the other operations below name a missing active
    // transaction.
    expectError (transaction ("commit", "nobody"), "TRANSACTION_NOT_FOUND", "Transaction is not prepared");

    for (const auto* operation : { "finalize", "rollback", "abort_transaction" })
        expectError (transaction (operation, "nobody"), "TRANSACTION_NOT_FOUND", "Transaction is not active");

    prepareAndCommit ("tx", "chg");

    // With a committed transaction open, each operation is refused as busy for another id and as a
    // mismatch for the right id with a wrong changeId.
    for (const auto* operation : { "commit", "finalize", "rollback", "abort_transaction" })
    {
        expectError (transaction (operation, "other"), "TRANSACTION_BUSY", "Another MCP transaction is active");
        expectError (transaction (operation, "tx", "not-chg"), "CHANGE_ID_MISMATCH", "changeId does not match the transaction");
    }

    // Aborting a committed transaction reinstalls the base, so it reports a content change.
    const auto response = transaction ("abort_transaction", "tx", "chg");
    expectSuccess (response, true);
    EXPECT_EQ (owner.project["name"].toString(), "Song");
}

TEST_F (TransactionTest, FailedAutomaticRollbackIsRetriedEverySecond)
{
    prepareAndCommit ("tx", "chg");
    // From now on every install fails, as a locked project would.
    owner.apply = [] (const juce::var&) { return juce::Result::fail ("Project is locked"); };
    const auto callsBefore = owner.applyCalls;

    nowMs += 30000;
    bridge->tick();
    EXPECT_EQ (owner.applyCalls, callsBefore + 1);

    auto s = status();
    // A failed automatic rollback keeps the transaction COMMITTED and records the error against
    // its id.
    EXPECT_EQ (s["phase"].toString(), "COMMITTED");
    EXPECT_EQ (s["lastRecoveryTransactionId"].toString(), "tx");
    EXPECT_EQ (s["lastRecoveryError"].toString(), "Project is locked");

    // 999 ms after the failed attempt no retry is made.
    nowMs += 999;
    bridge->tick();
    EXPECT_EQ (owner.applyCalls, callsBefore + 1);

    owner.apply = nullptr;
    // At 1000 ms the retry runs with the default install restored, succeeds, returns to IDLE and
    // clears the error.
    nowMs += 1;
    bridge->tick();
    EXPECT_EQ (owner.project["name"].toString(), "Song");

    s = status();
    EXPECT_EQ (s["phase"].toString(), "IDLE");
    EXPECT_EQ (s["lastRecoveryError"].toString(), "");
}

TEST_F (TransactionTest, FinalizedRecordsAreBounded)
{
    // Outside requests decide how many transactions finish within the retain
    // time; the bridge keeps the latest 256 and completes older ones early.
    const auto same = owner.project.clone();

    // Makes 257 transactions, t-000 to t-256, one more than the bridge keeps.
    for (int i = 0; i <= 256; ++i)
    {
        const auto number = juce::String (i).paddedLeft ('0', 3);
        const char* steps[] = { "prepare_set", "commit", "finalize" };

        // All three steps of every transaction are dropped as files before any tick runs; the
        // request ids name the response files read below.
        for (int step = 0; step < 3; ++step)
        {
            auto r = request (steps[step], "b-" + number + "-" + juce::String (step));
            r.getDynamicObject()->setProperty ("transactionId", "t-" + number);

            if (step == 0)
            {
                r.getDynamicObject()->setProperty ("changeId", "c-" + number);
                // The unchanged project keeps the revision at 1, so expectedRevision 1 holds for
                // every prepare and nothing is applied.
                r.getDynamicObject()->setProperty ("project", same);
                r.getDynamicObject()->setProperty ("expectedRevision", 1);
            }

            drop (r);
        }
    }

    // Ticks until every request file has been taken from the folder.
    while (requests().getNumberOfChildFiles (juce::File::findFiles) > 0)
        bridge->tick();

    expectSuccess (readResponse ("b-256-2"), false);
    // nowMs never moves, so every record is within its retain time; the oldest, t-000, is
    // completed early while t-001 is still held and rolls back with no change.
    expectError (transaction ("rollback", "t-000"), "DUPLICATE_TRANSACTION", "transactionId has already completed");
    expectSuccess (transaction ("rollback", "t-001"), false);
}
