// SPDX-License-Identifier: GPL-3.0-or-later
// Two-phase changes: prepare a candidate, commit it, finalize it or roll it
// back, each stage under a 30 s lease, with the lease check that drops a
// prepared transaction and rolls back a committed one whose tool went away.
// Repeated commits and finalizes answer as the first did, and a repeated
// rollback answers success, so a tool may retry after losing a response.
#include "kit/mcp/McpPluginBridge.h"

#include <algorithm>
#include <limits>

namespace tulvex
{
namespace
{
    // An empty error code and message, shared by every success response.
    const juce::String noError;

    // Equality is by content hash alone: two snapshots with the same content but different
    // revision numbers do not differ.
    bool differ (const McpPluginBridge::ProjectSnapshot& a, const McpPluginBridge::ProjectSnapshot& b)
    {
        return a.contentRevision != b.contentRevision;
    }

    // Finalized transactions stay for replays and late rollbacks; at most this
    // many at once, since each keeps two projects and outside requests decide
    // how many there are.
    constexpr std::size_t maxFinalizedTransactions = 256;
} // namespace

// Linear search over the retained records; the pointer stays valid only until the deque is
// changed, so callers that remove records copy the record first.
const McpPluginBridge::FinalizedTransaction* McpPluginBridge::findFinalizedTransaction (const juce::String& transactionId) const
{
    const auto found = std::find_if (finalizedTransactions.begin(), finalizedTransactions.end(),
                                     [&] (const FinalizedTransaction& record) { return record.transactionId == transactionId; });
    return found != finalizedTransactions.end() ? &*found : nullptr;
}

void McpPluginBridge::removeFinalizedTransactions (const juce::String& transactionId)
{
    finalizedTransactions.erase (std::remove_if (finalizedTransactions.begin(), finalizedTransactions.end(),
                                                 [&] (const FinalizedTransaction& record) {
                                                     return record.transactionId == transactionId;
                                                 }),
                                 finalizedTransactions.end());
}

// Both sets are needed. rolledBackTransactionIds lets a repeated rollback answer success, and
// completedTransactionIds makes a later commit or finalize answer DUPLICATE_TRANSACTION. Empty ids
// are not kept, and the oldest are forgotten once a set is full.
void McpPluginBridge::endTransactionId (const juce::String& transactionId)
{
    rolledBackTransactionIds.remember (transactionId);
    completedTransactionIds.remember (transactionId);
}

//==============================================================================
juce::var McpPluginBridge::handlePrepareSet (const Request& request)
{
    ProjectSnapshot candidate;

    if (auto refusal = refuseNewChange (request, true); ! refusal.isVoid())
        return refusal;

    if (auto refusal = takeCandidate (request, candidate); ! refusal.isVoid())
        return refusal;

    Transaction transaction;
    transaction.transactionId = request.transactionId;
    transaction.changeId = request.changeId;
    transaction.base = snapshot;
    transaction.next = candidate;
    // With the snapshot at revision 7, a candidate whose content differs is numbered 8 and one
    // with the same content stays at 7; at the int64 maximum the number stays there.
    transaction.next.revision = differ (candidate, snapshot) && snapshot.revision < std::numeric_limits<juce::int64>::max()
                                    ? snapshot.revision + 1
                                    : snapshot.revision;
    transaction.leaseUntilMs = now() + transactionLeaseMs;
    activeTransaction = std::move (transaction);

    usedChangeIds.remember (request.changeId);
    // The response carries the current project, not the candidate; nothing is applied until
    // commit.
    return makeResponse (request, true, false, request.changeId, snapshot.project, noError, noError, {});
}

juce::var McpPluginBridge::handleCommit (const Request& request)
{
    // A finalized record answers first, so a retried commit gets the first answer, with its
    // changed flag recomputed from the stored before and after.
    if (const auto* record = findFinalizedTransaction (request.transactionId))
    {
        if (request.changeId.isNotEmpty() && request.changeId != record->changeId)
            return makeErrorResponse (request, "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

        return makeResponse (request, true, differ (record->before, record->after), record->changeId,
                             record->after.project, noError, noError, {});
    }

    if (completedTransactionIds.contains (request.transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", "transactionId has already completed");

    if (! activeTransaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_NOT_FOUND", "Transaction is not prepared");

    auto& transaction = *activeTransaction;

    if (transaction.transactionId != request.transactionId)
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    if (request.changeId.isNotEmpty() && request.changeId != transaction.changeId)
        return makeErrorResponse (request, "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

    // An already committed transaction answers as the first commit did, without applying again;
    // this comes before the lease check, so the replay still works after the lease ends until
    // recovery takes the transaction.
    if (transaction.phase == TransactionPhase::committed)
        return makeResponse (request, true, differ (transaction.base, transaction.committed), transaction.changeId,
                             transaction.committed.project, noError, noError, {});

    if (now() >= transaction.leaseUntilMs)
        return makeErrorResponse (request, "TRANSACTION_EXPIRED", "Transaction has expired");

    // Both content and revision must still match the base taken at prepare time; any change made
    // since then refuses the commit.
    if (differ (snapshot, transaction.base) || snapshot.revision != transaction.base.revision)
        return makeErrorResponse (request, "TRANSACTION_CONFLICT", "Project changed after prepare_set");

    if (juce::String reason; ! checkWritable (reason))
        return readOnlyError (request, reason);

    // A candidate equal to the base changes nothing: the current snapshot is recorded as committed
    // and nothing is announced.
    if (! differ (transaction.next, transaction.base))
    {
        transaction.committed = snapshot;
        transaction.phase = TransactionPhase::committed;
        transaction.leaseUntilMs = now() + transactionLeaseMs;
        return makeResponse (request, true, false, transaction.changeId, snapshot.project, noError, noError, {});
    }

    ProjectSnapshot applied;
    juce::String errorCode, errorMessage;

    // If applying fails, the transaction stays prepared, so the tool may retry within the lease.
    if (applyAndVerify (transaction.next, transaction.base, applied, errorCode, errorMessage).failed())
        return applyError (request, errorCode, errorMessage, transaction.base);

    transaction.committed = applied;
    transaction.phase = TransactionPhase::committed;
    // The lease restarts at commit so finalize or rollback gets a full lease from this point.
    transaction.leaseUntilMs = now() + transactionLeaseMs;
    const auto changeId = transaction.changeId;
    announceChange (changeId);
    return makeResponse (request, true, true, changeId, applied.project, noError, noError, {});
}

juce::var McpPluginBridge::handleFinalize (const Request& request)
{
    if (const auto* record = findFinalizedTransaction (request.transactionId))
    {
        if (request.changeId.isNotEmpty() && request.changeId != record->changeId)
            return makeErrorResponse (request, "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

        // Finalizing itself changes nothing, so a replay always reports changed as false.
        return makeResponse (request, true, false, record->changeId, record->after.project, noError, noError, {});
    }

    if (completedTransactionIds.contains (request.transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", "transactionId has already completed");

    if (! activeTransaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_NOT_FOUND", "Transaction is not active");

    const auto& transaction = *activeTransaction;

    if (transaction.transactionId != request.transactionId)
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    if (request.changeId.isNotEmpty() && request.changeId != transaction.changeId)
        return makeErrorResponse (request, "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

    if (transaction.phase != TransactionPhase::committed)
        return makeErrorResponse (request, "TRANSACTION_NOT_COMMITTED", "Transaction must be committed first");

    const auto nowMs = now();

    if (nowMs >= transaction.leaseUntilMs)
        return makeErrorResponse (request, "TRANSACTION_EXPIRED", "Transaction has expired");

    // Only content is compared here: a refresh that renumbers without changing content does not
    // count as a conflict.
    if (differ (snapshot, transaction.committed))
        return makeErrorResponse (request, "TRANSACTION_CONFLICT", "Project changed after commit");

    // The record is kept at least one full lease from now. With a lease ending at 40 000 ms, now
    // at 25 000 and a lease length of 30 000, it is kept until 55 000.
    finalizedTransactions.push_back ({ transaction.transactionId, transaction.changeId, transaction.base,
                                       transaction.committed,
                                       std::max (transaction.leaseUntilMs, nowMs + transactionLeaseMs) });

    // An evicted record's id goes into completedTransactionIds, so a later commit, finalize or
    // rollback for it answers DUPLICATE_TRANSACTION instead of TRANSACTION_NOT_FOUND.
    while (finalizedTransactions.size() > maxFinalizedTransactions)
    {
        completedTransactionIds.remember (finalizedTransactions.front().transactionId);
        finalizedTransactions.pop_front();
    }

    // Only a transaction that changed content replaces the undo record.
    if (differ (transaction.base, transaction.committed))
        undoRecord = UndoRecord { transaction.base, transaction.committed.contentRevision, transaction.transactionId };

    // The change id is copied because the reset destroys the transaction that the reference points
    // into.
    const auto changeId = transaction.changeId;
    activeTransaction.reset();
    return makeResponse (request, true, false, changeId, snapshot.project, noError, noError, {});
}

juce::var McpPluginBridge::handleRollback (const Request& request)
{
    const auto& transactionId = request.transactionId;

    if (const auto* found = findFinalizedTransaction (transactionId))
    {
        // Copied because removeFinalizedTransactions erases the record that the pointer refers to.
        const auto record = *found;

        if (request.changeId.isNotEmpty() && request.changeId != record.changeId)
            return makeErrorResponse (request, "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

        // Rolling back is allowed only while the project still holds exactly the finalized
        // content, so later edits are never overwritten.
        if (differ (snapshot, record.after))
            return makeErrorResponse (request, "ROLLBACK_CONFLICT", "Project changed after finalize");

        if (! differ (record.before, record.after))
        {
            removeFinalizedTransactions (transactionId);
            endTransactionId (transactionId);
            return makeResponse (request, true, false, record.changeId, snapshot.project, noError, noError, {});
        }

        ProjectSnapshot applied;
        juce::String errorCode, errorMessage;

        if (applyAndVerify (record.before, record.after, applied, errorCode, errorMessage).failed())
            return applyError (request, errorCode, errorMessage, record.after);

        // The undo record is dropped only if it belongs to this transaction; a newer transaction's
        // undo record stays.
        if (undoRecord.has_value() && undoRecord->transactionId == transactionId)
            undoRecord.reset();

        removeFinalizedTransactions (transactionId);
        endTransactionId (transactionId);
        announceChange (record.changeId);
        return makeResponse (request, true, true, record.changeId, applied.project, noError, noError, {});
    }

    // This check must come before the completed check, because endTransactionId puts a rolled-back
    // id in both sets. The change id echoed is the request's own and may be empty.
    if (rolledBackTransactionIds.contains (transactionId))
        return makeResponse (request, true, false, request.changeId, snapshot.project, noError, noError, {});

    if (completedTransactionIds.contains (transactionId))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", "transactionId has already completed");

    if (! activeTransaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_NOT_FOUND", "Transaction is not active");

    // Copied by value because endWithoutChange resets activeTransaction and then still reads
    // transaction.changeId.
    const auto transaction = *activeTransaction;

    if (transaction.transactionId != transactionId)
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    if (request.changeId.isNotEmpty() && request.changeId != transaction.changeId)
        return makeErrorResponse (request, "CHANGE_ID_MISMATCH", "changeId does not match the transaction");

    const auto endWithoutChange = [&] {
        activeTransaction.reset();
        endTransactionId (transactionId);
        return makeResponse (request, true, false, transaction.changeId, snapshot.project, noError, noError, {});
    };

    // A prepared transaction has applied nothing, so it ends without touching the project, and
    // this path has no lease check.
    if (transaction.phase == TransactionPhase::prepared)
        return endWithoutChange();

    if (differ (snapshot, transaction.committed))
        return makeErrorResponse (request, "ROLLBACK_CONFLICT", "Project changed after commit");

    if (! differ (transaction.base, transaction.committed))
        return endWithoutChange();

    ProjectSnapshot applied;
    juce::String errorCode, errorMessage;

    // If restoring fails, the transaction stays committed, so the rollback can be retried.
    if (applyAndVerify (transaction.base, transaction.committed, applied, errorCode, errorMessage).failed())
        return applyError (request, errorCode, errorMessage, transaction.committed);

    activeTransaction.reset();
    endTransactionId (transactionId);
    announceChange (transaction.changeId);
    return makeResponse (request, true, true, transaction.changeId, applied.project, noError, noError, {});
}

juce::var McpPluginBridge::handleGetTransactionStatus (const Request& request)
{
    const auto* transaction = activeTransaction.has_value() ? &*activeTransaction : nullptr;

    // Owned by payload at once, so the object lives as long as the response refers to it.
    auto* status = new juce::DynamicObject();
    const juce::var payload (status);

    if (transaction == nullptr)
    {
        status->setProperty ("phase", "IDLE");
        status->setProperty ("transactionId", "");
        status->setProperty ("changeId", "");
        status->setProperty ("leaseUntilMs", 0);
    }
    else
    {
        status->setProperty ("phase", transaction->phase == TransactionPhase::committed ? "COMMITTED" : "PREPARED");
        status->setProperty ("transactionId", transaction->transactionId);
        status->setProperty ("changeId", transaction->changeId);
        status->setProperty ("leaseUntilMs", transaction->leaseUntilMs);
    }

    status->setProperty ("currentRevision", snapshot.revision);
    status->setProperty ("currentContentRevision", snapshot.contentRevision);
    status->setProperty ("currentJson", snapshot.project);
    // When idle, the next fields are 0, an empty string and a void var rather than being left out.
    status->setProperty ("nextRevision", transaction != nullptr ? transaction->next.revision : juce::int64 (0));
    status->setProperty ("nextContentRevision", transaction != nullptr ? transaction->next.contentRevision : juce::String());
    status->setProperty ("nextJson", transaction != nullptr ? transaction->next.project : juce::var());
    status->setProperty ("lastRecoveryTransactionId", lastRecoveryTransactionId);
    status->setProperty ("lastRecoveryError", lastRecoveryError);

    return makeResponse (request, true, false, {}, {}, noError, noError, payload);
}

//==============================================================================
void McpPluginBridge::pruneFinalizedTransactions (juce::int64 nowMs)
{
    for (auto it = finalizedTransactions.begin(); it != finalizedTransactions.end();)
    {
        // Records past their retention leave; their ids move to completedTransactionIds so replays
        // are refused instead of unknown.
        if (it->retainUntilMs <= nowMs)
        {
            completedTransactionIds.remember (it->transactionId);
            it = finalizedTransactions.erase (it);
        }
        else
        {
            ++it;
        }
    }
}

void McpPluginBridge::recoverExpiredTransaction (juce::int64 nowMs)
{
    // Nothing happens until the active transaction's lease has ended.
    if (! activeTransaction.has_value() || nowMs < activeTransaction->leaseUntilMs)
        return;

    // Copied because finish resets activeTransaction while transactionId, a reference into this
    // copy, is still in use.
    const auto transaction = *activeTransaction;
    const auto& transactionId = transaction.transactionId;

    const auto finish = [&] (const juce::String& outcome) {
        lastRecoveryTransactionId = transactionId;
        lastRecoveryError = outcome;
        activeTransaction.reset();
    };

    if (transaction.phase == TransactionPhase::prepared)
    {
        endTransactionId (transactionId);
        finish ({});
        return;
    }

    // Recovery of a committed transaction is retried only once recoveryRetryMs has passed since
    // the last failed attempt.
    if (nowMs < transaction.nextRecoveryAttemptMs)
        return;

    // The project is exported again so the decision below uses its current content, not a stale
    // snapshot.
    if (const auto refreshed = refreshSnapshot(); refreshed.failed())
    {
        setLastError (refreshed.getErrorMessage());
        activeTransaction->nextRecoveryAttemptMs = nowMs + recoveryRetryMs;
        return;
    }

    if (differ (snapshot, transaction.committed))
    {
        // The user has edited since the commit: their work stays.
        completedTransactionIds.remember (transactionId);
        // The id is put only in completedTransactionIds, so a later rollback request answers
        // DUPLICATE_TRANSACTION instead of success.
        finish ("Committed project changed independently; automatic rollback was skipped");
        return;
    }

    if (! differ (transaction.base, transaction.committed))
    {
        endTransactionId (transactionId);
        finish ({});
        return;
    }

    ProjectSnapshot applied;
    juce::String errorCode, errorMessage;

    // If applying fails, the transaction stays active and committed, and the error is shown in the
    // status while the next attempt waits.
    if (applyAndVerify (transaction.base, transaction.committed, applied, errorCode, errorMessage).failed())
    {
        setLastError ("Automatic MCP rollback failed: " + errorMessage);
        lastRecoveryTransactionId = transactionId;
        lastRecoveryError = errorMessage;
        activeTransaction->nextRecoveryAttemptMs = nowMs + recoveryRetryMs;
        return;
    }

    endTransactionId (transactionId);
    finish ({});
    announceChange (transaction.changeId);
}
} // namespace tulvex
