// SPDX-License-Identifier: GPL-3.0-or-later
// Operations of a parsed request: routing, reading and validating the
// project, single changes with one level of undo, the product-resource
// operations, and the apply step every change goes through.
#include "kit/mcp/McpPluginBridge.h"

namespace tulvex
{
namespace
{
    // Tells a size-limit failure apart from other failures only by the "4 MB" in its message text,
    // so that wording must stay in step with the limit messages. The result picks
    // MESSAGE_TOO_LARGE over EXPORT_FAILED or INVALID_PROJECT.
    bool mentionsSizeLimit (const juce::Result& failure)
    {
        return failure.getErrorMessage().contains ("4 MB");
    }

    // What the owner said about a failure, or the given text when it said
    // nothing (juce::Result turns an empty message into "Unknown Error").
    juce::String ownerMessageOr (const juce::Result& failure, const char* fallback)
    {
        const auto message = failure.getErrorMessage();
        // Comparing against the message of a Result failed with no text catches the "Unknown
        // Error" substitution without spelling that text out here.
        return message.isEmpty() || message == juce::Result::fail ({}).getErrorMessage() ? juce::String (fallback) : message;
    }

    // Shared empty text for the errorCode and errorMessage of every successful response.
    const juce::String noError;
} // namespace

// These names skip the route table and the snapshot refresh. handleProductResource passes them to
// the owner's productResource callback.
bool McpPluginBridge::isProductResourceOperation (const juce::String& name)
{
    static const juce::StringArray names {
        "vorst_list_output_profiles", "vorst_get_output_profile", "vorst_validate_output_profile",
        "vorst_create_output_profile", "vorst_update_output_profile", "vorst_delete_output_profile",
        "vorst_set_active_output_profile"
    };
    // An exact, case-sensitive match on the whole name.
    return names.contains (name);
}

namespace
{
    using Handler = juce::var (McpPluginBridge::*) (const McpPluginBridge::Request&);
} // namespace

// Pairs a request operation name with the member handler that answers it.
struct McpPluginBridge::Route
{
    const char* operation;
    Handler handler;
};

const McpPluginBridge::Route* McpPluginBridge::findRoute (const juce::String& operation)
{
    // Searched in order and the first match wins. Both rollback and abort_transaction run
    // handleRollback.
    static const Route routes[] = {
        { "get_json", &McpPluginBridge::handleGetJson },
        { "validate_json", &McpPluginBridge::handleValidateJson },
        { "set_json", &McpPluginBridge::handleSetJson },
        { "undo", &McpPluginBridge::handleUndo },
        { "prepare_set", &McpPluginBridge::handlePrepareSet },
        { "commit", &McpPluginBridge::handleCommit },
        { "finalize", &McpPluginBridge::handleFinalize },
        { "rollback", &McpPluginBridge::handleRollback },
        { "get_transaction_status", &McpPluginBridge::handleGetTransactionStatus },
        { "abort_transaction", &McpPluginBridge::handleRollback },
    };

    for (const auto& route : routes)
        if (operation == route.operation)
            return &route;

    return nullptr;
}

// parseRequest refuses any operation this returns false for, so a new operation must be added to
// the table or to the product-resource names.
bool McpPluginBridge::isKnownOperation (const juce::String& name)
{
    return findRoute (name) != nullptr || isProductResourceOperation (name);
}

// Product-resource operations are answered before the refresh, so they still work when the project
// cannot be exported. Every routed handler then reads a fresh snapshot. A failed refresh answers
// every routed operation with the export error.
juce::var McpPluginBridge::dispatchRequest (const Request& request)
{
    if (isProductResourceOperation (request.operation))
        return handleProductResource (request);

    if (const auto refreshed = refreshSnapshot(); refreshed.failed())
        return makeErrorResponse (request, mentionsSizeLimit (refreshed) ? "MESSAGE_TOO_LARGE" : "EXPORT_FAILED",
                                  refreshed.getErrorMessage());

    if (const auto* route = findRoute (request.operation))
        return (this->*(route->handler)) (request);

    // Reached only by a name that parseRequest accepted and neither table holds.
    return makeErrorResponse (request, "UNSUPPORTED_OPERATION", "Unsupported MCP operation");
}

// Maps a failure from prepareCandidate to a response with MESSAGE_TOO_LARGE or INVALID_PROJECT.
juce::var McpPluginBridge::candidateError (const Request& request, const juce::Result& failure) const
{
    return makeErrorResponse (request, mentionsSizeLimit (failure) ? "MESSAGE_TOO_LARGE" : "INVALID_PROJECT",
                              failure.getErrorMessage());
}

juce::var McpPluginBridge::readOnlyError (const Request& request, const juce::String& reason) const
{
    return makeErrorResponse (request, readOnlyErrorCode (reason), reason);
}

juce::var McpPluginBridge::applyError (const Request& request, const juce::String& errorCode,
                                       const juce::String& errorMessage, const ProjectSnapshot& previous)
{
    auto response = makeErrorResponse (request, errorCode, errorMessage);

    // Every other failure of the apply step has put the previous project
    // back. After a failed rollback the project may well differ, and the
    // tool must not read "contentChanged": false as "nothing happened".
    if (errorCode == "ROLLBACK_FAILED")
    {
        const auto refreshed = refreshSnapshot();
        // A failed refresh leaves the project's state unknown, so it is reported as changed.
        const auto changed = refreshed.failed() || snapshot.contentRevision != previous.contentRevision;
        response = makeResponse (request, false, changed, request.changeId, {}, errorCode, errorMessage, {});
    }

    return response;
}

// Republishes the presence right away, so tools picking an instance see the new revision before
// the next scheduled renewal.
void McpPluginBridge::announceChange (const juce::String& changeId)
{
    if (callbacks.changeApplied != nullptr)
        callbacks.changeApplied (changeId);

    publishPresence();
}

//==============================================================================
juce::var McpPluginBridge::handleGetJson (const Request& request)
{
    return makeResponse (request, true, false, {}, snapshot.project, noError, noError, {});
}

// Returns a void var when the candidate is acceptable and an error response otherwise; callers
// test isVoid. The owner's validateJson only runs on a candidate that prepareCandidate accepted.
juce::var McpPluginBridge::takeCandidate (const Request& request, ProjectSnapshot& candidate)
{
    if (const auto prepared = prepareCandidate (request.project, candidate); prepared.failed())
        return candidateError (request, prepared);

    if (const auto valid = callbacks.validateJson (candidate.project); valid.failed())
        return makeErrorResponse (request, "VALIDATION_FAILED", valid.getErrorMessage());

    return {};
}

// Refuses a change in this order: busy transaction, reused transactionId (only for operations that
// start one), reused changeId, stale expectedRevision, read-only project. A void result lets the
// change go ahead.
juce::var McpPluginBridge::refuseNewChange (const Request& request, bool startsTransaction)
{
    if (activeTransaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    if (startsTransaction
        && (findFinalizedTransaction (request.transactionId) != nullptr
            || completedTransactionIds.contains (request.transactionId)))
        return makeErrorResponse (request, "DUPLICATE_TRANSACTION", "transactionId has already been used");

    if (usedChangeIds.contains (request.changeId))
        return makeErrorResponse (request, "DUPLICATE_CHANGE", "changeId has already been used");

    if (request.expectedRevision != snapshot.revision)
        return makeErrorResponse (request, "REVISION_CONFLICT", "Project revision has changed");

    if (juce::String reason; ! checkWritable (reason))
        return readOnlyError (request, reason);

    return {};
}

juce::var McpPluginBridge::handleValidateJson (const Request& request)
{
    ProjectSnapshot candidate;

    // validate_json never checks revision, changeIds or writability, because nothing is applied.
    if (auto refusal = takeCandidate (request, candidate); ! refusal.isVoid())
        return refusal;

    return makeResponse (request, true, false, {}, candidate.project, noError, noError, {});
}

juce::var McpPluginBridge::handleSetJson (const Request& request)
{
    ProjectSnapshot candidate;

    if (auto refusal = refuseNewChange (request, false); ! refusal.isVoid())
        return refusal;

    if (auto refusal = takeCandidate (request, candidate); ! refusal.isVoid())
        return refusal;

    // Copied before applying, because applyAndVerify refreshes and overwrites snapshot.
    const auto previous = snapshot;

    // An unchanged project is not applied. Its changeId is still spent, so a repeat of it is
    // refused, and the existing undo record is kept.
    if (candidate.contentRevision == previous.contentRevision)
    {
        usedChangeIds.remember (request.changeId);
        return makeResponse (request, true, false, request.changeId, snapshot.project, noError, noError, {});
    }

    ProjectSnapshot applied;
    juce::String errorCode, errorMessage;

    if (applyAndVerify (candidate, previous, applied, errorCode, errorMessage).failed())
        return applyError (request, errorCode, errorMessage, previous);

    // One level of undo: each applied set replaces the record. It keeps the content revision it
    // produced, so handleUndo can tell whether the project moved on since.
    undoRecord = UndoRecord { previous, candidate.contentRevision, {} };
    usedChangeIds.remember (request.changeId);
    announceChange (request.changeId);
    return makeResponse (request, true, true, request.changeId, applied.project, noError, noError, {});
}

// Unlike a set, undo checks for an undo record and an UNDO_CONFLICT before the revision. A project
// edited after the MCP change cannot be undone through here.
juce::var McpPluginBridge::handleUndo (const Request& request)
{
    if (activeTransaction.has_value())
        return makeErrorResponse (request, "TRANSACTION_BUSY", "Another MCP transaction is active");

    if (usedChangeIds.contains (request.changeId))
        return makeErrorResponse (request, "DUPLICATE_CHANGE", "changeId has already been used");

    if (juce::String reason; ! checkWritable (reason))
        return readOnlyError (request, reason);

    if (! undoRecord.has_value())
        return makeErrorResponse (request, "NO_UNDO", "No MCP change is available to undo");

    if (snapshot.contentRevision != undoRecord->appliedContentRevision)
        return makeErrorResponse (request, "UNDO_CONFLICT", "Project changed after the MCP update");

    if (request.expectedRevision != snapshot.revision)
        return makeErrorResponse (request, "REVISION_CONFLICT", "Project revision has changed");

    const auto previous = snapshot;
    ProjectSnapshot applied;
    juce::String errorCode, errorMessage;

    // Re-applies the stored previous snapshot as the candidate. Success therefore means the
    // content revision is back to what it was before the set.
    if (applyAndVerify (undoRecord->previous, previous, applied, errorCode, errorMessage).failed())
        return applyError (request, errorCode, errorMessage, previous);

    // Cleared so a second undo answers NO_UNDO rather than re-applying the same project.
    undoRecord.reset();
    usedChangeIds.remember (request.changeId);
    announceChange (request.changeId);
    return makeResponse (request, true, true, request.changeId, applied.project, noError, noError, {});
}

juce::var McpPluginBridge::handleProductResource (const Request& request)
{
    if (callbacks.productResource == nullptr)
        return makeErrorResponse (request, "UNSUPPORTED_OPERATION",
                                  "Product resource operations are not supported by this plugin");

    ProductResourceResult result;
    const auto outcome = callbacks.productResource (request.operation, request.payload, result);

    // A void payload is allowed and becomes an empty object in the response. Any other non-object
    // is refused.
    if (! result.payload.isVoid() && result.payload.getDynamicObject() == nullptr)
        return makeErrorResponse (request, "INVALID_PRODUCT_RESOURCE_RESPONSE",
                                  "Product resource response payload must be a JSON object");

    // A copy: the response may be cached and written again later, after the
    // owner has changed its own object.
    const auto payload = result.payload.clone();

    if (outcome.failed())
    {
        // The owner's error code is used only if it has the form of a valid id; otherwise the
        // generic code is sent.
        const auto code = isValidId (result.errorCode) ? result.errorCode : juce::String ("PRODUCT_RESOURCE_FAILED");
        return makeResponse (request, false, false, {}, {}, code,
                             ownerMessageOr (outcome, "Product resource operation failed"), payload);
    }

    // The owner decides contentChanged. No project is sent with product-resource answers.
    return makeResponse (request, true, result.contentChanged, {}, {}, noError, noError, payload);
}

//==============================================================================
juce::Result McpPluginBridge::applyAndVerify (const ProjectSnapshot& candidate, const ProjectSnapshot& previous,
                                              ProjectSnapshot& applied, juce::String& errorCode,
                                              juce::String& errorMessage)
{
    // Records the code and message for the caller, such as applyError, and returns a failed Result
    // with the same message.
    const auto fail = [&] (const char* code, const juce::String& message) {
        errorCode = code;
        errorMessage = message;
        return juce::Result::fail (message);
    };

    // The owner gets its own copy, so whatever it does to the value leaves the candidate's project
    // as it was.
    const auto applyResult = callbacks.applyJson (candidate.project.clone());
    // Refreshed whatever the outcome, so snapshot shows what the owner now holds before any
    // decision is made.
    const auto refreshed = refreshSnapshot();

    if (applyResult.failed())
    {
        // If a failed apply left the content revision unchanged, no rollback is needed. Otherwise
        // the rollback must succeed for the failure to count as a plain APPLY_FAILED.
        const auto unchanged = refreshed.wasOk() && snapshot.contentRevision == previous.contentRevision;

        if (unchanged || rollbackTo (previous))
            return fail ("APPLY_FAILED", ownerMessageOr (applyResult, "Could not apply project"));

        return fail ("ROLLBACK_FAILED", "Apply failed and the previous project could not be restored: "
                                            + ownerMessageOr (applyResult, "Unknown apply error"));
    }

    // The apply was reported as successful but cannot be verified, so the previous project is put
    // back.
    if (refreshed.failed())
    {
        if (rollbackTo (previous))
            return fail ("EXPORT_FAILED", refreshed.getErrorMessage());

        return fail ("ROLLBACK_FAILED", "Project applied, but its state could not be verified or restored");
    }

    // Success means the applied project exports with exactly the candidate's content revision. The
    // owner normalising it in any way counts as a mismatch.
    if (snapshot.contentRevision == candidate.contentRevision)
    {
        applied = snapshot;
        return juce::Result::ok();
    }

    if (rollbackTo (previous))
        return fail ("APPLY_MISMATCH", "Applied project differs from the validated candidate");

    return fail ("ROLLBACK_FAILED", "Applied project differed from the candidate and rollback failed");
}

// True only when the re-apply succeeds, the refresh succeeds and the content revision matches
// previous again. snapshot is left holding whatever the refresh read.
bool McpPluginBridge::rollbackTo (const ProjectSnapshot& previous)
{
    const auto applyResult = callbacks.applyJson (previous.project.clone());
    const auto refreshed = refreshSnapshot();
    return applyResult.wasOk() && refreshed.wasOk() && snapshot.contentRevision == previous.contentRevision;
}
} // namespace tulvex
